import QtQuick
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The page's Pair button: it opens the pair screen.
EButton {
    objectName: "desk-contacts-pair"
    kind: E.Secondary; size: E.Sm; icon: "people"
    text: L10n.pairTitle()
    Accessible.name: text
    onClicked: Desk.nav.go("pair", undefined)
}
