import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// Chooses one of the wallet's contacts: a search over names and addresses
// and the matching contacts; a pick closes the dialog with that contact.
EDialog {
    id: picker
    property string description
    signal picked(string contactId)
    objectName: "contact-picker"
    icon: "people"
    title: L10n.deskSendPickTitle()
    text: description !== "" ? description : L10n.deskSendPickDesc()
    closeLabel: L10n.deskKitCloseEsc()
    onOpened: if (vm.hasContacts) search.forceActiveFocus()
    onClosed: { vm.query = ""; search.text = "" }

    ContactPickerModel { id: vm; controller: Desk.controller; l10n: L10n.catalogue }

    function pick(id) {
        picker.close()
        picker.picked(id)
    }
    function openContacts() {
        picker.close()
        Desk.nav.go("contacts", undefined)
    }

    body: ColumnLayout {
        spacing: Theme.px(12)
        EInput {
            id: search
            objectName: "contact-picker-search"
            visible: vm.hasContacts
            Layout.fillWidth: true
            label: L10n.deskSendPickSearch()
            placeholder: L10n.deskSendPickSearch()
            onTextChanged: vm.query = text
            onAccepted: { const id = vm.firstMatch(); if (id !== "") picker.pick(id) }
            Keys.onDownPressed: (e) => { if (list.count > 0) { list.itemAtIndex(0).forceActiveFocus(); e.accepted = true } else e.accepted = false }
        }
        ESpinner {
            visible: vm.loading
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: Theme.px(24)
            size: Theme.px(20)
        }
        EEmpty {
            objectName: "contact-picker-none"
            visible: !vm.loading && !vm.hasContacts
            Layout.fillWidth: true
            icon: "people"
            title: L10n.deskSendPickNone()
            text: L10n.deskSendPickNoneText()
            actions: [
                EButton {
                    objectName: "contact-picker-open-empty"
                    icon: "people"
                    text: L10n.deskSendPickOpen()
                    onClicked: picker.openContacts()
                }
            ]
        }
        EText {
            objectName: "contact-picker-no-match"
            visible: vm.noMatchText !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textDim
            text: vm.noMatchText
        }
        ListView {
            id: list
            objectName: "contact-picker-list"
            visible: vm.rows.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, Theme.px(320))
            clip: true
            model: vm.rows
            delegate: FocusScope {
                id: row
                required property var modelData
                required property int index
                objectName: "contact-pick-" + index
                width: ListView.view ? ListView.view.width : 0
                implicitHeight: (row.modelData.pairing ? Theme.px(44) : lines.implicitHeight) + Theme.px(16)
                height: implicitHeight
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Accessible.onPressAction: picker.pick(modelData.id)
                Keys.onReturnPressed: picker.pick(modelData.id)
                Keys.onSpacePressed: picker.pick(modelData.id)
                Keys.onDownPressed: if (row.index + 1 < list.count) list.itemAtIndex(row.index + 1).forceActiveFocus()
                Keys.onUpPressed: row.index > 0 ? list.itemAtIndex(row.index - 1).forceActiveFocus() : search.forceActiveFocus()
                EDivider { visible: row.index > 0; width: parent.width; anchors.top: parent.top }
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.px(8)
                    color: ma.containsMouse ? Theme.hover : "transparent"
                }
                FocusRing { visible: row.activeFocus; radius_: Theme.px(8) }
                MouseArea {
                    id: ma
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: picker.pick(row.modelData.id)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.px(8)
                    spacing: Theme.px(14)
                    EAvatar { name: row.modelData.name; size: 40; Accessible.ignored: true }
                    EAddressLines {
                        id: lines
                        visible: !row.modelData.pairing
                        Layout.fillWidth: true
                        title: row.modelData.name
                        address: row.modelData.address
                        kind: row.modelData.kind
                        note: row.modelData.note
                        Accessible.ignored: true
                    }
                    // Reached only through its pairing: the name and the pairing line.
                    ColumnLayout {
                        visible: row.modelData.pairing
                        Layout.fillWidth: true
                        spacing: Theme.px(4)
                        EText {
                            Layout.fillWidth: true
                            font.pixelSize: Theme.px(14)
                            font.weight: 600
                            elide: Text.ElideRight
                            text: row.modelData.name
                            Accessible.ignored: true
                        }
                        PairingOnlyLine {
                            objectName: "contact-pick-pairing-" + row.index
                            Layout.fillWidth: true
                            name: row.modelData.name
                            trust: row.modelData.trust
                        }
                    }
                }
            }
        }
    }
    actions: [
        EButton {
            objectName: "contact-picker-open"
            visible: vm.hasContacts
            kind: E.Ghost
            text: L10n.deskSendPickOpen()
            onClicked: picker.openContacts()
        },
        EButton {
            objectName: "contact-picker-cancel"
            kind: E.Ghost
            text: L10n.commonCancel()
            onClicked: picker.close()
        }
    ]
}
