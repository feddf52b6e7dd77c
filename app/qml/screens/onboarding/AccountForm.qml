import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Onboarding
import Korvo.L10n

// The new password twice, with the strength meter and the errors of each field.
ColumnLayout {
    id: f
    property alias password: pw.text
    property alias repeat: rp.text
    property bool passwordShort: false
    property bool repeatDiffers: false
    property string keyPrefix: "account"
    signal submitted()
    spacing: 0
    function clear() { pw.text = ""; rp.text = "" }
    function focusFirst() { pw.focusInput() }
    EField {
        Layout.fillWidth: true
        label: L10n.deskOnbStepPassword()
        error: f.passwordShort ? L10n.deskSetupPasswordShort() : ""
        reserveHintLine: true
        ColumnLayout {
            width: parent.width
            spacing: Theme.px(8)
            PasswordBox {
                id: pw
                Layout.fillWidth: true
                key: f.keyPrefix + "-password"
                label: L10n.deskOnbStepPassword()
                hasError: f.passwordShort
                onSubmitted: rp.focusInput()
            }
            PasswordHint { Layout.fillWidth: true; catalogue: L10n.catalogue; password: pw.text }
        }
    }
    EField {
        Layout.topMargin: Theme.px(8)
        Layout.fillWidth: true
        label: L10n.deskSetupConfirmPassword()
        error: f.repeatDiffers ? L10n.deskSetupPasswordsDiffer() : ""
        PasswordBox {
            id: rp
            width: parent.width
            key: f.keyPrefix + "-repeat"
            label: L10n.deskSetupConfirmPassword()
            hasError: f.repeatDiffers
            onSubmitted: f.submitted()
        }
    }
}
