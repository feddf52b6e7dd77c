#pragma once
// Sends of the wallet's spendable outputs to itself: a split into 2 to 10
// outputs or a consolidate into one. A wallet that offers them implements
// this beside `DeskWalletApi`; the outputs screen finds it on the wallet
// object and offers the two cards only when it is there.
#include <cstdint>

#include "desk_wallet_api.hpp"

namespace korvo::app::desk::wallet {

/// The wallet's own estimate of a self-send: its fee, the outputs it spends
/// and the value those lock (atomic units).
struct SendEstimate {
    std::int64_t fee{0};
    int inputs{0};
    std::int64_t locked{0};
    bool operator==(const SendEstimate&) const = default;
};

/// A posted self-send: the amount moved and the outputs made.
struct SelfSend {
    std::int64_t amount{0};
    int outputs{0};
};

class DeskSelfSendApi {
  public:
    virtual ~DeskSelfSendApi() = default;
    virtual DeskTask<SendEstimate> estimateSplit(int outputs) = 0;
    virtual DeskTask<SendEstimate> estimateConsolidate() = 0;
    /// Fails with `DeskError::notPostedTx` when the transaction was stored
    /// but the node did not take it.
    virtual DeskTask<SelfSend> splitOutputs(int outputs) = 0;
    virtual DeskTask<SelfSend> consolidateOutputs() = 0;
};

/// The self-send side of a wallet object, none when it has none.
inline DeskSelfSendApi* selfSendOf(DeskWalletApi& api) { return dynamic_cast<DeskSelfSendApi*>(&api); }

}  // namespace korvo::app::desk::wallet
