#pragma once
// Store steps of collecting contact mailboxes: whether an arriving slate
// may be taken for a contact, the receive cap, seen messages, the time a
// contact last sealed to the wallet, the relay back-off of the collection,
// the removal of folded contacts, and two small text conversions.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvo/store/contact_seen.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::db_tasks {

/// Open receipts from contacts that may wait in all, and from one contact.
inline constexpr std::uint32_t kContactReceiptCap = 100;
inline constexpr std::uint32_t kContactReceiptCapPerContact = 10;
/// A seen message hash is remembered this long after it was last seen.
inline constexpr std::int64_t kSeenKeptFor = 2'764'800;
/// Seconds a relay is left alone after failures, by the failures counted before.
std::int64_t relay_backoff_delay(std::uint32_t failures_before) noexcept;

/// Whether a slate may be handled for the contact in the expected
/// direction: not linked to another contact, and every transaction of it
/// runs that way and is linked to this contact.
ContactResult<bool> check_slate_contact(const WalletEnv& env, const store::SlateId& slate,
                                        const store::ContactId& contact, store::TxDirection expected);
/// Whether a slate from the contact may be received: a repeat always may;
/// else fewer than 100 open receipts from contacts in all and 10 from it.
ContactResult<bool> check_contact_receive_cap(const WalletEnv& env, const store::SlateId& slate,
                                              const store::ContactId& contact);
WalletResult<bool> read_contact_seen(const WalletEnv& env, const store::contacts::MessageHash& hash);
WalletResult<void> mark_contact_seen(const WalletEnv& env, const store::contacts::MessageHash& hash);
/// Forgets hashes last seen more than 32 days ago.
WalletResult<void> prune_contact_seen(const WalletEnv& env);
/// A sealed message came in from the contact: its time is kept and a
/// degraded seal is on again. A missing contact is no error.
WalletResult<void> note_contact_sealed(const WalletEnv& env, const store::ContactId& contact);
WalletResult<std::optional<store::ContactId>> read_contact_of_transaction(const WalletEnv& env, TxId id);
/// The contacts of the transactions `ids`, in their order, in one read.
WalletResult<std::vector<std::optional<store::ContactId>>> read_contacts_of_transactions(const WalletEnv& env,
                                                                                         const std::vector<TxId>& ids);
WalletResult<std::optional<store::ContactId>> read_contact_of_slate(const WalletEnv& env, const store::SlateId& slate);

/// The collection's relay back-off under "contact.backoff": relay text to
/// [failures, next try in whole seconds].
struct RelayBackoff {
    std::uint32_t failures{0};
    std::int64_t next_try{0};
    bool operator==(const RelayBackoff&) const = default;
};
using BackoffMap = std::map<std::string, RelayBackoff>;
/// Absent: empty; a value that does not read: empty, with the warning
/// "contact collecting state not readable, started afresh", and stored so
/// (call it inside a write transaction).
store::StoreResult<BackoffMap> load_backoff(store::StoreOps& s);
store::StoreResult<void> save_backoff(store::StoreOps& s, const BackoffMap& map);
WalletResult<void> record_relay_failure(const WalletEnv& env, const std::string& relay);
WalletResult<void> reset_relay_backoff(const WalletEnv& env);
WalletResult<void> clear_relay_backoff(const WalletEnv& env, const std::string& relay);

/// Removes every contact marked for folding ("contact.fold.") once nothing
/// of it is queued in the outbox: its pairing markers and pairing row, its
/// unpaid invoices with their notes, the contact with its mailboxes and
/// outbox, its sealed pairing keys and the mark; and drops key-check
/// answers kept for a day. The ids of the contacts removed.
ContactResult<std::vector<store::ContactId>> sweep_contact_markers(const WalletEnv& env);

/// At most this many mailboxes are drained in one collecting round,
/// carried-over ones included.
inline constexpr std::size_t kDrainsPerRound = 50;

