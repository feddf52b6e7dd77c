// Store steps of the refresh: what to look up and applying the node's
// output answers.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/saturating.hpp"
#include "korvo/wallet/chain_accept.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/other_wallet.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_kernels.hpp"

namespace korvo::wallet::refresh {

using errors::lift;
using errors::WalletError;
using store::OutputStatus;
using store::TxStatus;

namespace {

using korvo::crypto::sat_add;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kTarget = "korvo_wallet::refresh";
void log_height(std::string_view message, std::uint64_t height) {
    log_event(store::LogLevel::Debug, kTarget, message, {{"height", std::to_string(height)}});
}
}  // namespace

std::string RefreshError::message() const {
    switch (kind) {
        case Kind::Wallet: return wallet.message();
        case Kind::Node: return "node request failed";
        case Kind::ChainData: return chain.message();
    }
    return "refresh failed";
}

std::string RefreshError::error_chain() const {
    switch (kind) {
        case Kind::Wallet: return wallet.chain();
        case Kind::Node: return node.empty() ? message() : message() + ": " + node;
        case Kind::ChainData: return message();
    }
    return message();
}

std::uint64_t height_bound(std::uint64_t height, std::uint64_t upper) noexcept {
    if (height < 10) return 1;
    return std::max<std::uint64_t>(1, std::min(height - 10, upper));
}

std::expected<void, errors::ImplausibleNodeData> check_output_height(std::uint64_t height, std::uint64_t tip) noexcept {
    if (tip < height)
        return std::unexpected(errors::ImplausibleNodeData{
            .kind = errors::ImplausibleNodeData::Kind::OutputAboveTip, .value = height, .against = tip});
    return {};
}

std::expected<void, errors::ImplausibleNodeData> check_tip_moved(std::uint64_t first, std::uint64_t second) noexcept {
    if (second < first || second - first > 3)
        return std::unexpected(errors::ImplausibleNodeData{
            .kind = errors::ImplausibleNodeData::Kind::TipChanged, .value = first, .against = second});
    return {};
}

std::expected<void, errors::ImplausibleNodeData> check_kernel_height(std::uint64_t height, std::uint64_t min,
                                                                     std::uint64_t tip) noexcept {
    if (height < min || height > tip)
        return std::unexpected(errors::ImplausibleNodeData{.kind = errors::ImplausibleNodeData::Kind::KernelOutOfRange,
                                                           .value = height,
                                                           .against = min,
                                                           .upper = tip});
    return {};
}

namespace {

/// A stored height: decimal digits alone, fitting 64 bits.
std::optional<std::uint64_t> parse_height(std::string_view digits) {
    std::uint64_t h = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), h);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits.size() > 20)
        return std::nullopt;
    return h;
}

/// The stored form of a set of outputs: a line each, the commitment's 66 hex
/// digits, a space and the rest of the line as `read_rest` reads it. A line
/// that does not read leaves no set.
template <class Value, class ReadRest>
std::optional<std::map<CommitmentBytes, Value>> parse_commitment_lines(std::string_view text, ReadRest read_rest) {
    std::map<CommitmentBytes, Value> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        if (line.size() < 67 || line[66] != ' ') return std::nullopt;
        auto bytes = crypto::from_hex(line.substr(0, 66));
        if (!bytes || bytes->size() != 33) return std::nullopt;
        std::optional<Value> value = read_rest(line.substr(67));
        if (!value) return std::nullopt;
        CommitmentBytes c{};
        std::copy(bytes->begin(), bytes->end(), c.begin());
        out[c] = *value;
    }
    return out;
}

std::optional<RecheckSet> parse_recheck(const std::string& text) {
    // After the commitment: decimal digits, a space, L or U.
    return parse_commitment_lines<RecheckEntry>(text, [](std::string_view rest) -> std::optional<RecheckEntry> {
        const auto sp = rest.rfind(' ');
        if (sp == std::string_view::npos || sp + 2 != rest.size()) return std::nullopt;
        const auto digits = rest.substr(0, sp);
        auto h = digits.size() > 19 ? std::nullopt : parse_height(digits);
        const char flag = rest.back();
        if (!h || (flag != 'L' && flag != 'U')) return std::nullopt;
        return RecheckEntry{*h, flag == 'L'};
    });
}

