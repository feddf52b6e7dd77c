#pragma once
// The notice at the top of the overview while a restored wallet scans the
// chain: where the scan stands, and "Try again" once it stopped. It follows
// the restore view of the service status; the retry state lives only while
// the panel does.
#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

class RestoreScanModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// A `RestoreScanState` value; -1 without a restore view.
    Q_PROPERTY(int scanState READ scanState NOTIFY changed)
    Q_PROPERTY(QString key READ key NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// The line under the bar: "Checking… 42%", or "Checking…" without a percent.
    Q_PROPERTY(QString line READ line NOTIFY changed)
    /// Whole percent; -1 while unknown (the bar is then indeterminate).
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    /// What a screen reader reads as the bar's value: "42%", empty while unknown.
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(bool retrying READ retrying NOTIFY changed)
  public:
    explicit RestoreScanModel(QObject* parent = nullptr) : WalletViewModel(parent) {}

    std::optional<RestoreScan> view() const;
    bool shown() const { return view().has_value(); }
    int scanState() const;
    QString key() const;
    QString text() const;
    QString line() const;
    int percent() const;
    QString percentText() const;
    bool retrying() const { return retrying_; }

    /// Runs the unfinished scan again: the facade clears its failed mark and
    /// syncs with the node; the state reloads also when that fails.
    Q_INVOKABLE void retry();

  private:
    bool retrying_{false};
};

}  // namespace korvo::app::desk::wallet
