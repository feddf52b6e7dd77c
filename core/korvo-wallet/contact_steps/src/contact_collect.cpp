/*
 * Holds the store steps used while messages are collected from contacts' mailboxes: whose slate a
 * message may touch, how many receipts may be open, which messages were seen, when a failing relay
 * may be tried again, and which folded contacts can go. Most steps take the wallet environment and
 * open one read or write of their own, with the clock read before it. load_backoff and
 * save_backoff instead work inside the caller's transaction, so that a change to the back-off map
 * is loaded, edited and saved as one. The map is kept as a single JSON setting for all relays. The
 * delay and the drain window are plain calculations that touch no store.
 */
#include "korvo/wallet/contact_collect.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "frame.hpp"
#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/keycheck_store.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::wallet::db_tasks {

using namespace contact_detail;  // NOLINT
namespace sc = store::contacts;
namespace sk = store::settings_keys;
using store::TxDirection;

namespace {
// contact_edits.cpp deletes a contact's private context under the same number, so the two
// constants must stay equal.
constexpr std::uint8_t kPrivateKeysParticipant = 193;
constexpr std::int64_t kDay = 86'400;

std::string key_of(std::string_view prefix, const store::ContactId& id) {
    return contact::settings_keys::contact_key(prefix, id);
}
}  // namespace

// Seconds to wait after a failure, chosen by the failures before it and not counting it: the first
// failure waits 30, the second 120, the third 600, and the fourth and later ones 1800.
std::int64_t relay_backoff_delay(std::uint32_t failures_before) noexcept {
    switch (failures_before) {
        case 0: return 30;
        case 1: return 120;
        case 2: return 600;
        default: return 1'800;
    }
}

ContactResult<bool> check_slate_contact(const WalletEnv& env, const store::SlateId& slate,
                                        const store::ContactId& contact, TxDirection expected) {
    return read(
        env, [&](store::StoreTx& s) { return lift(contact::contacts::slate_belongs_to(s, slate, contact, expected)); });
}

// Answers true when the slate may be received. Only transactions awaiting the "murabox" stage and
// linked to a contact count towards the two limits.
ContactResult<bool> check_contact_receive_cap(const WalletEnv& env, const store::SlateId& slate,
                                              const store::ContactId& contact) {
    return read(env, [&](store::StoreTx& s) -> ContactResult<bool> {
        KORVO_CONTACT_TRY(repeat, s.find_transaction_by_slate(slate, TxDirection::Incoming));
        // A slate already received is no new receipt and passes even at the limit; otherwise a
        // message that comes again would be refused once the limit is full.
        if (*repeat) return true;
        KORVO_CONTACT_TRY(open, s.transactions_awaiting_stage("murabox"));
        std::uint32_t total = 0;
        std::uint32_t mine = 0;
        for (const auto& a : *open) {
            KORVO_CONTACT_TRY(tx, s.get_transaction(a.id));
            // Without a slate id there is nothing to look a contact up by, so such a transaction
            // counts for nobody.
            if (!*tx || !(*tx)->slate_id) continue;
            KORVO_CONTACT_TRY(of, store::extra::contact_of_slate(s, *(*tx)->slate_id));
            if (!*of) continue;
            // The counters stop at the top instead of wrapping to 0, which would open the limit
            // again.
            if (total != UINT32_MAX) ++total;
            if (**of == contact && mine != UINT32_MAX) ++mine;
        }
        // Both limits must have room. With a limit of N the slate passes while N - 1 are open and
        // is refused at N. The total spans all contacts, so a contact with none open can still be
        // turned away.
        return total < kContactReceiptCap && mine < kContactReceiptCapPerContact;
    });
}

WalletResult<bool> read_contact_seen(const WalletEnv& env, const sc::MessageHash& hash) {
    return read(env, [&](store::StoreTx& s) { return errors::lift(sc::contact_seen_exists(s, hash)); });
}

WalletResult<void> mark_contact_seen(const WalletEnv& env, const sc::MessageHash& hash) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) { return errors::lift(sc::mark_contact_seen(s, hash, now)); });
}

WalletResult<void> prune_contact_seen(const WalletEnv& env) {
    const store::Timestamp now = env.clock->now();
    auto cutoff = add_secs(now, -kSeenKeptFor);
    // If the cutoff cannot be expressed as a time, nothing is pruned and the step still succeeds.
    if (!cutoff) return {};
    return write(env, [&](store::StoreTx& s) -> WalletResult<void> {
        auto pruned = errors::lift(sc::prune_contact_seen(s, *cutoff));
        if (!pruned) return std::unexpected(pruned.error());
        return {};
    });
}

