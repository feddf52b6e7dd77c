#pragma once
// Payments of the open wallet: sending and what follows a send (cancel,
// repost, resend), the transactions, balance and outputs, the user's labels
// and details, the wallet's own fee estimates, and the sends to itself: a
// split into 2 to 10 outputs, a consolidate into one, and the coins a
// cancelled invoice payment had locked.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "desk_changes.hpp"
#include "desk_models.hpp"
#include "desk_records.hpp"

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

}  // namespace korvo::app::desk::wallet

namespace korvo::app::desk {

class PaymentsApi {
  public:
    virtual ~PaymentsApi() = default;

    /// Refuses an amount of zero or less, a Tor send while Tor is off, and
    /// takes an onion address typed as HTTP by Tor.
    virtual DeskTask<SendResult> send(SendRequest request) = 0;
    virtual DeskTask<void> cancelTx(std::int64_t id) = 0;
    virtual DeskTask<void> repostTx(std::int64_t id) = 0;
    virtual DeskTask<void> resendTx(std::int64_t id) = 0;
    virtual DeskTask<std::vector<Tx>> transactions() = 0;
    /// The one payment `which` names, as `transactions` lists it; none when
    /// the wallet does not have it (any more).
    virtual DeskTask<std::optional<Tx>> transaction(TxChange which) = 0;
    virtual DeskTask<Balance> balance() = 0;
    virtual DeskTask<void> setTxLabel(QString key, std::optional<QString> label) = 0;
    virtual DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) = 0;
    virtual DeskTask<std::vector<Output>> outputs() = 0;

    /// What a send would spend now, from the wallet's own fee estimate.
    virtual DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options) = 0;
    /// The largest amount the wallet can send now, and its fee.
    virtual DeskTask<SendEstimate> estimateMax() = 0;

    // Sends to self
    virtual DeskTask<wallet::SendEstimate> estimateSplit(int outputs) = 0;
    virtual DeskTask<wallet::SendEstimate> estimateConsolidate() = 0;
    /// Fails with `DeskError::notPostedTx` when the transaction was stored
    /// but the node did not take it.
    virtual DeskTask<wallet::SelfSend> splitOutputs(int outputs) = 0;
    /// Fails with `DeskError::nothingToConsolidate` below two spendable outputs.
    virtual DeskTask<wallet::SelfSend> consolidateOutputs() = 0;
    /// Moves the coins a cancelled invoice payment had locked to the wallet's
    /// own address (once; "Nothing to spend" after that).
    virtual DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId) = 0;
};

}  // namespace korvo::app::desk
