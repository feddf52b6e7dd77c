import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The frame of a wallet page: title bar with back button, title, chip and
// actions over a width-limited body; Alt+Left runs onBack.
DeskStepBack {
    id: p
    property string title
    property string backLabel
    property Item chip: null
    property Item footer: null
    property list<Item> actions
    property int widthClass: E.Full
    property bool scroll: false
    property real windowWidth: width
    default property alias body: bodyBox.data
    readonly property int gutter: DesignText.gutter(windowWidth, Theme.scale)
    readonly property real _limit: widthClass === E.Narrow ? Theme.px(720) : widthClass === E.Mid ? Theme.px(960) : 1e9
    Accessible.role: Accessible.Pane
    Accessible.name: title
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // The bar's row is a layout of its own, not one nested in the page's
        // column: nested, it kept the arrangement it had while the page was
        // hidden (a pane page shown later), and its back button lay over the
        // title.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.px(64)
            Layout.leftMargin: p.gutter; Layout.rightMargin: p.gutter
            RowLayout {
                anchors.fill: parent
                spacing: 0
                EIconButton {
                    objectName: "page-back"
                    visible: typeof p.onBack === "function"
                    icon: "back"; label: p.backLabel; tabStop: false
                    Layout.rightMargin: Theme.px(8)
                    onClicked: p.onBack()
                }
                // Title and chip share the free width: the title shrinks (with an
                // ellipsis) only when both do not fit.
                EText { text: p.title; role: "h2"; elide: Text.ElideRight; Layout.minimumWidth: 0; Layout.preferredWidth: implicitWidth; Accessible.role: Accessible.Heading }
                Item {
                    visible: p.chip !== null
                    Layout.leftMargin: Theme.px(12)
                    implicitHeight: p.chip ? p.chip.implicitHeight : 0
                    implicitWidth: p.chip ? p.chip.implicitWidth : 0
                    children: p.chip ? [p.chip] : []
                }
                Item { Layout.fillWidth: true }
                Row { spacing: Theme.px(8); Layout.leftMargin: Theme.px(8); children: p.actions }
            }
        }
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: p.gutter; Layout.rightMargin: p.gutter; Layout.bottomMargin: p.gutter
            interactive: p.scroll
            clip: p.scroll
            contentHeight: p.scroll ? bodyBox.childrenRect.height : height
            Item {
                id: bodyBox
                width: Math.min(flick.width, p._limit)
                height: p.scroll ? childrenRect.height : flick.height
            }
        }
        // The footer stands in the body's gutters and takes the body's width.
        Item {
            id: footerBox
            visible: p.footer !== null
            Layout.fillWidth: true
            Layout.leftMargin: p.gutter; Layout.rightMargin: p.gutter; Layout.bottomMargin: Theme.px(12)
            implicitHeight: p.footer ? p.footer.implicitHeight : 0
            children: p.footer ? [p.footer] : []
            Binding { target: p.footer; property: "width"; value: Math.min(footerBox.width, p._limit); when: p.footer !== null }
        }
    }
}
