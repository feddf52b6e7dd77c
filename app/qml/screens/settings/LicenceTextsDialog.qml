import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Every licence text the application registered, one package after another.
EDialog {
    id: d
    property var licences: []
    objectName: "about-licences-dialog"
    maxWidth: 640
    tone: E.ToneNeutral
    icon: "document"
    title: L10n.licencesFull()
    closeLabel: L10n.commonClose()
    body: Flickable {
        implicitHeight: Math.min(col.implicitHeight, Theme.px(420))
        contentHeight: col.implicitHeight
        clip: true
        ColumnLayout {
            id: col
            objectName: "about-licences-list"
            width: parent.width
            spacing: Theme.px(16)
            Repeater {
                model: d.licences
                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: Theme.px(6)
                    EText { text: modelData.name; font.weight: 600 }
                    EText {
                        Layout.fillWidth: true
                        text: modelData.text
                        font.family: Theme.mono; font.pixelSize: Theme.px(12)
                        color: Theme.textDim
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
    actions: [
        EButton {
            objectName: "about-licences-done"
            size: E.Sm
            text: L10n.commonDone()
            Accessible.name: text
            onClicked: d.close()
        }
    ]
}
