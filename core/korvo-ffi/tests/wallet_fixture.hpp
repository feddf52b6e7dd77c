#pragma once
// A wallet vault in a memory store, for the port, PIN and password tests.
#include <gtest/gtest.h>

#include "korvo/ffi/vault_port.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "store_fixture.hpp"

namespace korvo::ffi::testing {

inline keychain::Seed test_seed(std::uint8_t fill = 0x5a) {
    const crypto::Bytes e(16, fill);
    return *keychain::mnemonic::entropy_from_bytes(e);
}

/// Stores a new wallet vault holding the seed (and `extra` secrets) under "korvo.vault".
inline void store_wallet(MemoryStore& store, std::string_view password, std::uint8_t fill = 0x5a,
                         std::vector<std::string> extra = {}) {
    auto v =
        vault_port::create_private_vault(keychain::vault::password_bytes(password), weak_params(), test_seed(fill));
    ASSERT_TRUE(v.has_value()) << v.error();
    for (const auto& name : extra) ASSERT_TRUE(v->put(name, crypto::Bytes{1, 2, 3}).has_value());
    store.items[std::string(items::kVault)] = misc::encode_stored_vault(*v->sealed_blob());
}

/// The seed bytes of a stored vault text opened with the password, if it opens.
inline std::optional<crypto::Bytes> seed_in(const std::string& text, std::string_view password) {
    auto blob = misc::decode_stored_vault(text);
    if (!blob) return std::nullopt;
    auto v = vault_port::open_private_vault(*blob, keychain::vault::password_bytes(password));
    if (!v) return std::nullopt;
    auto s = v->get(keychain::vault::kSeedSecret);
    if (!s) return std::nullopt;
    return crypto::Bytes(s->view().begin(), s->view().end());
}

}  // namespace korvo::ffi::testing
