#pragma once
// The wallet service the facade is built over, by its type.
#include <memory>

#include "session/wallet_service.hpp"

namespace korvo::app::desk::facade {

/// The wallet service the facade opens and makes wallets with, by its type: the core's own service
/// (`korvo`) also makes the checks only the core can make (a phrase's fingerprint, an address, a
/// slate, a node's tip); a stand-in service of the tests has none of them, and those checks answer
/// that they are not available.
struct FacadeService {
    /// The core's service: both members are it.
    FacadeService(std::shared_ptr<core::KorvoWalletService> service) : wallets(service), korvo(std::move(service)) {}
    /// A service without the core's checks.
    static FacadeService standIn(std::shared_ptr<core::WalletService> service) {
        FacadeService s{nullptr};
        s.wallets = std::move(service);
        return s;
    }

    std::shared_ptr<core::WalletService> wallets;
    std::shared_ptr<core::KorvoWalletService> korvo;
};

}  // namespace korvo::app::desk::facade
