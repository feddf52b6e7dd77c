// The demonstration's settings: the switches and preferences kept in memory, the
// backup settings' items, and the confirmations a payment needs.
#include "demo_settings.hpp"

#include <algorithm>

#include "backup_settings.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

// Hands out a copy; a caller's edits take effect only through saveSettings.
DeskTask<DeskSettings> DemoSettings::settings() { co_return DeskSettings(run_.settings); }

DeskTask<void> DemoSettings::saveSettings(DeskSettings settings) {
    run_.settings = std::move(settings);
    // The gate is told of the payments setting on each save. It is read from run_.settings because
    // the parameter has already been moved from.
    net::NetGate::setPayments(run_.settings.payments);
    co_return DeskResult<void>();
}

DeskTask<void> DemoSettings::startAutostart() { co_return DeskResult<void>(); }
DeskTask<OutputPrefs> DemoSettings::outputPrefs() { co_return OutputPrefs(outputPrefs_); }
DeskTask<void> DemoSettings::saveOutputPrefs(OutputPrefs prefs) {
    outputPrefs_ = prefs;
    co_return DeskResult<void>();
}
DeskTask<DeskBackupSettings> DemoSettings::backupSettings() {
    auto loaded = settings::hostSettings();
    // The host settings are loaded afresh for each call, and the run's own copy stands in when
    // loading fails.
    const settings::HostSettings host = loaded ? *loaded : run_.host;
    QStringList removed(removedItems_.begin(), removedItems_.end());
    DeskBackupSettings b;
    b.current = deskBackupMap(run_.settings, host, run_.proto().expiry(), outputPrefs_, removed);
    // The defaults use the same host as the current values, so a difference between the two maps
    // comes from the settings, the expiry, the output preferences or the removed items, not from
    // the machine.
    b.defaults = deskBackupMap(DeskSettings{}, host, kBackupDefaultExpiry, OutputPrefs{}, {});
    co_return b;
}

// The set of applied ids is both guard and record: an id given twice is skipped the second time,
// and backupSettings passes the set on when it builds the current map.
DeskTask<void> DemoSettings::restoreBackupItems(QStringList ids) {
    for (const QString& id : ids) {
        if (removedItems_.contains(id)) continue;
        removedItems_.insert(id);
        // The maker's donations contact leaves the book once.
        if (id == QLatin1String("tessel"))
            std::erase_if(run_.ledger.contacts, [](const Contact& c) { return c.id == QLatin1String("tessel"); });
    }
    co_return DeskResult<void>();
}

DeskTask<int> DemoSettings::minimumConfirmations() { co_return int(run_.minConfirmations); }

DeskTask<void> DemoSettings::setMinimumConfirmations(int count) {
    co_await run_.wait(0.2);
    // Both ends are allowed: 1 and 30 pass, 0 and 31 are refused. A refusal leaves the old count
    // in force and emits nothing.
    if (count < 1 || count > 30) {
        // Told by the page's own hint on the counts it takes.
        DeskError e =
            DeskError::l10n([](const AppLocalizations& c) { return c.deskSetAdvConfirmationsHint(6, 1, 30); });
        e.setLogText(QStringLiteral("Minimum confirmations must be 1\u201330"));
        co_return std::unexpected(std::move(e));
    }
    run_.minConfirmations = count;
    // The outputs are counted by the confirmations in force, so listeners have to read them again.
    // Payments made by a self-send or a received slate copied the count when they were made, and
    // this method does not touch them.
    emit run_.events.changes();
    co_return DeskResult<void>();
}

}  // namespace korvo::app::desk
