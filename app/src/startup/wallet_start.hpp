#pragma once
// The start of wallet_app: one awaited step after the other on the UI thread
// (data folder, log, wallet core, keyring check, settings and providers, then
// the window, its placement and the root view). A demonstration starts its
// core only after the window's first frame.
#include <qcoro/qcorotask.h>

namespace korvo::app::startup {

struct WalletApp;
class SingleInstance;

/// Runs the start over `app`; a step that cannot go on ends the event loop with status 1.
QCoro::Task<void> start(WalletApp& app);

/// A later start raises the window of this one.
void raiseOnSecondStart(SingleInstance* instance);

}  // namespace korvo::app::startup
