// The history's refusals and file failures as the session tells them.
#pragma once

#include "history/wallet_history.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

/// A refusal or file failure of the history as the application's error.
inline AppError historyFailure(const history::HistoryError& e) {
    const auto kind =
        e.kind == history::HistoryError::Kind::invalidArgument ? WalletErrorKind::invalidArgument : WalletErrorKind::io;
    return AppError::of(WalletError{kind, e.message});
}

}  // namespace korvo::app::core
