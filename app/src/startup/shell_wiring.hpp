#pragma once
// The shell's sources of a run: the invoices, the update check, the pairing
// service and the reactions the rail, the now slot and the toasts follow.

namespace korvo::app::startup {

struct WalletApp;

/// The rail's and the now slot's sources: the node access, the fail-over
/// watch and the invoice state of this run.
void wireShellSources(WalletApp& app);

}  // namespace korvo::app::startup
