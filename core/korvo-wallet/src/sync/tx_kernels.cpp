#include "korvo/wallet/tx_kernels.hpp"

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::tx_kernels {

store::StoreResult<std::optional<transport::Slate>> stored_slate(store::StoreOps& s, const store::SlateId& id,
                                                                 store::SlateStage stage) {
    auto row = s.get_slate(id, stage);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<transport::Slate>{};
    auto slate = payments::decode_row(**row);
    if (!slate) {
        log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored slate unreadable",
                  {{"slate_id", crypto::to_hex(crypto::ByteView(id.data(), id.size()))}});
    }
    return slate;
}

store::StoreResult<std::optional<SlateKernel>> final_slate_kernel(store::StoreOps& s, const store::SlateId& id) {
    for (auto stage : {store::SlateStage::S3, store::SlateStage::I3}) {
        auto sl = stored_slate(s, id, stage);
        if (!sl) return std::unexpected(sl.error());
        if (*sl && (*sl)->kernel) {
            return std::optional<SlateKernel>(SlateKernel{(*sl)->kernel->excess.bytes(), (*sl)->height});
        }
    }
    return std::optional<SlateKernel>{};
}

store::StoreResult<std::optional<SlateKernel>> transaction_kernel(store::StoreOps& s, const store::TxRecord& tx) {
    if (!tx.slate_id) return std::optional<SlateKernel>{};
    using store::TxDirection;
    using store::TxStatus;
    if ((tx.state == TxStatus::Sent && tx.direction == TxDirection::Outgoing) ||
        tx.state == TxStatus::Finalized) {
        return final_slate_kernel(s, *tx.slate_id);
    }
    if (tx.state == TxStatus::Received && tx.direction == TxDirection::Incoming) {
        auto sl = stored_slate(s, *tx.slate_id, store::SlateStage::S2);
        if (!sl) return std::unexpected(sl.error());
        if (!*sl) return std::optional<SlateKernel>{};
        auto ex = payments::slate_excess(**sl);
        if (!ex) return std::optional<SlateKernel>{};
        return std::optional<SlateKernel>(SlateKernel{ex->bytes(), (*sl)->height});
    }
    return std::optional<SlateKernel>{};
}

}  // namespace korvo::wallet::tx_kernels
