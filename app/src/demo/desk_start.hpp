#pragma once
// Which wallet and node the desktop runs on: the real facade, or the
// in-memory demonstration wallet chosen at start with "--demo" (or
// KORVO_DEMO=1), so the application can be tried with no node at all.
#include <QProcessEnvironment>
#include <QStringList>

#include <expected>
#include <memory>

#include "desk_state.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk {

enum class DeskBackend { real, demo };

/// "--demo" among the arguments, or KORVO_DEMO set to "1", chooses the demonstration.
DeskBackend deskBackendFrom(const QStringList& arguments, const QProcessEnvironment& environment);

/// The providers of a demonstration run: the demonstration wallet, no
/// preference store, the default boot record. Needs the loaded settings file.
std::expected<std::shared_ptr<DeskProviders>, settings::SettingsStateError> demoDeskProviders(
    DeskClockPtr clock = systemDeskClock());

}  // namespace korvo::app::desk
