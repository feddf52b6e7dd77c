import QtQuick
import Korvo.Design

// Whether the wallet's HTTP address can be reached from the internet: read
// at start, every minute and on demand ("Check again"); one notice a result.
// The owner answers `readReach` with its reach check and passes the texts.
Item {
    id: n
    objectName: "http-reach-notice"
    // { needsTorOff, publicIp, open } of the owner's last check; `recheck`
    // is set for "Check again", which asks past any answer kept.
    signal readReach(bool recheck)
    signal reachChanged(string result)
    property alias active: st.active
    readonly property alias result: st.result
    readonly property alias checking: st.checking
    // Texts by result ("torOff", "noAddress", "closed", "unknown", "open") and while checking.
    property var texts: ({})
    property string checkingText
    property string recheckLabel
    function answer(reach) { st.answer(reach) }
    function recheck() { n._forced = true; st.recheck() }
    property bool _forced: false
    implicitWidth: notice.implicitWidth
    implicitHeight: notice.implicitHeight
    HttpReachNoticeState {
        id: st
        onReadReach: {
            const forced = n._forced
            n._forced = false
            n.readReach(forced)
        }
        onReachChanged: (r) => n.reachChanged(r)
    }
    readonly property int _tone: st.result === "open" ? E.ToneOk
        : st.result === "closed" ? E.ToneRisk
        : st.result === "noAddress" || st.result === "unknown" ? E.ToneWarn
        : E.ToneInfo
    ENotice {
        id: notice
        width: n.width
        tone: n.result === "" ? E.ToneNeutral : n._tone
        icon: n.result === "open" ? "check" : n.result === "" ? "info" : n.result === "closed" ? "error" : "warning"
        title: n.result === "" || (n.checking && n.result === "") ? n.checkingText : (n.texts[n.result] || "")
        Accessible.role: Accessible.AlertMessage
        Accessible.name: title
        actions: [
            EButton {
                objectName: "http-reach-recheck"
                text: n.recheckLabel
                kind: E.Secondary; size: E.Sm
                busy: n.checking
                visible: n.recheckLabel !== ""
                onClicked: n.recheck()
            }
        ]
    }
}
