/*
 * Turns stored slate rows into decoded slates and finds the kernel excess and height by which a
 * transaction can be looked up. The lookups fetch rows from the store and pass them through a
 * SlateCache, which decodes a row again only when its codec or bytes change. A caller may share
 * one cache across calls; with a null cache, each call uses its own and drops it on return. Store
 * failures come back as errors, while a missing or unreadable slate gives an empty result.
 */
#include "korvo/wallet/tx_kernels.hpp"

#include "korvo/crypto/bytes.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet::tx_kernels {

namespace {

/// The transaction a stored slate belongs to, when one can be read.
std::optional<TxId> transaction_of_slate(store::StoreOps& s, const store::SlateId& id) {
    // Outgoing is tried first, so it wins if both directions hold the slate. A failed lookup
    // counts as no match, since the id only enriches a log line.
    for (auto direction : {store::TxDirection::Outgoing, store::TxDirection::Incoming}) {
        auto tx = s.find_transaction_by_slate(id, direction);
        if (tx && *tx) return (*tx)->id;
    }
    return std::nullopt;
}

void log_unreadable(store::StoreOps* s, const store::SlateRecord& row, const std::string& error) {
    std::vector<store::LogField> fields;
    if (s) {
        if (auto tx = transaction_of_slate(*s, row.slate_id)) fields.push_back({"tx_id", std::to_string(*tx)});
    }
    fields.push_back({"slate_id", transport::slate_id_text(row.slate_id)});
    fields.push_back({"error", error});
    log_event(store::LogLevel::Warn, "korvo_wallet::refresh", "stored slate unreadable", std::move(fields));
}

}  // namespace

// Slate id and stage form the key, so a row rewritten under the same key replaces its old entry.
// Failed decodes are kept too: an unreadable row is logged once per content, not on every call.
SlateCache::Entry& SlateCache::entry(const store::SlateRecord& row, store::StoreOps* s) {
    auto [it, fresh] = entries_.try_emplace({row.slate_id, row.stage});
    auto& e = it->second;
    if (fresh || e.codec != row.codec || e.bytes != row.bytes) {
        e.codec = row.codec;
        e.bytes = row.bytes;
        // The excess was computed from the previous bytes and must not outlive them.
        e.excess.reset();
        auto decoded = payments::decode_row_checked(row);
        ++decoded_;
        if (decoded) {
            e.slate = std::move(*decoded);
        } else {
            e.slate.reset();
            log_unreadable(s, row, decoded.error());
        }
    }
    return e;
}

const std::optional<transport::Slate>& SlateCache::decode(const store::SlateRecord& row, store::StoreOps* s) {
    return entry(row, s).slate;
}

std::optional<store::CommitmentBytes> SlateCache::excess(const store::SlateRecord& row, store::StoreOps* s) {
    auto& e = entry(row, s);
    // The outer optional says whether the excess was computed, the inner one whether there is any.
    // A failed computation is therefore remembered and not retried until the row changes.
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
    // The slate is copied into the result before the local cache, which owns the referenced entry,
    // is destroyed.
    return (cache ? *cache : local).decode(**row, &s);
}

store::StoreResult<std::optional<SlateKernel>> final_slate_kernel(store::StoreOps& s, const store::SlateId& id,
                                                                  SlateCache* cache) {
    SlateCache local;
    auto& c = cache ? *cache : local;
    for (auto stage : {store::SlateStage::S3, store::SlateStage::I3}) {
        auto row = s.get_slate(id, stage);
        if (!row) return std::unexpected(row.error());
        if (!*row) continue;
        const auto& sl = c.decode(**row, &s);
        // An unreadable slate lets the search go on, but a readable one without a kernel ends it.
        // With S3 unreadable and I3 absent, I2 is tried next.
        if (!sl) continue;
        if (!sl->kernel) return std::optional<SlateKernel>{};
        return std::optional<SlateKernel>(SlateKernel{sl->kernel->excess.bytes(), sl->height});
    }
    // The payer of an invoice never sees the final slate: its signed answer
    // holds the whole body, so the kernel excess follows from it.
    auto row = s.get_slate(id, store::SlateStage::I2);
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SlateKernel>{};
    const auto& sl = c.decode(**row, &s);
    if (!sl) return std::optional<SlateKernel>{};
    // The row is unchanged, so this reuses the entry decoded above, and sl still holds the slate
    // whose height is returned.
    auto ex = c.excess(**row, &s);
    if (!ex) return std::optional<SlateKernel>{};
    return std::optional<SlateKernel>(SlateKernel{*ex, sl->height});
}

store::StoreResult<std::optional<SlateKernel>> transaction_kernel(store::StoreOps& s, const store::TxRecord& tx,
                                                                  SlateCache* cache) {
    if (!tx.slate_id) return std::optional<SlateKernel>{};
    using store::TxDirection;
    using store::TxStatus;
    // Sent counts only for outgoing transactions, Finalized for both directions. Other states,
    // such as Posted or Confirmed, fall through to the empty result.
    if ((tx.state == TxStatus::Sent && tx.direction == TxDirection::Outgoing) || tx.state == TxStatus::Finalized) {
        return final_slate_kernel(s, *tx.slate_id, cache);
    }
    if (tx.state == TxStatus::Received && tx.direction == TxDirection::Incoming) {
        auto row = s.get_slate(*tx.slate_id, store::SlateStage::S2);
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::optional<SlateKernel>{};
        SlateCache local;
        auto& c = cache ? *cache : local;
        const auto& sl = c.decode(**row, &s);
        if (!sl) return std::optional<SlateKernel>{};
        auto ex = c.excess(**row, &s);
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
        const auto& sl = c.decode(row, &s);
        // The first readable row in the store's order decides; unreadable ones before it are
        // skipped.
        if (sl) return std::optional<std::uint64_t>(sl->ttl_cutoff_height);
    }
    return std::optional<std::uint64_t>{};
}

}  // namespace korvo::wallet::tx_kernels
