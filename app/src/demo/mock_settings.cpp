// The demonstration's settings: the switches and preferences kept in memory, the
// backup settings' items, and the confirmations a payment needs.
#include <algorithm>

#include "backup_settings.hpp"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

DeskTask<DeskSettings> MockDeskWallet::settings() { co_return DeskSettings(settings_); }

// Replaces the settings as a whole. The payment switches are also passed to the network gate, and
// they are read from settings_ because the parameter has been moved from by then.
DeskTask<void> MockDeskWallet::saveSettings(DeskSettings settings) {
    settings_ = std::move(settings);
    net::NetGate::setPayments(settings_.payments);
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::startAutostart() { co_return DeskResult<void>(); }
DeskTask<OutputPrefs> MockDeskWallet::outputPrefs() { co_return OutputPrefs(outputPrefs_); }
DeskTask<void> MockDeskWallet::saveOutputPrefs(OutputPrefs prefs) {
    outputPrefs_ = prefs;
    co_return DeskResult<void>();
}
// Builds two maps of the same shape, the values now and the defaults, so the caller can compare
// them. Both use the same host settings.
DeskTask<DeskBackupSettings> MockDeskWallet::backupSettings() {
    auto loaded = settings::hostSettings();
    // When the host settings cannot be loaded, the copy held in host_ stands in for them.
    const settings::HostSettings host = loaded ? *loaded : host_;
    QStringList removed(removedItems_.begin(), removedItems_.end());
    DeskBackupSettings b;
    b.current = deskBackupMap(settings_, host, proto().expiry(), outputPrefs_, removed);
    // The defaults come from freshly built settings and preferences, with no item marked as
    // removed.
    b.defaults = deskBackupMap(DeskSettings{}, host, kBackupDefaultExpiry, OutputPrefs{}, {});
    co_return b;
}

// Marks each id as removed. An id that is already marked is skipped whole, so repeating a restore
// does not erase the contact a second time if it has been added again.
DeskTask<void> MockDeskWallet::restoreBackupItems(QStringList ids) {
    for (const QString& id : ids) {
        if (removedItems_.contains(id)) continue;
        removedItems_.insert(id);
        // The maker's donations contact leaves the book once.
        if (id == QLatin1String("tessel"))
            std::erase_if(ledger_.contacts, [](const Contact& c) { return c.id == QLatin1String("tessel"); });
    }
    co_return DeskResult<void>();
}

DeskTask<int> MockDeskWallet::minimumConfirmations() { co_return int(minConfirmations_); }

DeskTask<void> MockDeskWallet::setMinimumConfirmations(int count) {
    co_await wait(0.2);
    // Both ends are allowed: 1 and 30 pass, 0 and 31 are refused and leave the old value in place.
    if (count < 1 || count > 30)
        co_return std::unexpected(DeskError::of(QStringLiteral("Minimum confirmations must be 1\u201330")));
    // Self-sends made from now on copy this number into their outputs and their transaction.
    minConfirmations_ = count;
    emit changes();
    co_return DeskResult<void>();
}

// Receiving

}  // namespace korvo::app::desk
