pragma Singleton
import QtQuick

// The open dialogs of the window: every EDialog counts itself while open,
// and `closeAll` closes every one of them (a lock, or a control outside the
// page that moves to another page).
QtObject {
    property int count: 0
    signal closeAll()
    function opened() { count = count + 1 }
    function closed() { count = Math.max(0, count - 1) }
}
