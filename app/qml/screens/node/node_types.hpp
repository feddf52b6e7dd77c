#pragma once
// The node settings page's view model as a type of Korvo.Screens.Node.
#include <QtQml/qqml.h>

#include "settings_node.hpp"

namespace korvo::app::desk::qml {

struct SettingsNodeModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsNodeModel)
    QML_NAMED_ELEMENT(SettingsNodeModel)
};

}  // namespace korvo::app::desk::qml
