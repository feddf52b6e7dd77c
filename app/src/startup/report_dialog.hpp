#pragma once
// The settings' "Report a problem" dialog over the window.
#include <memory>

#include "desk_state.hpp"

class QQuickWindow;

namespace korvo::app::startup {

struct WalletApp;

#ifdef KORVO_SCREENS_SETTINGS
void wireReportDialog(WalletApp& app, QQuickWindow* window, std::shared_ptr<desk::DeskHistoryFiles> files);
#endif

}  // namespace korvo::app::startup