std::string format_recheck(const RecheckSet& set) {
    std::string out;
    for (const auto& [c, e] : set) {
        out += crypto::to_hex(crypto::ByteView(c.data(), c.size()));
        out += fmt::format(" {} {}\n", e.vanished_at, e.locked ? 'L' : 'U');
    }
    return out;
}

/// Whether the vanished output is still to be asked about at `tip`.
bool recheck_open(const RecheckEntry& e, std::uint64_t tip) noexcept {
    return sat_add(e.vanished_at, kRecheckWindow) > tip;
}

bool pending_send(const store::TxRecord& t) noexcept {
    return t.direction == store::TxDirection::Outgoing &&
           (t.state == TxStatus::Sent || t.state == TxStatus::Finalized || t.state == TxStatus::Posted);
}

}  // namespace

std::expected<RecheckSet, WalletError> read_recheck(store::StoreOps& s) {
    auto v = lift(s.get_setting(kRecheckKey));
    if (!v) return std::unexpected(v.error());
    if (!*v) return RecheckSet{};
    auto set = parse_recheck(**v);
    if (!set) {
        log_event(store::LogLevel::Warn, kTarget, "stored setting unreadable", {{"key", std::string(kRecheckKey)}});
        return RecheckSet{};
    }
    return std::move(*set);
}

namespace {
/// The outgoing transactions of the account that ended (cancelled or
/// expired) within the window before now.
std::expected<std::set<TxId>, WalletError> recently_ended_sends(store::StoreOps& s, std::uint32_t account,
                                                                const store::Timestamp& now) {
    std::set<TxId> out;
    // The store's bound is a second early; the test below is the one that
    // counts.
    const std::int64_t since = now.secs < std::numeric_limits<std::int64_t>::min() + kEndedSendLookupSecs + 1
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : now.secs - kEndedSendLookupSecs - 1;
    auto txs = lift(s.list_ended_sends(account, since));
    if (!txs) return std::unexpected(txs.error());
    for (const auto& t : *txs) {
        if (t.direction != store::TxDirection::Outgoing) continue;
        if (t.state != TxStatus::Cancelled && t.state != TxStatus::Expired) continue;
        const bool recent = t.updated_at.secs > std::numeric_limits<std::int64_t>::max() - kEndedSendLookupSecs ||
                            t.updated_at.secs + kEndedSendLookupSecs >= now.secs;
        if (recent) out.insert(t.id);
    }
    return out;
}
}  // namespace

