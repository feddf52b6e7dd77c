// Inbox, notice, capability and marker steps, and the blocking work that
// needs no transaction (app data, older seed files).
#include <fmt/format.h>

#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "korvo/crypto/rfc3339.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/keychain/app_data.hpp"
#include "korvo/store/codec.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/time_text.hpp"
#include "korvo/wallet/db_tasks/wallet_keys.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet::db_tasks {

using errors::lift;

namespace {

using korvo::crypto::sat_sub;

using detail::write;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 604800;

// Reads the whole marks record, changes the one flag and writes the record back, so the other
// marks survive. A flag that is already set ends the call without a write, which makes repeats
// harmless.
Result<void> set_mark(store::StoreOps& s, TxId id, bool store::TxMarks::*flag) {
    auto marks = lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    if ((*marks).*flag) return {};
    (*marks).*flag = true;
    return lift(s.put_tx_marks(id, *marks));
}

}  // namespace

// Returns the status the message already had, or an empty optional when this call is the first to
// record it. A known row is left untouched, so a repeated delivery changes neither its status nor
// its times.
Result<std::optional<store::InboxStatus>> record_inbox_message(const WalletEnv& env, std::string_view msg_id) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<std::optional<store::InboxStatus>> {
        auto row = lift(s.get_inbox_message(msg_id));
        if (!row) return std::unexpected(row.error());
        // row holds an optional inside a result: the line above handles a failed read, this one a
        // row that exists.
        if (*row) return std::optional<store::InboxStatus>{(*row)->status};
        if (auto r = lift(
                s.put_inbox_message(store::InboxRecord{std::string(msg_id), store::InboxStatus::Received, now, now}));
            !r) {
            return std::unexpected(r.error());
        }
        return std::optional<store::InboxStatus>{};
    });
}

Result<std::uint64_t> prune_relay_inbox(const WalletEnv& env) {
    const Timestamp now = env.clock->now();
    // For a clock this close to the smallest value the subtraction below would overflow, which is
    // undefined for signed integers. Nothing is pruned then.
    if (now.secs < std::numeric_limits<std::int64_t>::min() + kWeek) return std::uint64_t{0};
    const Timestamp cutoff{now.secs - kWeek, now.nanos};
    return write(env, [&](store::StoreTx& s) { return lift(s.prune_inbox(cutoff)); });
}

// Works for a message that was never recorded, too: it gets a row that is acknowledged at once.
Result<void> acknowledge_relay_message(const WalletEnv& env, std::string_view msg_id) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto row = lift(s.get_inbox_message(msg_id));
        if (!row) return std::unexpected(row.error());
        // The new record replaces both times, so the first receipt has to be carried over by hand.
        // An unknown message takes the present for both.
        const Timestamp received = *row ? (*row)->received_at : now;
        return lift(s.put_inbox_message(
            store::InboxRecord{std::string(msg_id), store::InboxStatus::Acknowledged, received, now}));
    });
}

Result<void> mark_cancelled_answered(const WalletEnv& env, TxId id) {
    return write(env, [&](store::StoreTx& s) { return set_mark(s, id, &store::TxMarks::cancelled_answered); });
}

Result<void> mark_withdrawn_answered(const WalletEnv& env, TxId id) {
    return write(env, [&](store::StoreTx& s) { return set_mark(s, id, &store::TxMarks::withdrawn_answered); });
}

// The key is stored as given. record_counterparty_support and record_sender_support instead work
// it out from the counterparty of a transaction.
Result<void> record_peer_support(const WalletEnv& env, std::string_view key) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) {
        return lift(store::extra::set_peer_capability(
            s, store::extra::PeerCapabilityRow{std::string(key), std::string(store::extra::kSupportKorvo), now}));
    });
}

Result<void> record_no_invoices(const WalletEnv& env, std::string_view key) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) {
        return lift(store::extra::set_peer_capability(
            s, store::extra::PeerCapabilityRow{std::string(key), std::string(store::extra::kSupportNoInvoices), now}));
    });
}

namespace {
// Shared by the two functions below. Without a sender, the key derived from the counterparty is
// enough. With one, that key must also equal the sender's, so a message from someone else does not
// mark the counterparty as supporting anything.
Result<void> record_support_if(const WalletEnv& env, TxId id, std::optional<std::string_view> sender,
                               const CounterpartyKey& key_of) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto cp = lift(s.transaction_counterparty(id));
        if (!cp) return std::unexpected(cp.error());
        // A transaction without a counterparty is no error: the call succeeds and records nothing.
        // The same holds below when key_of finds no key or the sender differs.
        if (!*cp) return {};
        auto key = key_of(**cp);
        if (!key || (sender && *key != *sender)) return {};
        return lift(store::extra::set_peer_capability(
            s, store::extra::PeerCapabilityRow{*key, std::string(store::extra::kSupportKorvo), now}));
    });
}
}  // namespace

