// A contact backup a user imports: the document read into a wallet store
// inside a write transaction that is rolled back after each input, so every
// input meets the same empty store. The first byte picks the network; the
// rest is the document.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "korvo/wallet_contacts/backup.hpp"

using namespace korvo;

namespace {

store::WalletStore& db() {
    static store::WalletStore s = [] {
        static char dir[] = "/tmp/korvo-backup-fuzz-XXXXXX";
        if (!::mkdtemp(dir)) std::abort();
        // Registered before the store is made, so it runs after it is closed.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        store::StoreKey key;
        for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i + 3);
        auto opened = store::open_or_create(std::filesystem::path(dir) / "wallet.db", std::move(key));
        if (!opened) std::abort();
        return std::move(*opened);
    }();
    return s;
}

contact::pairing::WalletKeys keys(std::uint8_t network) {
    contact::pairing::WalletKeys k;
    k.network = network;
    k.account_secret = [](std::uint32_t account) -> std::expected<crypto::SecretBytes<32>, contact::keys::DeriveError> {
        crypto::SecretBytes<32> s;
        for (std::size_t i = 0; i < s.size(); ++i) s.data()[i] = static_cast<std::uint8_t>(account + i);
        return s;
    };
    return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool test = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto lock = db().lock();
    if (!lock) std::abort();
    auto tx = store::StoreTx::begin_write(*lock, store::Durability::Deferred);
    if (!tx) std::abort();
    (void)wallet_contacts::backup::import_document(*tx, text, test ? "zevadev" : "mainnet",
                                                   keys(test ? contact::kTestNetwork : contact::kMainNetwork));
    tx->rollback();
    return 0;
}