/// A mailbox a round may drain: its contact and its relay as "host:port".
struct CollectCandidate {
    store::ContactId contact{};
    std::string endpoint;
    bool operator==(const CollectCandidate&) const = default;
};
/// What a round's plan asks of the contact logic, inside its transaction:
/// the jobs carried over from the previous round, the candidates of this
/// round (already adjusted to the relays' plan), and the drain job of one
/// candidate (none for a contact without a mailbox).
template <typename Job>
struct CollectPlanner {
    std::function<ContactResult<std::vector<Job>>(store::StoreTx&, const BackoffMap&)> carried;
    std::function<ContactResult<std::vector<CollectCandidate>>(store::StoreTx&)> candidates;
    std::function<ContactResult<std::optional<Job>>(store::StoreTx&, const CollectCandidate&)> job;
};
/// Where a round starts in the candidates and how many it visits.
struct CollectWindow {
    std::size_t start{0};
    std::size_t budget{0};
    std::size_t next_cursor{0};
};
/// b = min(n, 50 - carried) (0 when more than 50 are carried), starting at
/// cursor mod n; the next cursor is (start + b) mod n.
CollectWindow collect_window(std::size_t candidates, std::size_t carried, std::uint64_t cursor) noexcept;

/// Plans one collecting round in one write transaction: the carried-over
/// jobs, then up to the round's budget of candidates in turn (rotated by
/// "contact.cursor" unless the request selected its contacts, in which case
/// the cursor is left alone), skipping relays that back off until later.
template <typename Job>
ContactResult<std::vector<Job>> plan_collect_round(const WalletEnv& env, bool selected, const CollectPlanner<Job>& p);

/// An optional decimal text as a number: one leading "+" allowed, digits
/// only, at most 18,446,744,073,709,551,615; anything else is none.
std::optional<std::uint64_t> parse_optional_u64(std::optional<std::string> text);
/// "host:port" of a parsed relay address (443 when it names no port), or
/// its parse error unchanged.
template <typename E>
std::expected<std::string, E> format_stored_value(std::expected<transport::RelayAddress, E> parsed) {
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return parsed->domain + ":" + std::to_string(parsed->port.value_or(443));
}

template <typename Job>
ContactResult<std::vector<Job>> plan_collect_round(const WalletEnv& env, bool selected, const CollectPlanner<Job>& p) {
    const store::Timestamp now = env.clock->now();
    return in_store_transaction(env, true, [&](store::StoreTx& s) -> ContactResult<std::vector<Job>> {
        auto backoff = load_backoff(s);
        if (!backoff) return std::unexpected(ContactStepError(std::move(backoff.error())));
        auto jobs = p.carried(s, *backoff);
        if (!jobs) return std::unexpected(std::move(jobs.error()));
        auto candidates = p.candidates(s);
        if (!candidates) return std::unexpected(std::move(candidates.error()));
        const std::size_t n = candidates->size();
        std::uint64_t cursor = 0;
        if (!selected) {
            auto text = s.get_setting(store::settings_keys::kContactCursor);
            if (!text) return std::unexpected(ContactStepError(std::move(text.error())));
            cursor = parse_optional_u64(std::move(*text)).value_or(0);
        }
        const CollectWindow win = collect_window(n, jobs->size(), selected ? 0 : cursor);
        if (!selected) {
            auto w = s.set_setting(store::settings_keys::kContactCursor, std::to_string(win.next_cursor));
            if (!w) return std::unexpected(ContactStepError(std::move(w.error())));
        }
        for (std::size_t i = 0; i < win.budget; ++i) {
            const CollectCandidate& c = (*candidates)[(win.start + i) % n];
            auto b = backoff->find(c.endpoint);
            if (b != backoff->end() && b->second.next_try > now.secs) continue;
            auto job = p.job(s, c);
            if (!job) return std::unexpected(std::move(job.error()));
            if (*job) jobs->push_back(std::move(**job));
        }
        return std::move(*jobs);
    });
}

}  // namespace korvo::wallet::db_tasks
