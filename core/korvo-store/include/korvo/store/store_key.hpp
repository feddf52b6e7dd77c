#pragma once
// The store key of the sealed columns: BLAKE2b-256 keyed with the wallet's
// seed entropy over a fixed label. It depends on the seed only, never on the
// password, so a password change leaves every sealed row readable.
#include <optional>
#include <string_view>

#include "korvo/crypto/bytes.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::store {

/// The fixed label the store key is derived under. Never change it: every
/// sealed column of every wallet depends on it.
inline constexpr std::string_view kStoreKeyLabel = "korvo-store/private-context-key/v01";
static_assert(kStoreKeyLabel.size() == 35);

/// The store key of the wallet with this seed.
StoreKey derive_store_key(const keychain::Seed& seed);
/// The same derivation from raw secret material of 1 to 64 bytes; nothing
/// for any other length (never a key that does not depend on a secret).
std::optional<StoreKey> derive_store_key_from(crypto::ByteView secret);

}  // namespace korvo::store
