/*
 * Makes three existing model classes available to QML under their own names; each struct is an
 * empty carrier for the registration macros, so the models themselves need no QML macros for this
 * and stay unchanged.
 */
#pragma once
// The help page's models as types of Korvo.Screens.Help.
#include <QtQml/qqml.h>

#include "help_handshake.hpp"
#include "help_page.hpp"
#include "logs_group.hpp"

namespace korvo::app::desk::help::qml {

struct SettingsHelpModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::help::SettingsHelpModel)
    QML_NAMED_ELEMENT(SettingsHelpModel)
};

struct HelpHandshakeModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::help::HelpHandshakeModel)
    QML_NAMED_ELEMENT(HelpHandshakeModel)
};

struct LogsGroupModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::LogsGroupModel)
    QML_NAMED_ELEMENT(LogsGroupModel)
};

}  // namespace korvo::app::desk::help::qml
