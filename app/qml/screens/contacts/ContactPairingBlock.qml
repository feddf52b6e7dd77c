import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The pairing of a contact in its detail: the notices of the pairing, then
// a box with the trust row (verified, paired or keys changed; not paired or
// removed by the other side with the Pair button) and where sealed
// payments are delivered.
ColumnLayout {
    id: b
    // The model's pairing block: state, title, text, badge, delivery, notices, pair.
    property var block: ({})
    // The contact of the detail this block stands in (its `c`).
    function _contactId() {
        for (let x = b.parent; x; x = x.parent)
            if (x.c !== undefined && x.c !== null && x.c.id !== undefined) return x.c.id
        return ""
    }
    objectName: "contact-pairing"
    spacing: Theme.px(10)

    Column {
        Layout.fillWidth: true
        spacing: Theme.px(8)
        Repeater {
            model: b.block.notices || []
            delegate: ENotice {
                required property var modelData
                required property int index
                objectName: "contact-pairing-notice-" + index
                width: parent ? parent.width : 0
                tone: modelData.tone
                title: modelData.title
                text: modelData.text
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight + Theme.px(24)
        radius: Theme.px(8)
        color: Theme.surface
        border.color: Theme.line
        ColumnLayout {
            id: rows
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            anchors.margins: Theme.px(12)
            spacing: Theme.px(10)
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.px(10)
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.px(2)
                    RowLayout {
                        spacing: Theme.px(8)
                        // A live pairing is told by its trust badge, the others by a title.
                        EText {
                            objectName: "contact-pairing-title"
                            visible: b.block.state !== "live"
                            text: b.block.title || ""
                            role: "label"
                            Accessible.name: text
                        }
                        TrustBadge {
                            objectName: "contact-pairing-trust"
                            visible: b.block.state === "live" && shown
                            trust: b.block.badge || ({})
                        }
                    }
                    EText {
                        visible: (b.block.text || "") !== ""
                        text: b.block.text || ""
                        role: "small"; wrapMode: Text.Wrap
                        Layout.fillWidth: true
                        Accessible.name: text
                    }
                }
                EButton {
                    objectName: "contact-pair"
                    visible: b.block.pair === true
                    kind: E.Secondary; size: E.Sm; icon: "people"
                    text: L10n.pairTitle()
                    Accessible.name: text
                    // The pair screen, on behalf of the contact the detail shows.
                    onClicked: Desk.nav.go("pair", { contactId: b._contactId() })
                }
            }
            EText {
                objectName: "contact-pairing-delivery"
                visible: (b.block.delivery || "") !== ""
                text: b.block.delivery || ""
                role: "small"; color: Theme.textDim
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Accessible.name: text
            }
        }
    }
}
