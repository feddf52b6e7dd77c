#pragma once
// What a send would cost: the plan of the typed amount (fee, total, what
// stays spendable and locked), the outputs chosen for it, and Max.
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "amount.hpp"
#include "desk_controller.hpp"
#include "send_summary.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

class SendModel;

/// What a send would cost now: the amount and fee, the options it is sent
/// with, and the wallet's estimate behind them (inputs, change, locked).
struct SendPlan {
    std::int64_t amount{0};
    std::int64_t fee{0};
    SendOptions options{};
    SendEstimate estimate{};
    /// What splitting the change adds to the fee.
    std::int64_t splitFee{0};
    bool operator==(const SendPlan&) const = default;
};

/// How outputs are chosen for this send only (the send options block):
/// an unset field follows the stored output preferences.
struct SendChoice {
    std::optional<SelectionStrategy> strategy;
    std::optional<bool> smart;
    bool operator==(const SendChoice&) const = default;
};
/// The stored preferences with this send's choice over them.
OutputPrefs chosenPrefs(const OutputPrefs& stored, const SendChoice& choice);
/// The options block's subtitle: "· All outputs", "· Smallest outputs, change not split" …
QString advancedSubtitle(const AppLocalizations& l10n, SelectionStrategy shown, bool split);

/// The coins linked devices' payments hold, summed per device in the order
/// of each device's first output; outputs no device holds are left out.
std::vector<HeldByDevice> heldByDevice(const std::vector<Output>& outputs);

/// Plans a send: the fee and change outputs for an amount.
class SendEstimator {
  public:
    virtual ~SendEstimator() = default;
    virtual DeskTask<SendPlan> estimate(std::int64_t amount, TxMethod method, SendChoice choice) = 0;
};

/// The wallet's own estimate, through the wallet object of a controller:
/// the stored output preferences and the count of unspent outputs decide
/// whether the change is split.
class WalletEstimator final : public SendEstimator {
  public:
    explicit WalletEstimator(QPointer<DeskController> controller) : controller_(std::move(controller)) {}
    DeskTask<SendPlan> estimate(std::int64_t amount, TxMethod method, SendChoice choice) override;

  private:
    QPointer<DeskController> controller_;
};

