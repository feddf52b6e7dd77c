import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings

// Settings › Appearance: theme, interface scale, language and hidden
// amounts; each choice is saved and applied at once.
Item {
    id: screen
    property var arg
    objectName: "settings-appearance-screen"
    SettingsAppearanceModel { id: vm; controller: Desk.controller }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsAppearance"
        Column {
            width: parent.width
            spacing: Theme.px(24)
            ESetGroup {
                width: parent.width
                title: L10n.deskSetFrameAppearance()
                ESetRow {
                    title: L10n.deskSetAppearTheme()
                    hint: L10n.deskSetAppearThemeHint()
                    wrap: true
                    control: ESegmented {
                        objectName: "appearance-theme"
                        implicitWidth: Theme.px(300)
                        expand: true
                        size: E.Sm
                        label: L10n.deskSetAppearTheme()
                        segments: [{ value: "system", label: L10n.deskSetAppearSystem() },
                                   { value: "dark", label: L10n.deskSetAppearDark() },
                                   { value: "light", label: L10n.deskSetAppearLight() }]
                        value: vm.theme
                        onChosen: (v) => vm.pickTheme(v)
                    }
                }
                ESetRow {
                    title: L10n.deskSetAppearScale()
                    hint: L10n.deskSetAppearScaleHint()
                    control: ESelect {
                        objectName: "appearance-scale"
                        size: E.Sm
                        label: L10n.deskSetAppearScale()
                        items: [90, 100, 110, 125, 150].map((p) => ({ value: p, label: p + "%" }))
                        value: vm.scale
                        onPicked: (v) => vm.pickScale(v)
                    }
                }
                ESetRow {
                    title: L10n.deskSetAppearLanguage()
                    hint: L10n.deskSetAppearLanguageHint()
                    control: ESelect {
                        objectName: "appearance-language"
                        size: E.Sm
                        label: L10n.deskSetAppearLanguage()
                        items: L10n.deskLanguageItems()
                        value: vm.language
                        onPicked: (v) => vm.pickLanguage(v)
                    }
                }
                ESetRow {
                    title: L10n.deskOvHideAmounts()
                    hint: L10n.deskSetAppearHideHint()
                    control: ESwitch {
                        objectName: "appearance-hide-amounts"
                        value: vm.hideAmounts
                        accessibleLabel: L10n.deskOvHideAmounts()
                        onToggled: (on) => vm.setHidden(on)
                    }
                }
            }
        }
    }
}
