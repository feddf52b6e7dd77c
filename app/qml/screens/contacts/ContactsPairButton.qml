import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The page's Pair button: pairing starts from a pairing link, which the
// send page reads, so the button opens the send page.
EButton {
    objectName: "desk-contacts-pair"
    kind: E.Secondary; size: E.Sm; icon: "people"
    text: L10n.pairTitle()
    Accessible.name: text
    onClicked: Desk.nav.go("send", undefined)
}
