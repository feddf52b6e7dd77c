import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.L10n

// Asked once per run while the built-in node syncs: use a public node
// meanwhile, or wait for the local node. Dismissed, it stores nothing.
EDialog {
    id: d
    property var model: null
    readonly property string host: model ? model.host : ""
    objectName: "fallback-question-dialog"
    title: L10n.deskSetLndAskTitle(d.host)
    text: L10n.deskSetLndAskDesc(d.host)
    icon: "node"
    closeLabel: L10n.commonClose()
    body: EText {
        width: parent ? parent.width : 0
        text: L10n.deskSetLndAskNote()
        role: "small"; color: Theme.textDim; wrapMode: Text.Wrap
    }
    actions: [
        EButton {
            objectName: "fallback-question-wait"; kind: E.Ghost; size: E.Sm
            text: L10n.deskSetLndAskWait()
            onClicked: { d.model.answer(false); d.close() }
        },
        EButton {
            objectName: "fallback-question-use"; kind: E.Primary; size: E.Sm
            text: L10n.deskSetPrivUseStatus(d.host)
            onClicked: { d.model.answer(true); d.close() }
        }
    ]
}