WalletResult<void> note_contact_sealed(const WalletEnv& env, const store::ContactId& contact) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> WalletResult<void> {
        auto c = errors::lift(sc::get_contact(s, contact));
        if (!c) return std::unexpected(c.error());
        // A contact that is not in the store is no failure; there is just nothing to note.
        if (!*c) return {};
        (*c)->last_sealed_in = now;
        // Only a degraded seal is restored by a sealed message. Off stays off until
        // set_contact_seal turns it on.
        if ((*c)->seal == store::SealState::Degraded) (*c)->seal = store::SealState::On;
        return errors::lift(sc::put_contact(s, **c));
    });
}

WalletResult<std::optional<store::ContactId>> read_contact_of_transaction(const WalletEnv& env, TxId id) {
    return read(env, [&](store::StoreTx& s) { return errors::lift(store::extra::contact_of_transaction(s, id)); });
}

WalletResult<std::vector<std::optional<store::ContactId>>> read_contacts_of_transactions(const WalletEnv& env,
                                                                                         const std::vector<TxId>& ids) {
    return read(env, [&](store::StoreTx& s) { return errors::lift(store::extra::contacts_of_transactions(s, ids)); });
}

WalletResult<std::optional<store::ContactId>> read_contact_of_slate(const WalletEnv& env, const store::SlateId& slate) {
    return read(env, [&](store::StoreTx& s) { return errors::lift(store::extra::contact_of_slate(s, slate)); });
}

// ------------------------------------------------------------ back-off

namespace {
// Expects an object such as {"r.example:443":[2,5000]}, with the failure count first and the next
// try in seconds second. One bad entry rejects the whole map; no half of it is kept.
std::optional<BackoffMap> parse_backoff(const std::string& text) {
    // With the last argument false the parser returns a discarded value on bad text instead of
    // throwing.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    BackoffMap out;
    for (const auto& [relay, v] : j.items()) {
        // The unsigned test also turns away negative and fractional counts. The time may be
        // negative, so it only has to be an integer.
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() || !v[1].is_number_integer()) {
            return std::nullopt;
        }
        const auto failures = v[0].get<std::uint64_t>();
        if (failures > UINT32_MAX) return std::nullopt;
        // An unsigned number above INT64_MAX also passes the integer test, and reading it as
        // signed would turn a far future into a negative time.
        if (v[1].is_number_unsigned() && v[1].get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        out[relay] = RelayBackoff{static_cast<std::uint32_t>(failures), v[1].get<std::int64_t>()};
    }
    return out;
}
}  // namespace

// This can write although it loads: unreadable text is replaced here. It therefore belongs in a
// transaction that is going to be committed, or the replacement is lost.
store::StoreResult<BackoffMap> load_backoff(store::StoreOps& s) {
    auto text = s.get_setting(sk::kContactBackoff);
    if (!text) return std::unexpected(text.error());
    // No setting yet means no relay has failed; an empty map is returned and nothing is written.
    if (!*text) return BackoffMap{};
    if (auto map = parse_backoff(**text)) return *map;
    // Replaced by an empty state in the same transaction, so that it is
    // said once and not at every step that reads it again.
    log_event(store::LogLevel::Warn, "korvo_wallet_contacts::collect",
              "contact collecting state not readable, started afresh");
    if (auto w = s.set_setting(sk::kContactBackoff, "{}"); !w) return std::unexpected(w.error());
    return BackoffMap{};
}

store::StoreResult<void> save_backoff(store::StoreOps& s, const BackoffMap& map) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // The order in the array is the one parse_backoff reads by position.
    for (const auto& [relay, b] : map) j[relay] = nlohmann::ordered_json::array({b.failures, b.next_try});
    return s.set_setting(sk::kContactBackoff, j.dump());
}

// For a relay without an entry failing at 1000, the stored pair is [1, 1030]. If it fails again at
// 1030, the wait is 120 and the pair becomes [2, 1150].
WalletResult<void> record_relay_failure(const WalletEnv& env, const std::string& relay) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> WalletResult<void> {
        auto map = errors::lift(load_backoff(s));
        if (!map) return std::unexpected(map.error());
        const std::uint32_t before = map->contains(relay) ? (*map)[relay].failures : 0;
        // A next try beyond the range of time is stored as the largest value, so it stays in the
        // future, and the failure count holds at its maximum instead of starting over.
        const auto next = add_secs(now, relay_backoff_delay(before));
        (*map)[relay] = RelayBackoff{before == UINT32_MAX ? before : before + 1,
                                     next ? next->secs : std::numeric_limits<std::int64_t>::max()};
        return errors::lift(save_backoff(s, *map));
    });
}

