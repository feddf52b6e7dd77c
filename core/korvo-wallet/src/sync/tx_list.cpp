// The transaction list and details.
#include "korvo/wallet/tx_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet/watch.hpp"

namespace korvo::wallet::tx_list {

using errors::lift;
using errors::WalletError;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;

namespace {

std::int64_t millis(const store::Timestamp& t) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (t.secs > kMax / 1000) return kMax;
    if (t.secs < kMin / 1000) return kMin;
    return t.secs * 1000 + static_cast<std::int64_t>(t.nanos / 1'000'000);
}

std::string stage_word(SlateStage s) {
    static constexpr const char* kWords[] = {"S1", "S2", "S3", "I1", "I2", "I3"};
    return kWords[static_cast<std::size_t>(s) % 6];
}

std::string hex_of(const store::CommitmentBytes& c) { return crypto::to_hex(crypto::ByteView(c.data(), c.size())); }

/// The hex text of bytes that parse as a commitment.
std::optional<std::string> commitment_text(crypto::ByteView bytes) {
    if (bytes.size() != 33) return std::nullopt;
    auto c = crypto::commitment_from_bytes(bytes);
    if (!c) return std::nullopt;
    return c->hex();
}

/// Whether a sender's announcement lies less than the window in the past
/// and not in the future.
bool announced_recently(const store::Timestamp& mark, const store::Timestamp& now) {
    if (mark > now) return false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (mark.secs > kMax - kPostedRecentlySecs) return true;
    return now < store::Timestamp{mark.secs + kPostedRecentlySecs, mark.nanos};
}

/// The stored slates of one slate id: which stages are stored, the ones
/// that decode, and the stages that do not.
struct Slates {
    std::map<SlateStage, SlateFacts> decoded;
    std::vector<SlateStage> stored;
    std::vector<SlateStage> unreadable;
    bool is_stored(SlateStage st) const { return std::find(stored.begin(), stored.end(), st) != stored.end(); }
    const SlateFacts* get(SlateStage st) const {
        auto it = decoded.find(st);
        return it == decoded.end() ? nullptr : &it->second;
    }
};

/// The participant messages of the first stored slate that reads, most
/// advanced stage first, sender before receiver.
std::vector<SlateMessage> slate_messages(const Slates& slates) {
    std::vector<SlateMessage> out;
    for (auto st : {SlateStage::S3, SlateStage::S2, SlateStage::S1, SlateStage::I3, SlateStage::I2, SlateStage::I1}) {
        const auto* sl = slates.get(st);
        if (!sl) continue;
        if (sl->sender_message) out.push_back({SlateRole::Sender, *sl->sender_message});
        if (sl->receiver_message) out.push_back({SlateRole::Receiver, *sl->receiver_message});
        break;
    }
    return out;
}

/// The outputs the transaction creates that the wallet holds: from the slate
/// this wallet made, less what the slate it answered already carried; else
/// the scan record's output and the outputs stored under the transaction.
std::expected<std::vector<std::string>, WalletError> created_outputs(store::StoreOps& s, const store::TxRecord& tx,
                                                                     const Slates& slates, bool invoice,
                                                                     const std::optional<store::ScanFindRecord>& scan) {
    std::vector<std::string> out;
    const bool outgoing = tx.direction == TxDirection::Outgoing;
    if (tx.slate_id) {
        const auto own =
            invoice ? (outgoing ? SlateStage::I2 : SlateStage::I1) : (outgoing ? SlateStage::S1 : SlateStage::S2);
        if (const auto* mine = slates.get(own)) {
            std::optional<SlateStage> answered;
            if (!invoice && !outgoing) answered = SlateStage::S1;
            if (invoice && outgoing) answered = SlateStage::I1;
            const auto* theirs = answered ? slates.get(*answered) : nullptr;
            for (const auto& o : mine->outputs) {
                if (theirs && std::find(theirs->outputs.begin(), theirs->outputs.end(), o) != theirs->outputs.end())
                    continue;
                auto held = lift(s.get_output(o));
                if (!held) return std::unexpected(held.error());
                if (*held) out.push_back(hex_of(o));
            }
            return out;
        }
        // An outgoing transaction's stored outputs hold its inputs beside its
        // change: without its own slate they cannot be told apart.
        if (outgoing && slates.is_stored(own)) return out;
    }
    if (scan && scan->output) {
        if (auto t = commitment_text(crypto::ByteView(scan->output->data(), scan->output->size()))) out.push_back(*t);
    }
    auto linked = lift(s.list_transaction_outputs(tx.id));
    if (!linked) return std::unexpected(linked.error());
    for (const auto& o : *linked) {
        auto t = hex_of(o.commitment);
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    }
    return out;
}

}  // namespace

