#pragma once
// The kernel a transaction of this wallet puts on chain, as far as its
// stored slates tell: the final slate's kernel for a finished send, the
// kernel the receiver's answer determines for a received payment; and the
// first TTL cutoff of a slate's stored rows.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <utility>

#include "korvo/store/ops.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::tx_kernels {

/// A kernel excess and the height of the slate that made it.
struct SlateKernel {
    store::CommitmentBytes excess{};
    std::uint64_t height{0};
    bool operator==(const SlateKernel&) const = default;
};

/// Decoded stored slates, kept across the store steps of one refresh so
/// that each stored slate is decoded (and its kernel excess computed) once
/// however many candidate reads need it. A row whose codec or bytes changed
/// since is decoded again. Used by one store step at a time.
class SlateCache {
  public:
    /// The slate of a stored row; a row that does not decode logs "stored
    /// slate unreadable" once, with the transaction of its slate when `s`
    /// is given, and counts as absent.
    const std::optional<transport::Slate>& decode(const store::SlateRecord& row, store::StoreOps* s = nullptr);
    /// The kernel excess the slate of the row determines, when it decodes
    /// and the excess can be computed.
    std::optional<store::CommitmentBytes> excess(const store::SlateRecord& row, store::StoreOps* s = nullptr);
    /// How many rows were decoded (not taken from the cache).
    std::size_t decoded() const noexcept { return decoded_; }

  private:
    struct Entry {
        std::string codec;
        crypto::Bytes bytes;
        std::optional<transport::Slate> slate;
        std::optional<std::optional<store::CommitmentBytes>> excess;
    };
    Entry& entry(const store::SlateRecord& row, store::StoreOps* s);
    std::map<std::pair<store::SlateId, store::SlateStage>, Entry> entries_;
    std::size_t decoded_{0};
};

/// The slate of a stage decoded with the codec of its row; a row that does
/// not decode logs "stored slate unreadable" and counts as absent. Without a
/// cache the row is decoded for this call alone.
store::StoreResult<std::optional<transport::Slate>> stored_slate(store::StoreOps& s, const store::SlateId& id,
                                                                 store::SlateStage stage, SlateCache* cache = nullptr);
/// The kernel of the final slate (S3, else I3): the first stored and
/// readable one decides. With neither stored, an invoice payer's signed
/// answer (I2) gives the excess the final transaction will carry.
store::StoreResult<std::optional<SlateKernel>> final_slate_kernel(store::StoreOps& s, const store::SlateId& id,
                                                                  SlateCache* cache = nullptr);
/// By state: a sent outgoing or finalized transaction gives its final slate
/// kernel, a received incoming one the kernel of its stored S2 slate.
store::StoreResult<std::optional<SlateKernel>> transaction_kernel(store::StoreOps& s, const store::TxRecord& tx,
                                                                  SlateCache* cache = nullptr);
/// The TTL cutoff of the first stored slate of the id that decodes, the
/// rows in stage-text order (I1, I2, I3, S1, S2, S3); none when none decodes
/// or the first that does has no cutoff.
store::StoreResult<std::optional<std::uint64_t>> first_slate_ttl(store::StoreOps& s, const store::SlateId& id,
                                                                 SlateCache* cache = nullptr);

}  // namespace korvo::wallet::tx_kernels
