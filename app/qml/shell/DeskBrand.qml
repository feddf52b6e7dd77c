import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.ShellHost

// The brand's lockup: the mark, the word mark with "DESKTOP", the chevron
// when it opens the app menu, and room for the build label below.
Row {
    id: b
    property bool dim: false
    property bool chevron: false
    property bool wordmark: true
    spacing: Theme.px(9)
    Accessible.ignored: true
    MuraMark {
        markHeight: 20
        anchors.verticalCenter: parent.verticalCenter
        tint: b.dim ? Theme.goldDeep : "transparent"
        opacity: b.dim ? 0.7 : 1
        Behavior on opacity { NumberAnimation { duration: Theme.dur(200) } }
    }
    Column {
        visible: b.wordmark
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.px(2)
        Row {
            Text {
                text: L10n.deskOnbBrandWord()
                font.family: Theme.display; font.weight: 600
                font.pixelSize: Theme.fs(14)
                font.letterSpacing: -0.2 * Theme.scale
                lineHeight: 1.15
                color: b.dim ? Theme.textDim : Theme.text
            }
            Text {
                leftPadding: Theme.px(6)
                topPadding: Theme.px(2)
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.deskOnbBrandVariant()
                font.family: Theme.display; font.weight: 500
                font.capitalization: Font.AllUppercase
                font.pixelSize: Theme.fs(9)
                font.letterSpacing: 1.26 * Theme.scale
                lineHeight: 1.0
                color: Theme.textFaint
            }
            Item { visible: b.chevron; width: Theme.px(2); height: 1 }
            EIcon { visible: b.chevron; name: "chevron-down"; size: 16; color: Theme.textFaint; anchors.verticalCenter: parent.verticalCenter }
        }
        DeskBuildLabel { ghost: true; x: -Theme.px(4) }
    }
    EIcon { visible: b.chevron && !b.wordmark; name: "chevron-down"; size: 16; color: Theme.textFaint; anchors.verticalCenter: parent.verticalCenter }
}
