#include "korvo/wallet/tx_kernels.hpp"

#include "korvo/crypto/bytes.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::tx_kernels {

SlateCache::Entry& SlateCache::entry(const store::SlateRecord& row) {
    auto [it, fresh] = entries_.try_emplace({row.slate_id, row.stage});
    auto& e = it->second;
    if (fresh || e.codec != row.codec || e.bytes != row.bytes) {
        e.codec = row.codec;
        e.bytes = row.bytes;
        e.excess.reset();
        e.slate = payments::decode_row(row);
        ++decoded_;
        if (!e.slate) {
            log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored slate unreadable",
                      {{"slate_id", crypto::to_hex(crypto::ByteView(row.slate_id.data(), row.slate_id.size()))}});
        }
    }
    return e;
}

const std::optional<transport::Slate>& SlateCache::decode(const store::SlateRecord& row) { return entry(row).slate; }

std::optional<store::CommitmentBytes> SlateCache::excess(const store::SlateRecord& row) {
    auto& e = entry(row);
    if (!e.excess) {
        e.excess.emplace();
        if (e.slate) {
            if (auto ex = payments::slate_excess(*e.slate)) *e.excess = ex->bytes();
        }
    }
    return *e.excess;
}

store::StoreResult<std::optional<transport::Slate>> stored_slate(store::StoreOps& s, const store::SlateId& id,
                                                                 store::SlateStage stage, SlateCache* cache) {
    auto row = s.get_slate(id, stage);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<transport::Slate>{};
    SlateCache local;
    return (cache ? *cache : local).decode(**row);
}

store::StoreResult<std::optional<SlateKernel>> final_slate_kernel(store::StoreOps& s, const store::SlateId& id,
                                                                  SlateCache* cache) {
    SlateCache local;
    auto& c = cache ? *cache : local;
    for (auto stage : {store::SlateStage::S3, store::SlateStage::I3}) {
        auto row = s.get_slate(id, stage);
        if (!row) return std::unexpected(row.error());
        if (!*row) continue;
        const auto& sl = c.decode(**row);
        if (!sl) continue;
        if (!sl->kernel) return std::optional<SlateKernel>{};
        return std::optional<SlateKernel>(SlateKernel{sl->kernel->excess.bytes(), sl->height});
    }
    // The payer of an invoice never sees the final slate: its signed answer
    // holds the whole body, so the kernel excess follows from it.
    auto row = s.get_slate(id, store::SlateStage::I2);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SlateKernel>{};
    const auto& sl = c.decode(**row);
    if (!sl) return std::optional<SlateKernel>{};
    auto ex = c.excess(**row);
    if (!ex) return std::optional<SlateKernel>{};
    return std::optional<SlateKernel>(SlateKernel{*ex, sl->height});
}

store::StoreResult<std::optional<SlateKernel>> transaction_kernel(store::StoreOps& s, const store::TxRecord& tx,
                                                                  SlateCache* cache) {
    if (!tx.slate_id) return std::optional<SlateKernel>{};
    using store::TxDirection;
    using store::TxStatus;
    if ((tx.state == TxStatus::Sent && tx.direction == TxDirection::Outgoing) || tx.state == TxStatus::Finalized) {
        return final_slate_kernel(s, *tx.slate_id, cache);
    }
    if (tx.state == TxStatus::Received && tx.direction == TxDirection::Incoming) {
        auto row = s.get_slate(*tx.slate_id, store::SlateStage::S2);
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<SlateKernel>{};
        SlateCache local;
        auto& c = cache ? *cache : local;
        const auto& sl = c.decode(**row);
        if (!sl) return std::optional<SlateKernel>{};
        auto ex = c.excess(**row);
        if (!ex) return std::optional<SlateKernel>{};
        return std::optional<SlateKernel>(SlateKernel{*ex, sl->height});
    }
    return std::optional<SlateKernel>{};
}

store::StoreResult<std::optional<std::uint64_t>> first_slate_ttl(store::StoreOps& s, const store::SlateId& id,
                                                                 SlateCache* cache) {
    auto rows = s.list_slates(id);
    if (!rows) return std::unexpected(rows.error());
    SlateCache local;
    auto& c = cache ? *cache : local;
    for (const auto& row : *rows) {
        const auto& sl = c.decode(row);
        if (sl) return std::optional<std::uint64_t>(sl->ttl_cutoff_height);
    }
    return std::optional<std::uint64_t>{};
}

}  // namespace korvo::wallet::tx_kernels
