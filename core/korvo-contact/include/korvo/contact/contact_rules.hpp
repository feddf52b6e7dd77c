#pragma once
// Small decisions about contacts that collecting and sealed traffic take
// inside the caller's transaction: whether a contact takes sealed slates,
// whether a slate belongs to it, how it is summarised, and the key of the
// seen-message table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "korvo/contact/pairing.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/store/contacts.hpp"

namespace korvo::contact::contacts {

/// Ninety days without a sealed message (or since creation when none came).
inline constexpr std::int64_t kStaleAfter = 7'776'000;

bool is_paired_with_card(const store::contacts::ContactRecord& r) noexcept;
/// The contact when it exists and has a card; else "no such contact".
std::expected<store::contacts::ContactRecord, PairingError> get_paired_contact(store::StoreTx& tx,
                                                                               const store::ContactId& id);
/// Whether sealed slates may go to this contact now.
std::expected<void, PairingError> sealed_slate_gate(const store::contacts::ContactRecord& r, bool sealing_on,
                                                    bool force);
/// No when the slate is linked to another contact, or a transaction of it
/// runs the other way or with another contact.
std::expected<bool, PairingError> slate_belongs_to(store::StoreTx& tx, const store::SlateId& slate,
                                                   const store::ContactId& contact, store::TxDirection expected);

struct ContactSummary {
    store::ContactId id{};
    std::string label;
    std::optional<std::string> claimed_name;
    std::optional<store::ContactKind> kind;
    store::ContactState state{store::ContactState::Paired};
    store::SealState seal{store::SealState::On};
    bool allow_invoices{false};
    bool imported{false};
    std::optional<std::string> app_contact;
    std::optional<store::Timestamp> verified_at;
    std::optional<store::Timestamp> last_sealed_in;
    store::Timestamp created_at;
    std::uint32_t account{0};
    std::optional<std::array<words::WordRow, 4>> sas_words;
    std::optional<std::string> text;
    bool flag{false};
    bool stale{false};
};
ContactSummary contact_summary(const store::contacts::ContactRecord& r, std::optional<std::string> text,
                               crypto::TimePoint now, bool flag);

}  // namespace korvo::contact::contacts

namespace korvo::contact::collect {
/// The key of the seen-message table: BLAKE2b-256 of the envelope bytes.
std::array<std::uint8_t, 32> envelope_digest(crypto::ByteView envelope);
}  // namespace korvo::contact::collect
