#pragma once
// The providers of a real run: the wallet facade over the wallet core,
// the desktop preference store and the boot record, built by start-up
// after the settings file is loaded and the core library is initialised.
#include <QString>

#include <expected>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "built_in_node.hpp"
#include "desk_clock.hpp"
#include "desk_state.hpp"
#include "secrets/secret_store.hpp"
#include "session/wallet_service.hpp"

namespace korvo::app::desk {

namespace facade {
class KorvoDeskWallet;
}

/// What start-up has made before the desktop layer starts.
struct RealDeskSetup {
    /// The application's data folder (`wallets.json`, "wallets/", "remember/").
    QString dataFolder;
    /// The application's secret store (the Secret Service in a real run).
    core::SecretStorePtr secrets;
    DeskClockPtr clock{systemDeskClock()};
    /// Where slate files are written; the Downloads folder, else Documents, when unset.
    std::function<QString()> saveFolder;
    /// The wallet service; a `KorvoWalletService` over `secrets` when unset.
    std::shared_ptr<core::KorvoWalletService> service;
    /// The built-in node of the main chain the run supervises; unset, the one beside the program.
    std::function<node::BuiltInNode*()> builtInNode;
    /// The built-in node's access the port hands out (`DeskWalletApi::node`);
    /// it outlives the port. None: the run has no built-in node.
    DeskNodeApi* node{nullptr};
};

/// The providers, or why start-up could not make them. (In a record: an
/// expected of a shared pointer cannot be awaited as a task's result with
/// this compiler, its catch-all comparison meets the task machinery's.)
struct RealDeskStart {
    std::expected<std::shared_ptr<DeskProviders>, QString> result;
    /// The facade behind the providers' port, for what start-up drives itself
    /// (the built-in node's fallback and resume); none on failure.
    std::shared_ptr<facade::KorvoDeskWallet> facade{};
};

/// The port over the facade: the capabilities it has, its pairing service,
/// the onboarding services over it and `node` as its built-in node.
DeskWalletApiPtr facadePort(std::shared_ptr<facade::KorvoDeskWallet> wallet, DeskNodeApi* node = nullptr);

/// Builds the facade, loads the desktop preferences and the wallet list.
/// Needs the loaded settings file and an initialised core library.
QCoro::Task<RealDeskStart> realDeskProviders(RealDeskSetup setup);

}  // namespace korvo::app::desk
