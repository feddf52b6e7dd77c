import QtQuick
import Korvo.Design
import Korvo.L10n

// Asks before coins held for a linked device's payment are released here;
// the devices page and the outputs screen both ask with it. `released`
// carries the hold's device and payment.
EDialog {
    id: d
    property string deviceId
    property string slateId
    property string name
    signal released(string deviceId, string slateId)
    function ask(id, slate, n) { deviceId = id; slateId = slate; name = n; open() }
    objectName: "dev-release-dialog"
    icon: "lock"
    title: L10n.devicesReleaseTitle()
    text: L10n.devicesReleaseBody(name)
    closeLabel: L10n.commonClose()
    actions: [
        EButton { text: L10n.commonCancel(); kind: E.Secondary; Accessible.name: L10n.commonCancel(); onClicked: d.close() },
        EButton {
            objectName: "dev-release-confirm"
            text: L10n.devicesRelease(); kind: E.Primary
            Accessible.name: L10n.devicesRelease()
            onClicked: { d.released(d.deviceId, d.slateId); d.close() }
        }
    ]
}
