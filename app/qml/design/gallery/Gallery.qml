import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Korvo.Design

// Every control of the design system in every state. Sample texts come from
// the gallery's data file; nothing visible is written here.
Window {
    id: root
    property var texts: ({})
    property int percent: 100
    property bool dark: true
    property bool reducedMotion: false
    readonly property var T: texts
    Binding { target: Theme; property: "percent"; value: root.percent }
    Binding { target: Theme; property: "dark"; value: root.dark }
    Binding { target: Theme; property: "reducedMotion"; value: root.reducedMotion }
    width: Theme.px(1320)
    height: Math.min(content.implicitHeight + 2 * Theme.px(24), 20000)
    visible: true
    color: Theme.background
    title: T.brandName

    component Section: ColumnLayout {
        property string title
        default property alias items: flow.data
        Layout.fillWidth: true
        spacing: 0
        ESectionHead { title: parent.title; top: 24; Layout.fillWidth: true }
        Flow { id: flow; Layout.fillWidth: true; spacing: Theme.px(16) }
    }
    component Cell: Item {
        property real w: 300
        default property alias items: inner.data
        width: Theme.px(w)
        height: inner.childrenRect.height
        Item { id: inner; width: parent.width }
    }

    ColumnLayout {
        id: content
        objectName: "gallery"
        x: Theme.px(24); y: Theme.px(8)
        width: root.width - 2 * Theme.px(24)
        spacing: 0

        Section {
            title: T.sections.brand
            MuraMark { objectName: "gallery-mark"; markHeight: 48 }
            MuraMark { markHeight: 24; tint: Theme.text }
            BrandWordmark { objectName: "gallery-wordmark"; size: 30; name: T.brandName; variant: T.brandVariant }
            BrandWordmark { size: 12; name: T.brandName; variant: T.brandVariant }
            BrandLockup { objectName: "gallery-lockup"; markHeight: 28; ratio: 0.58; name: T.brandName; variant: T.brandVariant }
            Row {
                spacing: Theme.px(8)
                Repeater { model: ["en", "de", "pl", "ru", "zh", "th", "fr"]; LanguageFlag { required property string modelData; code: modelData } }
            }
            ExactAmountTip { exactText: T.exactTip; EText { text: T.amount; role: "label" } }
            ExactAmountTip { exactText: T.exactTip; hidden: true; EText { text: T.amount; role: "bodyDim" } }
        }

        Section {
            title: T.sections.badges
            Repeater { model: 6; EBadge { required property int index; tone: index; label: T.tones[index] } }
            Repeater { model: 6; EBadge { required property int index; tone: index; accessibleLabel: T.tones[index] } }
            EBadge { tone: E.ToneInfo; busy: true; label: T.busyBadge; live: true }
            EBadge { tone: E.ToneOk; icon: "murabox"; label: T.iconBadge }
            EBadge { tone: E.ToneNeutral; icon: "murabox"; accessibleLabel: T.iconBadge; tooltip: T.iconBadge }
            TorChip { way: E.OverTor; label: T.tor.over }
            TorChip { way: E.Wait; label: T.tor.starting }
            TorChip { way: E.Blocked; label: T.tor.blocked }
            TorChip { way: E.NeedsTor; label: T.tor.not }
            TorChip { way: E.NoWay; label: T.tor.not }
        }

        Section {
            title: T.sections.status
            Repeater { model: 5; EStateLine { required property int index; width: Theme.px(300); state_: index; title: T.states[index]; detail: index % 2 ? T.methodDetail : "" } }
            EStateLine { width: Theme.px(360); state_: E.StateRisk; title: T.states[3]; detail: T.methodDetail; action: EButton { kind: E.Secondary; size: E.Inline; text: T.retry } }
            Repeater { model: 5; EStateDot { required property int index; state_: index } }
            Repeater { model: 5; EStateDot { required property int index; state_: index; ring: true; dim: true } }
            Repeater { model: 5; EStatusGlyph { required property int index; state_: index; label: T.node + " " + T.states[index] } }
            EStatusGlyph { state_: E.StateOk; dim: true; icon: "tor"; label: T.tor.over }
            Repeater { model: 4; EMethodIcon { required property int index; method: index; state_: index } }
            Repeater { model: 5; ESignalBars { required property int index; state_: index } }
            OffSlash { width: Theme.px(20); height: Theme.px(20) }
        }

        Section {
            title: T.sections.surfaces
            Cell {
                w: 400
                EPanel {
                    objectName: "gallery-panel"
                    width: parent.width
                    title: T.panelTitle
                    badge: EBadge { tone: E.ToneOk; label: T.tones[1] }
                    foot: EText { text: T.panelFoot; role: "caption" }
                    EText { width: parent.width; text: T.panelBody; wrapMode: Text.Wrap }
                }
            }
            Cell {
                w: 300
                EPanel { width: parent.width; strong: true; insetH: 12; head: EText { text: T.panelTitle; role: "label" }; EText { width: parent.width; text: T.panelBody; wrapMode: Text.Wrap; role: "small" } }
            }
            Cell { w: 280; EPanel { width: parent.width; EText { width: parent.width; text: T.panelBody; wrapMode: Text.Wrap } } }
            Repeater {
                model: 6
                Cell {
                    required property int index
                    w: 400
                    ENotice {
                        width: parent.width
                        tone: index
                        title: T.notice.title
                        text: index % 2 ? T.notice.text : ""
                        actionsBelow: index === 4
                        actions: index >= 3 ? [btnA.createObject(null), btnB.createObject(null)] : []
                    }
                }
            }
            Cell {
                w: 640
                ESetGroup {
                    width: parent.width
                    title: T.groupTitle
                    trailing: EBadge { tone: E.ToneGold; label: T.tones[5] }
                    spaced: true
                    ESetRow { title: T.setRow.title; text: T.setRow.text; hint: T.setRow.hint; hintTitle: T.setRow.hintTitle; control: ESwitch { value: true; accessibleLabel: T.setRow.title } }
                    ESetRow { title: T.setRow.title; text: T.setRow.text; wrap: true; icon: "key"; control: ESegmented { segments: T.segments.map((s, k) => ({ value: k, label: s })); value: 1; label: T.setRow.title } }
                    ESetRow { title: T.setRow.title; controlBelow: true; control: EInput { placeholder: T.form.placeholder; label: T.setRow.title }; below: EText { text: T.setRow.below; role: "caption" } }
                    ESetRow { text: T.setRow.text; lead: EBadge { tone: E.ToneWarn; label: T.tones[2] } }
                }
            }
            Cell { w: 400; EFacts { width: parent.width; facts: T.facts.map(f => ({ label: f[0], value: f[1] })) } }
            Cell { w: 560; EAddress { width: parent.width; address: T.relayAddress; copyLabel: T.copy } }
            Cell { w: 560; EAddress { width: parent.width; address: T.onionAddress; large: true; copyLabel: T.copy } }
            Cell { w: 400; EAddress { width: parent.width; address: T.httpAddress; copyLabel: T.copy } }
            Cell { w: 420; EEmpty { width: parent.width; icon: "document"; title: T.empty.title; text: T.empty.text; actions: [btnA.createObject(null)] } }
            EInfoCard { title: T.setRow.hintTitle; text: T.setRow.hint; icon: "info" }
            ETicked { width: Theme.px(200); height: Theme.px(120); EText { x: Theme.px(16); y: Theme.px(16); text: T.panelTitle } }
            Cell { w: 300; ESectionHead { width: parent.width; title: T.groupTitle; trailing: EBadge { label: T.tones[0] } } }
            Repeater { model: 6; EStatusDot { required property int index; tone: index; size: 10 } }
            EMonoText { text: T.monoSample; width: Theme.px(300) }
            EProgress { value: 0.4; label: T.progress }
            EProgress { label: T.progress }
            ESpinner { }
            ESpinner { size: 24 }
            EDivider { width: Theme.px(200); space: 8 }
            ECopyButton { value: T.monoSample; label: T.copy }
            EInfoHint { text: T.setRow.hint; title: T.setRow.hintTitle }
            Cell { w: 300; EDetails { width: parent.width; title: T.setRow.hintTitle; initiallyOpen: true; EText { width: parent.width; text: T.setRow.hint; role: "small"; wrapMode: Text.Wrap } } }
            Cell { w: 300; EDetails { width: parent.width; title: T.setRow.hintTitle; EText { text: T.setRow.hint } } }
        }

        Section {
            title: T.sections.frames
            Cell {
                w: 620
                EPage {
                    width: parent.width; height: Theme.px(200)
                    title: T.page.title; backLabel: T.page.back
                    onBack: function() {}
                    chip: TorChip { way: E.OverTor; label: T.tor.over }
                    actions: [btnA.createObject(null)]
                    widthClass: E.Narrow
                    EPanel { width: parent.width; EText { text: T.page.body } }
                }
            }
            Cell { w: 620; EPage { width: parent.width; height: Theme.px(120); title: T.page.title; windowWidth: 500; EText { text: T.page.body } } }
            Cell {
                w: 620
                EHeroScreen {
                    width: parent.width; height: Theme.px(560)
                    foot: T.hero.foot
                    EAuthCard {
                        title: T.hero.title; lead: T.hero.lead; maxWidth: 360
                        form: EButton { text: T.hero.unlock }
                        links: [linkA.createObject(null), linkB.createObject(null)]
                    }
                }
            }
            EGlyphTile { }
            EGlyphTile { size: 56; icon: "warning"; risk: true }
            EGlyphTile { size: 56; icon: "key" }
            Cell {
                w: 900
                EOnbFrame {
                    width: parent.width; height: Theme.px(420)
                    side: T.onb.side; title: T.onb.title; lead: T.onb.lead; stepCounter: T.onb.counter
                    brandName: T.brandName; brandVariant: T.brandVariant; doneSuffix: T.onb.done
                    steps: [{ label: T.onb.steps[0], done: true, current: false }, { label: T.onb.steps[1], done: false, current: true }, { label: T.onb.steps[2], done: false, current: false }]
                    actions: [btnBack.createObject(null), btnSkip.createObject(null), btnNext.createObject(null)]
                    EText { text: T.page.body }
                }
            }
            Cell {
                w: 700
                EOnbFrame {
                    width: parent.width; height: Theme.px(300)
                    title: T.onb.title; stepCounter: T.onb.counter
                    steps: [{ label: T.onb.steps[0], done: true, current: true }, { label: T.onb.steps[1], done: false, current: false }]
                    actions: [btnNext.createObject(null)]
                    EText { text: T.page.body }
                }
            }
            Cell { w: 260; ERail { width: parent.width; doneSuffix: T.onb.done; steps: [{ label: T.onb.steps[0], done: true, current: true }, { label: T.onb.steps[1], done: false, current: false }] } }
        }

        Section {
            title: T.sections.data
            Repeater { model: T.avatarNames; EAvatar { required property string modelData; name: modelData } }
            EAvatar { name: T.avatarNames[0]; size: 48 }
            ERing { done: 3; needed: 10; label: T.ring.progress }
            ERing { done: 3; needed: 10; size: 16; label: T.ring.progress }
            ERing { done: 10; needed: 10; label: T.ring.confirmed }
            ERing { done: 0; needed: 6; cancelled: true; label: T.ring.cancelled }
            EQr { text: T.relayAddress; size: 160 }
            Cell { w: 620; ESeedGrid { width: parent.width; words: T.seedWords; revealed: true } }
            Cell { w: 420; ESeedGrid { width: parent.width; words: T.seedWords } }
            Cell { w: 220; ESubnav { width: parent.width; current: "node"; entries: T.subnav.map(e => e.length ? { route: e[0], label: e[1], icon: e[2] } : {}) } }
            EMiddleEllipsis { text: T.middleText; fixedWidth: Theme.px(180); tooltip: true }
            EMiddleEllipsis { text: T.middleText; fixedWidth: Theme.px(600) }
            ERowControl { EButton { kind: E.Secondary; size: E.Sm; text: T.rowControl } }
            ERowControl { wide: true; EButton { kind: E.Secondary; size: E.Sm; text: T.rowControl } }
        }

        Section {
            title: T.sections.address
            Cell { w: 200; EShortAddress { width: parent.width; address: T.relayAddress; tooltip: true } }
            Cell { w: 100; EShortAddress { width: parent.width; address: T.relayAddress } }
            Cell { w: 300; EShortAddress { width: parent.width; address: T.httpAddress } }
            Cell { w: 300; EShortAddress { width: parent.width; address: T.onionAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: T.relayAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: T.onionAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: T.httpAddress } }
            Cell { w: 360; EAddressLines { width: parent.width; title: T.contact.title; address: T.relayAddress; kind: E.KindMurabox; kindName: T.kinds[0]; note: T.contact.note } }
            Cell { w: 360; EAddressLines { width: parent.width; title: T.contact.title; address: T.relayAddress; note: T.contact.note; addresses: [{ kind: E.KindMurabox, name: T.kinds[0] }, { kind: E.KindHttp, name: T.kinds[1] }, { kind: E.KindTor, name: T.kinds[2] }] } }
            Cell { w: 360; EAddressLines { width: parent.width; title: T.contact.title; address: ""; note: T.contact.note; trailing: EBadge { tone: E.ToneGold; label: T.tones[5] } } }
            Repeater { model: 4; EKindTag { required property int index; kind: index; kindName: T.kinds[index] } }
        }

        Section {
            title: T.sections.art
            Repeater { model: 4; HeroArt { required property int index; method: index; caption: T.heroCaption[index]; label: T.heroLabel[index] } }
            HelpArt { artWidth: 240; name: "backup" }
            Cell { w: 520; EQrReveal { width: parent.width; data_: T.relayAddress; keySuffix: "murabox"; showLabel: T.qr.show; hideLabel: T.qr.hide; caption: T.qr.caption; copyLabel: T.copy; initiallyShown: true } }
            Cell { w: 520; EQrReveal { width: parent.width; data_: T.relayAddress; keySuffix: "closed"; showLabel: T.qr.show; hideLabel: T.qr.hide; caption: T.qr.caption; copyLabel: T.copy } }
            Cell { w: 260; EQrReveal { width: parent.width; data_: T.onionAddress; keySuffix: "covered"; covered: true; showLabel: T.qr.show; hideLabel: T.qr.hide; tag: T.qr.tag } }
        }

        Section {
            title: T.sections.dialogs
            Repeater {
                model: 5
                EButton { required property int index; kind: index; text: T.tones[index] }
            }
            EButton { kind: E.Primary; size: E.Sm; text: T.dialog.confirm; busy: true }
            EButton { kind: E.Secondary; size: E.Inline; icon: "plus"; text: T.retry }
            EButton { kind: E.Primary; enabled: false; text: T.dialog.confirm }
            EIconButton { icon: "close"; label: T.dialog.close }
            EIconButton { icon: "delete"; size: E.Inline; label: T.dialog.confirm; enabled: false }
            ELink { text: T.hero.link1 }
            EButton { objectName: "gallery-open-dialog"; kind: E.Secondary; text: T.dialog.open; onClicked: dlg.open() }
            Cell {
                w: 480
                // A dialog's frame drawn in place, as it looks when opened.
                Rectangle {
                    width: parent.width; height: Theme.px(200)
                    color: Theme.dialog; radius: Theme.px(14); border.color: Theme.lineStrong
                    ColumnLayout {
                        anchors.fill: parent; anchors.margins: Theme.px(24)
                        EText { text: T.dialog.title; role: "h3"; Accessible.role: Accessible.Heading }
                        EText { text: T.dialog.text; role: "bodyDim"; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        Item { Layout.fillHeight: true }
                        Row { Layout.alignment: Qt.AlignRight; spacing: Theme.px(12); EButton { kind: E.Ghost; size: E.Sm; text: T.dialog.cancel } EButton { kind: E.Danger; size: E.Sm; text: T.dialog.confirm } }
                    }
                }
            }
            Item { width: Theme.px(60); height: Theme.px(36); EButton { anchors.fill: parent; kind: E.Ghost; text: T.tones[0] } FocusRing { } }
        }

        Section {
            title: T.sections.forms
            Cell {
                w: 420
                EForm {
                    width: parent.width
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(16)
                        EField { Layout.fillWidth: true; label: T.form.name; optional: true; optionalText: T.form.optional; trailingText: T.form.count; EInput { placeholder: T.form.placeholder } }
                        EField { Layout.fillWidth: true; label: T.form.password; hint: T.form.hint; extra: EInfoHint { text: T.form.hint; title: T.form.password }; EPasswordInput { revealLabel: T.form.reveal; hideLabel: T.form.hideIt; text: T.monoSample } }
                        EField { Layout.fillWidth: true; label: T.form.repeat; error: T.form.error; EPasswordInput { revealLabel: T.form.reveal; hideLabel: T.form.hideIt; revealed: true; error: true; text: T.monoSample } }
                        EField { Layout.fillWidth: true; label: T.form.note; reserveHintLine: true; EInput { lines: 3 } }
                    }
                }
            }
            Column {
                spacing: Theme.px(12)
                ESwitch { value: true; label: T.switchLabel }
                ESwitch { value: false; label: T.switchLabel }
                ESwitch { value: false; interactive: false; label: T.switchOff }
                ESwitch { value: true; accessibleLabel: T.switchOff }
                ECheckbox { value: true; label: T.checkbox }
                ECheckbox { value: false; label: T.checkbox }
            }
            Column {
                spacing: Theme.px(12)
                ESegmented { segments: T.segments.map((s, k) => ({ value: k, label: s })); value: 0; label: T.setRow.title }
                ESegmented { segments: T.segments.map((s, k) => ({ value: k, label: s, enabled: k !== 2 })); value: 7; size: E.Md; label: T.setRow.title }
                ESegmented { width: Theme.px(360); expand: true; segments: T.segments.map((s, k) => ({ value: k, label: s, count: k * 3 })); value: 2; label: T.setRow.title }
            }
            EChoiceCard { title: T.choice.title; text: T.choice.text; icon: "murabox"; selected: true }
            EChoiceCard { title: T.choice.title2; text: T.choice.text2; icon: "document" }
        }

        Section {
            title: T.sections.serverList
            Cell {
                w: 480
                Column {
                    width: parent.width
                    spacing: Theme.px(4)
                    ServerLocalRow { width: parent.width; title: T.serverList.localTitle; detail: T.serverList.localDetail; accessibleLabel: T.serverList.localLabel; selected: false }
                    Repeater {
                        model: T.serverList.rows
                        ServerListRow {
                            required property var modelData
                            width: parent.width
                            address: modelData.address; host: modelData.host; title: modelData.title
                            health: modelData.health; inUse: modelData.inUse; selected: modelData.selected; badge: modelData.badge
                            items: modelData.items.map(i => ({ text: i[0], tone: i[1], bold: i[2] === true }))
                            accessibleLabel: modelData.label; removeTip: modelData.remove
                        }
                    }
                    ServerAddRow { width: parent.width; title: T.serverList.add; note: T.serverList.addNote; accessibleLabel: T.serverList.add }
                    ServerAddRow { width: parent.width; title: T.serverList.testing; note: T.serverList.addNote; accessibleLabel: T.serverList.add; busy: true }
                    ServerWarnStrip { width: parent.width; text: T.serverList.warn }
                    ServerErrorLine { width: parent.width; text: T.serverList.error }
                }
            }
            ServerLocalRow { width: Theme.px(400); title: T.serverList.localTitle; detail: T.serverList.localDetail; accessibleLabel: T.serverList.localLabel; selected: true }
        }

        Section {
            title: T.sections.nodeCard
            Cell {
                w: 620
                EPanel {
                    width: parent.width
                    NodeCard {
                        width: parent.width
                        host: T.nodeCard.host; statusWord: T.nodeCard.ok; state_: E.StateOk
                        facts: T.nodeCard.facts.map(f => ({ label: f[0], value: f[1], note: f[2], tone: f[3] }))
                        networkLine: T.nodeCard.network; sourceLine: T.nodeCard.source
                        accessibleLabel: T.nodeCard.label
                    }
                }
            }
            Cell {
                w: 620
                EPanel {
                    width: parent.width
                    NodeCard {
                        width: parent.width
                        host: T.nodeCard.host; statusWord: T.nodeCard.down; state_: E.StateRisk
                        limited: true; limitedText: T.nodeCard.limited
                        facts: T.nodeCard.downFacts.map(f => ({ label: f[0], value: f[1], note: f[2], tone: f[3] }))
                        offerSwitch: true; switchTitle: T.nodeCard.switchTitle; switchText: T.nodeCard.switchText; switchLabel: T.nodeCard.switch
                        networkLine: T.nodeCard.disagree; disagree: true
                        accessibleLabel: T.nodeCard.downLabel
                    }
                }
            }
        }

        Section {
            title: T.sections.serverRow
            Repeater {
                model: [560, 460, 380]
                Cell {
                    required property int modelData
                    w: modelData
                    Column {
                        width: parent.width
                        Repeater {
                            model: T.serverRows
                            ServerRow {
                                required property var modelData
                                width: parent.width
                                host: modelData.host; addressText: modelData.address; name: modelData.name
                                state_: modelData.state; behind: modelData.behind; behindText: modelData.behindText
                                latencyText: modelData.latency; version: modelData.version; outdated: modelData.outdated
                                selected: modelData.selected; accessibleLabel: modelData.label
                            }
                        }
                    }
                }
            }
        }

        Section {
            title: T.sections.small
            EStartDate { label: T.startDate.prompt; pickerTitle: T.startDate.title; confirmLabel: T.startDate.ok; cancelLabel: T.startDate.cancel; prevLabel: T.startDate.prev; nextLabel: T.startDate.next }
            EStartDate { date: new Date(2021, 4, 5); label: T.startDate.from; note: T.startDate.note; pickerTitle: T.startDate.title; confirmLabel: T.startDate.ok; cancelLabel: T.startDate.cancel; prevLabel: T.startDate.prev; nextLabel: T.startDate.next }
            Column {
                spacing: Theme.px(4)
                EText { text: T.reach; role: "small" }
                EMonoText { text: DesignText.reachAddress(T.reachIp, T.reachPort) }
            }
        }
    }

    EDialog {
        id: dlg
        title: T.dialog.title; text: T.dialog.text; icon: "warning"; tone: E.ToneRisk
        closeLabel: T.dialog.close
        actions: [
            EButton { kind: E.Danger; size: E.Sm; text: T.dialog.confirm; onClicked: dlg.close() },
            EButton { kind: E.Ghost; size: E.Sm; text: T.dialog.cancel; onClicked: dlg.close() }
        ]
    }
    Component { id: btnA; EButton { kind: E.Primary; size: E.Sm; text: root.T.notice.action } }
    Component { id: btnB; EButton { kind: E.Ghost; size: E.Sm; text: root.T.notice.later } }
    Component { id: btnBack; EButton { kind: E.Ghost; size: E.Sm; text: root.T.onb.back } }
    Component { id: btnSkip; EButton { kind: E.Secondary; size: E.Sm; text: root.T.onb.skip } }
    Component { id: btnNext; EButton { kind: E.Primary; size: E.Sm; text: root.T.onb.next } }
    Component { id: linkA; ELink { text: root.T.hero.link1 } }
    Component { id: linkB; ELink { text: root.T.hero.link2 } }
}
