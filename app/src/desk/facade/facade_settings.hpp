#pragma once
// The wallet's settings: read and saved, the transports' switches and the
// network mode applied to the running wallet when they change, the
// autostart of the listeners and Tor, the output preferences, the
// confirmations a payment needs, and the settings a history backup carries.
// The listeners and Tor are the receiving part's, the invoice drains the
// invoices part's; the tip watch and the sync are asked of the wallet
// through the context.
#include <QStringList>

#include <optional>

#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "facade_invoices.hpp"
#include "facade_nodes.hpp"
#include "facade_receiving.hpp"
#include "facade_seeds.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

class FacadeSettings : public SettingsApi {
  public:
    FacadeSettings(FacadeContext& context, FacadeReceiving& receiving, FacadeNodes& nodes, FacadeSeeds& seeds,
                   FacadeInvoices& invoices)
        : c_(context), receiving_(receiving), nodes_(nodes), seeds_(seeds), invoices_(invoices) {}
    FacadeSettings(const FacadeSettings&) = delete;
    FacadeSettings& operator=(const FacadeSettings&) = delete;

    DeskTask<DeskSettings> settings() override;
    DeskTask<void> saveSettings(DeskSettings settings) override;
    DeskTask<void> startAutostart() override;
    DeskTask<OutputPrefs> outputPrefs() override;
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override;
    DeskTask<DeskBackupSettings> backupSettings() override;
    DeskTask<void> restoreBackupItems(QStringList ids) override;
    DeskTask<int> minimumConfirmations() override;
    DeskTask<void> setMinimumConfirmations(int count) override;

  private:
    // Settings that reach the running wallet: link payments over HTTP, relay payments, the network mode.
    QCoro::Task<void> applyLinkHttpSwitch(bool on);
    QCoro::Task<void> applyMuraboxSwitch(bool on);
    QCoro::Task<void> applyMode(net::NetworkMode from, net::NetworkMode to);
    /// What ran when the network mode went offline, so leaving it starts the same again.
    struct ModeChange {
        bool http{false};
        bool relay{false};
        bool tor{false};
    };
    std::optional<ModeChange> modeChange_;

    FacadeContext& c_;
    FacadeReceiving& receiving_;
    FacadeNodes& nodes_;
    FacadeSeeds& seeds_;
    FacadeInvoices& invoices_;
};

}  // namespace korvo::app::desk::facade
