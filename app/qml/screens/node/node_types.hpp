#pragma once
// The node settings page's view model and the models it hands to its panels
// and dialogs, as types of Korvo.Screens.Node.
#include <QtQml/qqml.h>

#include "fallback_question.hpp"
#include "local_node_panel.hpp"
#include "node_log.hpp"
#include "own_node_panel.hpp"
#include "settings_node.hpp"

namespace korvo::app::desk::qml {

struct SettingsNodeModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsNodeModel)
    QML_NAMED_ELEMENT(SettingsNodeModel)
};
// The text in QML_UNCREATABLE is the error QML reports when a file tries to create the type, so it
// names the owner to ask instead.
struct LocalNodePanelModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::LocalNodePanelModel)
    QML_NAMED_ELEMENT(LocalNodePanelModel)
    QML_UNCREATABLE("made by the node settings page's model")
};
// Left creatable, so a QML file can declare its own instance of the question.
struct FallbackQuestionModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::FallbackQuestionModel)
    QML_NAMED_ELEMENT(FallbackQuestionModel)
};
struct OwnNodePanelModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::OwnNodePanelModel)
    QML_NAMED_ELEMENT(OwnNodePanelModel)
};
struct OwnerAccessModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::OwnerAccessModel)
    QML_NAMED_ELEMENT(OwnerAccessModel)
    QML_UNCREATABLE("made by the own node's panel model")
};
struct NodePortsDialogModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::NodePortsDialogModel)
    QML_NAMED_ELEMENT(NodePortsDialogModel)
    QML_UNCREATABLE("made by the built-in node's panel model")
};
struct FallbackPickerModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::FallbackPickerModel)
    QML_NAMED_ELEMENT(FallbackPickerModel)
    QML_UNCREATABLE("made by the built-in node's panel model")
};
struct ChangeFolderModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ChangeFolderModel)
    QML_NAMED_ELEMENT(ChangeFolderModel)
    QML_UNCREATABLE("made by the built-in node's panel model")
};
struct PeersTabModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::PeersTabModel)
    QML_NAMED_ELEMENT(PeersTabModel)
    QML_UNCREATABLE("made by the built-in node's panel model")
};
struct DeleteChainDataModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::DeleteChainDataModel)
    QML_NAMED_ELEMENT(DeleteChainDataModel)
    QML_UNCREATABLE("made by the built-in node's panel model")
};
struct NodeLogModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::NodeLogModel)
    QML_NAMED_ELEMENT(NodeLogModel)
    QML_UNCREATABLE("made by the node settings page's model")
};

}  // namespace korvo::app::desk::qml
