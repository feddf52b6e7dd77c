import QtQuick
import Korvo.Design
import Korvo.ShellHost

// One line of the now slot: icon, title and detail, a thin progress bar,
// and the "+N" count of the items not shown.
Item {
    id: l
    property var item: ({})
    property bool compact: false
    readonly property bool hasBar: item.progress !== undefined && item.progress > -2
    readonly property bool running: item.progress === -1
    readonly property string moreText: "+" + item.more
    // The room beside the icon (and the "+N" pill) for the title's line.
    readonly property real titleRoom: Math.max(0, width - (compact ? 0 : Theme.px(16)) - Theme.px(24)
                                                 - (pill.visible ? pill.width + Theme.px(4) : 0))
    // The detail goes below the title where both do not fit on one line, so
    // the title, which says what is happening, is never the one cut.
    readonly property bool stackedDetail: item.detail !== "" && (item.stacked === true
        || title.implicitWidth + sep.implicitWidth + inlineDetail.implicitWidth > titleRoom)
    // A title that is still too long alone takes a second line.
    readonly property real titleExtra: compact ? 0 : Math.max(0, title.height - Theme.px(20))
    readonly property var toneColors: ({ neutral: Theme.textFaint, ok: Theme.ok, warn: Theme.warn, risk: Theme.risk, info: Theme.info, gold: Theme.gold })
    objectName: "now-line-" + item.id
    implicitHeight: compact ? Theme.px(hasBar ? 36 : 28) : Theme.px(stackedDetail ? (hasBar ? 48 : 40) : hasBar ? 36 : 28) + titleExtra
    activeFocusOnTab: item.tappable === true
    Accessible.role: item.tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: item.label
    Accessible.onPressAction: if (item.tappable) DeskHost.views.now.tap(item.id)
    Keys.onPressed: (e) => {
        if (item.tappable && (e.key === Qt.Key_Space || e.key === Qt.Key_Return || e.key === Qt.Key_Enter)) { DeskHost.views.now.tap(item.id); e.accepted = true }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.px(8)
        visible: l.item.tappable === true
        color: ma.containsMouse || l.activeFocus ? Theme.hover : "transparent"
    }
    Column {
        id: col
        anchors { left: parent.left; right: parent.right; leftMargin: l.compact ? 0 : Theme.px(8); rightMargin: l.compact ? 0 : Theme.px(8); verticalCenter: parent.verticalCenter }
        spacing: 0
        // The title's line, 20 high: its texts keep a line height of 1 and sit
        // in its middle (a taller line would put its room below the letters).
        Item {
            width: parent.width
            height: Theme.px(20) + l.titleExtra
            EIcon {
                id: icon
                x: l.compact ? (parent.width - width) / 2 : 0
                y: (Theme.px(20) - height) / 2
                name: l.item.icon
                size: 16
                color: l.toneColors[l.item.tone] !== undefined ? l.toneColors[l.item.tone] : Theme.textFaint
            }
            EText {
                visible: l.compact && l.item.more > 0
                x: icon.x + icon.width + Theme.px(14) - width
                y: icon.y - Theme.px(6)
                text: l.moreText
                font.pixelSize: Theme.fs(10)
                color: Theme.textDim
                Accessible.ignored: true
            }
            Row {
                visible: !l.compact
                anchors { left: icon.right; leftMargin: Theme.px(8); right: pill.visible ? pill.left : parent.right; rightMargin: pill.visible ? Theme.px(4) : 0; verticalCenter: parent.verticalCenter }
                EText {
                    id: title
                    objectName: "now-title-" + l.item.id
                    width: inlineDetail.visible ? implicitWidth : Math.min(implicitWidth, parent.width)
                    wrapMode: l.compact ? Text.NoWrap : Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: l.item.title
                    font.pixelSize: Theme.fs(13); lineHeight: 1
                    Accessible.ignored: true
                }
                EText {
                    id: sep
                    visible: inlineDetail.visible
                    text: DeskHost.views.buildSeparator
                    font.pixelSize: Theme.fs(13); lineHeight: 1
                    color: Theme.controlBorder
                    Accessible.ignored: true
                }
                EText {
                    id: inlineDetail
                    visible: l.item.detail !== "" && !l.stackedDetail
                    elide: Text.ElideRight
                    text: l.item.detail
                    font.pixelSize: Theme.fs(13); lineHeight: 1
                    color: l.item.strong ? Theme.gold : Theme.textDim
                    Accessible.ignored: true
                }
            }
            Rectangle {
                id: pill
                visible: !l.compact && l.item.more > 0
                anchors.right: parent.right
                y: (Theme.px(20) - height) / 2
                width: more.implicitWidth + 2 * Theme.px(6)
                height: more.implicitHeight + 2 * Theme.px(1)
                radius: Theme.px(8)
                color: Theme.track
                EText { id: more; anchors.centerIn: parent; text: l.moreText; role: "caption"; color: Theme.textDim; Accessible.ignored: true }
            }
        }
        EText {
            visible: !l.compact && l.stackedDetail
            objectName: "now-detail-" + l.item.id
            leftPadding: Theme.px(24)
            width: parent.width
            elide: Text.ElideRight
            text: l.item.detail
            font.pixelSize: Theme.fs(12); lineHeight: 16 / 12
            color: l.item.strong ? Theme.gold : Theme.textDim
            Accessible.ignored: true
        }
        Item { visible: l.hasBar; width: 1; height: Theme.px(l.compact ? 6 : 5) }
        Rectangle {
            id: track
            visible: l.hasBar
            width: l.compact ? Theme.px(20) : parent.width
            x: l.compact ? (parent.width - width) / 2 : 0
            height: 2
            radius: 1
            color: Theme.track
            clip: true
            Rectangle {
                id: fill
                height: 2; radius: 1
                color: l.item.tone === "gold" ? Theme.accent : Theme.info
                width: l.running ? track.width * 0.3 : track.width * Math.max(0, Math.min(1, l.item.progress))
                Behavior on width { enabled: !l.running; NumberAnimation { duration: Theme.dur(200) } }
                SequentialAnimation on x {
                    running: l.running && !Theme.reducedMotion && l.visible
                    loops: Animation.Infinite
                    onRunningChanged: if (!running) fill.x = 0
                    NumberAnimation { from: -track.width * 0.3; to: track.width; duration: 1400 }
                }
            }
        }
    }
    // Every line tells its words in the tooltip, an inert one too: the
    // hint and the items past the first two are read nowhere else.
    MouseArea {
        id: ma
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: l.item.tappable === true ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (l.item.tappable === true) DeskHost.views.now.tap(l.item.id)
    }
    ETip { objectName: "now-tip-" + l.item.id; visible: ma.containsMouse && l.item.tip !== ""; delay: 400; text: l.item.tip }
}