std::expected<RefreshInputs, WalletError> load_inputs(store::StoreOps& s, std::uint64_t tip,
                                                      const store::Timestamp& now) {
    RefreshInputs in;
    std::set<CommitmentBytes> taken;
    auto spends = lift(s.list_other_wallet_spends());
    if (!spends) return std::unexpected(spends.error());
    for (const auto& [id, spend] : *spends) {
        if (sat_add(spend.to_height, chain_constants::kOtherSpendWatch) < tip) continue;
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx || (*tx)->direction != store::TxDirection::Outgoing || (*tx)->slate_id) continue;
        taken.insert(spend.spent.begin(), spend.spent.end());
    }
    auto recheck = read_recheck(s);
    if (!recheck) return std::unexpected(recheck.error());
    // A vanished output is asked again within its window, unless it was a
    // locked input whose send has since confirmed: that spend is our own.
    auto ask_again = [&](const store::WalletOutputRecord& o) -> std::expected<bool, WalletError> {
        auto it = recheck->find(o.commitment);
        if (it == recheck->end() || !recheck_open(it->second, tip)) return false;
        if (!it->second.locked || !o.tx_id) return true;
        auto t = lift(s.get_transaction(*o.tx_id));
        if (!t) return std::unexpected(t.error());
        return !(*t && (*t)->direction == store::TxDirection::Outgoing && (*t)->state == TxStatus::Confirmed);
    };
    auto accounts = lift(s.list_accounts());
    if (!accounts) return std::unexpected(accounts.error());
    // Of the spent outputs only those that may be asked are read: the ones
    // another wallet's open spend took, the vanished ones asked again, and
    // the inputs of sends that ended lately. The rest of the spent history
    // is not read at all.
    auto spent_of_interest = [&](std::uint32_t account, std::set<CommitmentBytes>& seen,
                                 std::vector<store::WalletOutputRecord>& outs,
                                 const std::set<TxId>& ended) -> std::expected<void, WalletError> {
        auto take = [&](const store::WalletOutputRecord& o) {
            if (o.account == account && o.status == OutputStatus::Spent && seen.insert(o.commitment).second)
                outs.push_back(o);
        };
        auto by_commitment = [&](const CommitmentBytes& c) -> std::expected<void, WalletError> {
            if (seen.contains(c)) return {};
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            if (*o) take(**o);
            return {};
        };
        for (const auto& c : taken) {
            if (auto r = by_commitment(c); !r) return r;
        }
        for (const auto& kv : *recheck) {
            if (auto r = by_commitment(kv.first); !r) return r;
        }
        for (auto id : ended) {
            auto of_send = lift(s.list_transaction_outputs(id));
            if (!of_send) return std::unexpected(of_send.error());
            for (const auto& o : *of_send) take(o);
        }
        return {};
    };
    for (const auto& a : *accounts) {
        auto outs = lift(s.list_live_outputs(a.idx));
        if (!outs) return std::unexpected(outs.error());
        // A spent output still linked to a send that ended lately: a locked
        // input the node once missed, which comes back if the node has it.
        auto ended = recently_ended_sends(s, a.idx, now);
        if (!ended) return std::unexpected(ended.error());
        std::set<CommitmentBytes> seen;
        for (const auto& o : *outs) seen.insert(o.commitment);
        if (auto r = spent_of_interest(a.idx, seen, *outs, *ended); !r) return std::unexpected(r.error());
        std::sort(outs->begin(), outs->end(), [](const auto& x, const auto& y) { return x.commitment < y.commitment; });
        for (const auto& o : *outs) {
            bool ask = o.status != OutputStatus::Spent || taken.contains(o.commitment);
            if (!ask) {
                auto again = ask_again(o);
                if (!again) return std::unexpected(again.error());
                ask = *again;
            }
            if (!ask && o.tx_id) ask = ended->contains(*o.tx_id);
            if (ask) in.items.push_back({o.commitment, o.status});
        }
    }
    auto last = lift(chain::last_confirmed_height(s));
    if (!last) return std::unexpected(last.error());
    in.last_confirmed = *last;
    auto seen = lift(chain_accept::seen_tip(s));
    if (!seen) return std::unexpected(seen.error());
    in.seen_tip = *seen;
    auto ref = lift(chain::load_reference(s));
    if (!ref) return std::unexpected(ref.error());
    in.reference = *ref;
    return in;
}

