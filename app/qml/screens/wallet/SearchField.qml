import QtQuick
import Korvo.Design
import Korvo.L10n

// The search of the payment list: every edit goes back to the first page.
EInput {
    id: s
    property var vm
    objectName: "activity-search"
    label: L10n.revision, L10n.deskActSearchLabel()
    placeholder: L10n.revision, L10n.deskActSearchHint()
    enabled: !s.vm.loading && !s.vm.empty
    text: s.vm.query
    onTextChanged: if (s.vm.query !== text) s.vm.query = text
    trailing: EIconButton {
        objectName: "activity-search-clear"
        visible: s.text !== ""
        icon: "close"
        label: L10n.revision, L10n.deskActClearSearch()
        onClicked: s.vm.query = ""
    }
}
