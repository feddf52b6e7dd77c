#pragma once
// The keys of a private pairing (the wallet's own devices paired with each
// other): two 32-byte keys and two optional ones, kept as the contact's
// private context, which the store seals. Runs inside the caller's store
// transaction. The only contact secrets that are stored rather than
// derived again.
#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "korvo/contact/pairing_error.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/store/contacts.hpp"

namespace korvo::contact::contacts {

/// The record's format version.
inline constexpr std::uint8_t kPrivateKeysVersion = 1;
/// Its length without and with both optional keys.
inline constexpr std::size_t kPrivateKeysMin = 67;
inline constexpr std::size_t kPrivateKeysMax = 131;

struct PrivateSlotKeys {
    crypto::SecretBytes<32> first;
    crypto::SecretBytes<32> second;
    std::optional<crypto::SecretBytes<32>> third{};
    std::optional<crypto::SecretBytes<32>> fourth{};
    bool operator==(const PrivateSlotKeys&) const = default;
};

/// The 32 bytes of a kept key, as the pairing formats take them.
inline std::array<std::uint8_t, 32> copy_key(const crypto::SecretBytes<32>& k) {
    std::array<std::uint8_t, 32> out;
    std::copy(k.data(), k.data() + 32, out.begin());
    return out;
}

/// What reading a contact's private keys gives: the contact is no private
/// pairing (slot below 65,536), the keys, or nothing usable (no record, a
/// record of another version or shape, or one the store cannot open).
struct PrivateKeysReading {
    enum class Kind : std::uint8_t { NotPrivate, Keys, Unreadable };
    Kind kind{Kind::NotPrivate};
    std::optional<PrivateSlotKeys> keys;
};

/// The record: version 1, the two keys, then a flag byte (0, or 1 followed
/// by the key) for each optional key.
crypto::SecretVec encode_private_keys(const PrivateSlotKeys& k);
/// None for a record of another version, a flag other than 0 or 1, a short
/// record or bytes left over.
std::optional<PrivateSlotKeys> decode_private_keys(crypto::ByteView record);

std::expected<void, PairingError> store_private_keys(store::StoreTx& tx, const store::ContactId& contact,
                                                     const PrivateSlotKeys& keys);
std::expected<PrivateKeysReading, PairingError> load_private_keys(store::StoreTx& tx,
                                                                  const store::contacts::ContactRecord& contact);
/// Also the whole of a removed contact's sealed pairing secrets.
std::expected<void, PairingError> delete_private_keys(store::StoreTx& tx, const store::ContactId& contact);

}  // namespace korvo::contact::contacts
