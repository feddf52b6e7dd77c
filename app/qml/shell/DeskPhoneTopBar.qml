import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The phone layout's top bar: brand, the service rail, settings and the lock button.
Rectangle {
    id: top
    objectName: "phoneTopBar"
    property string section
    height: Theme.px(52)
    color: Theme.surface
    function t(key) { return L10n.byKey(key) }
    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: Theme.line }
    MuraMark { markHeight: 24; anchors { left: parent.left; leftMargin: Theme.px(16); verticalCenter: parent.verticalCenter } }
    Row {
        anchors { right: parent.right; rightMargin: Theme.px(16); verticalCenter: parent.verticalCenter }
        spacing: Theme.px(4)
        ServiceRows { compact: true; row: true; anchors.verticalCenter: parent.verticalCenter }
        EIconButton {
            objectName: "phoneSettings"
            TourTarget.tourId: top.visible ? "nav-settings" : ""
            icon: "gear"
            label: top.t("deskShellNavSettings")
            color: top.section === "settings" ? Theme.accent : Theme.textDim
            onClicked: Desk.nav.go("settingsNode")
        }
        Item {
            width: Theme.px(36)
            height: Theme.px(36)
            ESpinner { anchors.centerIn: parent; visible: DeskHost.lock.locking; size: 16 }
            EIconButton {
                objectName: "phoneLock"
                anchors.fill: parent
                visible: !DeskHost.lock.locking
                icon: "lock"
                label: L10n.deskShellLockWallet(L10n.deskKeyCtrl() + "+L")
                onClicked: DeskHost.lock.lock()
            }
        }
    }
}
