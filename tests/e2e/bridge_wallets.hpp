#pragma once
// Wallets driven as the application drives them: the core library opened
// with dlopen, its secret stores answered through the callback port, and
// every step a bridge call by function id. The node stand-in pays its
// coinbases to kPhrase. The steps themselves are the harness's
// (app_wallets.hpp); this fixture gives them the names these tests use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "app_wallets.hpp"

namespace bridge_e2e {

using namespace harness;
namespace fs = std::filesystem;

using harness::kPhrase;
using harness::Node;

class BridgeWallets : public ::testing::Test, protected AppWallets {
  protected:
    static inline mura_test::TempDir* dirs = nullptr;

    static void SetUpTestSuite() {
        if (!dirs) dirs = new mura_test::TempDir;
        load();
    }

    static b::WalletH wallet(std::uint64_t id) { return borrow_wallet(id); }

    /// A created wallet's handle, 0 when the creation failed; the password follows the store number.
    static std::uint64_t create(const b::WalletConfig& cfg, std::uintptr_t store, b::Opt<b::Text> phrase) {
        return AppWallets::create(cfg, store, std::move(phrase), std::string("correct-horse-") + std::to_string(store));
    }
};

}  // namespace bridge_e2e
