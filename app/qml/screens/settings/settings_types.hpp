#pragma once
// The settings frame's model as a type of Korvo.Screens.Settings.
#include <QtQml/qqml.h>

#include "settings_frame.hpp"

namespace korvo::app::desk::qml {

struct SettingsFrameModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsFrameModel)
    QML_NAMED_ELEMENT(SettingsFrameModel)
};

}  // namespace korvo::app::desk::qml
