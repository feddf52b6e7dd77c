import QtQuick
import Korvo.Design
import Korvo.L10n

// A payment method's row: its icon, name and hint, and the switch that
// offers it (a spinner while its listener switches).
ESetRow {
    id: m
    /// "murabox", "linkHttp", "linkTor", "directFile".
    property string method
    property string fullName
    property bool value: false
    property bool busy: false
    signal toggled(bool on)
    hintTitle: fullName
    control: Item {
        implicitWidth: Theme.px(40)
        implicitHeight: Theme.px(24)
        ESpinner {
            visible: m.busy
            anchors.centerIn: parent
            size: 18
            Accessible.role: Accessible.Indicator
            Accessible.name: L10n.deskSetRecvSwitching(m.fullName)
        }
        ESwitch {
            visible: !m.busy
            objectName: "st-offer-" + m.method
            anchors.centerIn: parent
            value: m.value
            accessibleLabel: m.fullName
            onToggled: (on) => m.toggled(on)
        }
    }
}
