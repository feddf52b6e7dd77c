#pragma once
// The settings frame's model as a type of Korvo.Screens.Settings.
#include <QtQml/qqml.h>

#include "settings_advanced.hpp"
#include "settings_frame.hpp"
#include "settings_privacy.hpp"

namespace korvo::app::desk::qml {

struct SettingsFrameModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsFrameModel)
    QML_NAMED_ELEMENT(SettingsFrameModel)
};

struct SettingsJumpWatchType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsJumpWatch)
    QML_NAMED_ELEMENT(SettingsJumpWatch)
};

struct SettingsAdvancedModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsAdvancedModel)
    QML_NAMED_ELEMENT(SettingsAdvancedModel)
};

struct SettingsPrivacyModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsPrivacyModel)
    QML_NAMED_ELEMENT(SettingsPrivacyModel)
};

}  // namespace korvo::app::desk::qml
