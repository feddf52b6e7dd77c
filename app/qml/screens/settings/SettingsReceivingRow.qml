import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// A receiving listener's row: its live state line, Retry when a retry may
// fix it, why the last switch did not happen, and (for the relay) the
// listening switch, a spinner while it switches.
ESetRow {
    id: r
    /// "murabox", "http", "tor".
    property string method
    property string name
    property bool value: false
    property var line: ({})
    property string failure
    property bool busy: false
    property bool switchable: true
    /// A failed listener can also be switched off from here.
    property bool offerTurnOff: false
    signal toggled(bool on)
    title: L10n.deskSetRecvReceiving()
    control: r.switchable ? switchSlot : null
    Item {
        id: switchSlot
        visible: r.switchable
        implicitWidth: Theme.px(40)
        implicitHeight: Theme.px(24)
        ESpinner {
            visible: r.busy
            anchors.centerIn: parent
            size: 18
            Accessible.role: Accessible.Indicator
            Accessible.name: L10n.deskSetRecvSwitching(r.name)
        }
        ESwitch {
            visible: !r.busy
            objectName: "st-switch-" + r.method
            anchors.centerIn: parent
            value: r.value
            accessibleLabel: L10n.deskSetRecvMethodReceiving(r.name)
            onToggled: (on) => r.toggled(on)
        }
    }
    below: ColumnLayout {
        width: parent ? parent.width : 0
        spacing: Theme.px(8)
        EStateLine {
            objectName: "st-state-" + r.method
            Layout.fillWidth: true
            title: r.line.word !== undefined ? r.line.word : ""
            detail: r.line.detail !== undefined ? r.line.detail : ""
            state_: r.line.state !== undefined ? r.line.state : E.StateOff
        }
        EText {
            visible: r.failure !== "" && !r.busy
            objectName: "st-failure-" + r.method
            Layout.fillWidth: true
            text: r.failure
            wrapMode: Text.Wrap
            font.pixelSize: Theme.px(13); color: Theme.risk
        }
        Row {
            visible: r.line.retry === true
            spacing: Theme.px(12)
            EButton {
                objectName: "st-retry-" + r.method
                text: r.method === "http" ? L10n.deskSetBackupTryAgain() : L10n.commonRetry()
                icon: "refresh"
                kind: E.Secondary; size: E.Inline
                busy: r.busy
                enabled: !r.busy
                onClicked: r.toggled(true)
            }
            EButton {
                visible: r.offerTurnOff
                objectName: "st-turn-off-" + r.method
                text: L10n.deskSetRecvTurnOff()
                kind: E.Ghost; size: E.Inline
                enabled: !r.busy
                onClicked: r.toggled(false)
            }
        }
    }
}
