#pragma once
// The kernel a transaction of this wallet puts on chain, as far as its
// stored slates tell: the final slate's kernel for a finished send, the
// kernel the receiver's answer determines for a received payment.
#include <cstdint>
#include <expected>
#include <optional>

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

/// The slate of a stage decoded with the codec of its row; a row that does
/// not decode logs "stored slate unreadable" and counts as absent.
store::StoreResult<std::optional<transport::Slate>> stored_slate(store::StoreOps& s, const store::SlateId& id,
                                                                 store::SlateStage stage);
/// The kernel of the final slate (S3, else I3).
store::StoreResult<std::optional<SlateKernel>> final_slate_kernel(store::StoreOps& s, const store::SlateId& id);
/// By state: a sent outgoing or finalized transaction gives its final slate
/// kernel, a received incoming one the kernel of its stored S2 slate.
store::StoreResult<std::optional<SlateKernel>> transaction_kernel(store::StoreOps& s, const store::TxRecord& tx);

}  // namespace korvo::wallet::tx_kernels