/// A view of the page's amount and plan against the balance; it plans
/// through the page's estimator and keeps the answer on the page.
class SendPlanner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString feeText READ feeText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString spendableAfterText READ spendableAfterText NOTIFY changed)
    Q_PROPERTY(bool summaryShown READ summaryShown NOTIFY changed)
    Q_PROPERTY(bool overSpendable READ overSpendable NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(QString balanceAfterText READ balanceAfterText NOTIFY changed)
    Q_PROPERTY(QString lockCaption READ lockCaptionText NOTIFY changed)
    Q_PROPERTY(bool lockedAll READ lockedAll NOTIFY changed)
    Q_PROPERTY(QString splitLine READ splitLineText NOTIFY changed)
    Q_PROPERTY(QString splitWhy READ splitWhyText NOTIFY changed)
    Q_PROPERTY(QString strategyLine READ strategyLineText NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(QString reviewLocks READ reviewLocksText NOTIFY changed)
    Q_PROPERTY(QString reviewNote READ reviewNote NOTIFY changed)
    Q_PROPERTY(bool planning READ planning NOTIFY changed)
    Q_PROPERTY(bool maxRunning READ maxRunning NOTIFY changed)
    Q_PROPERTY(bool sendAll READ sendAll NOTIFY changed)
    Q_PROPERTY(QString availableText READ availableText NOTIFY changed)
    Q_PROPERTY(QString planError READ planError NOTIFY changed)
    Q_PROPERTY(QString reviewStrategy READ reviewStrategy NOTIFY changed)
    Q_PROPERTY(bool advancedShown READ advancedShown NOTIFY changed)
    Q_PROPERTY(bool outputsShown READ outputsShown NOTIFY changed)
    Q_PROPERTY(QString strategy READ strategy NOTIFY changed)
    Q_PROPERTY(QString defaultStrategy READ defaultStrategy NOTIFY changed)
    Q_PROPERTY(bool split READ split NOTIFY changed)
    Q_PROPERTY(QString advancedSubtitle READ advancedSubtitleText NOTIFY changed)
  public:
    explicit SendPlanner(SendModel& face);

    QString feeText() const;
    /// Amount plus fee of the current plan, "" without one.
    QString totalText() const;
    /// What stays spendable until the change confirms, "" without a plan.
    QString spendableAfterText() const;
    /// The summary of the current plan: only for a plan of the typed amount
    /// with a balance loaded.
    std::optional<SendSummary> summary() const;
    bool summaryShown() const { return summary().has_value(); }
    /// The typed amount and its fee are more than is spendable.
    bool overSpendable() const;
    /// The typed amount, "" when there is none.
    QString amountText() const;
    QString balanceAfterText() const;
    QString lockCaptionText() const;
    bool lockedAll() const;
    /// "Change split into 3 outputs (+… MURA fee)", "" with fewer than two.
    QString splitLineText() const;
    QString splitWhyText() const;
    /// "Strategy for this send: …" while the strategy is not the default.
    QString strategyLineText() const;
    /// The wallet scans: the balance may still change.
    bool updating() const;
    QString reviewLocksText() const;
    /// The review's note about the change ("Change split into …", "Uses all …").
    QString reviewNote() const;
    /// A fee estimate for the typed amount is on its way.
    bool planning() const;
    /// Why the typed amount cannot be planned (the wallet's words), "" when it can.
    QString planError() const;
    bool maxRunning() const;
    /// The amount is the whole spendable balance (Max), until the amount is edited.
    bool sendAll() const;
    /// "Available … MURA" under the amount field.
    QString availableText() const;
    /// Fills the amount with the largest sendable amount (Max).
    Q_INVOKABLE void sendAllNow();
    QCoro::Task<void> sendAllTask();
    /// Asks the fee of the typed amount; only the answer to the newest
    /// request is taken.
    QCoro::Task<void> planTask();
    /// "All outputs, for this send" while the review's strategy is not the stored default, else "".
    QString reviewStrategy() const;
    /// The send options block is offered (the advanced feature is on).
    bool advancedShown() const;
    /// The outputs page is offered.
    bool outputsShown() const;
    /// The strategy in effect: "all" while sending everything, else this
    /// send's choice, else the stored preference ("smallest" until it loaded).
    QString strategy() const { return selectionStrategyName(strategyInEffect()); }
    QString defaultStrategy() const;
    /// The change may be split: this send's choice, else the stored preference (on until it loaded).
    bool split() const;
    QString advancedSubtitleText() const;
    /// This send's strategy ("smallest" or "all"); plans again.
    Q_INVOKABLE void chooseStrategy(const QString& name);
    /// Whether this send's change may be split; plans again.
    Q_INVOKABLE void chooseSplit(bool on);
    /// Reads the stored output preferences the options block shows.
    QCoro::Task<void> loadPrefsTask();
    /// Reads the output preferences again (they changed elsewhere).
    void reloadPrefs();
    /// Reads which coins linked devices hold, for the amount's error.
    QCoro::Task<void> loadHeldTask();

    std::shared_ptr<SendEstimator> estimator() const;
    /// The plan of a review: the largest sendable amount while Max is on, else the estimate of the amount.
    QCoro::Task<DeskResult<SendPlan>> reviewPlan(std::int64_t amount, TxMethod method);
    /// Drops the plan and asks a new one for the typed amount.
    void replan();
    SelectionStrategy strategyInEffect() const;
    SelectionStrategy storedStrategy() const;
    int minConfirmations() const;
    /// The summary of the plan a review was opened with.
    std::optional<SendSummary> reviewSummary() const;

  signals:
    void changed();

  private:
    SendModel& face_;
    /// The page's controller.
    const QPointer<DeskController>& controller_;
};

}  // namespace korvo::app::desk::transfer
