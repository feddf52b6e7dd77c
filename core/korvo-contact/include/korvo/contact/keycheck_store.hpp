#pragma once
// The memory of key checks: "contact.kc." settings rows under the one-day
// rule, and the store helpers the key-check operations run inside the
// caller's transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "korvo/contact/card.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::contact {

namespace settings_keys {
/// The prefix and the id as 32 lower-case hex digits.
std::string contact_key(std::string_view prefix, const store::ContactId& id);
/// "contact.kc.slot." + account + "." + slot.
std::string kc_slot_key(const store::contacts::ContactRecord& record, std::uint32_t slot);
}  // namespace settings_keys

namespace contacts {
/// Exactly 16 bytes in hex, or nothing.
std::optional<store::ContactId> parse_stamp(std::string_view text);
/// Any even-length hex, or nothing.
std::optional<Bytes> parse_stamp_2(std::string_view text);
}  // namespace contacts

namespace keycheck {

/// Seconds of the calendar range years -9999 to 9999.
inline constexpr std::int64_t kMinTime = -377'705'023'201;
inline constexpr std::int64_t kMaxTime = 253'402'207'200;

/// now < t + 86,400 s; false when the sum leaves the calendar range.
bool before_day(crypto::TimePoint t, crypto::TimePoint now) noexcept;

struct FoundAnswer {
    std::uint32_t slot{0};
    std::string salt;
    std::string card;
    std::string envelope;
    std::optional<std::string> record;
    std::int64_t at{0};
    bool operator==(const FoundAnswer&) const = default;
};
std::string found_answer_json(const FoundAnswer& a);
std::optional<FoundAnswer> parse_found_answer(std::string_view text);

struct SentCheck {
    std::string old;
    std::string envelope;
    std::int64_t at{0};
};
std::string sent_check_json(const SentCheck& s);
std::optional<SentCheck> parse_sent_check(std::string_view text);

std::expected<std::optional<FoundAnswer>, PairingError> read_found_marker(store::StoreTx& tx,
                                                                          const store::ContactId& id,
                                                                          crypto::TimePoint now);
std::expected<std::optional<std::pair<store::ContactId, Bytes>>, PairingError> read_sent_marker(
    store::StoreTx& tx, const store::ContactId& id, crypto::TimePoint now);
std::expected<bool, PairingError> read_slot_marker(store::StoreTx& tx, const store::contacts::ContactRecord& record,
                                                   std::uint32_t slot, crypto::TimePoint now);
/// Keys-changed state on evidence of a changed key: the verified time and
/// invoices go, the changed marker names the other contact.
std::expected<store::contacts::ContactRecord, PairingError> mark_keys_changed(store::StoreTx& tx,
                                                                              store::contacts::ContactRecord record,
                                                                              std::string_view changed_text);
/// Paired or verified, with a card, on an ordinary slot.
bool contact_checkable(const store::contacts::ContactRecord& record) noexcept;

}  // namespace keycheck
}  // namespace korvo::contact
