#include "korvo/wallet/other_wallet.hpp"

#include <algorithm>
#include <string>

#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::other_wallet {

using errors::lift;
using errors::WalletError;

std::expected<void, WalletError> undo_spend_of_output(store::StoreOps& s, const store::WalletOutputRecord& output) {
    auto spends = lift(s.list_other_wallet_spends());
    if (!spends) return std::unexpected(spends.error());
    for (auto& [id, spend] : *spends) {
        auto at = std::find(spend.spent.begin(), spend.spent.end(), output.commitment);
        if (at == spend.spent.end()) continue;
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) continue;
        spend.spent.erase(at);
        if (spend.spent.empty()) {
            if (auto d = lift(s.delete_transaction(id)); !d) return d;
            log_event(store::LogLevel::Info, "korvo_wallet::other_wallet", "spend by another wallet undone",
                      {{"tx_id", std::to_string(id)}});
            return {};
        }
        auto rec = **tx;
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
    for (auto stage : {store::SlateStage::S3, store::SlateStage::S1, store::SlateStage::I2}) {
        auto r = lift(s.get_slate(*(*tx)->slate_id, stage));
        if (!r) return std::unexpected(r.error());
        if (*r) {
            row = std::move(**r);
            break;
        }
    }
    if (!row) return {};
    auto slate = payments::decode_row(*row);
    if (!slate) {
        log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored slate unreadable",
                  {{"tx_id", std::to_string(tx_id)}});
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
