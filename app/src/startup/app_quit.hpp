#pragma once
// The one close-down of a run, whoever asks for it: the window, the session,
// the shell's quit or a stop signal.
#include <qcoro/qcorotask.h>

namespace korvo::app::startup {

struct WalletApp;

/// Saves the window's place, locks the wallet, stops the built-in nodes and
/// the core, then ends the event loop with status 0. Runs once.
QCoro::Task<void> quitApp(WalletApp& app);

/// SIGTERM and SIGINT run `quitApp` on the UI thread.
void closeOnStopSignals(WalletApp& app);

}  // namespace korvo::app::startup
