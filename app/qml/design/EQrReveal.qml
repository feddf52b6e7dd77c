import QtQuick
import QtQuick.Layouts
import Korvo.Design

// A code shown as text whose QR image is revealed on request (compact form),
// or a QR image behind a cover (covered form).
ColumnLayout {
    id: r
    property string data_
    property string keySuffix
    property bool covered: false
    property bool initiallyShown: false
    property bool _shown: initiallyShown
    property string showLabel
    property string hideLabel
    property string caption
    property string tag
    property string copyLabel
    spacing: Theme.px(12)
    objectName: "rx-qr-" + keySuffix
    EAddress {
        visible: !r.covered
        Layout.fillWidth: true
        address: r.data_
        copyLabel: r.copyLabel
        qr: EIconButton {
            objectName: "rx-qr-toggle-" + r.keySuffix
            size: E.Inline; icon: "qr"
            label: r._shown ? r.hideLabel : r.showLabel
            onClicked: r._shown = !r._shown
        }
    }
    ExpandFade {
        open: r.covered || r._shown
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: Theme.px(184)
        Column {
            spacing: Theme.px(8)
            Item {
                width: Theme.px(184); height: width
                EQr { objectName: "rx-qr-image-" + r.keySuffix; text: r.data_; size: 184; opacity: r.covered && !r._shown ? 0.35 : 1 }
                EBadge { visible: r.covered && !r._shown && r.tag !== ""; anchors.centerIn: parent; tone: E.ToneGold; label: r.tag }
            }
            EText { visible: !r.covered; width: Theme.px(184); text: r.caption; role: "caption"; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap }
        }
    }
    EButton {
        visible: r.covered
        Layout.alignment: Qt.AlignHCenter
        kind: E.Secondary; size: E.Sm
        text: r._shown ? r.hideLabel : r.showLabel
        onClicked: r._shown = !r._shown
    }
}
