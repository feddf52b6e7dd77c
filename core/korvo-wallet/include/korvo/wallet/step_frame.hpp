#pragma once
// The frame every store step runs in: the open wallet's store (or "wallet is
// locked"), then one read or write transaction around the step's body.
#include <type_traits>
#include <utility>

#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet {

/// The one transaction frame of a store step: the open wallet's store, or
/// "wallet is locked" as the body's own error type (constructed from the
/// wallet error), then `read_transaction` or `write_transaction` around
/// `body(tx)`; a write commits with the given durability.
template <typename Body>
auto in_store_transaction(const WalletEnv& env, bool write, Body&& body,
                          store::Durability durability = store::Durability::Synced)
    -> std::invoke_result_t<Body&, store::StoreTx&> {
    using R = std::invoke_result_t<Body&, store::StoreTx&>;
    auto st = env.open_store();
    if (!st) return R(std::unexpect, st.error());
    return detail::run_transaction(**st, write, std::forward<Body>(body), durability);
}

}  // namespace korvo::wallet

namespace korvo::wallet::db_tasks::detail {

template <typename Body>
auto read(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    return in_store_transaction(env, false, std::forward<Body>(body));
}

template <typename Body>
auto write(const WalletEnv& env, Body&& body) -> std::invoke_result_t<Body&, store::StoreTx&> {
    return in_store_transaction(env, true, std::forward<Body>(body));
}

}  // namespace korvo::wallet::db_tasks::detail

namespace korvo::wallet::db_tasks {

/// A read step that hands the store interface to a routine of the wallet
/// logic and returns its result unchanged.
template <typename Routine>
auto read_step(const WalletEnv& env, Routine&& routine) {
    return in_store_transaction(env, false,
                                [&](store::StoreTx& s) { return routine(static_cast<store::StoreOps&>(s)); });
}

/// A write step: takes the time first, then runs the routine with the store
/// interface and that time in one write transaction; its rows commit
/// together or not at all.
template <typename Routine>
auto write_step(const WalletEnv& env, Routine&& routine) {
    const Timestamp now = env.clock->now();
    return in_store_transaction(env, true,
                                [&](store::StoreTx& s) { return routine(static_cast<store::StoreOps&>(s), now); });
}

}  // namespace korvo::wallet::db_tasks
