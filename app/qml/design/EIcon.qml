import QtQuick
import Korvo.Design

// A line icon by name, square, in one colour; decorative.
EDraw {
    property string name: "info"
    property real size: 20
    kind: name
    width: Theme.px(size)
    height: Theme.px(size)
    color: Theme.textDim
}
