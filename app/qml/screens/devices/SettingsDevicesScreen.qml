import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings
import Korvo.Screens.Devices

// Settings › Linked devices: this device and the linked one (rename,
// remove, link), the note of who removed this device, the question about a
// relay both installations use, the link servers (how they answer, a change
// of them waiting for an answer), pausing and the coins held
// for the other's payments. Every action goes to the device service; the page
// reads it again on every change.
Item {
    id: screen
    property var arg
    objectName: "settings-devices-screen"
    DevicesModel {
        id: vm
        controller: Desk.controller
        texts: L10n.catalogue
    }

    SettingsFrame {
        anchors.fill: parent
        route: "settingsDevices"
        loading: !vm.ready
        Column {
            width: parent.width
            spacing: Theme.px(24)
            visible: vm.ready
            RowLayout {
                width: parent.width
                spacing: Theme.px(10)
                EIcon { name: "monitor"; size: 20; color: Theme.text }
                EText {
                    text: L10n.expLinkedDevices()
                    font.pixelSize: Theme.px(20); font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                EBadge { label: L10n.advExperimental(); accessibleLabel: L10n.advExperimental() }
                EInfoHint { title: L10n.expLinkedDevices(); text: L10n.expLinkedDevicesHint() }
                Item { Layout.fillWidth: true }
            }
            EText {
                width: parent.width
                wrapMode: Text.WordWrap
                color: Theme.textDim
                font.pixelSize: Theme.px(13)
                text: L10n.devicesMoneyNote()
            }
            ENotice {
                objectName: "dev-removed-by"
                visible: vm.removedBy !== ""
                width: parent.width
                tone: E.ToneWarn
                icon: "warning"
                text: L10n.devicesRemovedBy(vm.removedBy)
                actions: [
                    EButton {
                        text: L10n.commonClose(); kind: E.Secondary; size: E.Sm
                        Accessible.name: L10n.commonClose()
                        onClicked: vm.clearRemovedBy()
                    }
                ]
            }
            RelayClashNotice { width: parent.width; model: vm }
            ESetGroup {
                width: parent.width
                title: L10n.devicesThisDevice()
                ESetRow {
                    objectName: "dev-this"
                    icon: "monitor"
                    title: vm.thisName
                    control: EButton {
                        objectName: "dev-rename-this"
                        text: L10n.devicesRename(); kind: E.Secondary; size: E.Sm
                        Accessible.name: L10n.deskDevRenameThis()
                        onClicked: rename.ask("", vm.thisName)
                    }
                }
            }
            ESetGroup {
                width: parent.width
                title: L10n.devicesOthers()
                trailing: EButton {
                    objectName: "dev-link"
                    visible: vm.canLink
                    text: L10n.devicesLink(); kind: E.Primary; size: E.Sm
                    Accessible.name: L10n.devicesLink()
                    onClicked: link.open()
                }
                Column {
                    width: parent ? parent.width : 0
                    Repeater {
                        model: vm.devices
                        Column {
                            required property var modelData
                            required property int index
                            width: parent.width
                            Rectangle { visible: index > 0; width: parent.width; height: 1; color: Theme.line }
                            ESetRow {
                                objectName: (modelData.removing ? "dev-removing-" : "dev-") + modelData.id
                                width: parent.width
                                title: modelData.name
                                text: modelData.line
                                // Only a device with pairings has a servers line under it.
                                property Item serversLine: EText {
                                    width: parent ? parent.width : 0
                                    text: modelData.servers
                                    elide: Text.ElideRight
                                    font.family: Theme.mono; font.pixelSize: Theme.px(12); color: Theme.textDim
                                }
                                below: modelData.servers !== "" ? serversLine : null
                                control: Row {
                                    spacing: Theme.px(8)
                                    EButton {
                                        visible: !modelData.removing
                                        objectName: "dev-rename-" + modelData.id
                                        text: L10n.devicesRename(); kind: E.Secondary; size: E.Sm
                                        Accessible.name: L10n.deskDevRenameDevice(modelData.name)
                                        onClicked: rename.ask(modelData.id, modelData.name)
                                    }
                                    EButton {
                                        objectName: "dev-remove-" + modelData.id
                                        text: L10n.devicesRemove(); kind: E.Danger; size: E.Sm
                                        Accessible.name: L10n.devicesRemoveTitle(modelData.name)
                                        onClicked: modelData.removing ? vm.removeDevice(modelData.id)
                                                                      : remove.ask(modelData.id, modelData.name)
                                    }
                                }
                            }
                        }
                    }
                    Rectangle { visible: vm.devices.length > 0; width: parent.width; height: 1; color: Theme.line }
                    ESetRow {
                        objectName: vm.canLink ? "dev-none" : "dev-one-only"
                        width: parent.width
                        title: vm.canLink ? L10n.devicesEmpty() : L10n.devicesOneOnly()
                    }
                }
            }
            ESetGroup {
                width: parent.width
                title: L10n.devicesServers()
                Column {
                    width: parent ? parent.width : 0
                    ESetRow {
                        objectName: "dev-servers"
                        width: parent.width
                        title: L10n.devicesServers()
                        text: L10n.devicesServersNote()
                        hintTitle: L10n.devicesServers()
                        hint: L10n.deskDevServersInfo1() + "\n\n" + L10n.deskDevServersInfo2() + "\n\n" + L10n.deskDevServersInfo3()
                        control: EText {
                            objectName: "devices-servers-value"
                            text: vm.serversText
                            font.family: Theme.mono; font.pixelSize: Theme.px(12); color: Theme.textDim
                        }
                        // Only while a shown server does not answer.
                        property Item statusLine: EText {
                            objectName: "dev-servers-line"
                            width: parent ? parent.width : 0
                            wrapMode: Text.WordWrap
                            text: vm.serversLine
                            font.pixelSize: Theme.px(12)
                            color: vm.serversLineTone === "risk" ? Theme.risk : Theme.warn
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: text
                        }
                        below: vm.serversLine !== "" ? statusLine : null
                    }
                    Rectangle { visible: vm.proposalKind !== ""; width: parent.width; height: 1; color: Theme.line }
                    ESetRow {
                        objectName: "dev-proposal"
                        visible: vm.proposalKind !== ""
                        width: parent.width
                        wrap: true
                        title: vm.proposalTitle
                        text: vm.proposalKind === "here" ? vm.proposalServers : ""
                        control: Row {
                            spacing: Theme.px(8)
                            EButton {
                                objectName: "dev-proposal-cancel"
                                visible: vm.proposalKind === "here"
                                text: L10n.deskDevServersCancel(); kind: E.Secondary; size: E.Sm
                                Accessible.name: L10n.deskDevServersCancel()
                                onClicked: vm.cancelProposal()
                            }
                            EButton {
                                objectName: "dev-proposal-decline"
                                visible: vm.proposalKind === "other"
                                text: L10n.devicesNotNow(); kind: E.Secondary
                                Accessible.name: L10n.devicesNotNow()
                                onClicked: vm.declineProposal()
                            }
                            EButton {
                                objectName: "dev-proposal-accept"
                                visible: vm.proposalKind === "other"
                                text: L10n.devicesAccept(); kind: E.Primary
                                Accessible.name: L10n.devicesAccept()
                                onClicked: vm.acceptProposal()
                            }
                        }
                    }
                }
            }
            ESetGroup {
                width: parent.width
                ESetRow {
                    objectName: "dev-pause"
                    title: L10n.devicesPause()
                    text: vm.pauseHint
                    control: ESwitch {
                        objectName: "dev-pause-switch"
                        value: vm.paused
                        accessibleLabel: L10n.devicesPause()
                        onToggled: (on) => vm.setPaused(on)
                    }
                }
            }
            Column {
                objectName: "dev-sync"
                width: parent.width
                spacing: Theme.px(12)
                SyncDiagram { model: vm }
                SyncStatusPanel {
                    width: parent.width
                    model: vm
                    linkOffered: vm.canLink
                    onLinkRequested: link.open()
                }
            }
            ESetGroup {
                objectName: "dev-held"
                width: parent.width
                title: L10n.devicesHeld()
                Column {
                    width: parent ? parent.width : 0
                    Repeater {
                        model: vm.held
                        Column {
                            required property var modelData
                            required property int index
                            width: parent.width
                            Rectangle { visible: index > 0; width: parent.width; height: 1; color: Theme.line }
                            ESetRow {
                                objectName: modelData.key
                                width: parent.width
                                icon: "lock"
                                title: modelData.amount
                                text: modelData.by
                                control: EButton {
                                    objectName: modelData.key + "-release"
                                    text: L10n.devicesRelease(); kind: E.Secondary; size: E.Sm
                                    Accessible.name: L10n.devicesRelease()
                                    onClicked: release.ask(modelData.deviceId, modelData.slateId, modelData.name)
                                }
                            }
                        }
                    }
                    ESetRow {
                        visible: vm.held.length === 0
                        width: parent.width
                        title: L10n.deskDevHeldNone()
                    }
                }
            }
        }
    }

    DeviceRenameDialog { id: rename; model: vm }
    EDialog {
        id: remove
        property string deviceId
        property string name
        function ask(id, n) { deviceId = id; name = n; open() }
        objectName: "dev-remove-dialog"
        icon: "warning"
        tone: E.ToneWarn
        title: L10n.devicesRemoveTitle(name)
        text: L10n.devicesRemoveBody(name)
        closeLabel: L10n.commonClose()
        actions: [
            EButton { text: L10n.commonCancel(); kind: E.Secondary; Accessible.name: L10n.commonCancel(); onClicked: remove.close() },
            EButton {
                objectName: "dev-remove-confirm"
                text: L10n.devicesRemove(); kind: E.Danger
                Accessible.name: L10n.devicesRemove()
                onClicked: {
                    const n = remove.name
                    vm.removeDevice(remove.deviceId)
                    remove.close()
                    Desk.toast(L10n.devicesRemoved(n), E.ToneNeutral)
                }
            }
        ]
    }
    HeldReleaseDialog { id: release; onReleased: (deviceId, slateId) => vm.release(deviceId, slateId) }
    LinkDeviceDialog { id: link; model: vm }
}
