import QtQuick
import QtQuick.Layouts
import Korvo.Design
import Korvo.Desk
import Korvo.L10n

// The Issue tab: the invoices this wallet issued, newest first as the book
// holds them, and the one selected in detail with the issuer's actions.
// Side by side from 860 units of width, else the list above the detail.
Item {
    id: tab
    property var model_
    signal withdraw(string id)
    signal cancelPayment(string id)
    objectName: "invoices-issue-tab"
    readonly property bool wide: width >= Theme.px(860)
    readonly property real detailWidth: width >= Theme.px(1400) ? Theme.px(460) : Theme.px(400)
    ColumnLayout {
        objectName: "invoices-issue-empty"
        visible: tab.model_.requests.length === 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: Theme.px(40)
        width: Math.min(parent.width, Theme.px(480))
        spacing: Theme.px(14)
        EIcon { Layout.alignment: Qt.AlignHCenter; name: "receipt"; size: Theme.px(28); color: Theme.textFaint; Accessible.ignored: true }
        EText {
            Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
            text: L10n.deskInvIssuerEmpty(); color: Theme.textDim
        }
        InvButton {
            objectName: "invoices-issue-empty-action"
            visible: tab.model_.issueActionShown
            Layout.alignment: Qt.AlignHCenter
            minWidth: 240; size: E.Md; kind: E.Primary
            text: L10n.deskInvIssueAction()
            onClicked: Desk.nav.go("invoiceIssue", undefined)
        }
    }
    GridLayout {
        visible: tab.model_.requests.length > 0
        anchors.fill: parent
        flow: tab.wide ? GridLayout.LeftToRight : GridLayout.TopToBottom
        columnSpacing: Theme.px(16)
        rowSpacing: Theme.px(16)
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 3
            color: Theme.surface; border.color: Theme.line; radius: Theme.px(8); clip: true
            ListView {
                id: list
                objectName: "invoices-issue-list"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: tab.model_.requests
                property string _revealed: ""
                function _reveal() {
                    const rows = tab.model_.requests
                    for (let i = 0; i < rows.length; ++i)
                        if (rows[i].focused && list._revealed !== rows[i].id) {
                            list._revealed = rows[i].id
                            Qt.callLater(() => list.positionViewAtIndex(i, ListView.Contain))
                            return
                        }
                }
                onCountChanged: _reveal()
                Component.onCompleted: _reveal()
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: list.width
                    EDivider { visible: index > 0; width: parent.width }
                    RequestRow {
                        objectName: "invoices-request-" + modelData.id
                        width: parent.width
                        row: modelData
                        onTapped: (id) => tab.model_.selectRequest(id)
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: !tab.wide
            Layout.fillHeight: true
            Layout.preferredWidth: tab.wide ? tab.detailWidth : -1
            Layout.preferredHeight: 2
            color: Theme.surface; border.color: Theme.line; radius: Theme.px(8); clip: true
            Flickable {
                anchors.fill: parent
                anchors.margins: Theme.px(20)
                contentHeight: detail.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                RequestDetail {
                    id: detail
                    width: parent.width
                    detail: tab.model_.requestDetail
                    onWithdraw: (id) => tab.withdraw(id)
                    onRepost: (id) => tab.model_.repostRequest(id)
                    onCancelPayment: (id) => tab.cancelPayment(id)
                }
            }
        }
    }
}