// Overwrites without loading, so damaged text is also replaced, with no warning logged.
WalletResult<void> reset_relay_backoff(const WalletEnv& env) {
    return write(env, [&](store::StoreTx& s) { return errors::lift(s.set_setting(sk::kContactBackoff, "{}")); });
}

WalletResult<void> clear_relay_backoff(const WalletEnv& env, const std::string& relay) {
    return write(env, [&](store::StoreTx& s) -> WalletResult<void> {
        auto map = errors::lift(load_backoff(s));
        if (!map) return std::unexpected(map.error());
        // A relay without an entry needs no save. Returning success still keeps the empty state
        // load_backoff may just have written.
        if (map->erase(relay) == 0) return {};
        return errors::lift(save_backoff(s, *map));
    });
}

// ------------------------------------------------------------ folding

ContactResult<std::vector<store::ContactId>> sweep_contact_markers(const WalletEnv& env) {
    const store::Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> ContactResult<std::vector<store::ContactId>> {
        KORVO_CONTACT_TRY(contacts, sc::list_readable_contacts(s));
        std::vector<store::ContactId> removed;
        for (const auto& c : *contacts) {
            const std::string fold = key_of(sk::kContactFold, c.id);
            KORVO_CONTACT_TRY(folded, s.get_setting(fold));
            // Only the presence of the marker matters; its value is not read.
            if (*folded) {
                KORVO_CONTACT_TRY(outbox, sc::list_contact_outbox(s, c.id));
                // Only queued entries hold the contact back. Those in another state do not delay
                // its removal.
                const bool waiting = std::any_of(outbox->begin(), outbox->end(), [](const auto& e) {
                    return e.state == store::ContactOutboxState::Queued;
                });
                if (!waiting) {
                    // What hangs on the contact is removed in the same write as the contact and
                    // its marker. While something is still queued the marker stays, and a later
                    // sweep looks again.
                    KORVO_CONTACT_TRY(forgot, contact::pairing::forget_pairing(s, c.id));
                    KORVO_CONTACT_TRY(dropped, sc::drop_contact_invoices(s, c.id));
                    KORVO_CONTACT_TRY(gone, sc::delete_contact(s, c.id));
                    KORVO_CONTACT_TRY(keys, s.delete_private_context(c.id, kPrivateKeysParticipant));
                    KORVO_CONTACT_TRY(mark, s.delete_setting(fold));
                    removed.push_back(c.id);
                    // The contact is gone, so the key check step below must not run for it. A
                    // folded contact that still waits does go through it.
                    continue;
                }
            }
            const std::string found_key = key_of(sk::kKeyCheckFound, c.id);
            KORVO_CONTACT_TRY(found, s.get_setting(found_key));
            if (*found) {
                auto answer = contact::keycheck::parse_found_answer(**found);
                // The range is tested before the day comparison, so an extreme stored time never
                // reaches before_day. An answer that does not parse or is out of range leaves its
                // setting in place.
                if (answer && answer->at >= contact::keycheck::kMinTime && answer->at <= contact::keycheck::kMaxTime &&
                    !contact::keycheck::before_day({answer->at, 0}, now)) {
                    KORVO_CONTACT_TRY(d, s.delete_setting(found_key));
                }
            }
        }
        return removed;
    });
}

// Picks which of n mailboxes to drain this round, going round in a ring. With n = 5, room for 3
// and cursor 4, it starts at 4 with a budget of 3, which covers 4, 0 and 1, and the next cursor is
// 2.
CollectWindow collect_window(std::size_t n, std::size_t carried, std::uint64_t cursor) noexcept {
    if (n == 0) return {};
    // More carried over than a round allows leaves no room; a plain subtraction would wrap to a
    // huge one.
    const std::size_t room = carried <= kDrainsPerRound ? kDrainsPerRound - carried : 0;
    CollectWindow w;
    // Capped at n so that no mailbox comes up twice in a round. With no room the budget is 0 and
    // the cursor stays at the start.
    w.budget = std::min(n, room);
    // The cursor may come from a time with more mailboxes: 12 with n = 5 starts at 2. The division
    // is sound because n = 0 has returned above.
    w.start = static_cast<std::size_t>(cursor % n);
    w.next_cursor = (w.start + w.budget) % n;
    return w;
}

// Absent text and text that does not parse both give an empty result, so a caller cannot tell them
// apart.
std::optional<std::uint64_t> parse_optional_u64(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return korvo::crypto::parse_plus_digits(*text);
}

}  // namespace korvo::wallet::db_tasks
