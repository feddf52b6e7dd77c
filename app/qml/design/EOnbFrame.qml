import QtQuick
import QtQuick.Layouts
import Korvo.Design

// The onboarding frame: side column with brand and step rail on wide windows,
// a step counter on narrow ones, the title, lead, body and a footer of actions.
Rectangle {
    id: f
    property string side
    property var steps: []
    property string title
    property Item heading: null
    property string lead
    property list<Item> actions
    property Item sideFoot: null
    property string stepCounter     // the catalogue's "Step n of m" for the current step
    property string brandName
    property string brandVariant
    property string doneSuffix
    /// A part of the body kept wholly in view while the body grows or moves
    /// (the phrase step's last box, under the words and the QR it shows).
    property Item follow: null
    default property alias body: bodyBox.data
    readonly property bool wide: DesignText.onboardingWide(width, Theme.scale)
    readonly property int currentStep: { for (let k = 0; k < steps.length; ++k) if (steps[k].current) return k; return -1 }
    color: Theme.background
    function _keepInView() {
        const it = f.follow
        if (!it || !it.visible || flick.height <= 0) return
        const top = it.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + it.height + Theme.px(16)
        const most = Math.max(0, flick.contentHeight - flick.height)
        if (bottom > flick.contentY + flick.height) flick.contentY = Math.min(bottom - flick.height, most)
        else if (top < flick.contentY) flick.contentY = Math.max(0, top - Theme.px(16))
    }
    Connections {
        target: f.follow
        function onYChanged() { Qt.callLater(f._keepInView) }
        function onHeightChanged() { Qt.callLater(f._keepInView) }
        function onVisibleChanged() { Qt.callLater(f._keepInView) }
    }
    onFollowChanged: Qt.callLater(f._keepInView)
    Rectangle {
        id: sideCol
        visible: f.wide
        width: visible ? Theme.px(260) : 0
        height: parent.height
        color: Theme.surface
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.line }
        Column {
            x: Theme.px(16); y: Theme.px(24)
            width: parent.width - 2 * Theme.px(16)
            spacing: Theme.px(24)
            // The brand, and under it the side title on a line of its own: beside the brand it had room for a
            // word or two and was cut off.
            Column {
                width: parent.width
                spacing: Theme.px(8)
                BrandLockup { x: Theme.px(8); markHeight: 28; ratio: 0.56; name: f.brandName; variant: f.brandVariant }
                EText { x: Theme.px(8); width: parent.width - 2 * Theme.px(8); text: f.side; role: "caption"; wrapMode: Text.Wrap; visible: text !== "" }
            }
            ERail { width: parent.width; steps: f.steps; doneSuffix: f.doneSuffix }
        }
        Item {
            x: Theme.px(16)
            anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.px(24)
            width: parent.width - 2 * Theme.px(16)
            height: f.sideFoot ? f.sideFoot.implicitHeight : 0
            children: f.sideFoot ? [f.sideFoot] : []
        }
    }
    ColumnLayout {
        anchors.left: sideCol.right; anchors.right: parent.right
        anchors.top: parent.top; anchors.bottom: parent.bottom
        spacing: 0
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: main.implicitHeight + Theme.px(f.wide ? 48 : 24) + Theme.px(32)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            onHeightChanged: Qt.callLater(f._keepInView)
            ColumnLayout {
                id: main
                x: Theme.px(f.wide ? 48 : 20); y: Theme.px(f.wide ? 48 : 24)
                width: Math.min(flick.width - x - Theme.px(f.wide ? 48 : 20), Theme.px(600))
                spacing: 0
                EText { visible: !f.wide && f.currentStep >= 0; text: f.stepCounter; role: "caption"; Layout.bottomMargin: Theme.px(8) }
                Item {
                    visible: f.heading !== null
                    Layout.fillWidth: true
                    implicitHeight: f.heading ? f.heading.implicitHeight : 0
                    children: f.heading ? [f.heading] : []
                }
                EText { visible: f.heading === null; text: f.title; role: "h1"; Layout.fillWidth: true; wrapMode: Text.Wrap; Accessible.role: Accessible.Heading }
                EText { visible: f.lead !== ""; text: f.lead; role: "lead"; Layout.topMargin: Theme.px(8); Layout.fillWidth: true; wrapMode: Text.Wrap }
                Item {
                    id: bodyBox
                    Layout.topMargin: Theme.px(32)
                    Layout.fillWidth: true
                    implicitHeight: childrenRect.height
                }
            }
        }
        Rectangle {
            visible: f.actions.length > 0
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 2 * Theme.px(20)
            color: "transparent"
            Rectangle { width: parent.width; height: 1; color: Theme.line }
            Item {
                id: bar
                x: Theme.px(f.wide ? 48 : 20); y: Theme.px(20)
                width: Math.min(parent.width - 2 * x, Theme.px(600))
                implicitHeight: { let h = 0; for (let k = 0; k < f.actions.length; ++k) h = Math.max(h, f.actions[k].implicitHeight); return h }
                height: implicitHeight
                // All but the last stand at the left 12 apart; the last at the right end.
                Row { spacing: Theme.px(12); children: f.actions.length > 1 ? Array.from(f.actions).slice(0, f.actions.length - 1) : [] }
                Item {
                    anchors.right: parent.right
                    width: f.actions.length ? f.actions[f.actions.length - 1].implicitWidth : 0
                    height: parent.height
                    children: f.actions.length ? [f.actions[f.actions.length - 1]] : []
                }
            }
        }
    }
}
