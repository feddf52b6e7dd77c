/*
 * Keeps payloads received from contacts until they are acknowledged, and checks which contacts
 * payloads may be exchanged with. An index in the store pairs payload ids with contact ids, and
 * each payload has its own setting with the receive time and the bytes as hex. Reading walks the
 * index and fetches each setting; acknowledging removes from both places in one write step.
 */
#include "korvo/wallet/contact_payloads.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "frame.hpp"
#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/helpers.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
namespace cp = contact::payload;

namespace {

/// Milliseconds of the calendar range years -9999 to 9999.
constexpr std::int64_t kMinMillis = -377'705'023'201'000;
constexpr std::int64_t kMaxMillis = 253'402'207'200'000;
/// Participant code of a private pairing's sealed keys.
constexpr std::uint8_t kPrivateKeysParticipant = 193;

// Turns a stored setting into bytes and receive time. Anything malformed, of the wrong type or
// outside the time range gives nullopt, which the reader logs and skips.
std::optional<std::pair<crypto::Bytes, store::Timestamp>> parse_kept(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("received_at") || !j.contains("payload")) return std::nullopt;
    const auto& at = j["received_at"];
    const auto& hex = j["payload"];
    if (!at.is_number_integer() || !hex.is_string()) return std::nullopt;
    const auto ms = at.get<std::int64_t>();
    if (ms < kMinMillis || ms > kMaxMillis) return std::nullopt;
    auto bytes = cp::parse_hex(hex.get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    // Division rounds toward zero, but nanos cannot be negative, so times before the epoch borrow
    // a second. -1500 ms gives -1 and -500, which becomes -2 s and 500 ms. The remainder is then 0
    // to 999, at most 999,000,000 ns, which fits 32 bits.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    return std::pair{std::move(*bytes), store::Timestamp{secs, static_cast<std::uint32_t>(rem * 1'000'000)}};
}

}  // namespace

WalletResult<std::vector<PayloadView>> read_contact_payloads(const WalletEnv& env) {
    return read(env, [&](store::StoreTx& s) -> WalletResult<std::vector<PayloadView>> {
        auto index = errors::lift(cp::read_payload_index(s));
        if (!index) return std::unexpected(index.error());
        std::vector<PayloadView> out;
        for (const auto& [payload_text, contact_text] : *index) {
            auto payload_id = cp::parse_payload_id(payload_text);
            auto contact = contact::contacts::parse_stored_contact_id(contact_text);
            // An index entry with an unreadable id, or below with no stored value, is passed over
            // silently; only store errors fail the read.
            if (!payload_id || !contact) continue;
            auto value = errors::lift(s.get_setting(contact::settings_keys::payload_key(*payload_id)));
            if (!value) return std::unexpected(value.error());
            if (!*value) continue;
            auto kept = parse_kept(**value);
            if (!kept) {
                // Reading does not delete, so the unreadable payload stays stored and is logged on
                // each read until it is acknowledged.
                log_event(store::LogLevel::Warn, "korvo::contacts", "kept payload not readable, skipped",
                          {{"payload_id", payload_text}});
                continue;
            }
            out.push_back(PayloadView{*contact, *payload_id, std::move(kept->first), kept->second});
        }
        return out;
    });
}

WalletResult<cp::StoreOutcome> keep_contact_payload(const WalletEnv& env, const store::ContactId& contact,
                                                    const store::ContactId& payload_id, crypto::ByteView bytes) {
    const store::Timestamp now = env.clock->now();
    return write(
        env, [&](store::StoreTx& s) { return errors::lift(cp::store_payload(s, contact, payload_id, bytes, now)); });
}

// Returns how many index entries were removed, not how many ids were given: for ids A, A, B with
// only A in the index the result is 1.
WalletResult<std::uint64_t> ack_contact_payloads(const WalletEnv& env, const std::vector<store::ContactId>& ids) {
    return write(env, [&](store::StoreTx& s) -> WalletResult<std::uint64_t> {
        auto index = errors::lift(cp::read_payload_index(s));
        if (!index) return std::unexpected(index.error());
        const std::size_t before = index->size();
        std::erase_if(*index, [&](const auto& entry) {
            auto id = cp::parse_payload_id(entry.first);
            // An entry whose id cannot be parsed matches nothing and stays in the index.
            return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
        });
        // Goes by the given ids rather than the removed entries, so a value that has lost its
        // index entry can still be cleared.
        for (const auto& id : ids) {
            if (auto d = errors::lift(s.delete_setting(contact::settings_keys::payload_key(id))); !d) {
                return std::unexpected(d.error());
            }
        }
        if (auto w = errors::lift(cp::write_payload_index(s, *index)); !w) return std::unexpected(w.error());
        return static_cast<std::uint64_t>(before - index->size());
    });
}

ContactResult<ContactWithMailboxes> read_payload_contact(const WalletEnv& env, const store::ContactId& contact) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<ContactWithMailboxes> {
        KORVO_CONTACT_TRY(c, sc::get_contact(s, contact));
        if (!*c || !contact::contacts::is_paired_with_card(**c)) {
            return std::unexpected(ContactStepError(Tag::NoSuchContact));
        }
        // The reverse of the slot test in read_invoice_contact: contacts below the limit are
        // refused as OtherClass.
        if ((*c)->slot < sc::kSlotLimit) return std::unexpected(ContactStepError(Tag::OtherClass));
        KORVO_CONTACT_TRY(keys, s.get_private_context(contact, kPrivateKeysParticipant));
        KORVO_CONTACT_TRY(m, sc::get_contact_mailboxes(s, contact));
        // The keys are only tested for presence and not returned. As this comes before the state
        // test, a contact without keys or mailboxes gives NoSuchContact even when it is also
        // unverified.
        if (!*keys || !*m) return std::unexpected(ContactStepError(Tag::NoSuchContact));
        if ((*c)->state != store::ContactState::Verified) return std::unexpected(ContactStepError(Tag::NotVerified));
        return ContactWithMailboxes{std::move(**c), std::move(**m)};
    });
}

}  // namespace korvo::wallet::db_tasks
