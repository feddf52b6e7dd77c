#pragma once
// The port over one object that implements capabilities: each required one
// from it, each optional one when it implements that one too. Backends and
// the tests' fakes build their ports with it.
#include <memory>
#include <type_traits>

#include "desk_wallet_api.hpp"

namespace korvo::app::desk {

template <typename Backend>
DeskWalletApiPtr deskPortOf(std::shared_ptr<Backend> backend) {
    Backend& b = *backend;
    auto port = std::make_shared<DeskWalletApi>(DeskWalletApi{
        .wallets = b,
        .payments = b,
        .slates = b,
        .receiving = b,
        .nodes = b,
        .settings = b,
        .contacts = b,
        .onboarding = b,
        .events = b,
    });
    if constexpr (std::is_base_of_v<InvoicesApi, Backend>) port->invoices = &b;
    if constexpr (std::is_base_of_v<RequestFilesApi, Backend>) port->requestFiles = &b;
    if constexpr (std::is_base_of_v<HistoryApi, Backend>) port->history = &b;
    if constexpr (std::is_base_of_v<OlderWalletsApi, Backend>) port->olderWallets = &b;
    if constexpr (std::is_base_of_v<DevicesApi, Backend>) port->devices = &b;
    port->backend = std::move(backend);
    return port;
}

}  // namespace korvo::app::desk
