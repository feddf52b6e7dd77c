import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Korvo.Design

// Under a new password: how many characters were typed and roughly how long
// guessing it would take, with an info pop-up that explains the estimate.
// It stays out of keyboard traversal; the field keeps the keys. Under an
// empty field it shows nothing (an empty line keeps its height, so the form
// does not move when typing starts).
RowLayout {
    id: h
    objectName: "password-hint"
    property string password
    // The screen's catalogue (L10n.catalogue); English without one.
    property var catalogue: null
    spacing: Theme.px(6)
    Accessible.role: Accessible.StaticText
    Accessible.name: line.text
    PasswordHintState { id: st; password: h.password; catalogue: h.catalogue }
    EText {
        id: line
        objectName: "password-hint-line"
        Layout.fillWidth: true
        role: "caption"
        wrapMode: Text.Wrap
        text: st.estimate !== "" ? st.countText + " · " + st.estimate : st.countText
    }
    // _EstimateInfo: opens on hover, stays open after a click, closes with Esc.
    Item {
        id: info
        objectName: "password-hint-info"
        property bool pinned: false
        visible: st.count > 0
        implicitWidth: Theme.px(20)
        implicitHeight: Theme.px(20)
        Layout.alignment: Qt.AlignTop
        Accessible.role: Accessible.HelpBalloon
        Accessible.name: st.infoText
        EIcon {
            anchors.centerIn: parent
            name: "info"; size: 16
            color: hover.containsMouse || pop.visible ? Theme.text : Theme.textDim
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.WhatsThisCursor
            onEntered: if (!info.pinned) pop.open()
            onExited: if (!info.pinned) pop.close()
            onClicked: {
                info.pinned = !info.pinned
                if (info.pinned) pop.open()
                else pop.close()
            }
        }
        ETipPopup {
            id: pop
            objectName: "password-hint-pop"
            text: st.infoText
            delay: 0
            timeout: -1
            width: Math.min(implicitWidth, Theme.px(320))
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            onClosed: info.pinned = false
        }
        // Esc closes the pop-up wherever the keys are (the field keeps them).
        Shortcut {
            sequence: "Escape"
            enabled: pop.visible
            onActivated: pop.close()
        }
    }
}
