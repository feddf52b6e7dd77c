import QtQuick
import Korvo.Design

// The slash over a switched-off glyph; ignores the pointer.
EDraw {
    property color slashColor: Theme.textFaint
    property color haloColor: Theme.background
    kind: "slash"
    color: slashColor
    color2: haloColor
}