namespace {

/// Drops the entries whose window is over (their absence is final), keeps
/// the most recent ones within the limit, and writes the set when it
/// changed.
std::expected<void, WalletError> save_recheck(store::StoreOps& s, RecheckSet set, const RecheckSet& before,
                                              std::uint64_t tip) {
    std::erase_if(set, [&](const auto& kv) { return !recheck_open(kv.second, tip); });
    if (set.size() > kRecheckLimit) {
        std::vector<std::pair<std::uint64_t, CommitmentBytes>> by_age;
        for (const auto& [c, e] : set) by_age.emplace_back(e.vanished_at, c);
        std::sort(by_age.begin(), by_age.end());
        const std::size_t drop = set.size() - kRecheckLimit;
        for (std::size_t i = 0; i < drop; ++i) set.erase(by_age[i].second);
        log_event(store::LogLevel::Warn, kTarget, "vanished outputs no longer asked again",
                  {{"count", std::to_string(drop)}});
    }
    if (set == before) return {};
    if (set.empty()) return lift(s.delete_setting(kRecheckKey));
    return lift(s.set_setting(kRecheckKey, format_recheck(set)));
}

/// The unspent outputs earlier answers left out, each with the tip of the
/// first answer of its unbroken run of absences, the last confirmed height
/// before that answer and the wallet's time of that answer
/// (`kDoubtedAnswersKey`).
struct DoubtedRun {
    std::uint64_t first{0};
    std::uint64_t since{0};
    std::int64_t started{0};
    bool operator==(const DoubtedRun&) const = default;
};
using DoubtedSet = std::map<CommitmentBytes, DoubtedRun>;

std::optional<DoubtedSet> parse_doubted(const std::string& text, std::int64_t now) {
    // After the commitment: the first tip, a space, the height before it,
    // and a space and the time of the first answer. A run kept without its
    // time (by an older build) starts its time now.
    return parse_commitment_lines<DoubtedRun>(text, [now](std::string_view rest) -> std::optional<DoubtedRun> {
        const auto sp = rest.find(' ');
        if (sp == std::string_view::npos) return std::nullopt;
        auto first = parse_height(rest.substr(0, sp));
        rest.remove_prefix(sp + 1);
        const auto sp2 = rest.find(' ');
        auto since = parse_height(rest.substr(0, sp2));
        std::optional<std::int64_t> started = now;
        if (sp2 != std::string_view::npos) started = chain::parse_i64(rest.substr(sp2 + 1));
        if (!first || !since || !started) return std::nullopt;
        return DoubtedRun{*first, *since, *started};
    });
}

std::expected<DoubtedSet, WalletError> read_doubted(store::StoreOps& s, std::int64_t now) {
    auto v = lift(s.get_setting(kDoubtedAnswersKey));
    if (!v) return std::unexpected(v.error());
    if (!*v) return DoubtedSet{};
    auto set = parse_doubted(**v, now);
    // A value that does not read (the form an older build kept) starts the
    // runs again: absences are only taken later.
    if (!set) return DoubtedSet{};
    return std::move(*set);
}

/// Writes the set when its stored text differs (a run kept without its time
/// is written again with the time it took).
std::expected<void, WalletError> save_doubted(store::StoreOps& s, const DoubtedSet& set) {
    auto stored = lift(s.get_setting(kDoubtedAnswersKey));
    if (!stored) return std::unexpected(stored.error());
    if (set.empty()) return *stored ? lift(s.delete_setting(kDoubtedAnswersKey)) : std::expected<void, WalletError>{};
    std::string text;
    for (const auto& [c, run] : set) {
        text += crypto::to_hex(crypto::ByteView(c.data(), c.size()));
        text += fmt::format(" {} {} {}\n", run.first, run.since, run.started);
    }
    if (*stored == text) return {};
    return lift(s.set_setting(kDoubtedAnswersKey, text));
}

/// Whether the chain shows why an unspent output the answers leave out is
/// gone, so that it need not wait a reorg's depth: it is an input of a
/// payment this wallet finalized itself, or a copy of this wallet elsewhere
/// spent it, which the chain shows by an output of this wallet that no
/// payment of its own explains (the change of that spend, found by the scan)
/// mined after the answers last held the output. A node can hide outputs,
/// but it cannot make one this wallet's keys recognise.
class SpendEvidence {
  public:
    SpendEvidence(store::StoreOps& s, const std::map<CommitmentBytes, NodeAnswer>& answers, std::uint64_t tip)
        : s_(s), answers_(answers), tip_(tip) {}

    std::expected<bool, WalletError> own_payment(const store::WalletOutputRecord& o) {
        if (!o.tx_id) return false;
        auto t = lift(s_.get_transaction(*o.tx_id));
        if (!t) return std::unexpected(t.error());
        if (!*t || (*t)->direction != store::TxDirection::Outgoing || !(*t)->slate_id) return false;
        // Before the payment confirms, its change is unconfirmed: an unspent
        // output under it is one of its inputs. Once it has, only an output
        // older than its block is.
        if ((*t)->state == TxStatus::Finalized || (*t)->state == TxStatus::Posted) return true;
        if ((*t)->state != TxStatus::Confirmed) return false;
        auto h = lift(s_.confirmed_height(*o.tx_id));
        if (!h) return std::unexpected(h.error());
        return *h && o.height < **h;
    }

