#pragma once
// A counted unlock attempt: every password or PIN check of a wallet (open,
// phrase reveal, password check and change, PIN change) passes its wallet's
// gate, raises "korvo.pin-failures" before anything else (so an attempt cut
// off during its wait still counts), waits out the back-off on a runtime
// timer, runs the check and settles the counter.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <string>

#include "korvo/ffi/pin.hpp"
#include "korvo/ffi/runtime.hpp"
#include "korvo/ffi/secret_store.hpp"
#include "korvo/ffi/wallet_error.hpp"

namespace korvo::ffi::attempt {

template <typename T>
using Check = std::function<boost::asio::awaitable<std::expected<T, bridge::WalletError>>()>;

/// The outcome of an attempt with its wallet's gate still held, for a
/// caller whose later steps must not interleave with other attempts.
template <typename T>
struct Held {
    wallet::AsyncLock::Guard gate;
    std::expected<T, bridge::WalletError> out;
};

/// The counter after a check: cleared on success, kept raised after a wrong
/// secret or a failing store, put back to its value before after any other
/// failure. A failing counter read or write is the attempt's outcome.
/// The runtime and the store must outlive the attempt; the folder is copied.
template <typename T>
boost::asio::awaitable<Held<T>> counted_held(UnlockRuntime& runtime, std::string wallet_folder,
                                             const AppSecretStore& store, Check<T> check) {
    auto gate = runtime.pin_gates().for_wallet(wallet_folder);
    auto guard = co_await gate->acquire();
    Held<T> h{std::move(guard), std::unexpected(bridge::WalletError{})};
    auto before = pin::read_failures(store);
    if (!before) {
        h.out = std::unexpected(before.error());
        co_return h;
    }
    const std::uint32_t raised = *before == UINT32_MAX ? UINT32_MAX : *before + 1;
    if (auto w = pin::write_failures(store, raised); !w) {
        h.out = std::unexpected(w.error());
        co_return h;
    }
    if (const auto wait = runtime.pin_policy.delay(*before); wait.count() > 0)
        co_await runtime.sleeper().sleep_for(wait);
    auto checked = co_await check();
    h.out = std::move(checked);
    std::expected<void, bridge::WalletError> settled;
    if (h.out) {
        settled = pin::write_failures(store, 0);
    } else if (h.out.error().kind != bridge::WalletErrorKind::wrongPassword &&
               h.out.error().kind != bridge::WalletErrorKind::secretStore) {
        settled = pin::write_failures(store, *before);
    }
    if (!settled) h.out = std::unexpected(settled.error());
    co_return h;
}

template <typename T>
boost::asio::awaitable<std::expected<T, bridge::WalletError>> counted(UnlockRuntime& runtime, std::string wallet_folder,
                                                                      const AppSecretStore& store, Check<T> check) {
    auto h = co_await counted_held<T>(runtime, std::move(wallet_folder), store, std::move(check));
    co_return std::move(h.out);
}

}  // namespace korvo::ffi::attempt
