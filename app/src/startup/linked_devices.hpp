#pragma once
// The linked-devices service of a run.

namespace korvo::app::startup {

struct WalletApp;

/// The linked-devices service follows the open wallet and the linked-devices switch.
void startDevices(WalletApp& app);

}  // namespace korvo::app::startup
