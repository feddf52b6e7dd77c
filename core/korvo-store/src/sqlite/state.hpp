/*
 * Bundles what one open store works with and declares make_store, which takes sole ownership of
 * it. The mutex and atomic flag make the struct neither copyable nor movable, so it travels by
 * unique_ptr.
 */
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "korvo/crypto/random.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/connection.hpp"

namespace korvo::store::detail {

struct StoreState {
    std::filesystem::path path;
    std::unique_ptr<Connection> conn;
    StoreKey key;
    std::shared_ptr<crypto::RandomSource> random;
    std::mutex mu;
    std::atomic<bool> poisoned{false};
};

}  // namespace korvo::store::detail

namespace korvo::store {
std::expected<WalletStore, StoreError> make_store(std::unique_ptr<detail::StoreState> state);
}  // namespace korvo::store
