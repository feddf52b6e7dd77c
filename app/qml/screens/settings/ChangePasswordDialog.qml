import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Changes the open wallet's password. A wrong current password marks only
// its field; any other failure is told under the fields. Cannot be
// dismissed while the change runs.
EDialog {
    id: d
    objectName: "change-password-dialog"
    maxWidth: 480
    icon: "lock"
    tone: E.ToneNeutral
    closable: !vm.busy
    dismissible: !vm.busy
    title: L10n.deskSetDlgPwTitle()
    text: L10n.deskSetDlgPwDesc()
    closeLabel: L10n.commonClose()
    function _empty() { current.text = ""; fresh.text = ""; repeat.text = ""; vm.clear() }
    onAboutToShow: _empty()
    onOpened: current.forceActiveFocus()
    onClosed: _empty()
    ChangePasswordModel {
        id: vm
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        onCloseRequested: d.close()
        onNotice: (tone, title, text) => Desk.toast(title, E.ToneOk)
    }
    body: EForm {
        id: form
        onSubmit: if (vm.valid && !vm.busy) vm.save()
        implicitHeight: fields.implicitHeight
        ColumnLayout {
            id: fields
            width: form.width
            spacing: Theme.px(12)
            EField {
                Layout.fillWidth: true
                label: L10n.deskSetDlgPwCurrent()
                error: vm.wrongPassword ? L10n.deskSetDlgPwWrong() : ""
                EPasswordInput {
                    id: current
                    objectName: "change-password-current"
                    width: parent ? parent.width : 0
                    enabled: !vm.busy
                    error: vm.wrongPassword
                    revealLabel: L10n.deskOnbPasswordShow()
                    hideLabel: L10n.deskOnbPasswordHide()
                    onTextChanged: vm.current = text
                }
            }
            EField {
                Layout.fillWidth: true
                label: L10n.deskSetDlgPwNew()
                error: vm.freshMessage
                ColumnLayout {
                    width: parent ? parent.width : 0
                    spacing: Theme.px(6)
                    EPasswordInput {
                        id: fresh
                        objectName: "change-password-new"
                        Layout.fillWidth: true
                        enabled: !vm.busy
                        label: L10n.deskSetDlgPwNew()
                        error: vm.freshMessage !== ""
                        revealLabel: L10n.deskOnbPasswordShow()
                        hideLabel: L10n.deskOnbPasswordHide()
                        onTextChanged: vm.fresh = text
                    }
                    PasswordHint { Layout.fillWidth: true; catalogue: L10n.catalogue; password: fresh.text; activeFocusOnTab: false }
                }
            }
            EField {
                Layout.fillWidth: true
                label: L10n.deskSetDlgPwRepeat()
                error: vm.repeatMessage
                EPasswordInput {
                    id: repeat
                    objectName: "change-password-repeat"
                    width: parent ? parent.width : 0
                    enabled: !vm.busy
                    error: vm.repeatMessage !== ""
                    revealLabel: L10n.deskOnbPasswordShow()
                    hideLabel: L10n.deskOnbPasswordHide()
                    onTextChanged: vm.repeat = text
                }
            }
            EText {
                objectName: "change-password-error"
                visible: vm.errorText !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.risk
                text: vm.errorText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }
    actions: [
        EButton {
            objectName: "change-password-cancel"
            kind: E.Secondary; size: E.Sm
            enabled: !vm.busy
            text: L10n.commonCancel()
            Accessible.name: text
            onClicked: d.close()
        },
        EButton {
            objectName: "change-password-save"
            kind: E.Primary; size: E.Sm
            enabled: vm.valid && !vm.busy
            busy: vm.busy
            text: L10n.deskSetDlgPwTitle()
            Accessible.name: text
            onClicked: vm.save()
        }
    ]
}