    /// A change of another copy's spend in the account, mined above `since`.
    std::expected<bool, WalletError> spent_elsewhere(const store::WalletOutputRecord& o, std::uint64_t since) {
        auto it = newest_.find(o.account);
        if (it == newest_.end()) {
            auto h = newest_unexplained(o.account);
            if (!h) return std::unexpected(h.error());
            it = newest_.emplace(o.account, *h).first;
        }
        return it->second && *it->second > since && *it->second > o.height;
    }

  private:
    std::expected<std::optional<std::uint64_t>, WalletError> newest_unexplained(std::uint32_t account) {
        auto outs = lift(s_.list_live_outputs(account));
        if (!outs) return std::unexpected(outs.error());
        std::optional<std::uint64_t> newest;
        for (const auto& o : *outs) {
            if (o.features == 1 || !o.tx_id || o.height > tip_ || (newest && *newest >= o.height)) continue;
            if (o.status != OutputStatus::Unspent && o.status != OutputStatus::Locked) continue;
            // The change counts only where this answer shows it too.
            if (!answers_.contains(o.commitment)) continue;
            auto t = lift(s_.get_transaction(*o.tx_id));
            if (!t) return std::unexpected(t.error());
            // A payment this wallet took itself has its slate; what the scan
            // found, or another wallet's spend took as its change, has none.
            if (*t && !(*t)->slate_id) newest = o.height;
        }
        return newest;
    }

    store::StoreOps& s_;
    const std::map<CommitmentBytes, NodeAnswer>& answers_;
    std::uint64_t tip_;
    std::map<std::uint32_t, std::optional<std::uint64_t>> newest_;
};

/// The change of a spend by another copy of this wallet that the scan found
/// before the spend was recorded (the spend shows only once the chain shows
/// its change, see `SpendEvidence`): a receipt of its own, found by the
/// scan, of one output of the account mined after `after` (the answers last
/// held the spent outputs there) and no later than `tip`. It becomes the
/// spend's change, as the scan makes it when the spend comes first: the
/// output moves to the spend, its value is credited there, and the receipt
/// goes.
std::expected<void, WalletError> take_found_change(store::StoreOps& s, std::uint32_t spend_id, std::uint32_t account,
                                                   std::uint64_t after, std::uint64_t tip, store::TxRecord& tx,
                                                   store::OtherWalletSpend& spend) {
    auto outs = lift(s.list_live_outputs(account));
    if (!outs) return std::unexpected(outs.error());
    std::optional<std::uint64_t> mined;
    for (const auto& o : *outs) {
        if (o.features == 1 || !o.tx_id || *o.tx_id == spend_id || o.status != OutputStatus::Unspent) continue;
        if (o.height <= after || o.height > tip) continue;
        const std::uint32_t receipt = *o.tx_id;
        auto t = lift(s.get_transaction(receipt));
        if (!t) return std::unexpected(t.error());
        if (!*t || (*t)->direction != store::TxDirection::Incoming || (*t)->slate_id ||
            (*t)->state != TxStatus::Confirmed)
            continue;
        auto found = lift(s.get_scan_found(receipt));
        if (!found) return std::unexpected(found.error());
        auto other = lift(s.get_other_wallet_spend(receipt));
        if (!other) return std::unexpected(other.error());
        if (!*found || *other) continue;
        auto of_receipt = lift(s.list_transaction_outputs(receipt));
        if (!of_receipt) return std::unexpected(of_receipt.error());
        if (of_receipt->size() != 1) continue;
        if (tx.amount_credited > kMax - o.amount)
            return std::unexpected(
                WalletError(store::StoreError::corrupt(store::RecordKind::Transaction, "other wallet change amount")));
        tx.amount_credited += o.amount;
        spend.change.push_back(o.commitment);
        auto moved = o;
        moved.tx_id = spend_id;
        if (auto w = lift(s.save_output(moved)); !w) return std::unexpected(w.error());
        if (auto d = lift(s.delete_transaction(receipt)); !d) return std::unexpected(d.error());
        mined = std::max(mined.value_or(0), o.height);
        log_event(store::LogLevel::Debug, "korvo_wallet::other_wallet",
                  "change of another wallet's spend found before it",
                  {{"tx_id", std::to_string(spend_id)}, {"height", std::to_string(o.height)}});
    }
    // The spend went into the block of its change, not the tip it was
    // noticed at (the latest of its change: never too many confirmations).
    if (mined)
        if (auto h = lift(s.set_confirmed_height(spend_id, *mined)); !h) return std::unexpected(h.error());
    return {};
}

}  // namespace

