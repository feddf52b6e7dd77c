import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// The HTTP address's options under its receiving row: who can reach it
// (this computer only, or the internet, with the guide), and its port.
Column {
    id: h
    property var vm
    spacing: 0
    ESetRow {
        objectName: "st-http-reach"
        width: h.width
        title: L10n.deskSetHttpReachable()
        hint: L10n.deskSetHttpReachableHint()
        controlBelow: width < Theme.px(640)
        control: Row {
            spacing: Theme.px(8)
            ESegmented {
                objectName: "st-http-reach-choice"
                label: L10n.deskSetHttpReachable()
                segments: [{ value: false, label: L10n.deskSetHttpLocalOnly() },
                           { value: true, label: L10n.deskSetHttpFromInternet() }]
                value: h.vm.publicMode
                onChosen: (v) => v ? h.vm.pickPublic() : h.vm.setPublic(false)
            }
            EIconButton {
                objectName: "st-http-guide"
                icon: "help"
                label: L10n.deskSetHttpGuideHelp()
                onClicked: h.vm.openGuide()
            }
        }
        below: h.vm.publicMode ? publicBody : null
    }
    ColumnLayout {
        id: publicBody
        visible: h.vm.publicMode
        spacing: Theme.px(8)
        EText {
            objectName: "st-http-public-note"
            Layout.fillWidth: true
            text: L10n.deskSetHttpPublicNote(h.vm.listenPort)
            role: "small"
            wrapMode: Text.Wrap
        }
    }
    SettingsBoxLine { width: h.width }
    ESetRow {
        objectName: "st-http-port-row"
        width: h.width
        title: L10n.deskSetHttpPort()
        hint: L10n.deskSetHttpPortHint()
        control: EInput {
            id: port
            objectName: "st-http-port"
            implicitWidth: Theme.px(96)
            label: L10n.deskSetHttpPortLabel()
            error: h.vm.portError !== ""
            editFilter: (before, after) => /^[0-9]{0,5}$/.test(after.text) ? after : before
            Component.onCompleted: text = h.vm.portText
            onAccepted: h.vm.applyPort(text)
            onActiveFocusChanged: if (!activeFocus) h.vm.applyPort(text)
        }
        below: h.vm.portError !== "" ? portError : null
    }
    EText {
        id: portError
        visible: h.vm.portError !== ""
        objectName: "st-http-port-error"
        text: h.vm.portError
        font.pixelSize: Theme.px(13); color: Theme.risk
    }
}
