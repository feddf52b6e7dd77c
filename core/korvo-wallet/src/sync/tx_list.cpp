// The transaction list and details.
#include "korvo/wallet/tx_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

/// What the store holds beside a transaction's row.
struct StoredFacts {
    std::optional<store::extra::ImportedTransactionRow> imported;
    std::optional<store::OtherWalletSpend> spend;
    std::optional<store::ScanFindRecord> scan;
    bool scan_coinbase{false};  // the scan's found output is a held coinbase output
    store::TxMarks marks;
};

/// What the details of a transaction read beside its row: asked of the
/// store for one transaction, or taken from what a listing read once for
/// the whole account.
class RowReads {
  public:
    virtual ~RowReads() = default;
    /// The confirmed height and the counterparty.
    virtual std::expected<store::extra::TransactionListExtras, WalletError> extras(TxId id) = 0;
    virtual std::expected<StoredFacts, WalletError> stored_facts(TxId id) = 0;
    /// The stored slates of a slate id, by stage, as `list_slate_summaries`
    /// gives them; valid until the next call.
    virtual std::expected<const std::vector<store::SlateRecord>*, WalletError> slates(const store::SlateId& id) = 0;
    /// Whether the wallet holds the output.
    virtual std::expected<bool, WalletError> holds(const store::CommitmentBytes& c) = 0;
    /// The outputs stored under the transaction, by commitment.
    virtual std::expected<std::vector<store::CommitmentBytes>, WalletError> outputs_of(TxId id) = 0;
    /// Whether a relay delivery of the slate is still pending.
    virtual std::expected<bool, WalletError> delivery_pending(const store::SlateId& id) = 0;
    /// Where facts derived from rows stored without them go to be kept; none
    /// for one transaction's details.
    virtual std::vector<FactsToKeep>* keep() { return nullptr; }
};

/// Each read a statement of its own, for one transaction.
class StoreReads final : public RowReads {
  public:
    explicit StoreReads(store::StoreTx& s) : s_(s) {}
    std::expected<store::extra::TransactionListExtras, WalletError> extras(TxId id) override {
        auto h = lift(s_.confirmed_height(id));
        if (!h) return std::unexpected(h.error());
        auto cp = lift(s_.transaction_counterparty(id));
        if (!cp) return std::unexpected(cp.error());
        return store::extra::TransactionListExtras{id, *h, std::move(*cp)};
    }
    std::expected<StoredFacts, WalletError> stored_facts(TxId id) override {
        StoredFacts f;
        auto imported = lift(store::extra::get_imported_transaction(s_, id));
        if (!imported) return std::unexpected(imported.error());
        f.imported = std::move(*imported);
        auto spend = lift(s_.get_other_wallet_spend(id));
        if (!spend) return std::unexpected(spend.error());
        f.spend = std::move(*spend);
        auto scan = lift(s_.get_scan_found(id));
        if (!scan) return std::unexpected(scan.error());
        f.scan = std::move(*scan);
        if (f.scan && f.scan->output) {
            auto found = lift(s_.get_output(*f.scan->output));
            if (!found) return std::unexpected(found.error());
            f.scan_coinbase = *found && balance::is_coinbase(**found);
        }
        auto marks = lift(s_.get_tx_marks(id));
        if (!marks) return std::unexpected(marks.error());
        f.marks = std::move(*marks);
        return f;
    }
    std::expected<const std::vector<store::SlateRecord>*, WalletError> slates(const store::SlateId& id) override {
        auto rows = lift(store::extra::list_slate_summaries(s_, id));
        if (!rows) return std::unexpected(rows.error());
        rows_ = std::move(*rows);
        return &rows_;
    }
    std::expected<bool, WalletError> holds(const store::CommitmentBytes& c) override {
        auto held = lift(s_.get_output(c));
        if (!held) return std::unexpected(held.error());
        return held->has_value();
    }
    std::expected<std::vector<store::CommitmentBytes>, WalletError> outputs_of(TxId id) override {
        auto linked = lift(s_.list_transaction_outputs(id));
        if (!linked) return std::unexpected(linked.error());
        std::vector<store::CommitmentBytes> out;
        out.reserve(linked->size());
        for (const auto& o : *linked) out.push_back(o.commitment);
        return out;
    }
    std::expected<bool, WalletError> delivery_pending(const store::SlateId& id) override {
        auto pending = lift(s_.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        for (const auto& e : *pending)
            if (e.status == store::OutboxStatus::Pending && e.slate_id == id) return true;
        return false;
    }

  private:
    store::StoreTx& s_;
    std::vector<store::SlateRecord> rows_;
};

/// Hashes a fixed-width key by its bytes.
struct BytesHash {
    template <std::size_t N>
    std::size_t operator()(const std::array<std::uint8_t, N>& a) const noexcept {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(a.data()), N));
    }
};

