#pragma once
// What the wallet call bodies share: the open wallet's state of a session.
#include <expected>
#include <memory>

#include "api/errors.hpp"
#include "session/session.hpp"

namespace korvo::ffi::glue {

/// The open wallet's state, or "wallet is locked".
inline std::expected<std::shared_ptr<const wallet::OpenWallet>, bridge::WalletError> open_state(session::Session& s) {
    auto st = s.wallet().open_state();
    if (!st) return std::unexpected(boundary::from_wallet(st.error()));
    return *st;
}

}  // namespace korvo::ffi::glue
