import QtQuick
import Korvo.Design
import Korvo.L10n

// The search of the payment list: every edit goes back to the first page.
// The field follows the list's query too, so emptying the query (the clear
// button, "Clear search") empties the text the user typed.
EInput {
    id: s
    property var vm
    objectName: "activity-search"
    label: L10n.deskActSearchLabel()
    placeholder: L10n.deskActSearchHint()
    enabled: !s.vm.loading && !s.vm.empty
    Component.onCompleted: s.text = s.vm.query
    onTextChanged: if (s.vm.query !== text) s.vm.query = text
    Connections {
        target: s.vm
        function onChanged() { if (s.text !== s.vm.query) s.text = s.vm.query }
    }
    trailing: EIconButton {
        objectName: "activity-search-clear"
        visible: s.text !== ""
        icon: "close"
        label: L10n.deskActClearSearch()
        onClicked: s.vm.query = ""
    }
}
