import QtQuick
import Korvo.Design

// The line between two rows of a SettingsBox.
Rectangle {
    height: 1
    color: Theme.line
    Accessible.ignored: true
}
