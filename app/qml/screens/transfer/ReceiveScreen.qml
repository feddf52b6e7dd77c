import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Transfer

// The receive page: the relay mailbox first, the wallet's own Tor and HTTP
// listeners beside it (or under it on a narrow window), then the
// transaction files; one notice at the top says why receiving pauses.
Item {
    id: screen
    objectName: "receive-screen"
    property var arg
    readonly property alias model: vm
    width: parent ? parent.width : Theme.px(960)
    height: parent ? parent.height : Theme.px(720)

    ReceiveModel {
        id: vm
        controller: Desk.controller
        l10n: L10n.catalogue
        onToggleFailed: (title, text) => screen.showToast(title, text)
    }
    // The window's toast: a title and its text on a second line.
    function showToast(title, text) {
        Desk.toast(text === "" ? title : title + "\n" + text, E.ToneRisk)
    }

    // Scrolls a method's panel into view (the header strip's icons).
    function jump(method) {
        const target = method === "murabox" ? muraboxBlock : method === "tor" ? torPanel : method === "http" ? httpPanel : filesPanel
        if (!target || !target.visible) return
        const flick = findFlick(page)
        if (!flick) return
        const y = target.mapToItem(flick.contentItem, 0, 0).y
        const end = Math.max(0, flick.contentHeight - flick.height)
        scrollTo.to = Math.min(end, Math.max(0, y))
        scrollTo.target = flick
        if (Theme.reducedMotion) flick.contentY = scrollTo.to
        else scrollTo.restart()
    }
    function findFlick(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.contentItem !== undefined && c.contentHeight !== undefined) return c
            const inner = findFlick(c)
            if (inner) return inner
        }
        return null
    }
    NumberAnimation { id: scrollTo; property: "contentY"; duration: 200; easing.type: Easing.OutCubic }

    EPage {
        id: page
        backLabel: L10n.deskKitBackAlt()
        anchors.fill: parent
        title: L10n.deskRecvTitle()
        widthClass: E.Full
        scroll: true
        onBack: function() { Desk.nav.back() }
        chip: TorChip {
            way: vm.torWay
            label: vm.torWayLabel
        }
        actions: [
            // The header strip: one icon per method, read out as one live line.
            Row {
                objectName: "rx-strip"
                spacing: Theme.px(8)
                Accessible.role: Accessible.StaticText
                Accessible.name: vm.stripLabel
                Accessible.description: vm.stripLabel
                EText {
                    visible: vm.stripReceiving
                    anchors.verticalCenter: parent.verticalCenter
                    role: "small"
                    color: Theme.textDim
                    text: L10n.deskRecvReceiving()
                    Accessible.ignored: true
                }
                Repeater {
                    model: vm.strip
                    delegate: Item {
                        required property var modelData
                        objectName: "rx-strip-" + modelData.method
                        readonly property string label: modelData.label
                        width: Theme.px(28); height: Theme.px(28)
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label
                        Accessible.onPressAction: screen.jump(modelData.method)
                        EMethodIcon {
                            anchors.centerIn: parent
                            method: modelData.kind
                            state_: modelData.state
                            size: Theme.px(20)
                        }
                        MouseArea {
                            id: tap
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.jump(modelData.method)
                        }
                        ETip { visible: tap.containsMouse; text: modelData.tip }
                    }
                }
            }
        ]

        Item {
            id: content
            width: Math.min(parent ? parent.width : 0, Theme.px(1180))
            implicitHeight: column.implicitHeight
            height: implicitHeight
            readonly property bool wide: width >= Theme.px(1040)

            ColumnLayout {
                id: column
                width: parent.width
                spacing: Theme.px(16)

                // The one notice at the top: the network's block, else how Tor stands.
                ENotice {
                    objectName: "rx-net-blocked"
                    visible: vm.notice === "offline" || vm.notice === "waitingForTor"
                    Layout.fillWidth: true
                    readonly property bool offline: vm.notice === "offline"
                    tone: offline ? E.ToneWarn : E.ToneInfo
                    icon: offline ? "wifi-off" : ""
                    title: offline ? L10n.deskNetOfflineReason() : L10n.deskNetWaitingTorReason()
                    text: offline ? L10n.deskNetRecvOfflineText() : L10n.deskNetRecvWaitTorText()
                    actions: [
                        EButton {
                            kind: E.Secondary; size: E.Sm
                            text: L10n.deskNetOpenAdvanced()
                            onClicked: Desk.nav.go("settingsAdvanced", undefined)
                        }
                    ]
                }
                ENotice {
                    objectName: "rx-tor-notice"
                    visible: vm.notice === "torFailed" || vm.notice === "torStarting"
                    Layout.fillWidth: true
                    readonly property bool failed: vm.notice === "torFailed"
                    tone: failed ? E.ToneRisk : E.ToneInfo
                    title: failed ? L10n.deskRecvTorNotConnected() : L10n.deskRecvTorStarting()
                    text: failed ? L10n.deskRecvTorDownText() : L10n.deskRecvTorStartingText()
                    actions: [
                        EButton {
                            objectName: "rx-tor-retry"
                            visible: vm.notice === "torFailed"
                            kind: E.Secondary; size: E.Sm
                            icon: "refresh"
                            busy: vm.torBusy
                            enabled: !vm.torBusy
                            text: L10n.commonRetry()
                            onClicked: vm.toggle("tor", true)
                        },
                        EButton {
                            objectName: "rx-tor-off"
                            visible: vm.notice === "torFailed"
                            kind: E.Ghost; size: E.Sm
                            enabled: !vm.torBusy
                            text: L10n.deskRecvTurnTorOff()
                            onClicked: vm.toggle("tor", false)
                        }
                    ]
                }
                ENotice {
                    objectName: "rx-tor-off-notice"
                    visible: vm.notice === "torOff"
                    Layout.fillWidth: true
                    icon: "tor"
                    title: L10n.deskRecvTorOffTitle()
                    text: L10n.deskRecvTorOffText()
                    actions: [
                        EButton {
                            objectName: "rx-tor-on"
                            kind: E.Secondary; size: E.Sm
                            icon: "tor"
                            busy: vm.torBusy
                            enabled: !vm.torBusy
                            text: L10n.deskSetHttpTurnOnTor()
                            onClicked: vm.toggle("tor", true)
                        },
                        EButton {
                            kind: E.Ghost; size: E.Sm
                            icon: "gear"
                            text: L10n.deskRecvSettings()
                            onClicked: Desk.nav.go("settingsPrivacy", undefined)
                        }
                    ]
                }

                // Two columns 7 : 5 on a wide page, else one column.
                GridLayout {
                    id: grid
                    objectName: "rx-columns"
                    Layout.fillWidth: true
                    columns: content.wide && vm.linkOffered ? 2 : 1
                    columnSpacing: Theme.px(24)
                    rowSpacing: 0
                    readonly property real leftWidth: columns === 2 ? (content.width - columnSpacing) * 7 / 12 : content.width
                    readonly property real rightWidth: columns === 2 ? (content.width - columnSpacing) * 5 / 12 : content.width

                        // The relay block: its panel, or why it is off.
                        Item {
                            id: muraboxBlock
                            Layout.row: 0; Layout.column: 0
                            Layout.preferredWidth: grid.leftWidth
                            Layout.maximumWidth: grid.leftWidth
                            Layout.alignment: Qt.AlignTop
                            implicitHeight: vm.muraboxOn ? muraboxPanel.implicitHeight : muraboxOff.implicitHeight
                            TourTarget.tourId: "receive-murabox"
                            ENotice {
                                id: muraboxOff
                                objectName: "rx-murabox-off"
                                visible: !vm.muraboxOn
                                width: parent.width
                                icon: "murabox"
                                title: L10n.netBlockMuraboxOff()
                                text: L10n.receiveMuraboxOffText()
                                actions: [
                                    EButton {
                                        kind: E.Secondary; size: E.Sm
                                        text: L10n.deskRecvSettings()
                                        onClicked: Desk.nav.go("settingsReceiving", undefined)
                                    }
                                ]
                            }
                            RxMethodPanel {
                                id: muraboxPanel
                                visible: vm.muraboxOn
                                width: parent.width
                                method: E.Murabox
                                methodName: "murabox"
                                heading: L10n.deskRecvMuraboxAddress()
                                state_: vm.muraboxLine.state !== undefined ? vm.muraboxLine.state : E.StateOff
                                switchShown: true
                                switchValue: vm.muraboxListening
                                switchEnabled: vm.muraboxSwitchable
                                busy: vm.muraboxBusy
                                onSwitched: (v) => vm.toggle("murabox", v)

                                GridLayout {
                                    id: relayBody
                                    Layout.fillWidth: true
                                    // The QR code beside the text from 520 units, else under it.
                                    readonly property bool side: muraboxPanel.width >= Theme.px(520)
                                    columns: side ? 2 : 1
                                    columnSpacing: Theme.px(24)
                                    rowSpacing: Theme.px(20)
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignTop
                                        spacing: Theme.px(12)
                                        EText {
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            color: Theme.textDim
                                            text: L10n.deskRecvMuraboxIntro()
                                        }
                                        ENotice {
                                            objectName: "rx-no-murabox"
                                            visible: !vm.muraboxServers
                                            Layout.fillWidth: true
                                            tone: E.ToneWarn
                                            icon: "murabox"
                                            title: L10n.deskSlNoMuraboxTitle()
                                            text: L10n.deskSlNoMuraboxText()
                                            actions: [
                                                EButton {
                                                    kind: E.Secondary; size: E.Sm
                                                    text: L10n.deskRecvSettings()
                                                    onClicked: Desk.nav.go("settingsReceiving", undefined)
                                                }
                                            ]
                                        }
                                        ESpinner {
                                            objectName: "rx-murabox-reading"
                                            visible: vm.muraboxServers && !vm.muraboxAddressRead
                                            size: Theme.px(20)
                                        }
                                        EAddress {
                                            objectName: "receive-murabox-address"
                                            // The whole address as the element's text, for tools that read the window.
                                            readonly property string text: address
                                            visible: vm.muraboxServers && vm.muraboxAddress !== ""
                                            opacity: vm.muraboxListening ? 1 : 0.6
                                            Layout.fillWidth: true
                                            address: vm.muraboxAddress
                                            copyLabel: L10n.deskRecvCopyMurabox()
                                        }
                                        EText {
                                            objectName: "rx-murabox-unreadable"
                                            visible: vm.muraboxServers && vm.muraboxAddressRead && vm.muraboxAddress === ""
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            text: L10n.deskRecvAddressUnreadable()
                                        }
                                        EText {
                                            visible: vm.muraboxServers
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            color: Theme.textDim
                                            text: L10n.deskRecvCheckSix()
                                        }
                                        EStateLine {
                                            objectName: "rx-state-murabox"
                                            visible: vm.muraboxServers && vm.muraboxLine.word !== undefined
                                            Layout.fillWidth: true
                                            title: vm.muraboxLine.word !== undefined ? vm.muraboxLine.word : ""
                                            detail: vm.muraboxLine.detail !== undefined ? vm.muraboxLine.detail : ""
                                            state_: vm.muraboxLine.state !== undefined ? vm.muraboxLine.state : E.StateOff
                                        }
                                        ESpinner {
                                            visible: vm.muraboxServers && vm.muraboxLine.word === undefined
                                            size: Theme.px(18)
                                        }
                                        MuraboxDownNotice {
                                            id: relayNotice
                                            standalone: false
                                            visible: vm.muraboxServers && vm.muraboxDown && relayNotice.model.form !== ""
                                            Layout.fillWidth: true
                                        }
                                        RowLayout {
                                            visible: vm.invoiceOffered
                                            Layout.fillWidth: true
                                            spacing: Theme.px(12)
                                            EButton {
                                                objectName: "rx-issue-invoice"
                                                kind: E.Secondary; size: E.Sm
                                                icon: "receipt"
                                                text: L10n.deskInvIssueAction()
                                                onClicked: Desk.nav.go("invoiceIssue", undefined)
                                            }
                                            EText {
                                                Layout.fillWidth: true
                                                wrapMode: Text.Wrap
                                                role: "small"
                                                color: Theme.textDim
                                                text: L10n.deskInvSetReceiveHint()
                                            }
                                        }
                                    }
                                    Item {
                                        Layout.alignment: relayBody.side ? Qt.AlignTop : Qt.AlignHCenter
                                        implicitWidth: Theme.px(184)
                                        implicitHeight: vm.muraboxAddress !== "" ? relayQr.implicitHeight : Theme.px(184)
                                        EQrReveal {
                                            id: relayQr
                                            visible: vm.muraboxAddress !== ""
                                            width: Theme.px(184)
                                            covered: true
                                            data_: vm.muraboxAddress
                                            keySuffix: "murabox"
                                            tag: vm.muraboxTag
                                            caption: L10n.deskRecvMuraboxAddress()
                                            showLabel: L10n.deskOnbCreateShowQr()
                                            hideLabel: L10n.deskOnbCreateHideQr()
                                            copyLabel: L10n.deskRecvCopyMurabox()
                                        }
                                        Rectangle {
                                            objectName: "rx-qr-empty"
                                            visible: vm.muraboxAddress === ""
                                            width: Theme.px(184); height: width
                                            radius: Theme.px(8)
                                            color: "transparent"
                                            border.color: Theme.line
                                        }
                                    }
                                }
                            }
                        }

                        EPanel {
                            id: filesPanel
                            objectName: "receive-files"
                            TourTarget.tourId: "receive-files"
                            visible: vm.fileOffered
                            Layout.row: grid.columns === 2 ? 1 : 2; Layout.column: 0
                            Layout.preferredWidth: grid.leftWidth
                            Layout.maximumWidth: grid.leftWidth
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: Theme.px(12)
                            ColumnLayout {
                                width: parent ? parent.width : 0
                                spacing: Theme.px(12)
                                RowLayout {
                                    spacing: Theme.px(8)
                                    EIcon { name: "document"; size: Theme.px(18); color: Theme.textDim }
                                    EText {
                                        role: "h3"
                                        text: L10n.deskRecvFiles()
                                        Accessible.role: Accessible.Heading
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: Theme.px(12)
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: Theme.px(2)
                                        EText { text: L10n.deskRecvSignTitle() }
                                        EText {
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            color: Theme.textDim
                                            text: L10n.deskRecvSignText()
                                        }
                                    }
                                    EButton {
                                        objectName: "receive-import"
                                        // Beside the row's title: a wrapped text below it
                                        // must not move the button over the divider.
                                        Layout.alignment: Qt.AlignTop
                                        kind: E.Secondary; size: E.Sm
                                        icon: "download"
                                        text: L10n.deskRecvOpen()
                                        Accessible.name: L10n.deskRecvSignTitle()
                                        onClicked: Desk.nav.go("importTx", undefined)
                                    }
                                }
                                EDivider { Layout.fillWidth: true }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: Theme.px(12)
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: Theme.px(2)
                                        EText { text: L10n.deskRecvFinalizeTitle() }
                                        EText {
                                            Layout.fillWidth: true
                                            wrapMode: Text.Wrap
                                            role: "small"
                                            color: Theme.textDim
                                            text: L10n.deskRecvFinalizeText()
                                        }
                                    }
                                    EButton {
                                        objectName: "receive-finalize"
                                        Layout.alignment: Qt.AlignTop
                                        kind: E.Secondary; size: E.Sm
                                        icon: "arrow-ne"
                                        text: L10n.deskRecvOpen()
                                        Accessible.name: L10n.deskRecvFinalizeTitle()
                                        onClicked: Desk.nav.go("finalize", undefined)
                                    }
                                }
                                EDivider { visible: vm.offlineUsesNode; Layout.fillWidth: true }
                                EText {
                                    objectName: "rx-files-offline-node"
                                    visible: vm.offlineUsesNode
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    role: "small"
                                    color: Theme.textDim
                                    text: L10n.netOfflineNodeHint()
                                }
                            }
                        }

            // The other ways to receive: the wallet's own Tor and HTTP listeners,
            // in the right column, or between the relay and the files.
            ColumnLayout {
                id: others
                objectName: "receive-link"
                TourTarget.tourId: "receive-others"
                visible: vm.linkOffered
                Layout.row: grid.columns === 2 ? 0 : 1
                Layout.column: grid.columns === 2 ? 1 : 0
                Layout.rowSpan: grid.columns === 2 ? 2 : 1
                Layout.preferredWidth: grid.rightWidth
                Layout.maximumWidth: grid.rightWidth
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: grid.columns === 2 ? 0 : Theme.px(32)
                spacing: Theme.px(12)
                RowLayout {
                    Layout.fillWidth: true
                    EText {
                        Layout.fillWidth: true
                        role: "h3"
                        text: L10n.deskRecvOtherWays()
                        Accessible.role: Accessible.Heading
                    }
                    EButton {
                        kind: E.Ghost; size: E.Inline
                        icon: "gear"
                        text: L10n.deskRecvSettings()
                        onClicked: Desk.nav.go("settingsReceiving", undefined)
                    }
                }

                RxMethodPanel {
                    id: torPanel
                    visible: vm.torShown
                    Layout.fillWidth: true
                    method: E.Tor
                    methodName: "tor"
                    heading: L10n.deskRecvDirectTor()
                    state_: vm.torLine.state !== undefined ? vm.torLine.state : E.StateOff
                    busy: vm.torBusy
                    expanded: vm.torExpanded
                    collapsed: Component {
                        EStateLine {
                            visible: vm.torLine.word !== undefined
                            title: vm.torLine.word !== undefined ? vm.torLine.word : ""
                            detail: vm.torLine.detail !== undefined ? vm.torLine.detail : ""
                            state_: vm.torLine.state !== undefined ? vm.torLine.state : E.StateOff
                        }
                    }
                    EText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: Theme.textDim
                        text: L10n.deskRecvTorIntro()
                    }
                    ESpinner { visible: !vm.torAddressRead; size: Theme.px(20) }
                    EQrReveal {
                        objectName: "receive-tor-address"
                        // The onion address as the window probe reads an address block,
                        // and whether another wallet reaches it yet (shown dimmed until then).
                        readonly property string address: vm.torAddress
                        readonly property bool reachable: vm.torReachable
                        visible: vm.torAddress !== ""
                        Layout.fillWidth: true
                        opacity: reachable ? 1 : 0.6
                        data_: vm.torAddress
                        keySuffix: "tor"
                        tag: vm.torTag
                        caption: L10n.deskRecvTorAddress()
                        showLabel: L10n.deskOnbCreateShowQr()
                        hideLabel: L10n.deskOnbCreateHideQr()
                        copyLabel: L10n.deskRecvCopyTor()
                    }
                    EText {
                        visible: vm.torAddress !== ""
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: L10n.deskRecvTorOnion()
                    }
                    EText {
                        visible: vm.torAddressRead && vm.torAddress === ""
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        text: L10n.deskRecvAddressUnreadable()
                    }
                    EStateLine {
                        objectName: "rx-state-tor"
                        visible: vm.torLine.word !== undefined
                        Layout.fillWidth: true
                        title: vm.torLine.word !== undefined ? vm.torLine.word : ""
                        detail: vm.torLine.detail !== undefined ? vm.torLine.detail : ""
                        state_: vm.torLine.state !== undefined ? vm.torLine.state : E.StateOff
                        action: EButton {
                            objectName: "rx-retry-tor"
                            visible: vm.torLine.retry === true
                            kind: E.Secondary; size: E.Sm
                            icon: "refresh"
                            busy: vm.torBusy
                            enabled: !vm.torBusy
                            text: L10n.commonRetry()
                            onClicked: vm.toggle("tor", true)
                        }
                    }
                }

                RxMethodPanel {
                    id: httpPanel
                    visible: vm.httpShown
                    Layout.fillWidth: true
                    method: E.Http
                    methodName: "http"
                    heading: L10n.deskRecvHttpAddress()
                    state_: vm.httpLine.state !== undefined ? vm.httpLine.state : E.StateOff
                    busy: vm.httpBusy
                    expanded: vm.httpOn
                    collapsed: Component {
                        EStateLine {
                            objectName: "rx-state-http-collapsed"
                            visible: vm.httpLine.word !== undefined
                            title: vm.httpLine.word !== undefined ? vm.httpLine.word : ""
                            detail: vm.httpLine.detail !== undefined ? vm.httpLine.detail : ""
                            state_: vm.httpLine.state !== undefined ? vm.httpLine.state : E.StateOff
                        }
                    }
                    EText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: Theme.textDim
                        text: vm.publicMode ? L10n.deskRecvHttpIntroInternet() : L10n.deskRecvHttpIntro()
                    }
                    EQrReveal {
                        objectName: "receive-http-address"
                        visible: vm.httpAddress !== ""
                        Layout.fillWidth: true
                        opacity: vm.httpReachable ? 1 : 0.6
                        data_: vm.httpAddress
                        keySuffix: "http"
                        tag: vm.httpTag
                        caption: L10n.deskRecvHttpAddress()
                        showLabel: L10n.deskOnbCreateShowQr()
                        hideLabel: L10n.deskOnbCreateHideQr()
                        copyLabel: L10n.deskRecvCopyHttp()
                    }
                    EText {
                        visible: vm.httpAddress !== ""
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: vm.publicMode ? L10n.deskRecvHttpPublic(vm.httpPort) : L10n.deskRecvHttpLocal()
                    }
                    // Whether the internet reaches the public address; a new
                    // result reads the address again.
                    HttpReachNotice {
                        id: reach
                        objectName: "rx-http-reach"
                        active: vm.reachShown
                        visible: vm.reachShown
                        Layout.fillWidth: true
                        texts: vm.reachTexts
                        checkingText: vm.reachTexts.checking
                        recheckLabel: vm.reachTexts.recheck
                        onReadReach: (recheck) => vm.readReach(recheck)
                        onReachChanged: vm.readHttp()
                        Connections {
                            target: vm
                            function onReachRead(answer) { reach.answer(answer) }
                        }
                    }
                    EStateLine {
                        objectName: "rx-state-http"
                        visible: vm.httpLine.word !== undefined
                        Layout.fillWidth: true
                        title: vm.httpLine.word !== undefined ? vm.httpLine.word : ""
                        detail: vm.httpLine.detail !== undefined ? vm.httpLine.detail : ""
                        state_: vm.httpLine.state !== undefined ? vm.httpLine.state : E.StateOff
                        action: EButton {
                            objectName: "rx-retry-http"
                            visible: vm.httpLine.retry === true
                            kind: E.Secondary; size: E.Sm
                            icon: "refresh"
                            busy: vm.httpBusy
                            enabled: !vm.httpBusy
                            text: L10n.deskRecvHttpRetry()
                            onClicked: vm.toggle("http", true)
                        }
                    }
                    EText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        role: "small"
                        color: Theme.textDim
                        text: L10n.deskRecvHttpTorHint()
                    }
                }
            }
                }
            }
        }
    }
}
