#pragma once
// The overview: the spendable balance and its breakdown, the restore scan,
// the node notices, the five newest payments and the file payments that
// wait for an answer, all derived from the desktop state on every change.
#include <QVariantList>

#include "wallet_view_model.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

/// One cell of the balance breakdown.
struct BalanceCell {
    QString label;
    std::optional<std::int64_t> amount;  ///< none while loading
    QString icon;
};
/// The breakdown cells of a balance (none while loading) over the payments.
std::vector<BalanceCell> balanceCells(const AppLocalizations& t, const std::optional<Balance>& balance,
                                      const std::vector<Tx>& txs);
/// The decimals every cell shows: the most any amount needs, at least 4.
int sharedDecimals(const std::vector<BalanceCell>& cells);

class OverviewModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool nodeDown READ nodeDown NOTIFY changed)
    Q_PROPERTY(QString nodeText READ nodeText NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    Q_PROPERTY(QString amountWhole READ amountWhole NOTIFY changed)
    Q_PROPERTY(QString amountRest READ amountRest NOTIFY changed)
    Q_PROPERTY(QString amountExact READ amountExact NOTIFY changed)
    Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
    Q_PROPERTY(QVariantList recent READ recent NOTIFY changed)
    Q_PROPERTY(bool recentLoaded READ recentLoaded NOTIFY changed)
    Q_PROPERTY(bool showRecent READ showRecent NOTIFY changed)
    Q_PROPERTY(int paymentCount READ paymentCount NOTIFY changed)
    Q_PROPERTY(int pendingFiles READ pendingFiles NOTIFY changed)
    Q_PROPERTY(int minConfirmations READ minConfirmations NOTIFY changed)
    Q_PROPERTY(bool restoreShown READ restoreShown NOTIFY changed)
    Q_PROPERTY(int restoreState READ restoreState NOTIFY changed)
    Q_PROPERTY(QString restoreText READ restoreText NOTIFY changed)
    Q_PROPERTY(QString restoreLine READ restoreLine NOTIFY changed)
    Q_PROPERTY(int restorePercent READ restorePercent NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
public:
    explicit OverviewModel(QObject* parent = nullptr) : WalletViewModel(parent) {}

    bool loading() const;
    bool empty() const;
    bool updating() const;
    bool nodeDown() const;
    QString nodeText() const;
    QString warning() const;
    QString amountWhole() const;
    QString amountRest() const;
    QString amountExact() const;
    QVariantList cells() const;
    QVariantList recent() const;
    bool recentLoaded() const;
    bool showRecent() const;
    int paymentCount() const;
    int pendingFiles() const;
    int minConfirmations() const;
    bool restoreShown() const;
    int restoreState() const;
    QString restoreText() const;
    QString restoreLine() const;
    int restorePercent() const;
    bool refreshing() const { return refreshing_; }
    bool retrying() const { return retrying_; }

    /// Syncs the wallet with the node and reloads the state.
    Q_INVOKABLE void refresh();
    /// Runs the unfinished restore scan again.
    Q_INVOKABLE void retryRestore();

private:
    std::optional<Balance> shownBalance() const;
    std::optional<RestoreScan> restoreView() const;

    bool refreshing_{false};
    bool retrying_{false};
};

}  // namespace korvo::app::desk::wallet
