/*
 * Takes back recorded spends by another wallet, one output at a time. undo_spend_of_output finds
 * the spend that lists the output, shrinks it, and deletes its transaction when no spent output is
 * left. Change stored under that transaction must first move to transactions of its own, which
 * keep_change_of does. undo_spends_of_inputs starts from one of the wallet's transactions and
 * applies the same undo to each input of its stored slate that the store knows.
 */
#include "korvo/wallet/other_wallet.hpp"

#include <algorithm>
#include <string>

#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::other_wallet {

using errors::lift;
using errors::WalletError;

namespace {

/// Before a spend by another wallet is removed, each output stored under
/// its transaction (change a scan took for it) becomes an output the wallet
/// received, found by scan: a confirmed incoming transaction of its own at
/// the output's height. Nothing the wallet holds goes with the spend.
std::expected<void, WalletError> keep_change_of(store::StoreOps& s, const store::TxRecord& spend_tx) {
    auto outputs = lift(s.list_transaction_outputs(spend_tx.id));
    if (!outputs) return std::unexpected(outputs.error());
    for (auto o : *outputs) {
        store::TxRecord tx;
        tx.account = o.account;
        tx.direction = store::TxDirection::Incoming;
        tx.state = store::TxStatus::Confirmed;
        tx.amount_credited = o.amount;
        tx.created_at = spend_tx.created_at;
        tx.updated_at = spend_tx.updated_at;
        // The transaction is created first because the height, the scan record and the output
        // below all need its id.
        auto id = lift(s.create_transaction(tx));
        if (!id) return std::unexpected(id.error());
        if (auto h = lift(s.set_confirmed_height(*id, o.height)); !h) return std::unexpected(h.error());
        const store::ScanFindRecord found{o.commitment, std::nullopt, false};
        if (auto f = lift(s.put_scan_found(*id, found)); !f) return std::unexpected(f.error());
        o.tx_id = *id;
        if (auto w = lift(s.save_output(o)); !w) return std::unexpected(w.error());
        log_event(store::LogLevel::Info, "korvo_wallet::other_wallet", "change of an undone spend kept as received",
                  {{"tx_id", std::to_string(*id)}, {"height", std::to_string(o.height)}});
    }
    return {};
}

}  // namespace

// Changes at most one spend, the first that lists the output and still has its transaction.
// Finding none counts as success.
std::expected<void, WalletError> undo_spend_of_output(store::StoreOps& s, const store::WalletOutputRecord& output) {
    auto spends = lift(s.list_other_wallet_spends());
    if (!spends) return std::unexpected(spends.error());
    for (auto& [id, spend] : *spends) {
        auto at = std::find(spend.spent.begin(), spend.spent.end(), output.commitment);
        if (at == spend.spent.end()) continue;
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) continue;
        // This erases from the loaded copy; the store sees it through put_other_wallet_spend
        // below, or through the deletion when the list is empty.
        spend.spent.erase(at);
        if (spend.spent.empty()) {
            if (auto k = keep_change_of(s, **tx); !k) return k;
            if (auto d = lift(s.delete_transaction(id)); !d) return d;
            log_event(store::LogLevel::Info, "korvo_wallet::other_wallet", "spend by another wallet undone",
                      {{"tx_id", std::to_string(id)}});
            return {};
        }
        auto rec = **tx;
        // Clamped at 0 because the amounts are unsigned: 500 less an output of 200 leaves 300,
        // while 150 less 200 would wrap.
        rec.amount_debited = rec.amount_debited > output.amount ? rec.amount_debited - output.amount : 0;
        if (auto u = lift(s.update_transaction(id, rec)); !u) return u;
        return lift(s.put_other_wallet_spend(id, spend));
    }
    return {};
}

std::expected<void, WalletError> undo_spends_of_inputs(store::StoreOps& s, TxId tx_id) {
    auto tx = lift(s.get_transaction(tx_id));
    if (!tx) return std::unexpected(tx.error());
    if (!*tx || !(*tx)->slate_id) return {};
    std::optional<store::SlateRecord> row;
    // The first stage with a stored row wins, so an S3 slate is used even when an S1 one exists.
    for (auto stage : {store::SlateStage::S3, store::SlateStage::S1, store::SlateStage::I2}) {
        auto r = lift(s.get_slate(*(*tx)->slate_id, stage));
        if (!r) return std::unexpected(r.error());
        if (*r) {
            row = std::move(**r);
            break;
        }
    }
    if (!row) return {};
    // An unreadable slate is logged and treated as having nothing to undo, so it does not fail the
    // caller.
    auto slate = payments::decode_row_checked(*row);
    if (!slate) {
        log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored slate unreadable",
                  {{"tx_id", std::to_string(tx_id)}, {"error", slate.error()}});
        return {};
    }
    for (const auto& in : slate->inputs) {
        auto out = lift(s.get_output(in.commitment.bytes()));
        if (!out) return std::unexpected(out.error());
        if (!*out) continue;
        if (auto u = undo_spend_of_output(s, **out); !u) return u;
    }
    return {};
}

}  // namespace korvo::wallet::other_wallet
