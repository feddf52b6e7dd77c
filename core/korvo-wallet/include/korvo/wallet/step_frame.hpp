#pragma once
// The frame every store step runs in: the open wallet's store (or "wallet is
// locked"), then one read or write transaction around the step's body.
#include <type_traits>
#include <utility>

#include "korvo/wallet/db_tasks.hpp"

namespace korvo::wallet::db_tasks::detail {

template <typename Body>
auto read(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    auto st = env.open_store();
    if (!st) return R(std::unexpect, st.error());
    return read_transaction(**st, std::forward<Body>(body));
}

template <typename Body>
auto write(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    auto st = env.open_store();
    if (!st) return R(std::unexpect, st.error());
    return write_transaction(**st, std::forward<Body>(body));
}

}  // namespace korvo::wallet::db_tasks::detail
