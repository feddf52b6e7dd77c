import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// What receiving over HTTP from the internet takes, in three steps, with a
// way to switch to it, back to local only, or to Tor. `answered` gives
// "public", "local", "tor", or "" when it was closed otherwise.
EDialog {
    id: d
    property int port: 0
    property bool isPublic: false
    property string _choice: ""
    signal answered(string choice)
    objectName: "st-internet-guide"
    icon: "http"
    tone: E.ToneNeutral
    title: L10n.deskSetHttpGuideTitle()
    text: d.isPublic ? L10n.deskSetHttpGuideNowPublic() : L10n.deskSetHttpGuideNowLocal()
    onAboutToShow: _choice = ""
    onClosed: d.answered(d._choice)
    function _close(choice) { d._choice = choice; d.close() }
    body: ColumnLayout {
        spacing: Theme.px(14)
        Repeater {
            model: [
                { title: L10n.deskSetHttpStep1(), text: L10n.deskSetHttpStep1Text(String(d.port)) },
                { title: L10n.deskSetHttpStep2(), text: L10n.deskSetHttpStep2Text(String(d.port)) },
                { title: L10n.deskSetHttpStep3(), text: L10n.deskSetHttpStep3Text(String(d.port)) }
            ]
            delegate: RowLayout {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                spacing: Theme.px(12)
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    width: Theme.px(24); height: width; radius: width / 2
                    color: Theme.raised
                    border.color: Theme.line
                    Accessible.ignored: true
                    EText { anchors.centerIn: parent; text: String(index + 1); role: "small"; font.weight: 600 }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: DesignText.sentences(modelData.title, modelData.text)
                    EText { Layout.fillWidth: true; text: modelData.title; font.weight: 600; wrapMode: Text.Wrap }
                    EText { Layout.fillWidth: true; text: modelData.text; role: "small"; wrapMode: Text.Wrap }
                }
            }
        }
        ENotice {
            Layout.fillWidth: true
            objectName: "st-guide-no-router"
            title: L10n.deskSetHttpNoRouter()
            text: L10n.deskSetHttpNoRouterText()
            icon: "tor"
            actions: [
                EButton {
                    objectName: "st-guide-tor"
                    text: L10n.deskSetHttpTurnOnTor()
                    kind: E.Secondary; size: E.Inline
                    onClicked: d._close("tor")
                }
            ]
        }
        EText {
            Layout.fillWidth: true
            text: L10n.deskSetHttpExposed()
            role: "small"
            wrapMode: Text.Wrap
        }
    }
    actions: [
        EButton {
            objectName: "st-guide-close"
            kind: E.Secondary
            text: L10n.commonClose()
            onClicked: d._close("")
        },
        EButton {
            objectName: "st-guide-switch"
            icon: d.isPublic ? "" : "http"
            kind: d.isPublic ? E.Secondary : E.Primary
            text: d.isPublic ? L10n.deskSetHttpBackLocal() : L10n.deskSetHttpGuideTitle()
            onClicked: d._close(d.isPublic ? "local" : "public")
        }
    ]
}
