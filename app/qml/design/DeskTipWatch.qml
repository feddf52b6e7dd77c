pragma Singleton
import QtQuick

// The open tooltips of the window: every ETip counts itself while open, and
// `dismissAll` closes them all (Esc in the shell). A dismissed tip opens
// again when its control is pointed at anew.
QtObject {
    property int count: 0
    signal dismissAll()
    function opened() { count = count + 1 }
    function closed() { count = Math.max(0, count - 1) }
}
