#pragma once
// The demonstration's payments over the ledger's transactions and outputs: a
// send with the facade's refusals, a transaction cancelled or sent again, the
// balance, the user's labels, the estimates of a send, and the sends to self
// (a split, a consolidate, a cancelled invoice payment spent back).

#include "demo_run.hpp"
#include "payments_api.hpp"

namespace korvo::app::desk {

class DemoPayments : public PaymentsApi {
  public:
    explicit DemoPayments(DemoRun& run) : run_(run) {}

    DeskTask<SendResult> send(SendRequest request) override;
    DeskTask<void> cancelTx(std::int64_t id) override;
    DeskTask<void> repostTx(std::int64_t id) override;
    DeskTask<void> resendTx(std::int64_t id) override;
    DeskTask<std::vector<Tx>> transactions() override;
    DeskTask<std::optional<Tx>> transaction(TxChange which) override;
    DeskTask<Balance> balance() override;
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label) override;
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) override;
    DeskTask<std::vector<Output>> outputs() override;
    /// A flat fee.
    DeskTask<SendEstimate> estimateSend(std::int64_t amount, std::optional<SendOptions> options) override;
    DeskTask<SendEstimate> estimateMax() override;
    /// Self-sends over the canned outputs: the flat fee, the spendable outputs spent.
    DeskTask<wallet::SendEstimate> estimateSplit(int outputs) override;
    DeskTask<wallet::SendEstimate> estimateConsolidate() override;
    DeskTask<wallet::SelfSend> splitOutputs(int outputs) override;
    DeskTask<wallet::SelfSend> consolidateOutputs() override;
    DeskTask<wallet::SelfSend> spendCancelledToSelf(QString invoiceId) override;

  private:
    DemoRun& run_;
    /// Spends the outputs `spent` into `outputs` new ones of the wallet, less the fee.
    DeskTask<wallet::SelfSend> selfSendOf(std::vector<QString> spent, int outputs);
};

}  // namespace korvo::app::desk
