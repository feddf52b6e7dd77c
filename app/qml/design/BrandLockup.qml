import QtQuick
import Korvo.Design

// The mark beside the wordmark.
Row {
    id: l
    property real markHeight: 28
    property real ratio: 0.56
    property string name
    property string variant
    spacing: 0.34 * Theme.px(markHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: name + " " + variant
    MuraMark { markHeight: l.markHeight; anchors.verticalCenter: parent.verticalCenter }
    BrandWordmark { size: l.markHeight * l.ratio; name: l.name; variant: l.variant; anchors.verticalCenter: parent.verticalCenter; Accessible.ignored: true }
}