/// What one listing reads once for the whole account, each table in one
/// statement, looked up by transaction, slate or output; and the facts it
/// derived from slate bytes, to be kept.
class ListReads final : public RowReads {
  public:
    static std::expected<ListReads, WalletError> read(store::StoreTx& s, std::uint32_t account) {
        ListReads r;
        auto extras = lift(store::extra::list_account_transaction_extras(s, account));
        if (!extras) return std::unexpected(extras.error());
        for (auto& e : *extras) r.extras_.emplace(e.id, std::move(e));
        auto imported = lift(store::extra::list_account_imported_transactions(s, account));
        if (!imported) return std::unexpected(imported.error());
        for (auto& [id, row] : *imported) r.imported_.emplace(id, std::move(row));
        auto spends = lift(s.list_other_wallet_spends());
        if (!spends) return std::unexpected(spends.error());
        for (auto& [id, spend] : *spends) r.spends_.emplace(id, std::move(spend));
        auto scans = lift(store::extra::list_account_scan_found(s, account));
        if (!scans) return std::unexpected(scans.error());
        for (auto& [id, scan] : *scans) r.scans_.emplace(id, std::move(scan));
        auto marks = lift(store::extra::list_account_tx_marks(s, account));
        if (!marks) return std::unexpected(marks.error());
        for (auto& [id, m] : *marks) r.marks_.emplace(id, std::move(m));
        auto held = lift(store::extra::list_held_outputs(s));
        if (!held) return std::unexpected(held.error());
        for (const auto& o : *held) {
            r.held_.emplace(o.commitment, o.features);
            if (o.tx_id) r.outputs_[*o.tx_id].push_back(o.commitment);
        }
        auto slates = lift(store::extra::list_all_slate_summaries(s));
        if (!slates) return std::unexpected(slates.error());
        for (auto& row : *slates) r.slates_[row.slate_id].push_back(std::move(row));
        auto pending = lift(s.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        for (const auto& e : *pending)
            if (e.status == store::OutboxStatus::Pending) r.pending_.insert(e.slate_id);
        return r;
    }

    std::expected<store::extra::TransactionListExtras, WalletError> extras(TxId id) override {
        auto it = extras_.find(id);
        return it == extras_.end() ? store::extra::TransactionListExtras{id, {}, {}} : it->second;
    }
    std::expected<StoredFacts, WalletError> stored_facts(TxId id) override {
        StoredFacts f;
        if (auto it = imported_.find(id); it != imported_.end()) f.imported = it->second;
        if (auto it = spends_.find(id); it != spends_.end()) f.spend = it->second;
        if (auto it = scans_.find(id); it != scans_.end()) f.scan = it->second;
        if (f.scan && f.scan->output) {
            auto it = held_.find(*f.scan->output);
            f.scan_coinbase = it != held_.end() && it->second == std::optional<std::uint8_t>(1);
        }
        if (auto it = marks_.find(id); it != marks_.end()) f.marks = it->second;
        return f;
    }
    std::expected<const std::vector<store::SlateRecord>*, WalletError> slates(const store::SlateId& id) override {
        static const std::vector<store::SlateRecord> kNone;
        auto it = slates_.find(id);
        return it == slates_.end() ? &kNone : &it->second;
    }
    std::expected<bool, WalletError> holds(const store::CommitmentBytes& c) override { return held_.contains(c); }
    std::expected<std::vector<store::CommitmentBytes>, WalletError> outputs_of(TxId id) override {
        auto it = outputs_.find(id);
        if (it == outputs_.end()) return std::vector<store::CommitmentBytes>{};
        return it->second;
    }
    std::expected<bool, WalletError> delivery_pending(const store::SlateId& id) override {
        return pending_.contains(id);
    }
    std::vector<FactsToKeep>* keep() override { return &keep_; }
    std::vector<FactsToKeep>& kept() { return keep_; }

  private:
    std::unordered_map<TxId, store::extra::TransactionListExtras> extras_;
    std::unordered_map<TxId, store::extra::ImportedTransactionRow> imported_;
    std::unordered_map<TxId, store::OtherWalletSpend> spends_;
    std::unordered_map<TxId, store::ScanFindRecord> scans_;
    std::unordered_map<TxId, store::TxMarks> marks_;
    std::unordered_map<store::CommitmentBytes, std::optional<std::uint8_t>, BytesHash> held_;
    std::unordered_map<TxId, std::vector<store::CommitmentBytes>> outputs_;
    std::unordered_map<store::SlateId, std::vector<store::SlateRecord>, BytesHash> slates_;
    std::unordered_set<store::SlateId, BytesHash> pending_;
    std::vector<FactsToKeep> keep_;
};

/// The row's own fields, its confirmed height and its counterparty.
std::expected<TransactionDetails, WalletError> row_details(RowReads& reads, const store::TxRecord& tx) {
    TransactionDetails d;
    d.id = tx.id;
    d.account = tx.account;
    d.direction = tx.direction;
    d.status = tx.state;
    d.transport = tx.transport;
    d.amount_credited = tx.amount_credited;
    d.amount_debited = tx.amount_debited;
    d.fee = tx.fee;
    d.created_at = millis(tx.created_at);
    auto extras = reads.extras(tx.id);
    if (!extras) return std::unexpected(extras.error());
    d.confirmed_height = extras->confirmed_height;
    d.counterparty = std::move(extras->counterparty);
    return d;
}

/// The outputs the transaction creates that the wallet holds: from the slate
/// this wallet made, less what the slate it answered already carried; else
/// the scan record's output and the outputs stored under the transaction.
std::expected<std::vector<std::string>, WalletError> created_outputs(RowReads& reads, const store::TxRecord& tx,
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
                auto held = reads.holds(o);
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
    auto linked = reads.outputs_of(tx.id);
    if (!linked) return std::unexpected(linked.error());
    for (const auto& o : *linked) {
        auto t = hex_of(o);
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    }
    return out;
}

/// The transaction's stored slates, decoded where they read; sets the slate
/// id and, for invoice stages, the invoice flow.
std::expected<Slates, WalletError> read_slates(store::StoreTx& s, RowReads& reads, const store::TxRecord& tx,
                                               SlateFactsCache* cache, TransactionDetails& d) {
    Slates slates;
    if (!tx.slate_id) return slates;
    d.slate_id = transport::slate_id_text(*tx.slate_id);
    auto rows = reads.slates(*tx.slate_id);
    if (!rows) return std::unexpected(rows.error());
    auto* keep = reads.keep();
    for (const auto& row : **rows) {
        slates.stored.push_back(row.stage);
        if (row.stage == SlateStage::I1 || row.stage == SlateStage::I2 || row.stage == SlateStage::I3)
            d.flow = TxFlow::Invoice;
        // The facts kept with the row; a row stored without them (or with a
        // form this wallet does not read) is decoded.
        std::optional<SlateFacts> sl;
        if (row.facts) sl = decode_facts(*row.facts);
        if (!sl) {
            // The row in full: it came without its bytes when it had facts.
            store::SlateRecord whole = row;
            if (row.facts) {
                auto full = lift(s.get_slate(row.slate_id, row.stage));
                if (!full) return std::unexpected(full.error());
                if (*full) {
                    whole.codec = std::move((*full)->codec);
                    whole.bytes = std::move((*full)->bytes);
                }
            }
            sl = cache ? cache->facts(whole) : derive_facts(whole);
            if (sl && keep && !row.facts)
                keep->push_back({row.slate_id, row.stage, whole.codec, whole.bytes.size(), encode_facts(*sl)});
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
std::expected<void, WalletError> set_send_progress(RowReads& reads, TransactionDetails& d, const store::TxRecord& tx,
                                                   const SlateFacts* final_slate, const store::TxMarks& marks) {
    if (tx.direction == TxDirection::Outgoing && tx.slate_id && final_slate &&
        (tx.state == TxStatus::Finalized || tx.state == TxStatus::Posted)) {
        const std::uint64_t from = release::window_end(marks.finalized_at, final_slate->height);
        d.release_height = from;
        d.releasable = release::kernel_absent_through(marks.kernel_absent_at, from);
    }
    if (tx.direction == TxDirection::Outgoing && tx.state == TxStatus::Sent && tx.slate_id) {
        auto pending = reads.delivery_pending(*tx.slate_id);
        if (!pending) return std::unexpected(pending.error());
        d.delivery_pending = *pending;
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
std::expected<void, WalletError> set_spent_outputs(RowReads& reads, TransactionDetails& d, const store::TxRecord& tx,
                                                   const Slates& slates, bool invoice, const StoredFacts& f) {
    if (f.spend) {
        for (const auto& c : f.spend->spent) {
            if (auto t = commitment_text(crypto::ByteView(c.data(), c.size()))) d.spent_outputs.push_back(*t);
        }
    } else if (tx.direction == TxDirection::Outgoing && tx.slate_id) {
        if (const auto* payer = slates.get(invoice ? SlateStage::I2 : SlateStage::S1)) {
            for (const auto& in : payer->inputs) {
                auto held = reads.holds(in);
                if (!held) return std::unexpected(held.error());
                if (*held) d.spent_outputs.push_back(hex_of(in));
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

std::expected<TransactionDetails, WalletError> details_with(store::StoreTx& s, RowReads& reads,
                                                            const store::TxRecord& tx, const store::Timestamp& now,
                                                            SlateFactsCache* cache, bool time_unreadable) {
    auto d = row_details(reads, tx);
    if (!d) return std::unexpected(d.error());
    auto facts = reads.stored_facts(tx.id);
    if (!facts) return std::unexpected(facts.error());
    auto slates = read_slates(s, reads, tx, cache, *d);
    if (!slates) return std::unexpected(slates.error());
    note_problems(*d, *slates, tx.id, time_unreadable);
    const bool invoice = d->flow == TxFlow::Invoice;
    set_origin(*d, tx, *facts);
    const SlateFacts* final_slate = set_kernel_and_cutoff(*d, *slates, *facts);
    if (auto r = set_send_progress(reads, *d, tx, final_slate, facts->marks); !r) return std::unexpected(r.error());
    set_messages(*d, *slates, *facts);
    auto created = created_outputs(reads, tx, *slates, invoice, facts->scan);
    if (!created) return std::unexpected(created.error());
    d->own_outputs = std::move(*created);
    if (auto r = set_spent_outputs(reads, *d, tx, *slates, invoice, *facts); !r) return std::unexpected(r.error());
    set_sender_marks(*d, tx, facts->marks, now);
    return d;
}

/// Whether the stored times of the transaction are not numbers.
std::expected<bool, WalletError> time_unreadable(store::StoreTx& s, const store::TxRecord& tx) {
    // One row's own times: a single transaction's details never read the account's list.
    return lift(store::extra::transaction_time_unreadable(s, tx.id));
}

}  // namespace

std::expected<TransactionDetails, WalletError> details_of(store::StoreTx& s, const store::TxRecord& tx,
                                                          const store::Timestamp& now, SlateFactsCache* cache) {
    auto bad_time = time_unreadable(s, tx);
    if (!bad_time) return std::unexpected(bad_time.error());
    StoreReads reads(s);
    return details_with(s, reads, tx, now, cache, *bad_time);
}

namespace {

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
    std::vector<FactsToKeep> keep;
    auto list = in_store_transaction(
        env, false, [&](store::StoreTx& s) -> std::expected<std::vector<TransactionDetails>, WalletError> {
            auto a = lift(s.get_account(account));
            if (!a) return std::unexpected(a.error());
            if (!*a) return std::unexpected(WalletError::unknown_account(account));
            auto txs = lift(s.list_transactions(account));
            if (!txs) return std::unexpected(txs.error());
            auto damaged = lift(store::extra::transactions_with_unreadable_times(s, account));
            if (!damaged) return std::unexpected(damaged.error());
            auto reads = ListReads::read(s, account);
            if (!reads) return std::unexpected(reads.error());
            std::vector<TransactionDetails> out;
            out.reserve(txs->size());
            for (const auto& t : *txs) {
                const bool bad_time = std::binary_search(damaged->begin(), damaged->end(), t.id);
                auto d = details_with(s, *reads, t, now, env.slate_facts.get(), bad_time);
                if (!d) return std::unexpected(d.error());
                out.push_back(std::move(*d));
            }
            keep = std::move(reads->kept());
            return out;
        });
    if (list) keep_derived_facts(env, keep);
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
    SpanGuard span(operation_span(w, "transactions"));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [account](const WalletEnv& e) { return read_list(e, account); };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

boost::asio::awaitable<std::expected<TransactionDetails, WalletError>> transaction_details(Wallet& w, TxId id) {
    SpanGuard span(operation_span(w, "transaction_details", {{"tx_id", id}}));
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [id](const WalletEnv& e) { return read_details(e, id); };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

}  // namespace korvo::wallet::tx_list