std::shared_ptr<SlateFactsCache> new_slate_facts_cache() { return std::make_shared<SlateFactsCache>(); }

std::optional<SlateFacts> SlateFactsCache::facts(const store::SlateRecord& row) {
    const std::size_t digest = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(row.bytes.data()), row.bytes.size()));
    const auto key = std::make_pair(row.slate_id, row.stage);
    {
        std::lock_guard lock(mu_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.codec == row.codec && it->second.size == row.bytes.size() &&
            it->second.digest == digest)
            return it->second.facts;
    }
    // Decoded outside the lock: listings of two threads may both decode a
    // new row; they store the same facts.
    std::optional<SlateFacts> f = derive_facts(row);
    std::lock_guard lock(mu_);
    ++decoded_;
    entries_[key] = Entry{row.codec, row.bytes.size(), digest, f};
    return f;
}

std::size_t SlateFactsCache::decoded() const {
    std::lock_guard lock(mu_);
    return decoded_;
}

namespace {

/// Facts derived from a row stored without them, to be kept with it.
struct FactsToKeep {
    store::SlateId slate_id{};
    SlateStage stage{SlateStage::S1};
    std::string codec;
    std::size_t size{0};
    crypto::Bytes facts;
};

/// What one listing reads once for all its rows: the slate ids with a relay
/// delivery still pending, and the facts it derived from slate bytes.
struct ListPass {
    std::set<store::SlateId> delivery_pending;
    std::vector<FactsToKeep> keep;
};

/// What the store holds beside a transaction's row.
struct StoredFacts {
    std::optional<store::extra::ImportedTransactionRow> imported;
    std::optional<store::OtherWalletSpend> spend;
    std::optional<store::ScanFindRecord> scan;
    bool scan_coinbase{false};  // the scan's found output is a held coinbase output
    store::TxMarks marks;
};

/// The row's own fields, its confirmed height and its counterparty.
std::expected<TransactionDetails, WalletError> row_details(store::StoreTx& s, const store::TxRecord& tx) {
    TransactionDetails d;
    d.id = tx.id;
    d.direction = tx.direction;
    d.status = tx.state;
    d.transport = tx.transport;
    d.amount_credited = tx.amount_credited;
    d.amount_debited = tx.amount_debited;
    d.fee = tx.fee;
    d.created_at = millis(tx.created_at);
    auto h = lift(s.confirmed_height(tx.id));
    if (!h) return std::unexpected(h.error());
    d.confirmed_height = *h;
    auto cp = lift(s.transaction_counterparty(tx.id));
    if (!cp) return std::unexpected(cp.error());
    d.counterparty = *cp;
    return d;
}

std::expected<StoredFacts, WalletError> read_stored_facts(store::StoreTx& s, TxId id) {
    StoredFacts f;
    auto imported = lift(store::extra::get_imported_transaction(s, id));
    if (!imported) return std::unexpected(imported.error());
    f.imported = std::move(*imported);
    auto spend = lift(s.get_other_wallet_spend(id));
    if (!spend) return std::unexpected(spend.error());
    f.spend = std::move(*spend);
    auto scan = lift(s.get_scan_found(id));
    if (!scan) return std::unexpected(scan.error());
    f.scan = std::move(*scan);
    if (f.scan && f.scan->output) {
        auto found = lift(s.get_output(*f.scan->output));
        if (!found) return std::unexpected(found.error());
        f.scan_coinbase = *found && balance::is_coinbase(**found);
    }
    auto marks = lift(s.get_tx_marks(id));
    if (!marks) return std::unexpected(marks.error());
    f.marks = std::move(*marks);
    return f;
}

/// The transaction's stored slates, decoded where they read; sets the slate
/// id and, for invoice stages, the invoice flow.
std::expected<Slates, WalletError> read_slates(store::StoreTx& s, const store::TxRecord& tx, SlateFactsCache* cache,
                                               ListPass* pass, TransactionDetails& d) {
    Slates slates;
    if (!tx.slate_id) return slates;
    d.slate_id = transport::slate_id_text(*tx.slate_id);
    auto rows = lift(store::extra::list_slate_summaries(s, *tx.slate_id));
    if (!rows) return std::unexpected(rows.error());
    for (auto& row : *rows) {
        slates.stored.push_back(row.stage);
        if (row.stage == SlateStage::I1 || row.stage == SlateStage::I2 || row.stage == SlateStage::I3)
            d.flow = TxFlow::Invoice;
        // The facts kept with the row; a row stored without them (or with a
        // form this wallet does not read) is decoded.
        std::optional<SlateFacts> sl;
        if (row.facts) sl = decode_facts(*row.facts);
        if (!sl && row.facts) {
            auto full = lift(s.get_slate(row.slate_id, row.stage));
            if (!full) return std::unexpected(full.error());
            if (*full) {
                row.codec = std::move((*full)->codec);
                row.bytes = std::move((*full)->bytes);
            }
        }
        if (!sl) {
            sl = cache ? cache->facts(row) : derive_facts(row);
            if (sl && pass && !row.facts)
                pass->keep.push_back({row.slate_id, row.stage, row.codec, row.bytes.size(), encode_facts(*sl)});
        }
        if (!sl) {
            slates.unreadable.push_back(row.stage);
            continue;
        }
        slates.decoded.emplace(row.stage, std::move(*sl));
    }
    return slates;
}

/// The problem text of unreadable slates and an unreadable time, each logged.
void note_problems(TransactionDetails& d, const Slates& slates, TxId id, bool time_unreadable) {
    if (!slates.unreadable.empty()) {
        std::string list;
        for (auto st : slates.unreadable) list += (list.empty() ? "" : ", ") + stage_word(st);
        d.problem = fmt::format("stored slate {} cannot be read", list);
        log_event(store::LogLevel::Warn, "korvo_wallet::details", "stored slate unreadable",
                  {{"tx_id", std::to_string(id)}, {"error", *d.problem}});
    }
    if (time_unreadable) {
        constexpr std::string_view kTimeProblem = "stored time cannot be read";
        d.problem = d.problem ? *d.problem + "; " + std::string(kTimeProblem) : std::string(kTimeProblem);
        log_event(store::LogLevel::Warn, "korvo_wallet::details", "stored time unreadable",
                  {{"tx_id", std::to_string(id)}});
    }
}

/// The origin, first that applies, and the confirmation time.
void set_origin(TransactionDetails& d, const store::TxRecord& tx, const StoredFacts& f) {
    if (f.imported) {
        d.origin = TxOrigin::Imported;
        const auto& r = *f.imported;
        d.imported = ImportedTx{r.source_id, r.kind, r.input_count, r.output_count, r.chain_check};
        d.coinbase = r.kind == store::ImportedTxKind::Coinbase;
    } else if (f.spend) {
        d.origin = TxOrigin::OtherWallet;
        d.other_wallet_open = f.spend->open;
    } else if (tx.direction == TxDirection::Incoming && !tx.slate_id && !tx.transport) {
        d.origin = TxOrigin::FoundByScan;
        if (f.scan && f.scan->during) d.found = ScanFound{*f.scan->during, f.scan->dated_by_block};
        d.coinbase = f.scan_coinbase;
    }

    if (tx.state == TxStatus::Confirmed) {
        const bool dated = f.imported && f.imported->confirmed_at;
        d.confirmed_at = millis(dated ? *f.imported->confirmed_at : tx.updated_at);
    }
}

/// The kernel excess and the TTL cutoff; returns the final slate that
/// carries the kernel, if any.
const SlateFacts* set_kernel_and_cutoff(TransactionDetails& d, const Slates& slates, const StoredFacts& f) {
    const SlateFacts* final_slate = nullptr;
    for (auto st : {SlateStage::S3, SlateStage::I3}) {
        const auto* sl = slates.get(st);
        if (sl && sl->kernel_excess) {
            final_slate = sl;
            break;
        }
    }
    if (final_slate) {
        d.kernel_excess = final_slate->kernel_excess;
    } else if (f.imported && f.imported->kernel_excess) {
        const auto& k = *f.imported->kernel_excess;
        d.kernel_excess = commitment_text(crypto::ByteView(k.data(), k.size()));
    }

    // The TTL cutoff of the first slate that decodes, in stage-text order.
    for (auto st : {SlateStage::I1, SlateStage::I2, SlateStage::I3, SlateStage::S1, SlateStage::S2, SlateStage::S3}) {
        if (const auto* sl = slates.get(st)) {
            d.cutoff_height = sl->ttl_cutoff_height;
            break;
        }
    }
    if (!d.cutoff_height && f.imported) d.cutoff_height = f.imported->ttl_cutoff_height;
    return final_slate;
}

/// The release height and whether the send can be released, and whether a
/// relay delivery is still pending.
std::expected<void, WalletError> set_send_progress(store::StoreTx& s, TransactionDetails& d, const store::TxRecord& tx,
                                                   const SlateFacts* final_slate, const store::TxMarks& marks,
                                                   const ListPass* pass) {
    if (tx.direction == TxDirection::Outgoing && tx.slate_id && final_slate &&
        (tx.state == TxStatus::Finalized || tx.state == TxStatus::Posted)) {
        const std::uint64_t from = release::window_end(marks.finalized_at, final_slate->height);
        d.release_height = from;
        d.releasable = release::kernel_absent_through(marks.kernel_absent_at, from);
    }
    if (tx.direction == TxDirection::Outgoing && tx.state == TxStatus::Sent && tx.slate_id) {
        if (pass) {
            d.delivery_pending = pass->delivery_pending.contains(*tx.slate_id);
            return {};
        }
        auto pending = lift(s.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        for (const auto& e : *pending)
            if (e.status == store::OutboxStatus::Pending && e.slate_id == *tx.slate_id) d.delivery_pending = true;
    }
    return {};
}

/// The participant messages: the slates', else the imported record's.
void set_messages(TransactionDetails& d, const Slates& slates, const StoredFacts& f) {
    d.messages = slate_messages(slates);
    if (d.messages.empty() && f.imported) {
        for (const auto& m : f.imported->messages)
            d.messages.push_back({m.participant == 0 ? SlateRole::Sender : SlateRole::Receiver, m.text});
    }
}

/// The wallet's outputs the transaction spent: another wallet's spend as
/// recorded, else the payer slate's inputs that the wallet holds.
std::expected<void, WalletError> set_spent_outputs(store::StoreTx& s, TransactionDetails& d, const store::TxRecord& tx,
                                                   const Slates& slates, bool invoice, const StoredFacts& f) {
    if (f.spend) {
        for (const auto& c : f.spend->spent) {
            if (auto t = commitment_text(crypto::ByteView(c.data(), c.size()))) d.spent_outputs.push_back(*t);
        }
    } else if (tx.direction == TxDirection::Outgoing && tx.slate_id) {
        if (const auto* payer = slates.get(invoice ? SlateStage::I2 : SlateStage::S1)) {
            for (const auto& in : payer->inputs) {
                auto o = lift(s.get_output(in));
                if (!o) return std::unexpected(o.error());
                if (*o) d.spent_outputs.push_back(hex_of(in));
            }
        }
    }
    return {};
}

/// The sender's recent post and its cancellation, for a received slate.
void set_sender_marks(TransactionDetails& d, const store::TxRecord& tx, const store::TxMarks& marks,
                      const store::Timestamp& now) {
    if (tx.direction != TxDirection::Incoming || !tx.slate_id) return;
    if (tx.state == TxStatus::Received && tx.transport == std::optional<std::string>("murabox") &&
        marks.sender_posted_at && announced_recently(*marks.sender_posted_at, now)) {
        d.sender_posted_at = millis(*marks.sender_posted_at);
    }
    if (tx.state != TxStatus::Confirmed && marks.sender_cancelled_at)
        d.sender_cancelled_at = millis(*marks.sender_cancelled_at);
}

std::expected<TransactionDetails, WalletError> details_with(store::StoreTx& s, const store::TxRecord& tx,
                                                            const store::Timestamp& now, SlateFactsCache* cache,
                                                            bool time_unreadable, ListPass* pass) {
    auto d = row_details(s, tx);
    if (!d) return std::unexpected(d.error());
    auto facts = read_stored_facts(s, tx.id);
    if (!facts) return std::unexpected(facts.error());
    auto slates = read_slates(s, tx, cache, pass, *d);
    if (!slates) return std::unexpected(slates.error());
    note_problems(*d, *slates, tx.id, time_unreadable);
    const bool invoice = d->flow == TxFlow::Invoice;
    set_origin(*d, tx, *facts);
    const SlateFacts* final_slate = set_kernel_and_cutoff(*d, *slates, *facts);
    if (auto r = set_send_progress(s, *d, tx, final_slate, facts->marks, pass); !r) return std::unexpected(r.error());
    set_messages(*d, *slates, *facts);
    auto created = created_outputs(s, tx, *slates, invoice, facts->scan);
    if (!created) return std::unexpected(created.error());
    d->own_outputs = std::move(*created);
    if (auto r = set_spent_outputs(s, *d, tx, *slates, invoice, *facts); !r) return std::unexpected(r.error());
    set_sender_marks(*d, tx, facts->marks, now);
    return d;
}

/// Whether the stored times of the transaction are not numbers.
std::expected<bool, WalletError> time_unreadable(store::StoreTx& s, const store::TxRecord& tx) {
    auto damaged = lift(store::extra::transactions_with_unreadable_times(s, tx.account));
    if (!damaged) return std::unexpected(damaged.error());
    return std::binary_search(damaged->begin(), damaged->end(), tx.id);
}

}  // namespace

std::expected<TransactionDetails, WalletError> details_of(store::StoreTx& s, const store::TxRecord& tx,
                                                          const store::Timestamp& now, SlateFactsCache* cache) {
    auto bad_time = time_unreadable(s, tx);
    if (!bad_time) return std::unexpected(bad_time.error());
    return details_with(s, tx, now, cache, *bad_time, nullptr);
}

namespace {

/// The slate ids of the relay sends still waiting for delivery.
std::expected<std::set<store::SlateId>, WalletError> pending_deliveries(store::StoreTx& s) {
    auto pending = lift(s.list_outbox(false));
    if (!pending) return std::unexpected(pending.error());
    std::set<store::SlateId> out;
    for (const auto& e : *pending)
        if (e.status == store::OutboxStatus::Pending) out.insert(e.slate_id);
    return out;
}

/// Keeps the facts a listing derived with their rows, so the next listing
/// reads them instead of decoding. A failure only costs that decoding
/// again: it is logged and the listing stands.
void keep_derived_facts(const WalletEnv& env, const std::vector<FactsToKeep>& keep) {
    if (keep.empty()) return;
    auto kept = in_store_transaction(env, true, [&](store::StoreTx& s) -> std::expected<void, WalletError> {
        for (const auto& k : keep) {
            auto r = lift(store::extra::set_slate_facts(s, k.slate_id, k.stage, k.codec, k.size, k.facts));
            if (!r) return std::unexpected(r.error());
        }
        return {};
    });
    if (!kept)
        log_event(store::LogLevel::Warn, "korvo_wallet::details", "slate facts not kept",
                  {{"error", kept.error().message()}});
}

}  // namespace

std::expected<std::vector<TransactionDetails>, WalletError> read_list(const WalletEnv& env, std::uint32_t account) {
    const store::Timestamp now = env.clock->now();
    ListPass pass;
    auto list = in_store_transaction(
        env, false, [&](store::StoreTx& s) -> std::expected<std::vector<TransactionDetails>, WalletError> {
            auto a = lift(s.get_account(account));
            if (!a) return std::unexpected(a.error());
            if (!*a) return std::unexpected(WalletError::unknown_account(account));
            auto txs = lift(s.list_transactions(account));
            if (!txs) return std::unexpected(txs.error());
            auto damaged = lift(store::extra::transactions_with_unreadable_times(s, account));
            if (!damaged) return std::unexpected(damaged.error());
            auto pending = pending_deliveries(s);
            if (!pending) return std::unexpected(pending.error());
            pass.delivery_pending = std::move(*pending);
            std::vector<TransactionDetails> out;
            out.reserve(txs->size());
            for (const auto& t : *txs) {
                const bool bad_time = std::binary_search(damaged->begin(), damaged->end(), t.id);
                auto d = details_with(s, t, now, env.slate_facts.get(), bad_time, &pass);
                if (!d) return std::unexpected(d.error());
                out.push_back(std::move(*d));
            }
            return out;
        });
    if (list) keep_derived_facts(env, pass.keep);
    return list;
}

std::expected<TransactionDetails, WalletError> read_details(const WalletEnv& env, TxId id) {
    const store::Timestamp now = env.clock->now();
    return in_store_transaction(env, false, [&](store::StoreTx& s) -> std::expected<TransactionDetails, WalletError> {
        auto t = lift(s.get_transaction(id));
        if (!t) return std::unexpected(t.error());
        if (!*t) return std::unexpected(WalletError::unknown_transaction(id));
        return details_of(s, **t, now, env.slate_facts.get());
    });
}

boost::asio::awaitable<std::expected<std::vector<TransactionDetails>, WalletError>> transactions(
    Wallet& w, std::uint32_t account) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [account](const WalletEnv& e) { return read_list(e, account); };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

boost::asio::awaitable<std::expected<TransactionDetails, WalletError>> transaction_details(Wallet& w, TxId id) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [id](const WalletEnv& e) { return read_details(e, id); };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

}  // namespace korvo::wallet::tx_list
