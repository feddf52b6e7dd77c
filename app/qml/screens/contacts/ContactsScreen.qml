import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n
import Korvo.Screens.Contacts
import Korvo.Screens.Pairing
import Korvo.Screens.Wallet

// The address book of the open wallet: the searchable, sortable list, and a
// pane with the chosen contact's detail or the contact form, beside the list
// in a wide window and as a page of its own in a narrower one. The page
// opened from a payment ({adding, address, txId}) starts the form with the
// payment's address and goes back to the payment once the contact is saved.
Item {
    id: screen
    property var arg
    objectName: "contacts-screen"
    readonly property bool _wide: width >= Theme.px(1000)
    readonly property bool _narrow: width < Theme.px(600)
    readonly property bool _fromPayment: screen._isFromPayment(arg)
    readonly property string _startAddress: _fromPayment && arg.address !== undefined ? arg.address : ""
    function _isFromPayment(a) { return a !== undefined && a !== null && a.adding === true }
    // The contact form while it is shown: a step back asks it first.
    property var _form: null
    readonly property bool _paneShown: book.loaded && !book.empty && book.paneShown
    ContactsModel {
        id: book
        controller: Desk.controller
        texts: L10n.catalogue
        // A delete that ends after this page is gone is told in the window's toast.
        desk: Desk
        onToast: (tone, title, text) => toast.show(tone, title, text)
        // The export's notice opens the folder the file went to.
        onExported: (path) => { screen._exportedPath = path; toast.offer(L10n.deskSetBackupOpenFolder()) }
    }
    property string _exportedPath
    // The argument may come after the page is made.
    Component.onCompleted: if (screen._isFromPayment(screen.arg)) book.add()
    onArgChanged: if (screen._isFromPayment(screen.arg)) book.add()

    function formDone(id) {
        if (id !== "" && book.adding && screen._fromPayment && screen.arg.txId !== undefined) Desk.nav.go("activity", screen.arg.txId)
        else book.formDone(id)
    }

    Component {
        id: paneComponent
        Item {
            implicitHeight: (form.item ? form.item.implicitHeight : 0)
            Loader {
                id: form
                width: parent.width
                sourceComponent: book.adding || book.editing ? formComponent : detailComponent
            }
        }
    }
    Component {
        id: formComponent
        ContactFormPane {
            id: formPane
            Component.onCompleted: screen._form = formPane
            Component.onDestruction: if (screen._form === formPane) screen._form = null
            contactId: book.editing ? book.selectedId : ""
            startAddress: book.adding ? screen._startAddress : ""
            onDone: (id) => screen.formDone(id)
        }
    }
    Component {
        id: detailComponent
        ContactDetailPane { vm: book }
    }

    EPage {
        id: loadingPage
        objectName: "contacts-loading"
        visible: !book.loaded
        anchors.fill: parent
        title: L10n.deskConTitle()
        widthClass: E.Mid
        Rectangle {
            width: parent.width
            implicitHeight: Theme.px(120)
            radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
            Row {
                anchors.centerIn: parent
                spacing: Theme.px(10)
                ESpinner {}
                EText {
                    text: L10n.deskConLoading(); role: "bodyDim"
                    Accessible.role: Accessible.AlertMessage; Accessible.name: text
                }
            }
        }
    }

    EPage {
        id: emptyPage
        objectName: "contacts-empty"
        visible: book.loaded && book.empty
        anchors.fill: parent
        title: L10n.deskConTitle()
        widthClass: E.Narrow
        actions: [ ContactsPairButton { visible: book.pairs }, ContactsMoreButton { vm: book } ]
        Rectangle {
            // An empty book's panel stands where the list would.
            TourTarget.tourId: "contacts-list"
            width: parent.width
            implicitHeight: emptyCol.implicitHeight + Theme.px(64)
            radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
            ColumnLayout {
                id: emptyCol
                anchors.centerIn: parent
                width: parent.width - Theme.px(64)
                spacing: Theme.px(10)
                EIcon { name: "people"; size: 32; Layout.alignment: Qt.AlignHCenter }
                EText {
                    text: L10n.deskSendPickNone(); role: "h3"
                    Layout.alignment: Qt.AlignHCenter
                    Accessible.role: Accessible.Heading; Accessible.name: text
                }
                EText {
                    text: L10n.deskConEmptyText(); role: "bodyDim"
                    wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Accessible.name: text
                }
                EText {
                    text: L10n.deskConEmptyLocal(); role: "caption"
                    wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Accessible.name: text
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: Theme.px(6)
                    spacing: Theme.px(8)
                    EButton {
                        objectName: "contacts-empty-add"
                        size: E.Sm; icon: "plus"
                        text: L10n.deskConAdd()
                        Accessible.name: text
                        onClicked: book.add()
                    }
                    EButton {
                        objectName: "contacts-empty-send"
                        kind: E.Ghost; size: E.Sm
                        text: L10n.deskConSendToAddress()
                        Accessible.name: text
                        onClicked: Desk.nav.go("send", undefined)
                    }
                }
                DeskPairHint {
                    visible: book.pairs
                    centered: true
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.px(10)
                }
            }
        }
    }

    EPage {
        id: panePage
        objectName: "contacts-pane-page"
        visible: !screen._wide && screen._paneShown
        anchors.fill: parent
        scroll: true
        title: book.paneTitle
        widthClass: E.Narrow
        backLabel: L10n.commonClose()
        Component.onCompleted: panePage.onBack = function() { if (!(screen._form && screen._form.holdStepBack())) book.back() }
        Loader {
            width: parent.width
            active: panePage.visible
            sourceComponent: paneComponent
        }
    }

    EPage {
        id: listPage
        objectName: "contacts-list-page"
        visible: book.loaded && !book.empty && !panePage.visible
        anchors.fill: parent
        scroll: true
        title: L10n.deskConTitle()
        actions: [
            EIconButton {
                objectName: "desk-contacts-add-icon"
                visible: screen._narrow
                enabled: !book.adding
                icon: "plus"
                label: L10n.deskConAdd()
                onClicked: book.add()
            },
            EButton {
                objectName: "desk-contacts-add"
                visible: !screen._narrow
                enabled: !book.adding
                kind: E.Secondary; size: E.Sm; icon: "plus"
                text: L10n.deskConAdd()
                Accessible.name: text
                onClicked: book.add()
            },
            ContactsPairButton { visible: book.pairs; narrow: screen._narrow },
            ContactsMoreButton { vm: book }
        ]
        RowLayout {
            width: parent.width
            spacing: Theme.px(16)
            Rectangle {
                id: listPanel
                objectName: "contacts-list"
                TourTarget.tourId: "contacts-list"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: screen._wide ? Theme.px(340) : -1
                Layout.fillWidth: !screen._wide
                implicitHeight: listCol.implicitHeight + Theme.px(32)
                radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
                ColumnLayout {
                    id: listCol
                    anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                    anchors.margins: Theme.px(16)
                    spacing: Theme.px(8)
                    EInput {
                        id: search
                        objectName: "contacts-search"
                        Layout.fillWidth: true
                        label: L10n.deskSendPickSearch()
                        placeholder: L10n.deskConSearchHint()
                        onTextChanged: if (book.query !== text) book.query = text
                        Keys.onEscapePressed: (e) => { if (search.text !== "") { search.text = ""; e.accepted = true } else e.accepted = false }
                        trailing: EIconButton {
                            objectName: "contacts-search-clear"
                            visible: search.text !== ""
                            icon: "close"
                            label: L10n.deskActClearSearch()
                            onClicked: search.text = ""
                        }
                    }
                    RowLayout {
                        visible: book.showCount
                        Layout.fillWidth: true
                        EText {
                            objectName: "contacts-count"
                            text: book.countLine; role: "caption"
                            Layout.fillWidth: true
                            Accessible.role: Accessible.AlertMessage; Accessible.name: text
                        }
                        ESegmented {
                            objectName: "contacts-sort"
                            label: L10n.deskConSortLabel()
                            value: book.sort
                            segments: [ { value: 0, label: L10n.deskConFieldName() }, { value: 1, label: L10n.deskConSortRecent() } ]
                            onChosen: (v) => book.sort = v
                        }
                    }
                    EDivider { visible: book.showCount; Layout.fillWidth: true }
                    DeskPairHint { visible: book.pairHint; Layout.fillWidth: true }
                    EDivider { visible: book.pairHint; Layout.fillWidth: true }
                    // The paired wallets no contact holds come first.
                    Column {
                        objectName: "contacts-orphans"
                        visible: book.orphans.length > 0
                        Layout.fillWidth: true
                        spacing: Theme.px(2)
                        Repeater {
                            model: book.orphans
                            delegate: ContactOrphanRow {
                                required property var modelData
                                orphan: modelData
                                width: parent ? parent.width : 0
                                onToast: (tone, title, text) => toast.show(tone, title, text)
                            }
                        }
                    }
                    EDivider { visible: book.orphans.length > 0 && book.shown > 0; Layout.fillWidth: true }
                    // As tall as its rows while they fit in the page's height;
                    // a longer list fills that height and scrolls its rows
                    // under the search, so only the rows in sight are made.
                    ListView {
                        id: rowsView
                        objectName: "contacts-rows"
                        visible: book.shown > 0
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.min(contentHeight, rowsView.room)
                        // The page's scroller, found once the list stands in the page.
                        property Item pageFlick: null
                        // The page's height below the list's top, less the panel's margin.
                        readonly property real room: pageFlick
                            ? Math.max(Theme.px(240), pageFlick.height - rowsView.y - listCol.y - listPanel.y - listPanel.parent.y - Theme.px(16))
                            : 0
                        Component.onCompleted: {
                            for (let p = listPanel.parent; p; p = p.parent)
                                if (p.contentItem !== undefined && p.flicking !== undefined) { rowsView.pageFlick = p; break }
                        }
                        clip: contentHeight > height
                        boundsBehavior: Flickable.StopAtBounds
                        reuseItems: true
                        spacing: Theme.px(2)
                        model: book.rowModel
                        delegate: ContactRow {
                            width: ListView.view ? ListView.view.width : 0
                            onActivated: book.select(row.id)
                            onSendTo: Desk.nav.go("send", row.id)
                        }
                    }
                    // Only a search finds nothing: paired wallets outside the
                    // contacts and no contact yet is no failed search.
                    ColumnLayout {
                        visible: book.shown === 0 && book.query.trim() !== ""
                        Layout.fillWidth: true
                        Layout.margins: Theme.px(8)
                        spacing: Theme.px(6)
                        EText { objectName: "contacts-no-match"; text: L10n.deskConNoMatchList(); role: "bodyDim"; Accessible.name: text }
                        EButton {
                            objectName: "contacts-clear-search"
                            kind: E.Ghost; size: E.Sm
                            text: L10n.deskActClearSearch()
                            Accessible.name: text
                            onClicked: search.text = ""
                        }
                    }
                    EText {
                        objectName: "contacts-none"
                        visible: book.total === 0 && book.orphans.length === 0 && book.query.trim() === ""
                        Layout.alignment: Qt.AlignHCenter
                        Layout.margins: Theme.px(12)
                        text: L10n.deskConNone(); role: "bodyDim"
                        Accessible.name: text
                    }
                }
            }
            Rectangle {
                objectName: "contacts-detail-panel"
                visible: screen._wide
                Layout.alignment: Qt.AlignTop
                Layout.fillWidth: true
                implicitHeight: detailCol.implicitHeight + Theme.px(48)
                radius: Theme.px(12); color: Theme.surface; border.color: Theme.line
                ColumnLayout {
                    id: detailCol
                    anchors.left: parent.left; anchors.top: parent.top
                    anchors.margins: Theme.px(24)
                    width: Math.min(parent.width - Theme.px(48), Theme.px(600))
                    spacing: Theme.px(12)
                    EText {
                        visible: !book.adding && !book.editing
                        text: L10n.deskConDetailsTitle(); role: "label"
                        Accessible.role: Accessible.Heading; Accessible.name: text
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: screen._wide && screen._paneShown
                        visible: active
                        sourceComponent: paneComponent
                    }
                    ColumnLayout {
                        objectName: "contacts-idle"
                        visible: !screen._paneShown
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.px(40); Layout.bottomMargin: Theme.px(40)
                        spacing: Theme.px(8)
                        EIcon { name: "people"; size: 24; Layout.alignment: Qt.AlignHCenter }
                        EText {
                            text: L10n.deskConIdle(); role: "bodyDim"
                            Layout.alignment: Qt.AlignHCenter
                            Accessible.name: text
                        }
                    }
                }
            }
        }
    }
    // Back at the window: the next pairing text on the clipboard is offered
    // and opened here.
    PairingClipLook { flow: clipFlow }
    PairingFlow {
        id: clipFlow
        onToast: (tone, title, text) => toast.show(tone, title, text)
        onOpened: (error) => { if (error !== "") toast.show(E.ToneWarn, error, "") }
    }
    WalletToast {
        id: toast
        onActionTaken: book.openExportFolder(screen._exportedPath)
    }
}
