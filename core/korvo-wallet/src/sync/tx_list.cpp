// The transaction list and details.
#include "korvo/wallet/tx_list.hpp"

#include <fmt/format.h>

#include <limits>

#include "korvo/crypto/bytes.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet::tx_list {

using errors::lift;
using errors::WalletError;
using store::SlateStage;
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

}  // namespace

std::expected<TransactionDetails, WalletError> details_of(store::StoreOps& s, const store::TxRecord& tx) {
    TransactionDetails d;
    d.id = tx.id;
    d.direction = tx.direction;
    d.status = tx.state;
    d.transport = tx.transport;
    d.amount_credited = tx.amount_credited;
    d.amount_debited = tx.amount_debited;
    d.fee = tx.fee;
    d.created_at = millis(tx.created_at);
    if (tx.state == TxStatus::Confirmed) d.confirmed_at = millis(tx.updated_at);
    auto h = lift(s.confirmed_height(tx.id));
    if (!h) return std::unexpected(h.error());
    d.confirmed_height = *h;
    auto cp = lift(s.transaction_counterparty(tx.id));
    if (!cp) return std::unexpected(cp.error());
    d.counterparty = *cp;

    auto spend = lift(s.get_other_wallet_spend(tx.id));
    if (!spend) return std::unexpected(spend.error());
    if (*spend) {
        d.origin = TxOrigin::OtherWallet;
        d.other_wallet_open = (*spend)->open;
        for (const auto& c : (*spend)->spent) d.spent_outputs.push_back(crypto::to_hex(crypto::ByteView(c.data(), c.size())));
    } else if (tx.direction == store::TxDirection::Incoming && !tx.slate_id && !tx.transport) {
        d.origin = TxOrigin::FoundByScan;
    }
    if (!tx.slate_id) return d;

    d.slate_id = transport::slate_id_text(*tx.slate_id);
    auto rows = lift(s.list_slates(*tx.slate_id));
    if (!rows) return std::unexpected(rows.error());
    std::map<SlateStage, transport::Slate> slates;
    std::vector<std::string> unreadable;
    for (const auto& row : *rows) {
        if (row.stage == SlateStage::I1 || row.stage == SlateStage::I2 || row.stage == SlateStage::I3)
            d.flow = TxFlow::Invoice;
        auto sl = payments::decode_row(row);
        if (!sl) {
            unreadable.push_back(stage_word(row.stage));
            continue;
        }
        slates.emplace(row.stage, std::move(*sl));
    }
    if (!unreadable.empty()) {
        std::string list;
        for (const auto& w : unreadable) list += (list.empty() ? "" : ", ") + w;
        d.problem = fmt::format("stored slate {} cannot be read", list);
        log_event(store::LogLevel::Warn, "korvo_wallet::details", "stored slate unreadable",
                  {{"tx_id", std::to_string(tx.id)}});
    }
    const transport::Slate* final_slate = nullptr;
    for (auto st : {SlateStage::S3, SlateStage::I3}) {
        auto it = slates.find(st);
        if (it != slates.end() && it->second.kernel) {
            final_slate = &it->second;
            break;
        }
    }
    if (final_slate) d.kernel_excess = final_slate->kernel->excess.hex();
    // The TTL cutoff of the first slate that decodes, in stage-text order.
    for (auto st : {SlateStage::I1, SlateStage::I2, SlateStage::I3, SlateStage::S1, SlateStage::S2, SlateStage::S3}) {
        auto it = slates.find(st);
        if (it != slates.end()) {
            d.cutoff_height = it->second.ttl_cutoff_height;
            break;
        }
    }
    auto marks = lift(s.get_tx_marks(tx.id));
    if (!marks) return std::unexpected(marks.error());
    if (tx.direction == store::TxDirection::Outgoing && final_slate &&
        (tx.state == TxStatus::Finalized || tx.state == TxStatus::Posted)) {
        const std::uint64_t base = marks->finalized_at && *marks->finalized_at >= 0
                                       ? static_cast<std::uint64_t>(*marks->finalized_at)
                                       : final_slate->height;
        const std::uint64_t from = base > std::numeric_limits<std::uint64_t>::max() - 1440
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : base + 1440;
        d.release_height = from;
        d.releasable = marks->kernel_absent_at && *marks->kernel_absent_at >= 0 &&
                       static_cast<std::uint64_t>(*marks->kernel_absent_at) >= from;
    }
    if (tx.direction == store::TxDirection::Outgoing && tx.state == TxStatus::Sent) {
        auto pending = lift(s.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        for (const auto& e : *pending)
            if (e.status == store::OutboxStatus::Pending && e.slate_id == *tx.slate_id) d.delivery_pending = true;
    }
    if (d.origin != TxOrigin::OtherWallet && tx.direction == store::TxDirection::Outgoing) {
        const auto payer = d.flow == TxFlow::Invoice ? SlateStage::I2 : SlateStage::S1;
        auto it = slates.find(payer);
        if (it != slates.end()) {
            for (const auto& in : it->second.inputs) {
                auto o = lift(s.get_output(in.commitment.bytes()));
                if (!o) return std::unexpected(o.error());
                if (*o) d.spent_outputs.push_back(in.commitment.hex());
            }
        }
    }
    return d;
}

boost::asio::awaitable<std::expected<std::vector<TransactionDetails>, WalletError>> transactions(Wallet& w,
                                                                                                std::uint32_t account) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [account](const WalletEnv& e) -> std::expected<std::vector<TransactionDetails>, WalletError> {
        auto st = e.open_store();
        if (!st) return std::unexpected(st.error());
        return read_transaction(**st, [&](store::StoreTx& s) -> std::expected<std::vector<TransactionDetails>, WalletError> {
            auto a = lift(s.get_account(account));
            if (!a) return std::unexpected(a.error());
            if (!*a) return std::unexpected(WalletError::unknown_account(account));
            auto txs = lift(s.list_transactions(account));
            if (!txs) return std::unexpected(txs.error());
            std::vector<TransactionDetails> out;
            for (const auto& t : *txs) {
                auto d = details_of(s, t);
                if (!d) return std::unexpected(d.error());
                out.push_back(std::move(*d));
            }
            return out;
        });
    };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

boost::asio::awaitable<std::expected<TransactionDetails, WalletError>> transaction_details(Wallet& w, TxId id) {
    auto open = w.open_state();
    if (!open) co_return std::unexpected(open.error());
    auto step = [id](const WalletEnv& e) -> std::expected<TransactionDetails, WalletError> {
        auto st = e.open_store();
        if (!st) return std::unexpected(st.error());
        return read_transaction(**st, [&](store::StoreTx& s) -> std::expected<TransactionDetails, WalletError> {
            auto t = lift(s.get_transaction(id));
            if (!t) return std::unexpected(t.error());
            if (!*t) return std::unexpected(WalletError::unknown_transaction(id));
            return details_of(s, **t);
        });
    };
    co_return co_await run_store_job((*open)->env, std::move(step));
}

}  // namespace korvo::wallet::tx_list
