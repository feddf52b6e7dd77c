#pragma once
// The one port through which the desktop layer reaches a wallet: a record of
// the backend's capabilities. The application's facade drives the wallet
// core; the demonstration answers from memory. Screens and view models call
// nothing else. A required capability is a reference; an optional one is a
// pointer that is null when the backend cannot do it, and that is the only
// way a backend says so.
#include <functional>
#include <memory>

#include "contacts_api.hpp"
#include "desk_events.hpp"
#include "desk_records.hpp"
#include "devices_api.hpp"
#include "history_api.hpp"
#include "invoices_api.hpp"
#include "nodes_api.hpp"
#include "older_wallets_api.hpp"
#include "onboarding_api.hpp"
#include "payments_api.hpp"
#include "receiving_api.hpp"
#include "settings_api.hpp"
#include "slates_api.hpp"
#include "wallets_api.hpp"

namespace korvo::app::desk {

class DeskNodeApi;
class PairingApi;

struct DeskWalletApi {
    WalletsApi& wallets;
    PaymentsApi& payments;
    SlatesApi& slates;
    ReceivingApi& receiving;
    NodesApi& nodes;
    SettingsApi& settings;
    ContactsApi& contacts;
    /// What the first setup, the unlock page and the node settings ask beyond the others.
    OnbServices& onboarding;
    /// The backend's signals; the object lives as long as the backend.
    DeskEvents& events;

    InvoicesApi* invoices{nullptr};
    RequestFilesApi* requestFiles{nullptr};
    HistoryApi* history{nullptr};
    OlderWalletsApi* olderWallets{nullptr};
    /// The installations linked to the open wallet; null for a backend without linked devices.
    DevicesApi* devices{nullptr};
    /// The built-in node's access; null when the run has none. Start-up sets
    /// it once the node is made; it lives as long as the port.
    DeskNodeApi* node{nullptr};
    /// The open wallet's pairing service; unset, or none answered, when it
    /// has none (the desktop then uses the one that does nothing).
    std::function<std::shared_ptr<PairingApi>()> pairing{};

    /// The run is the demonstration: the screens say so where it matters.
    bool demonstration{false};
    /// Keeps the objects behind the capabilities alive as long as the port.
    std::shared_ptr<void> backend{};
};

using DeskWalletApiPtr = std::shared_ptr<DeskWalletApi>;

}  // namespace korvo::app::desk
