import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n
import Korvo.Screens.Onboarding

// How hard a new password is to guess: four bars and a word.
ColumnLayout {
    id: m
    property string password
    readonly property int score: meter.score(password)
    spacing: Theme.px(4)
    PasswordStrength { id: meter }
    Row {
        spacing: Theme.px(4)
        Layout.fillWidth: true
        Repeater {
            model: 4
            Rectangle {
                required property int index
                width: (m.width - 3 * Theme.px(4)) / 4; height: Theme.px(4); radius: height / 2
                color: index < m.score ? (m.score <= 1 ? Theme.risk : m.score === 2 ? Theme.warn : Theme.ok) : Theme.line
            }
        }
    }
    EText {
        objectName: "password-strength"
        visible: m.score > 0
        text: (L10n.revision, m.score <= 1 ? L10n.deskOnbStrengthWeak() : m.score === 2 ? L10n.deskOnbStrengthFair()
              : m.score === 3 ? L10n.deskOnbStrengthGood() : L10n.deskOnbStrengthStrong())
        role: "caption"
    }
}