std::expected<AnswerResult, WalletError> apply_node_answers(store::StoreOps& s,
                                                            const std::vector<CommitmentBytes>& commitments,
                                                            const std::map<CommitmentBytes, NodeAnswer>& answers,
                                                            const AnswerContext& ctx, const store::Timestamp& now) {
    AnswerResult out;
    std::vector<store::WalletOutputRecord> candidates;
    auto recheck = read_recheck(s);
    if (!recheck) return std::unexpected(recheck.error());
    const RecheckSet recheck_before = *recheck;
    auto doubted_before = read_doubted(s, now.secs);
    if (!doubted_before) return std::unexpected(doubted_before.error());
    DoubtedSet doubted;
    // The last tip at which the answers held each output they now leave out.
    std::map<CommitmentBytes, std::uint64_t> held_until;
    SpendEvidence evidence(s, answers, ctx.tip);
    auto last_answer = lift(s.get_setting(kLastAnswerTipKey));
    if (!last_answer) return std::unexpected(last_answer.error());
    // Without an earlier answer's tip no run can be shown spent before its
    // reorg's depth.
    std::uint64_t answered_before = ctx.tip;
    bool answered = false;
    if (*last_answer) {
        if (auto h = parse_height(**last_answer)) {
            answered_before = *h;
            answered = true;
        }
    }
    for (const auto& c : commitments) {
        auto stored = lift(s.get_output(c));
        if (!stored) return std::unexpected(stored.error());
        if (!*stored) continue;
        // An unspent output an answer leaves out stays as it is, whatever its
        // depth and however few are missing, until the answers have left it
        // out without a break for a reorg's depth: a node that hides outputs
        // in some answers and shows them in others never takes them. Only a
        // spend the chain shows (see `SpendEvidence`) takes it at once, once
        // both look-ups of this refresh agree it is gone.
        // An input of a send the node refused because its inputs were spent
        // by another transaction (a cancelled or expired send marked so) is
        // gone by two answers of the node, and is taken at once.
        bool spent_by_refusal = false;
        if ((*stored)->status == OutputStatus::Unspent && !answers.contains(c) && (*stored)->tx_id) {
            auto t = lift(s.get_transaction(*(*stored)->tx_id));
            if (!t) return std::unexpected(t.error());
            if (*t && (*t)->direction == store::TxDirection::Outgoing &&
                ((*t)->state == TxStatus::Cancelled || (*t)->state == TxStatus::Expired)) {
                auto marks = lift(s.get_tx_marks(*(*stored)->tx_id));
                if (!marks) return std::unexpected(marks.error());
                spent_by_refusal = marks->inputs_spent_elsewhere;
            }
        }
        if ((*stored)->status == OutputStatus::Unspent && !answers.contains(c) && !spent_by_refusal) {
            auto run = doubted_before->find(c);
            const bool running = run != doubted_before->end() && run->second.first <= ctx.tip;
            const DoubtedRun now_run = running ? run->second : DoubtedRun{ctx.tip, answered_before, now.secs};
            held_until[c] = now_run.since;
            auto own = evidence.own_payment(**stored);
            if (!own) return std::unexpected(own.error());
            bool shown = *own;
            if (!shown) {
                auto elsewhere = evidence.spent_elsewhere(**stored, now_run.since);
                if (!elsewhere) return std::unexpected(elsewhere.error());
                shown = *elsewhere;
            }
            if (shown) {
                log_event(store::LogLevel::Debug, kTarget, "output left out and shown spent by the chain",
                          {{"height", std::to_string((*stored)->height)}});
            } else if (sat_add(now_run.first, ctx.final_depth) > ctx.tip ||
                       chain::most_blocks_in(now_run.started, now.secs) < ctx.final_depth) {
                // The depth counts in the node's tips and in the wallet's own
                // time: a node can claim any tip, but not make the chain grow
                // faster than its blocks come.
                doubted[c] = now_run;
                out.outputs_held = sat_add(out.outputs_held, 1);
                continue;
            } else {
                log_event(store::LogLevel::Warn, kTarget, "output left out since a reorg's depth is taken as gone",
                          {{"height", std::to_string(now_run.first)}});
            }
        }
        const auto before = **stored;
        auto row = before;
        auto found = answers.find(c);
        if (found != answers.end()) {
            const auto& a = found->second;
            switch (row.status) {
                case OutputStatus::Spent: {
                    if (auto u = other_wallet::undo_spend_of_output(s, row); !u) return std::unexpected(u.error());
                    log_height("output taken for another wallet's spend found again", a.height);
                    row.status = OutputStatus::Unspent;
                    // A locked input the node missed is locked again while
                    // its send is still pending.
                    auto vanished = recheck->find(c);
                    if (vanished != recheck->end() && vanished->second.locked && row.tx_id) {
                        auto t = lift(s.get_transaction(*row.tx_id));
                        if (!t) return std::unexpected(t.error());
                        if (*t && pending_send(**t)) row.status = OutputStatus::Locked;
                    }
                    break;
                }
                case OutputStatus::Unconfirmed:
                    log_height("output confirmed", a.height);
                    out.outputs_confirmed = sat_add(out.outputs_confirmed, 1);
                    if (row.tx_id) {
                        auto ch = tx_state::confirm_ended_transaction(s, *row.tx_id, a.height, now);
                        if (!ch) return std::unexpected(ch.error());
                        if (*ch) out.changes.push_back(**ch);
                    }
                    row.status = OutputStatus::Unspent;
                    break;
                case OutputStatus::Unspent:
                case OutputStatus::Locked:
                    if (row.tx_id && row.height != a.height) {
                        auto h = lift(s.confirmed_height(*row.tx_id));
                        if (!h) return std::unexpected(h.error());
                        if (*h && **h == row.height) {
                            if (auto w = lift(s.set_confirmed_height(*row.tx_id, a.height)); !w)
                                return std::unexpected(w.error());
                            log_event(store::LogLevel::Debug, kTarget, "confirmation height moved",
                                      {{"tx_id", std::to_string(*row.tx_id)}, {"height", std::to_string(a.height)}});
                        }
                    }
                    break;
            }
            recheck->erase(c);
            row.height = a.height;
            row.mmr_index = a.mmr_index;
            // A spent output found again may have lost its transaction with
            // the spend it was taken for.
            if (row.tx_id && before.status == OutputStatus::Spent) {
                auto t = lift(s.get_transaction(*row.tx_id));
                if (!t) return std::unexpected(t.error());
                if (!*t) row.tx_id.reset();
            }
        } else if (row.status == OutputStatus::Unspent || row.status == OutputStatus::Locked) {
            bool candidate = row.status == OutputStatus::Unspent;
            if (candidate && row.features == 1 && sat_add(row.height, ctx.coinbase_maturity) > ctx.tip)
                candidate = false;
            if (candidate && row.tx_id) {
                auto t = lift(s.get_transaction(*row.tx_id));
                if (!t) return std::unexpected(t.error());
                if (*t && ((*t)->state == TxStatus::Cancelled || (*t)->state == TxStatus::Expired)) {
                    auto marks = lift(s.get_tx_marks(*row.tx_id));
                    if (!marks) return std::unexpected(marks.error());
                    if (!marks->inputs_spent_elsewhere) candidate = false;
                }
            }
            log_height("output spent", row.height);
            out.outputs_spent = sat_add(out.outputs_spent, 1);
            (*recheck)[c] = RecheckEntry{ctx.tip, row.status == OutputStatus::Locked};
            row.status = OutputStatus::Spent;
            if (candidate) candidates.push_back(row);
        }
        if (row != before) {
            if (auto w = lift(s.save_output(row)); !w) return std::unexpected(w.error());
        }
    }
    if (auto w = save_recheck(s, std::move(*recheck), recheck_before, ctx.tip); !w) return std::unexpected(w.error());
    if (auto w = save_doubted(s, doubted); !w) return std::unexpected(w.error());
    if (!answered || answered_before != ctx.tip) {
        if (auto w = lift(s.set_setting(kLastAnswerTipKey, std::to_string(ctx.tip))); !w)
            return std::unexpected(w.error());
    }
    if (out.outputs_held > 0) {
        log_event(store::LogLevel::Warn, kTarget, "node answers leave out confirmed outputs; the last balance is kept",
                  {{"count", std::to_string(out.outputs_held)}, {"height", std::to_string(ctx.tip)}});
    }

    if (candidates.empty()) return out;
    auto restore = lift(s.get_setting(db_tasks::kRestoreScanRequiredKey));
    if (!restore) return std::unexpected(restore.error());
    if (restore->has_value()) return out;
    std::uint64_t highest = 0;
    for (const auto& c : candidates) highest = std::max(highest, c.height);
    std::uint64_t after = highest == 0 ? 0 : highest - 1;
    if (ctx.last_confirmed && *ctx.last_confirmed > after) after = *ctx.last_confirmed;
    std::set<std::uint32_t> accounts;
    for (const auto& c : candidates) accounts.insert(c.account);
    for (auto account : accounts) {
        std::uint64_t sum = 0;
        store::OtherWalletSpend spend;
        // The spend happened after the answers last held its inputs.
        std::uint64_t since = ctx.tip;
        for (const auto& c : candidates) {
            if (c.account != account) continue;
            if (auto h = held_until.find(c.commitment); h != held_until.end()) since = std::min(since, h->second);
            if (sum > kMax - c.amount) {
                return std::unexpected(WalletError(
                    store::StoreError::corrupt(store::RecordKind::Transaction, "other wallet spend amount")));
            }
            sum += c.amount;
            spend.spent.push_back(c.commitment);
        }
        store::TxRecord tx;
        tx.account = account;
        tx.direction = store::TxDirection::Outgoing;
        tx.state = TxStatus::Confirmed;
        tx.amount_debited = sum;
        tx.created_at = now;
        tx.updated_at = now;
        auto id = lift(s.create_transaction(tx));
        if (!id) return std::unexpected(id.error());
        if (auto h = lift(s.set_confirmed_height(*id, ctx.tip)); !h) return std::unexpected(h.error());
        spend.after_height = after;
        spend.to_height = ctx.tip;
        spend.open = true;
        if (auto c = take_found_change(s, *id, account, since, ctx.tip, tx, spend); !c)
            return std::unexpected(c.error());
        if (!spend.change.empty())
            if (auto u = lift(s.update_transaction(*id, tx)); !u) return std::unexpected(u.error());
        if (auto p = lift(s.put_other_wallet_spend(*id, spend)); !p) return std::unexpected(p.error());
        log_event(store::LogLevel::Info, "korvo_wallet::other_wallet", "spend by another wallet recorded",
                  {{"tx_id", std::to_string(*id)}, {"count", std::to_string(spend.spent.size())}});
        out.changes.push_back({*id, TxStatus::Confirmed, TxStatus::Confirmed});
    }
    return out;
}

}  // namespace korvo::wallet::refresh
