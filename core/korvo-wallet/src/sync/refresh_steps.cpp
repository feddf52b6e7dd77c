// Store steps of the refresh: what to look up and applying the node's
// output answers.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "korvo/wallet/db_tasks.hpp"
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
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kTarget = "korvo_wallet::refresh";
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept { return a > kMax - b ? kMax : a + b; }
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

std::uint64_t height_bound(std::uint64_t height, std::uint64_t upper) noexcept {
    if (height < 10) return 1;
    return std::max<std::uint64_t>(1, std::min(height - 10, upper));
}

std::expected<void, errors::ImplausibleNodeData> check_output_height(std::uint64_t height, std::uint64_t tip) noexcept {
    if (tip < height) return std::unexpected(errors::ImplausibleNodeData{errors::ImplausibleNodeData::Kind::OutputAboveTip, height, tip, 0});
    return {};
}

std::expected<void, errors::ImplausibleNodeData> check_tip_moved(std::uint64_t first, std::uint64_t second) noexcept {
    if (second < first || second - first > 3)
        return std::unexpected(errors::ImplausibleNodeData{errors::ImplausibleNodeData::Kind::TipChanged, first, second, 0});
    return {};
}

std::expected<void, errors::ImplausibleNodeData> check_kernel_height(std::uint64_t height, std::uint64_t min,
                                                                     std::uint64_t tip) noexcept {
    if (height < min || height > tip)
        return std::unexpected(
            errors::ImplausibleNodeData{errors::ImplausibleNodeData::Kind::KernelOutOfRange, height, min, tip});
    return {};
}

namespace {
/// The outgoing transactions of the account that ended (cancelled or
/// expired) within the window before now.
std::expected<std::set<TxId>, WalletError> recently_ended_sends(store::StoreOps& s, std::uint32_t account,
                                                               const store::Timestamp& now) {
    std::set<TxId> out;
    auto txs = lift(s.list_transactions(account));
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
        if (sat_add(spend.to_height, 1440) < tip) continue;
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx || (*tx)->direction != store::TxDirection::Outgoing || (*tx)->slate_id) continue;
        taken.insert(spend.spent.begin(), spend.spent.end());
    }
    auto accounts = lift(s.list_accounts());
    if (!accounts) return std::unexpected(accounts.error());
    for (const auto& a : *accounts) {
        auto outs = lift(s.list_outputs(a.idx, std::nullopt));
        if (!outs) return std::unexpected(outs.error());
        std::sort(outs->begin(), outs->end(),
                  [](const auto& x, const auto& y) { return x.commitment < y.commitment; });
        // A spent output still linked to a send that ended lately: a locked
        // input the node once missed, which comes back if the node has it.
        std::optional<std::set<TxId>> ended;
        for (const auto& o : *outs) {
            bool ask = o.status != OutputStatus::Spent || taken.contains(o.commitment);
            if (!ask && o.tx_id) {
                if (!ended) {
                    auto e = recently_ended_sends(s, a.idx, now);
                    if (!e) return std::unexpected(e.error());
                    ended = std::move(*e);
                }
                ask = ended->contains(*o.tx_id);
            }
            if (ask) in.items.push_back({o.commitment, o.status});
        }
    }
    auto last = lift(chain::last_confirmed_height(s));
    if (!last) return std::unexpected(last.error());
    in.last_confirmed = *last;
    auto ref = lift(chain::load_reference(s));
    if (!ref) return std::unexpected(ref.error());
    in.reference = *ref;
    return in;
}

std::expected<AnswerResult, WalletError> apply_node_answers(store::StoreOps& s,
                                                            const std::vector<CommitmentBytes>& commitments,
                                                            const std::map<CommitmentBytes, NodeAnswer>& answers,
                                                            const AnswerContext& ctx, const store::Timestamp& now) {
    AnswerResult out;
    std::vector<store::WalletOutputRecord> candidates;
    for (const auto& c : commitments) {
        auto stored = lift(s.get_output(c));
        if (!stored) return std::unexpected(stored.error());
        if (!*stored) continue;
        const auto before = **stored;
        auto row = before;
        auto found = answers.find(c);
        if (found != answers.end()) {
            const auto& a = found->second;
            switch (row.status) {
                case OutputStatus::Spent:
                    if (auto u = other_wallet::undo_spend_of_output(s, row); !u) return std::unexpected(u.error());
                    log_height("output taken for another wallet's spend found again", a.height);
                    row.status = OutputStatus::Unspent;
                    break;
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
            if (candidate && row.features == 1 && sat_add(row.height, ctx.coinbase_maturity) > ctx.tip) candidate = false;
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
            row.status = OutputStatus::Spent;
            if (candidate) candidates.push_back(row);
        }
        if (row != before) {
            if (auto w = lift(s.save_output(row)); !w) return std::unexpected(w.error());
        }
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
        for (const auto& c : candidates) {
            if (c.account != account) continue;
            if (sum > kMax - c.amount) {
                return std::unexpected(WalletError(store::StoreError::corrupt(
                    store::RecordKind::Transaction, "other wallet spend amount")));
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
        if (auto p = lift(s.put_other_wallet_spend(*id, spend)); !p) return std::unexpected(p.error());
        log_event(store::LogLevel::Info, "korvo_wallet::other_wallet", "spend by another wallet recorded",
                  {{"tx_id", std::to_string(*id)}, {"count", std::to_string(spend.spent.size())}});
        out.changes.push_back({*id, TxStatus::Confirmed, TxStatus::Confirmed});
    }
    return out;
}

}  // namespace korvo::wallet::refresh
