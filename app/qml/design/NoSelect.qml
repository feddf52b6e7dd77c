import QtQuick

// Keeps the texts inside it out of any enclosing text selection.
Item {
    readonly property bool deskNoSelect: true
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
