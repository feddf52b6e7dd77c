import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Korvo.Design

// Every control of the design system in every state. Sample texts come from
// the gallery's data file; nothing visible is written here.
Window {
    id: root
    property var texts: ({})
    property int percent: 100
    property bool dark: true
    property bool reducedMotion: false
    readonly property var tx: texts
    Binding { target: DeskTheme; property: "percent"; value: root.percent }
    Binding { target: DeskTheme; property: "dark"; value: root.dark }
    Binding { target: DeskTheme; property: "reducedMotion"; value: root.reducedMotion }
    // The selection menu's words, as the application gives them from its catalogue.
    Binding { target: DeskSelectionTexts; property: "copy"; value: root.tx.copy }
    Binding { target: DeskSelectionTexts; property: "selectAll"; value: root.tx.selectAll }
    Binding { target: DeskSelectionTexts; property: "menu"; value: root.tx.selectionMenu }
    width: Theme.px(1760)
    height: Math.min(content.implicitHeight + 2 * Theme.px(24), 20000)
    visible: true
    color: Theme.background
    title: tx.brandName

    component Section: ColumnLayout {
        property string title
        default property alias items: flow.data
        Layout.fillWidth: true
        spacing: 0
        ESectionHead { title: parent.title; topSpace: 24; Layout.fillWidth: true }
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
            title: tx.sections.brand
            MuraMark { objectName: "gallery-mark"; markHeight: 48 }
            MuraMark { markHeight: 24; tint: Theme.text }
            BrandWordmark { objectName: "gallery-wordmark"; size: 30; name: tx.brandName; variant: tx.brandVariant }
            BrandWordmark { size: 12; name: tx.brandName; variant: tx.brandVariant }
            BrandLockup { objectName: "gallery-lockup"; markHeight: 28; ratio: 0.58; name: tx.brandName; variant: tx.brandVariant }
            Row {
                spacing: Theme.px(8)
                Repeater { model: ["en", "de", "pl", "ru", "zh", "th", "fr"]; LanguageFlag { required property string modelData; code: modelData } }
            }
            ExactAmountTip { amount: 1234000001; EText { text: tx.amount; role: "label" } }
            ExactAmountTip { amount: 1234000001; hidden: true; EText { text: tx.amount; role: "bodyDim" } }
        }

        Section {
            title: tx.sections.badges
            Repeater { model: 6; EBadge { required property int index; tone: index; label: tx.tones[index] } }
            Repeater { model: 6; EBadge { required property int index; tone: index; accessibleLabel: tx.tones[index] } }
            EBadge { tone: E.ToneInfo; busy: true; label: tx.busyBadge; live: true }
            EBadge { tone: E.ToneOk; icon: "murabox"; label: tx.iconBadge }
            EBadge { tone: E.ToneNeutral; icon: "murabox"; accessibleLabel: tx.iconBadge; tooltip: tx.iconBadge }
            // A pairing's trust in each state; a pending pairing shows none.
            Repeater { model: tx.trust; TrustBadge { required property var modelData; objectName: "gallery-trust"; trust: modelData } }
            TorChip { way: E.OverTor; label: tx.tor.over }
            TorChip { way: E.Wait; label: tx.tor.starting }
            TorChip { way: E.Blocked; label: tx.tor.blocked }
            TorChip { way: E.NeedsTor; label: tx.tor.not }
            TorChip { way: E.NoWay; label: tx.tor.not }
        }

        Section {
            title: tx.sections.status
            Repeater { model: 5; EStateLine { required property int index; width: Theme.px(300); state_: index; title: tx.states[index]; detail: index % 2 ? tx.methodDetail : "" } }
            EStateLine { width: Theme.px(360); state_: E.StateRisk; title: tx.states[3]; detail: tx.methodDetail; action: EButton { kind: E.Secondary; size: E.Inline; text: tx.retry } }
            Repeater { model: 5; EStateDot { required property int index; state_: index } }
            Repeater { model: 5; EStateDot { required property int index; state_: index; ring: true; dim: true } }
            Repeater { model: 5; EStatusGlyph { required property int index; state_: index; label: tx.node + " " + tx.states[index] } }
            EStatusGlyph { state_: E.StateOk; dim: true; icon: "tor"; label: tx.tor.over }
            Repeater { model: 4; EMethodIcon { required property int index; method: index; state_: index } }
            Repeater { model: 5; ESignalBars { required property int index; state_: index } }
            OffSlash { width: Theme.px(20); height: Theme.px(20) }
            // Charts: a series, equal values (the middle), one value, none.
            Sparkline { objectName: "gallery-sparkline"; width: Theme.px(160); height: Theme.px(32); color: Theme.accent; values: [3, 5, 4, 8, 6, 9, 7, 12] }
            Sparkline { width: Theme.px(120); height: Theme.px(32); color: Theme.ok; values: [4, 4, 4] }
            Sparkline { width: Theme.px(120); height: Theme.px(32); color: Theme.info; values: [4] }
            Sparkline { width: Theme.px(120); height: Theme.px(32); color: Theme.warn; values: [] }
        }

        Section {
            title: tx.sections.surfaces
            Cell {
                w: 400
                EPanel {
                    objectName: "gallery-panel"
                    width: parent.width
                    title: tx.panelTitle
                    badge: EBadge { tone: E.ToneOk; label: tx.tones[1] }
                    foot: EText { text: tx.panelFoot; role: "caption" }
                    EText { width: parent.width; text: tx.panelBody; wrapMode: Text.Wrap }
                }
            }
            Cell {
                w: 300
                EPanel { width: parent.width; strong: true; insetH: 12; head: EText { text: tx.panelTitle; role: "label" }
                    EText { width: parent.width; text: tx.panelBody; wrapMode: Text.Wrap; role: "small" } }
            }
            Cell { w: 280; EPanel { width: parent.width; EText { width: parent.width; text: tx.panelBody; wrapMode: Text.Wrap } } }
            Repeater {
                model: 6
                Cell {
                    required property int index
                    w: 400
                    ENotice {
                        width: parent.width
                        tone: index
                        title: tx.notice.title
                        text: index % 2 ? tx.notice.text : ""
                        actionsBelow: index === 4
                        actions: index >= 3 ? [btnA.createObject(null), btnB.createObject(null)] : []
                    }
                }
            }
            Cell {
                w: 640
                ESetGroup {
                    width: parent.width
                    title: tx.groupTitle
                    trailing: EBadge { tone: E.ToneGold; label: tx.tones[5] }
                    spaced: true
                    ESetRow { title: tx.setRow.title; text: tx.setRow.text; hint: tx.setRow.hint; hintTitle: tx.setRow.hintTitle; control: ESwitch { value: true; accessibleLabel: tx.setRow.title } }
                    ESetRow { title: tx.setRow.title; text: tx.setRow.text; wrap: true; icon: "key"; control: ESegmented { segments: tx.segments.map((s, k) => ({ value: k, label: s })); value: 1; label: tx.setRow.title } }
                    ESetRow { title: tx.setRow.title; controlBelow: true; control: EInput { placeholder: tx.form.placeholder; label: tx.setRow.title }
                        below: EText { text: tx.setRow.below; role: "caption" } }
                    ESetRow { text: tx.setRow.text; lead: EBadge { tone: E.ToneWarn; label: tx.tones[2] } }
                }
            }
            Cell { w: 400; EFacts { width: parent.width; facts: tx.facts.map(f => ({ label: f[0], value: f[1] })) } }
            Cell { w: 560; EAddress { width: parent.width; address: tx.relayAddress; copyLabel: tx.copy } }
            Cell { w: 560; EAddress { width: parent.width; address: tx.onionAddress; large: true; copyLabel: tx.copy } }
            Cell { w: 400; EAddress { width: parent.width; address: tx.httpAddress; copyLabel: tx.copy } }
            Cell { w: 420; EEmpty { width: parent.width; icon: "document"; title: tx.empty.title; text: tx.empty.text; actions: [btnA.createObject(null)] } }
            EInfoCard { title: tx.setRow.hintTitle; text: tx.setRow.hint; icon: "info" }
            ETicked { width: Theme.px(200); height: Theme.px(120); EText { x: Theme.px(16); y: Theme.px(16); text: tx.panelTitle } }
            Cell { w: 300; ESectionHead { width: parent.width; title: tx.groupTitle; trailing: EBadge { label: tx.tones[0] } } }
            Repeater { model: 6; EStatusDot { required property int index; tone: index; size: 10 } }
            EMonoText { text: tx.monoSample; width: Theme.px(300) }
            EProgress { value: 0.4; label: tx.progress }
            EProgress { label: tx.progress }
            ESpinner { }
            ESpinner { size: 24 }
            EDivider { width: Theme.px(200); space: 8 }
            ECopyButton { value: tx.monoSample; label: tx.copy }
            EInfoHint { text: tx.setRow.hint; title: tx.setRow.hintTitle }
            Cell { w: 300; EDetails { width: parent.width; title: tx.setRow.hintTitle; initiallyOpen: true; EText { width: parent.width; text: tx.setRow.hint; role: "small"; wrapMode: Text.Wrap } } }
            Cell { w: 300; EDetails { width: parent.width; title: tx.setRow.hintTitle; EText { text: tx.setRow.hint } } }
        }

        Section {
            title: tx.sections.frames
            Cell {
                w: 620
                EPage {
                    width: parent.width; height: Theme.px(200)
                    title: tx.page.title; backLabel: tx.page.back
                    onBack: function() {}
                    chip: TorChip { way: E.OverTor; label: tx.tor.over }
                    actions: [btnA.createObject(null)]
                    widthClass: E.Narrow
                    EPanel { width: parent.width; EText { text: tx.page.body } }
                }
            }
            Cell { w: 620; EPage { width: parent.width; height: Theme.px(120); title: tx.page.title; windowWidth: 500; EText { text: tx.page.body } } }
            Cell {
                w: 620
                EHeroScreen {
                    width: parent.width; height: Theme.px(560)
                    foot: tx.hero.foot
                    EAuthCard {
                        title: tx.hero.title; lead: tx.hero.lead; maxWidth: 360
                        form: EButton { text: tx.hero.unlock }
                        links: [linkA.createObject(null), linkB.createObject(null)]
                    }
                }
            }
            EGlyphTile { }
            EGlyphTile { size: 56; icon: "warning"; risk: true }
            EGlyphTile { size: 56; icon: "key" }
            // A dialog as it opens over a page (the plain-HTTP consent), held in place.
            Item {
                id: plainHttpCell
                // The dialog keeps 24 clear of its holder's edges.
                width: Theme.px(528)
                height: plainHttp.implicitHeight + 2 * Theme.px(24)
                PlainHttpDialog {
                    id: plainHttp
                    keyPrefix: "gallery-plain-http"
                    parent: plainHttpCell
                    modal: false
                    focus: false
                    closePolicy: Popup.NoAutoClose
                    title: root.tx.plainHttp.title
                    text: root.tx.plainHttp.text
                    closeLabel: root.tx.dialog.close
                    cancelLabel: root.tx.plainHttp.cancel
                    confirmLabel: root.tx.plainHttp.confirm
                    Component.onCompleted: open()
                }
            }
            // The selection menu of the selection sample (small status controls), held open beside
            // the dialog: Copy is offered, as text is selected there.
            Item {
                id: selectionMenuCell
                width: selectionMenu.implicitWidth + 2 * Theme.px(8)
                height: selectionMenu.implicitHeight + 2 * Theme.px(8)
                ESelectionMenu {
                    id: selectionMenu
                    parent: selectionMenuCell
                    area: sel
                    focus: false
                    closePolicy: Popup.NoAutoClose
                    Component.onCompleted: open()
                }
            }
            Cell {
                w: 900
                EOnbFrame {
                    width: parent.width; height: Theme.px(420)
                    side: tx.onb.side; title: tx.onb.title; lead: tx.onb.lead; stepCounter: tx.onb.counter
                    brandName: tx.brandName; brandVariant: tx.brandVariant; doneSuffix: tx.onb.done
                    steps: [{ label: tx.onb.steps[0], done: true, current: false }, { label: tx.onb.steps[1], done: false, current: true }, { label: tx.onb.steps[2], done: false, current: false }]
                    actions: [btnBack.createObject(null), btnSkip.createObject(null), btnNext.createObject(null)]
                    EText { text: tx.page.body }
                }
            }
            Cell {
                w: 700
                EOnbFrame {
                    width: parent.width; height: Theme.px(300)
                    title: tx.onb.title; stepCounter: tx.onb.counter
                    steps: [{ label: tx.onb.steps[0], done: true, current: true }, { label: tx.onb.steps[1], done: false, current: false }]
                    actions: [btnNext.createObject(null)]
                    EText { text: tx.page.body }
                }
            }
            Cell { w: 260; ERail { width: parent.width; doneSuffix: tx.onb.done; steps: [{ label: tx.onb.steps[0], done: true, current: true }, { label: tx.onb.steps[1], done: false, current: false }] } }
            // Navigation entries with a count: selected, past 99, and compact with the count at the icon.
            Cell {
                w: 276
                Row {
                    spacing: Theme.px(8)
                    Column {
                        width: Theme.px(220)
                        spacing: Theme.px(4)
                        Repeater {
                            model: tx.navCounts
                            ENavItem {
                                required property var modelData
                                width: parent.width
                                icon: modelData.icon; label: modelData.label; badge: modelData.count; selected: modelData.selected
                            }
                        }
                    }
                    ENavItem {
                        width: Theme.px(48)
                        icon: tx.navCounts[0].icon; label: ""; badge: tx.navCounts[0].count
                        Accessible.name: tx.navCounts[0].label
                    }
                }
            }
        }

        Section {
            title: tx.sections.data
            Repeater { model: tx.avatarNames; EAvatar { required property string modelData; name: modelData } }
            EAvatar { name: tx.avatarNames[0]; size: 48 }
            ERing { done: 3; needed: 10; label: tx.ring.progress }
            ERing { done: 3; needed: 10; size: 16; label: tx.ring.progress }
            ERing { done: 10; needed: 10; label: tx.ring.confirmed }
            ERing { done: 0; needed: 6; cancelled: true; label: tx.ring.cancelled }
            EQr { text: tx.relayAddress; size: 160 }
            Cell { w: 620; ESeedGrid { width: parent.width; words: tx.seedWords; revealed: true } }
            Cell { w: 420; ESeedGrid { width: parent.width; words: tx.seedWords } }
            Cell { w: 220; ESubnav { width: parent.width; current: "node"; label: tx.sections.data; entries: tx.subnav.map(e => e.length ? { route: e[0], label: e[1], icon: e[2] } : {}) } }
            EMiddleEllipsis { text: tx.middleText; fixedWidth: Theme.px(180); tooltip: true }
            EMiddleEllipsis { text: tx.middleText; fixedWidth: Theme.px(600) }
            ERowControl { EButton { kind: E.Secondary; size: E.Sm; text: tx.rowControl } }
            ERowControl { wide: true; EButton { kind: E.Secondary; size: E.Sm; text: tx.rowControl } }
        }

        Section {
            title: tx.sections.address
            Cell { w: 200; EShortAddress { width: parent.width; address: tx.relayAddress; tooltip: true } }
            Cell { w: 100; EShortAddress { width: parent.width; address: tx.relayAddress } }
            Cell { w: 300; EShortAddress { width: parent.width; address: tx.httpAddress } }
            Cell { w: 300; EShortAddress { width: parent.width; address: tx.onionAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: tx.relayAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: tx.onionAddress } }
            Cell { w: 300; EFullAddress { width: parent.width; address: tx.httpAddress } }
            Cell { w: 360; EAddressLines { width: parent.width; title: tx.contact.title; address: tx.relayAddress; kind: E.KindMurabox; kindName: tx.kinds[0]; note: tx.contact.note } }
            Cell { w: 360; EAddressLines { width: parent.width; title: tx.contact.title; address: tx.relayAddress; note: tx.contact.note; addresses: [{ kind: E.KindMurabox, name: tx.kinds[0] }, { kind: E.KindHttp, name: tx.kinds[1] }, { kind: E.KindTor, name: tx.kinds[2] }] } }
            Cell { w: 360; EAddressLines { width: parent.width; title: tx.contact.title; address: ""; note: tx.contact.note; trailing: EBadge { tone: E.ToneGold; label: tx.tones[5] } } }
            Repeater { model: 4; EKindTag { required property int index; kind: index; kindName: tx.kinds[index] } }
        }

        Section {
            title: tx.sections.art
            Repeater { model: 4; HeroArt { required property int index; method: index; caption: tx.heroCaption[index]; label: tx.heroLabel[index] } }
            HelpArt { artWidth: 240; name: "backup" }
            Cell { w: 560; EQrReveal { width: parent.width; data_: tx.relayAddress; keySuffix: "murabox"; showLabel: tx.qr.show; hideLabel: tx.qr.hide; caption: tx.qr.caption; copyLabel: tx.copy; initiallyShown: true } }
            Cell { w: 520; EQrReveal { width: parent.width; data_: tx.relayAddress; keySuffix: "closed"; showLabel: tx.qr.show; hideLabel: tx.qr.hide; caption: tx.qr.caption; copyLabel: tx.copy } }
            Cell { w: 260; EQrReveal { width: parent.width; data_: tx.onionAddress; keySuffix: "covered"; covered: true; showLabel: tx.qr.show; hideLabel: tx.qr.hide; tag: tx.qr.tag } }
        }

        Section {
            title: tx.sections.dialogs
            Repeater {
                model: 5
                EButton { required property int index; kind: index; text: tx.tones[index] }
            }
            EButton { kind: E.Primary; size: E.Sm; text: tx.dialog.confirm; busy: true }
            EButton { kind: E.Secondary; size: E.Inline; icon: "plus"; text: tx.retry }
            EButton { kind: E.Primary; enabled: false; text: tx.dialog.confirm }
            EIconButton { icon: "close"; label: tx.dialog.close }
            EIconButton { icon: "delete"; size: E.Inline; label: tx.dialog.confirm; enabled: false }
            ELink { text: tx.hero.link1 }
            EButton { objectName: "gallery-open-dialog"; kind: E.Secondary; text: tx.dialog.open; onClicked: dlg.open() }
            Cell {
                w: 480
                // A dialog's frame drawn in place, as it looks when opened.
                Rectangle {
                    width: parent.width; height: Theme.px(200)
                    color: Theme.dialog; radius: Theme.px(14); border.color: Theme.lineStrong
                    ColumnLayout {
                        anchors.fill: parent; anchors.margins: Theme.px(24)
                        EText { text: tx.dialog.title; role: "h3"; Accessible.role: Accessible.Heading }
                        EText { text: tx.dialog.text; role: "bodyDim"; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        Item { Layout.fillHeight: true }
                        Row { Layout.alignment: Qt.AlignRight; spacing: Theme.px(12); EButton { kind: E.Ghost; size: E.Sm; text: tx.dialog.cancel } EButton { kind: E.Danger; size: E.Sm; text: tx.dialog.confirm } }
                    }
                }
            }
            Item { width: Theme.px(60); height: Theme.px(36); EButton { anchors.fill: parent; kind: E.Ghost; text: tx.tones[0] } FocusRing { } }
        }

        Section {
            title: tx.sections.forms
            Cell {
                w: 420
                EForm {
                    width: parent.width
                    ColumnLayout {
                        width: parent.width
                        spacing: Theme.px(16)
                        EField { Layout.fillWidth: true; label: tx.form.name; optional: true; optionalText: tx.form.optional; trailingText: tx.form.count; EInput { placeholder: tx.form.placeholder } }
                        EField { Layout.fillWidth: true; label: tx.form.password; hint: tx.form.hint; extra: EInfoHint { text: tx.form.hint; title: tx.form.password }
                            EPasswordInput { revealLabel: tx.form.reveal; hideLabel: tx.form.hideIt; text: tx.secretSample } }
                        PasswordHint { Layout.fillWidth: true; password: tx.secretSample }
                        EField { Layout.fillWidth: true; label: tx.form.repeat; error: tx.form.error; EPasswordInput { revealLabel: tx.form.reveal; hideLabel: tx.form.hideIt; revealed: true; error: true; text: tx.monoSample } }
                        EField { Layout.fillWidth: true; label: tx.form.note; reserveHintLine: true; EInput { lines: 3 } }
                    }
                }
            }
            Column {
                spacing: Theme.px(12)
                ESwitch { value: true; label: tx.switchLabel }
                ESwitch { value: false; label: tx.switchLabel }
                ESwitch { value: false; interactive: false; label: tx.switchOff }
                ESwitch { value: true; accessibleLabel: tx.switchOff }
                ECheckbox { value: true; label: tx.checkbox }
                ECheckbox { value: false; label: tx.checkbox }
            }
            Column {
                spacing: Theme.px(12)
                ESegmented { segments: tx.segments.map((s, k) => ({ value: k, label: s })); value: 0; label: tx.setRow.title }
                ESegmented { segments: tx.segments.map((s, k) => ({ value: k, label: s, enabled: k !== 2 })); value: 7; size: E.Md; label: tx.setRow.title }
                ESegmented { width: Theme.px(360); expand: true; segments: tx.segments.map((s, k) => ({ value: k, label: s, count: k * 3 })); value: 2; label: tx.setRow.title }
            }
            EChoiceCard { title: tx.choice.title; text: tx.choice.text; icon: "murabox"; selected: true }
            EChoiceCard { title: tx.choice.title2; text: tx.choice.text2; icon: "document" }
            Column {
                spacing: Theme.px(12)
                ESelect {
                    objectName: "gallery-select"
                    label: tx.select.label
                    items: tx.select.items.map((e, k) => ({ value: k, label: e[0], line: e[1] }))
                    value: 0
                    onPicked: (v) => value = v
                }
                ESelect { label: tx.select.label; size: E.Sm; items: tx.select.items.map((e, k) => ({ value: k, label: e[0] })); value: 2; enabled: false }
                ESelect { label: tx.select.label; items: tx.select.items.map((e, k) => ({ value: k, label: e[0], line: e[1] })); value: 1; error: true; onPicked: (v) => value = v }
            }
            ESelect {
                label: tx.select.label
                items: tx.select.items.map((e, k) => ({ value: k, label: e[0], line: e[1] }))
                value: 1
                drawnOpen: true
                onPicked: (v) => value = v
            }
            EDropZone { objectName: "gallery-drop"; title: tx.dropZone.title; text: tx.dropZone.text; buttonText: tx.dropZone.button }
            EDropZone { title: tx.dropZone.title; text: tx.dropZone.text; buttonText: tx.dropZone.button; hovered: true }
        }

        Section {
            title: tx.sections.icons
            Repeater {
                model: tx.icons
                delegate: Column {
                    required property string modelData
                    width: Theme.px(72)
                    spacing: Theme.px(6)
                    EIcon { anchors.horizontalCenter: parent.horizontalCenter; name: modelData; size: 24; color: Theme.text }
                    EText { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: modelData; role: "caption"; elide: Text.ElideRight }
                }
            }
            Row {
                spacing: Theme.px(16)
                Repeater {
                    model: ["min", "max", "restore", "close"]
                    delegate: EDraw { required property string modelData; width: Theme.px(16); height: width; kind: "win-" + modelData; stroke: 1.5; color: Theme.text }
                }
            }
        }

        Section {
            title: tx.sections.serverList
            Cell {
                w: 480
                Column {
                    width: parent.width
                    spacing: Theme.px(4)
                    ServerLocalRow { width: parent.width; title: tx.serverList.localTitle; detail: tx.serverList.localDetail; accessibleLabel: tx.serverList.localLabel; selected: false }
                    Repeater {
                        model: tx.serverList.rows
                        ServerListRow {
                            required property var modelData
                            width: parent.width
                            address: modelData.address; host: modelData.host; title: modelData.title
                            health: modelData.health; inUse: modelData.inUse; selected: modelData.selected; badge: modelData.badge
                            items: modelData.items.map(i => ({ text: i[0], tone: i[1], bold: i[2] === true }))
                            accessibleLabel: modelData.label; removeTip: modelData.remove
                        }
                    }
                    ServerAddRow { width: parent.width; title: tx.serverList.add; note: tx.serverList.addNote; accessibleLabel: tx.serverList.add }
                    ServerAddRow { width: parent.width; title: tx.serverList.testing; note: tx.serverList.addNote; accessibleLabel: tx.serverList.add; busy: true }
                    ServerWarnStrip { width: parent.width; text: tx.serverList.warn }
                    ServerErrorLine { width: parent.width; text: tx.serverList.error }
                }
            }
            ServerLocalRow { width: Theme.px(400); title: tx.serverList.localTitle; detail: tx.serverList.localDetail; accessibleLabel: tx.serverList.localLabel; selected: true }
        }

        Section {
            title: tx.sections.nodeCard
            Cell {
                w: 620
                EPanel {
                    width: parent.width
                    NodeCard {
                        width: parent.width
                        host: tx.nodeCard.host; statusWord: tx.nodeCard.ok; state_: E.StateOk
                        facts: tx.nodeCard.facts.map(f => ({ label: f[0], value: f[1], note: f[2], tone: f[3] }))
                        networkLine: tx.nodeCard.network; sourceLine: tx.nodeCard.source
                        accessibleLabel: tx.nodeCard.label
                    }
                }
            }
            Cell {
                w: 620
                EPanel {
                    width: parent.width
                    NodeCard {
                        width: parent.width
                        host: tx.nodeCard.host; statusWord: tx.nodeCard.down; state_: E.StateRisk
                        limited: true; limitedText: tx.nodeCard.limited
                        facts: tx.nodeCard.downFacts.map(f => ({ label: f[0], value: f[1], note: f[2], tone: f[3] }))
                        offerSwitch: true; switchTitle: tx.nodeCard.switchTitle; switchText: tx.nodeCard.switchText; switchLabel: tx.nodeCard.switch
                        networkLine: tx.nodeCard.disagree; disagree: true
                        accessibleLabel: tx.nodeCard.downLabel
                    }
                }
            }
        }

        Section {
            title: tx.sections.serverRow
            Repeater {
                model: [560, 460, 380]
                Cell {
                    required property int modelData
                    w: modelData
                    Column {
                        width: parent.width
                        Repeater {
                            model: tx.serverRows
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
            title: tx.sections.small
            EStartDate { label: tx.startDate.prompt; pickerTitle: tx.startDate.title; confirmLabel: tx.startDate.ok; cancelLabel: tx.startDate.cancel; prevLabel: tx.startDate.prev; nextLabel: tx.startDate.next }
            EStartDate { date: new Date(2021, 4, 5); label: tx.startDate.from; note: tx.startDate.note; pickerTitle: tx.startDate.title; confirmLabel: tx.startDate.ok; cancelLabel: tx.startDate.cancel; prevLabel: tx.startDate.prev; nextLabel: tx.startDate.next }
            Column {
                spacing: Theme.px(4)
                EText { text: tx.reach; role: "small" }
                EMonoText { text: DesignText.reachAddress(tx.reachIp, tx.reachPort) }
            }
            // Text selected across two blocks, the part kept out of it left plain.
            Cell {
                w: 320
                Item {
                    width: parent.width
                    height: selCol.height
                    Column {
                        id: selCol
                        width: parent.width
                        spacing: Theme.px(6)
                        EText { text: tx.panelTitle; role: "label" }
                        EText { width: parent.width; text: tx.panelBody; wrapMode: Text.Wrap; role: "small" }
                        NoSelect { EText { text: tx.monoSample; role: "mono" } }
                    }
                    DeskSelectable {
                        id: sel
                        target: selCol
                        anchors.fill: parent
                        color: Theme.alpha(Theme.accent, 0.35)
                        Component.onCompleted: Qt.callLater(() => sel.selectBetween(Qt.point(Theme.px(20), 2), Qt.point(Theme.px(140), selCol.height - 2)))
                    }
                }
            }
            // The reach notice in each of its results, and while the first check runs.
            Repeater {
                model: tx.reachNotice.answers
                Cell {
                    required property var modelData
                    w: 320
                    HttpReachNotice {
                        width: parent.width
                        texts: root.tx.reachNotice.texts
                        checkingText: root.tx.reachNotice.checking
                        recheckLabel: modelData.button ? root.tx.reachNotice.recheck : ""
                        onReadReach: if (modelData.answered) answer(modelData)
                    }
                }
            }
        }
    }

    EDialog {
        id: dlg
        title: tx.dialog.title; text: tx.dialog.text; icon: "warning"; tone: E.ToneRisk
        closeLabel: tx.dialog.close
        actions: [
            EButton { kind: E.Danger; size: E.Sm; text: tx.dialog.confirm; onClicked: dlg.close() },
            EButton { kind: E.Ghost; size: E.Sm; text: tx.dialog.cancel; onClicked: dlg.close() }
        ]
    }
    Component { id: btnA; EButton { kind: E.Primary; size: E.Sm; text: root.tx.notice.action } }
    Component { id: btnB; EButton { kind: E.Ghost; size: E.Sm; text: root.tx.notice.later } }
    Component { id: btnBack; EButton { kind: E.Ghost; size: E.Sm; text: root.tx.onb.back } }
    Component { id: btnSkip; EButton { kind: E.Secondary; size: E.Sm; text: root.tx.onb.skip } }
    Component { id: btnNext; EButton { kind: E.Primary; size: E.Sm; text: root.tx.onb.next } }
    Component { id: linkA; ELink { text: root.tx.hero.link1 } }
    Component { id: linkB; ELink { text: root.tx.hero.link2 } }
}