Result<void> record_counterparty_support(const WalletEnv& env, TxId id, const CounterpartyKey& key_of) {
    return record_support_if(env, id, std::nullopt, key_of);
}

Result<void> record_sender_support(const WalletEnv& env, TxId id, std::string_view sender_key,
                                   const CounterpartyKey& key_of) {
    return record_support_if(env, id, sender_key, key_of);
}

// Writes "1" just when the setting is absent. Any value already there is kept, whatever it says.
Result<void> mark_contact_stamped(const WalletEnv& env, std::string_view key) {
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto v = lift(s.get_setting(key));
        if (!v) return std::unexpected(v.error());
        if (*v) return {};
        return lift(s.set_setting(key, "1"));
    });
}

std::string rfc3339(const Timestamp& t) { return crypto::format_rfc3339(t); }

std::optional<Timestamp> parse_rfc3339(std::string_view s) noexcept {
    return crypto::parse_rfc3339(s, {.leap_second = true});
}

// Answers true when the caller may refresh the tip now, about once a minute. With a last refresh
// at 12:00:00, a call at 12:00:59 gets false and one at 12:01:00 gets true. The check and the new
// time belong to one write, so they must stay together.
Result<bool> claim_tip_refresh(const WalletEnv& env) {
    const Timestamp now = env.clock->now();
    // Keeps the subtraction of 60 below from overflowing.
    if (now.secs < std::numeric_limits<std::int64_t>::min() + 60) return false;
    return write(env, [&](store::StoreTx& s) -> Result<bool> {
        auto v = lift(s.get_setting(kTipRefreshedKey));
        if (!v) return std::unexpected(v.error());
        // Stays true when no time is stored or the stored text cannot be parsed, so a damaged
        // value is replaced instead of blocking refreshes.
        bool due = true;
        if (*v) {
            if (auto last = parse_rfc3339(**v)) {
                const Timestamp limit{now.secs - 60, now.nanos};
                // A last refresh later than now means the clock was set back. Without the second
                // test no refresh would be due until the clock had caught up.
                due = *last <= limit || *last > now;
            }
        }
        if (!due) return false;
        // The time is stored before the caller does its refresh, so a refresh that then fails
        // still uses up the minute.
        if (auto r = lift(s.set_setting(kTipRefreshedKey, rfc3339(now))); !r) return std::unexpected(r.error());
        return true;
    });
}

// ----------------------------------------------------- unknown-slate answers

