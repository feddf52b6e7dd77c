#pragma once
// Payloads a contact sends to the application: each kept in a settings row
// of its own until the application takes it, and listed in the payload
// index. Runs inside the caller's write transaction.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvo/contact/helpers.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::contact::payload {

/// Where an index that does not read is moved, so the next payload starts a fresh one.
inline constexpr std::string_view kDamagedIndexKey = "contact.payloads.damaged";
/// Payloads held in all, and from any one contact.
inline constexpr std::size_t kMaxPayloads = 256;
inline constexpr std::size_t kMaxPayloadsPerContact = 64;

using IdText = std::string;                            // 32 lower-case hex digits
using Index = std::vector<std::pair<IdText, IdText>>;  // (payload id, contact id), in arrival order

enum class StoreOutcome : std::uint8_t { Stored, AlreadyStored, IndexFull, ContactFull };

/// The index; an absent row is empty, and a row that does not read is moved
/// aside (logged) and read as empty.
store::StoreResult<Index> read_payload_index(store::StoreTx& tx);
store::StoreResult<void> write_payload_index(store::StoreTx& tx, const Index& index);
store::StoreResult<StoreOutcome> store_payload(store::StoreTx& tx, const ContactIdBytes& contact,
                                               const ContactIdBytes& payload_id, crypto::ByteView bytes,
                                               crypto::TimePoint now);

std::optional<ContactIdBytes> parse_payload_id(std::string_view text);
std::optional<crypto::Bytes> parse_hex(std::string_view text);

}  // namespace korvo::contact::payload
