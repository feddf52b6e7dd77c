import QtQuick
import Korvo.Design
import Korvo.L10n
import Korvo.Desk
import Korvo.ShellHost

// The frame of every wallet page: the sidebar (full from 1000, compact from
// 600, both scaled) or the phone bars below 600, the page of the current
// place, the window title and the lock shortcut.
Item {
    id: sh
    objectName: "deskShell"
    property bool textFocused: false
    readonly property string route: shownRoute
    readonly property string section: routeShown ? Desk.nav.section : "overview"
    readonly property bool phone: width < Theme.sc(600)
    readonly property bool compact: !phone && width < Theme.sc(1000)
    readonly property string layout: phone ? "phone" : compact ? "compact" : "full"
    function t(key) { return L10n.byKey(key) }

    readonly property var reactions: DeskHost.reactions
    readonly property var allEntries: [
        { section: "overview", route: "overview", icon: "home", key: "deskShellNavOverview" },
        { section: "activity", route: "activity", icon: "list", key: "deskShellNavActivity" },
        { section: "outputs", route: "outputs", icon: "token", key: "deskShellNavOutputs" },
        { section: "contacts", route: "contacts", icon: "people", key: "deskShellNavContacts" },
        { section: "invoices", route: "invoices", icon: "receipt", key: "deskShellNavInvoices" },
        { section: "send", route: "send", icon: "arrow-ne", key: "deskShellNavSend" },
        { section: "receive", route: "receive", icon: "arrow-sw", key: "deskShellNavReceive" }
    ]
    // Outputs only while a payment is finalized but not posted (or the
    // advanced feature is on), invoices only while they are shown; the
    // activity and invoices entries carry their counts.
    readonly property var entries: {
        const r = sh.reactions
        const out = []
        for (let i = 0; i < allEntries.length; ++i) {
            const e = Object.assign({}, allEntries[i])
            if (r && e.section === "outputs" && !r.outputsShown) continue
            if (r && e.section === "invoices" && !r.invoicesShown) continue
            e.badge = !r ? 0 : e.section === "activity" ? r.activityBadge : e.section === "invoices" ? r.invoiceBadge : 0
            out.push(e)
        }
        return out
    }
    // A route that may not be shown now shows the overview; the history stays.
    readonly property bool routeShown: !reactions || reactions.navRevision >= 0 && reactions.routeShown(Desk.nav.route)
    readonly property string shownRoute: routeShown ? Desk.nav.route : "overview"

    function pageTitle() {
        var page = ""
        if (route === "importTx") page = t("deskShellTitleImportTx")
        else if (route === "finalize") page = t("deskShellTitleFinalizeTx")
        else {
            for (var i = 0; i < allEntries.length; ++i)
                if (allEntries[i].section === section) page = t(allEntries[i].key)
            if (section === "settings") page = t("deskShellNavSettings")
        }
        return page === "" ? t("deskAppTitle") : page + " · " + t("deskAppTitle")
    }
    readonly property string title: pageTitle()
    onTitleChanged: DeskHost.setTitle(title)
    Component.onCompleted: {
        DeskHost.setTitle(title)
        mountAfterFrame.start()
    }
    Component.onDestruction: {
        DeskHost.setTitle(L10n.deskAppTitle())
        if (DeskHost.reactions) DeskHost.reactions.mounted = false
    }
    // The wallet-wide reactions (toasts, the contacts' mail) start after the
    // shell's first frame and end with it.
    Timer {
        id: mountAfterFrame
        interval: 0
        onTriggered: if (DeskHost.reactions) DeskHost.reactions.mounted = true
    }

    // "?" lists the shortcuts; not while a text field has the keys.
    Shortcut {
        sequence: "?"
        enabled: !sh.textFocused
        onActivated: DeskHost.showDeskShortcuts()
    }
    Shortcut {
        sequences: ["Ctrl+L", "Meta+L"]
        context: Qt.ApplicationShortcut
        onActivated: DeskHost.lock.lock()
    }

    DeskSidebar {
        id: sidebar
        visible: !sh.phone
        compact: sh.compact
        entries: sh.entries
        section: sh.section
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
    }

    DeskPhoneTopBar {
        id: topBar
        visible: sh.phone
        section: sh.section
        anchors { left: parent.left; right: parent.right; top: parent.top }
    }

    Rectangle {
        id: page
        color: Theme.background
        anchors {
            left: sh.phone ? parent.left : sidebar.right
            right: parent.right
            top: sh.phone ? topBar.bottom : parent.top
            bottom: sh.phone ? phoneNav.top : parent.bottom
        }
        DeskScreen {
            id: screen
            anchors.fill: parent
            route: sh.route
            arg: sh.routeShown ? Desk.nav.arg : undefined
        }
        // The page's texts can be selected and copied across blocks.
        DeskSelectable {
            id: pageSelect
            objectName: "page-selectable"
            target: screen
            anchors.fill: parent
            color: Theme.alpha(Theme.accent, 0.35)
            onMenuRequested: (at) => pageSelectMenu.openAt(at)
        }
        ESelectionMenu { id: pageSelectMenu; area: pageSelect }
    }

    // The guided tour lies over the whole area, sidebar included, while it is
    // open; a new one starts at the step the tour opened at.
    Loader {
        id: tour
        objectName: "tourLayer"
        anchors.fill: parent
        z: 10
        active: DeskHost.views.tour.open
        focus: active
        sourceComponent: DeskTourOverlay { startStep: DeskHost.views.tour.step }
    }

    DeskPhoneNav {
        id: phoneNav
        visible: sh.phone
        entries: sh.entries
        section: sh.section
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
    }
}
