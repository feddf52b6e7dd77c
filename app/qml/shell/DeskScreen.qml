import QtQuick
import Korvo.ShellHost

// The screen of one place: its file from the screen table, handed the
// place's argument. A new route makes a fresh screen; a new argument on the
// same route reaches the screen that is there. A screen this program does
// not hold shows an empty page.
Item {
    id: s
    property string route
    property var arg
    objectName: "screen-" + route
    Loader {
        id: loader
        anchors.fill: parent
        source: s.route === "" ? "" : DeskHost.screenUrl(s.route)
        onLoaded: {
            if (item && ("arg" in item)) item.arg = Qt.binding(function() { return s.arg })
        }
    }
}
