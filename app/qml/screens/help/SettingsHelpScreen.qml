import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Settings
import Korvo.Screens.Help

// Settings › Help: the help topics in their sections with chips to each
// section, a search over every shown topic that marks the words it found,
// and the help language of its own. Opened with a text it starts with that
// search; opened at a topic (a map of topic, anchor, section and index) it
// opens that topic and scrolls to it, without animation.
Item {
    id: screen
    property var arg
    objectName: "settings-help-screen"

    function css(c) {
        return "rgba(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + "," + Math.round(c.b * 255) + "," + c.a + ")"
    }
    SettingsHelpModel {
        id: hvm
        controller: Desk.controller
        nav: Desk.nav
        texts: L10n.catalogue
        arg: screen.arg === undefined ? null : screen.arg
        // A place link's underline is the link's colour at 45 %, full while hovered.
        colors: ({ highlight: screen.css(Theme.goldSoft), strong: screen.css(Theme.text), accent: screen.css(Theme.accent),
                   linkLine: screen.css(Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.accent.a * 0.45)) })
    }

    // "/" (outside a text field), Ctrl+F and Meta+F go to the search field.
    Shortcut {
        sequences: ["/", StandardKey.Find, "Meta+F"]
        onActivated: { search.edit.forceActiveFocus(); search.edit.selectAll() }
    }

    SettingsFrame {
        id: frame
        anchors.fill: parent
        route: "settingsHelp"
        Column {
            id: page
            width: parent.width
            spacing: Theme.px(20)

            // The support bar: the problem report dialog, opened over this page.
            HelpBox {
                objectName: "help-support"
                width: parent.width
                Item {
                    width: parent.width
                    height: supportRow.implicitHeight + 2 * Theme.px(16)
                    RowLayout {
                        id: supportRow
                        anchors.fill: parent
                        anchors.margins: Theme.px(16)
                        spacing: Theme.px(16)
                        HelpArt {
                            objectName: "help-support-art"
                            Layout.alignment: Qt.AlignVCenter
                            artWidth: 112
                            name: "help-support"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: Theme.px(4)
                            EText {
                                Layout.fillWidth: true
                                role: "label"
                                text: L10n.deskSetReportTitle()
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            EText {
                                Layout.fillWidth: true
                                role: "small"
                                wrapMode: Text.Wrap
                                text: L10n.deskSetHelpReportText()
                            }
                            // The address the application's configuration gives for support, if any.
                            EText {
                                objectName: "help-support-contact"
                                visible: hvm.supportEmail !== ""
                                Layout.fillWidth: true
                                role: "small"
                                wrapMode: Text.Wrap
                                text: L10n.contactLabel() + ": " + hvm.supportEmail
                                Accessible.name: text
                            }
                        }
                        EButton {
                            objectName: "help-support-report"
                            kind: E.Secondary; size: E.Sm; icon: "document"
                            text: L10n.deskSetReportTitle()
                            Accessible.name: text
                            onClicked: reportDialog.createObject(screen, { destroyOnClose: true }).open()
                        }
                    }
                }
            }
            Component { id: reportDialog; ReportProblemDialog {} }

            // Only when the configuration gives the maker's donation address.
            HelpDonateBar {
                width: parent.width
                visible: address !== ""
                address: hvm.donationAddress
            }

            Column {
                width: parent.width
                spacing: Theme.px(16)
                TourTarget.tourId: "help-top"
                RowLayout {
                    width: parent.width
                    spacing: Theme.px(12)
                    EField {
                        Layout.fillWidth: true
                        label: L10n.deskSetHelpSearch()
                        hint: L10n.deskSetHelpSearchKeys()
                        EInput {
                            id: search
                            objectName: "help-search"
                            width: parent.width
                            label: L10n.deskSetHelpSearch()
                            placeholder: L10n.deskSetHelpSearchHint()
                            Component.onCompleted: search.text = hvm.query
                            onTextChanged: if (hvm.query !== text) hvm.query = text
                            Connections {
                                target: hvm
                                function onChanged() { if (search.text !== hvm.query) search.text = hvm.query }
                            }
                            Keys.onEscapePressed: screen.clear()
                            trailing: EIconButton {
                                objectName: "help-search-clear"
                                visible: search.text !== ""
                                icon: "close"
                                label: L10n.deskSetHelpClear()
                                onClicked: screen.clear()
                            }
                        }
                    }
                    ESelect {
                        objectName: "help-language"
                        Layout.preferredWidth: Theme.px(168)
                        Layout.alignment: Qt.AlignTop
                        size: E.Sm
                        label: L10n.helpLanguageLabel()
                        items: hvm.languages
                        value: hvm.language
                        onPicked: (v) => hvm.setHelpLanguage(v)
                    }
                }
                Flow {
                    visible: !hvm.searching
                    width: parent.width
                    spacing: Theme.px(8)
                    Repeater {
                        model: hvm.chips
                        Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "help-chip-" + modelData.id
                            implicitWidth: chipText.implicitWidth + Theme.px(24)
                            implicitHeight: Theme.px(28)
                            radius: height / 2
                            color: chipArea.containsMouse ? Theme.hover : "transparent"
                            border.color: Theme.controlBorder
                            border.width: 1
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.title
                            Accessible.onPressAction: screen.show("help-section-" + modelData.id)
                            Keys.onReturnPressed: screen.show("help-section-" + modelData.id)
                            Keys.onSpacePressed: screen.show("help-section-" + modelData.id)
                            EText {
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.modelData.title
                                role: "small"
                                lineHeight: 1
                                font.weight: 500
                                color: Theme.text
                                Accessible.ignored: true
                            }
                            MouseArea {
                                id: chipArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: screen.show("help-section-" + chip.modelData.id)
                            }
                            FocusRing { visible: chip.activeFocus; radius_: chip.height / 2 }
                        }
                    }
                    // The guided tour again, from its first step.
                    EButton {
                        objectName: "help-tour-again"
                        visible: hvm.tourShown
                        kind: E.Ghost; size: E.Inline; icon: "refresh"
                        text: L10n.deskSetHelpTourAgain()
                        Accessible.name: text
                        onClicked: hvm.startTour()
                    }
                }
            }

            // Searching: the result line, then the results or the empty state.
            Column {
                visible: hvm.searching
                width: parent.width
                spacing: Theme.px(12)
                EText {
                    objectName: "help-result-line"
                    width: parent.width
                    text: hvm.resultLine
                    role: "small"
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                }
                EEmpty {
                    visible: hvm.results.length === 0
                    objectName: "help-no-match"
                    width: parent.width
                    icon: "search"
                    title: L10n.deskSetHelpNoMatch()
                }
                HelpBox {
                    visible: hvm.results.length > 0
                    objectName: "help-results"
                    width: parent.width
                    Repeater {
                        model: hvm.searching ? hvm.results : []
                        HelpTopicView {
                            required property var modelData
                            topic: modelData
                            vm: hvm
                        }
                    }
                }
            }

            // Browsing: one box per section with shown topics.
            Repeater {
                model: hvm.searching ? [] : hvm.sections
                HelpBox {
                    id: box
                    required property var modelData
                    objectName: "help-section-" + modelData.id
                    width: page.width
                    HelpSectionHead { section: box.modelData }
                    Repeater {
                        model: box.modelData.topics
                        HelpTopicView {
                            required property var modelData
                            topic: modelData
                            vm: hvm
                        }
                    }
                }
            }

            LogsGroup { width: page.width; visible: model.featureOn }
        }
    }

    function clear() {
        search.text = ""
        hvm.clear()
        search.edit.forceActiveFocus()
    }

    // Brings the item of that name into view; nothing when there is none.
    function show(name) {
        const item = screen.find(page, name)
        if (!item) return
        for (let p = item.parent; p; p = p.parent) {
            if (p.contentY === undefined || p.contentItem === undefined) continue
            const top = item.mapToItem(p.contentItem, 0, 0).y
            const target = Math.max(0, Math.min(top, p.contentHeight - p.height))
            if (Theme.reducedMotion || hvm.instant) p.contentY = target
            else { scroll.target = p; scroll.to = target; scroll.restart() }
            return
        }
    }
    function find(item, name) {
        if (item.objectName === name && item.visible) return item
        for (let i = 0; i < item.children.length; ++i) {
            const hit = screen.find(item.children[i], name)
            if (hit) return hit
        }
        return null
    }
    NumberAnimation { id: scroll; property: "contentY"; duration: 320; easing.type: Easing.OutCubic }

    // After the first frame: to the section of the place, then to its block or topic.
    Component.onCompleted: {
        const w = screen.Window.window
        if (!w) { Qt.callLater(screen.startScroll); return }
        const once = () => { w.frameSwapped.disconnect(once); screen.startScroll() }
        w.frameSwapped.connect(once)
        w.update()
    }
    function startScroll() {
        if (hvm.startSection !== "") screen.show("help-section-" + hvm.startSection)
        if (hvm.startAnchor) screen.show("help-anchor")
        else if (hvm.startTopic) screen.show("help-topic")
    }
}