namespace {

using Json = nlohmann::ordered_json;

// Groups the 32 hex digits of a 16-byte id as 8-4-4-4-12. The result is also the key by which
// stored entries are matched, so a change of format would orphan the entries already saved.
std::string uuid_text(const SlateId& id) {
    const auto hex = crypto::to_hex(crypto::ByteView(id.data(), id.size()));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// One answer given for an unknown slate, identified by slate_id and stage together. Times are in
// seconds: first_seen decides when the entry expires, last_seen counts towards the hourly limit.
struct TwinEntry {
    std::string slate_id;
    std::string stage;
    std::int64_t first_seen{0};
    std::int64_t last_seen{0};
    std::uint32_t requeued{0};
};

// A missing setting gives an empty list, and so does an unreadable one, after a warning. A single
// bad record therefore drops all entries, and the next save replaces the stored text. Just a
// failed read of the store is returned as an error.
store::StoreResult<std::vector<TwinEntry>> load_twins(store::StoreOps& s) {
    auto v = s.get_setting(kTwinAnswersKey);
    if (!v) return std::unexpected(v.error());
    std::vector<TwinEntry> out;
    if (!*v) return out;
    // A record is an object of its five members, or an array of them in the
    // same order; a member of the wrong type makes the whole list unreadable.
    const auto read_record = [](const Json& e) -> std::optional<TwinEntry> {
        // These pointers refer into the parsed document, so the values are copied out before the
        // record is returned.
        const Json* m[5] = {};
        if (e.is_object()) {
            // The order here has to match the array form of a record, because the checks below
            // address members by index.
            static constexpr const char* kKeys[5] = {"slate_id", "stage", "first_seen", "last_seen", "requeued"};
            for (std::size_t i = 0; i < 5; ++i) {
                auto it = e.find(kKeys[i]);
                if (it == e.end()) return std::nullopt;
                m[i] = &*it;
            }
        } else if (e.is_array() && e.size() == 5) {
            for (std::size_t i = 0; i < 5; ++i) m[i] = &e[i];
        } else {
            return std::nullopt;
        }
        const auto is_int = [](const Json& x) { return x.is_number_integer(); };
        // The type tests come first, since get_ref on a value that is not a string would throw. A
        // stage must have exactly two characters, and requeued must fit in 32 unsigned bits.
        if (!m[0]->is_string() || !m[1]->is_string() || m[1]->get_ref<const std::string&>().size() != 2 ||
            !is_int(*m[2]) || !is_int(*m[3]) || !m[4]->is_number_unsigned() ||
            m[4]->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        // The parser keeps non-negative integers as unsigned. One above the signed maximum, such
        // as 9223372036854775808, would turn negative in the conversion below, so it is refused;
        // negative times pass.
        if (m[2]->is_number_unsigned() &&
            m[2]->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        if (m[3]->is_number_unsigned() &&
            m[3]->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return TwinEntry{m[0]->get<std::string>(), m[1]->get<std::string>(), m[2]->get<std::int64_t>(),
                         m[3]->get<std::int64_t>(), static_cast<std::uint32_t>(m[4]->get<std::uint64_t>())};
    };
    bool readable = true;
    try {
        auto j = Json::parse(**v);
        readable = j.is_array();
        for (std::size_t i = 0; readable && i < j.size(); ++i) {
            auto t = read_record(j[i]);
            if (!t)
                readable = false;
            else
                out.push_back(std::move(*t));
        }
    } catch (...) {
        // Malformed text makes the parser throw. Catching it here turns that into an unreadable
        // list, so the exception does not escape through the store write.
        readable = false;
    }
    if (!readable) {
        log_event(store::LogLevel::Warn, "korvo_wallet::twin_answer", "unknown slate answers unreadable");
        out.clear();
    }
    return out;
}

store::StoreResult<void> save_twins(store::StoreOps& s, const std::vector<TwinEntry>& list) {
    // An empty list is stored as no setting at all, which load_twins reads back as empty.
    if (list.empty()) return s.delete_setting(kTwinAnswersKey);
    Json j = Json::array();
    for (const auto& t : list) {
        j.push_back(Json{{"slate_id", t.slate_id},
                         {"stage", t.stage},
                         {"first_seen", t.first_seen},
                         {"last_seen", t.last_seen},
                         {"requeued", t.requeued}});
    }
    return s.set_setting(kTwinAnswersKey, j.dump());
}

}  // namespace

// Decides how to answer a slate the wallet does not know, using the list of earlier answers. An
// entry a day old is dropped and yields 2 with true. Otherwise a repeat keeps its entry, a new
// slate gets one if the limits allow, and the reference time then picks 0 or 1. The second value
// is true for a new entry and false for a repeat or a refusal.
Result<TwinVerdict> answer_unknown_slate(const WalletEnv& env, const SlateId& id, store::SlateStage stage,
                                         std::optional<std::int64_t> reference_time) {
    const std::int64_t now = env.clock->now().secs;
    const std::string sid = uuid_text(id);
    const std::string st(store::to_text(stage));
    return write(env, [&](store::StoreTx& s) -> Result<TwinVerdict> {
        auto list = lift(load_twins(s));
        if (!list) return std::unexpected(list.error());
        // An entry is old at exactly 86400 seconds. The saturating subtraction copes with extreme
        // stored times, and a first_seen in the future gives a negative age, which is not old.
        auto old = [&](const TwinEntry& e) { return sat_sub(now, e.first_seen) >= kDay; };
        auto match = [&](const TwinEntry& e) { return e.slate_id == sid && e.stage == st; };
        auto first = std::find_if(list->begin(), list->end(), match);
        // This has to run before the general clean-up below. That would remove the expired entry,
        // and the slate would then look new.
        if (first != list->end() && old(*first)) {
            list->erase(first);
            // Both iterators into the list are spent once entries are erased; first is not used
            // after this point.
            std::erase_if(*list, old);
            if (auto r = lift(save_twins(s, *list)); !r) return std::unexpected(r.error());
            return TwinVerdict{2, true};
        }
        std::erase_if(*list, old);
        bool flag = false;
        // Searched again because the erase above may have moved or removed entries.
        auto again = std::find_if(list->begin(), list->end(), match);
        if (again != list->end()) {
            // Renewing last_seen keeps a repeat inside the hourly count, so it can hold back new
            // slates. first_seen stays as it was, so repeats do not put off the expiry.
            again->last_seen = now;
        } else {
            // At most 4 new answers within any hour, whoever sent them.
            const auto recent = std::count_if(list->begin(), list->end(),
                                              [&](const TwinEntry& e) { return sat_sub(now, e.last_seen) < 3600; });
            // With four entries seen in the last hour recent is 4 and a fifth slate is refused.
            // The second test stops new entries once the list holds 32.
            if (recent > 3 || list->size() > 31) {
                // Saved even on refusal, because the clean-up above may have removed old entries.
                if (auto r = lift(save_twins(s, *list)); !r) return std::unexpected(r.error());
                return TwinVerdict{2, false};
            }
            list->push_back(TwinEntry{sid, st, now, now, 0});
            flag = true;
        }
        if (auto r = lift(save_twins(s, *list)); !r) return std::unexpected(r.error());
        std::uint8_t verdict = 0;
        // A reference time from 89 seconds back to 60 seconds ahead gives 0. At now = 1000 that is
        // 911 to 1060, while 910, 1061 or no time at all gives 1.
        if (!reference_time || sat_sub(*reference_time, now) > 60 || sat_sub(now, *reference_time) > 89) verdict = 1;
        return TwinVerdict{verdict, flag};
    });
}

// Returns the count after this requeue, or 0 when the slate and stage have no entry; none is
// created. The entry's times stay unchanged, so requeues affect neither expiry nor the hourly
// limit.
Result<std::uint32_t> count_requeue(const WalletEnv& env, const SlateId& id, store::SlateStage stage) {
    const std::string sid = uuid_text(id);
    const std::string st(store::to_text(stage));
    return write(env, [&](store::StoreTx& s) -> Result<std::uint32_t> {
        auto list = lift(load_twins(s));
        if (!list) return std::unexpected(list.error());
        for (auto& e : *list) {
            if (e.slate_id == sid && e.stage == st) {
                // Stops at the maximum instead of wrapping to 0, which would read like a missing
                // entry.
                if (e.requeued != std::numeric_limits<std::uint32_t>::max()) ++e.requeued;
                if (auto r = lift(save_twins(s, *list)); !r) return std::unexpected(r.error());
                return e.requeued;
            }
        }
        return std::uint32_t{0};
    });
}

// Removes the entry, so the next answer_unknown_slate for this slate and stage treats it as new.
// It also frees the entry's place in the hourly count.
Result<void> forget_unknown_answer(const WalletEnv& env, const SlateId& id, store::SlateStage stage) {
    const std::string sid = uuid_text(id);
    const std::string st(store::to_text(stage));
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto list = lift(load_twins(s));
        if (!list) return std::unexpected(list.error());
        const auto removed =
            std::erase_if(*list, [&](const TwinEntry& e) { return e.slate_id == sid && e.stage == st; });
        // Nothing matched, so the stored text is already right and needs no write.
        if (removed == 0) return {};
        return lift(save_twins(s, *list));
    });
}

// --------------------------------------------------------- blocking work

Result<crypto::Bytes> seal_app_data(const WalletEnv& env, const keychain::Keychain& keys, crypto::ByteView data) {
    // Both values are drawn afresh for each call. open_app_data gets just the keys and the blob,
    // so whatever it needs of them must travel inside the sealed bytes.
    keychain::app_data::Salt salt{};
    keychain::app_data::Nonce nonce{};
    env.random->with([&](crypto::RandomSource& r) {
        r.fill(salt);
        r.fill(nonce);
    });
    auto sealed = keychain::app_data::seal(keys, salt, nonce, data);
    if (!sealed) return std::unexpected(WalletError::app_data(sealed.error()));
    log_event(store::LogLevel::Debug, "korvo_wallet::app_data", "app data sealed");
    return std::move(*sealed);
}

Result<crypto::Bytes> open_app_data(const WalletEnv&, const keychain::Keychain& keys, crypto::ByteView blob) {
    auto opened = keychain::app_data::open(keys, blob);
    if (!opened) return std::unexpected(WalletError::app_data(opened.error()));
    log_event(store::LogLevel::Debug, "korvo_wallet::app_data", "app data opened");
    return std::move(*opened);
}

Result<keychain::Seed> decrypt_wallet_seed(const WalletEnv&, const keychain::WalletSeedJson& file,
                                           const crypto::Secret& password) {
    auto seed = keychain::decrypt_wallet_seed(file, password);
    if (!seed) {
        // A failed decryption is reported as a wrong password, so the caller can ask for it again.
        // Other failures mean the file itself was rejected, and their text is kept as the source.
        if (seed.error().kind == keychain::WalletSeedError::Kind::Decryption) {
            return std::unexpected(WalletError::wrong_password());
        }
        return std::unexpected(WalletError::wallet_seed_file(seed.error().message()));
    }
    log_event(store::LogLevel::Debug, "korvo_wallet::wallet", "wallet.seed decrypted");
    return std::move(*seed);
}

}  // namespace korvo::wallet::db_tasks
