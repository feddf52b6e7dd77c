#pragma once
// What the demonstration's capabilities share besides the ledger: the clock
// and the step every simulated wait is a multiple of, the one events object,
// the session's switches (settings, listeners, confirmations, what is
// running), and the pairing service and invoice protocol made at first use.
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "demo_invoices.hpp"
#include "demo_ledger.hpp"
#include "desk_clock.hpp"
#include "desk_events.hpp"
#include "desk_records.hpp"
#include "devices/device_book.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk {

class FakePairing;
class PairingApi;

struct DemoRun {
    DemoRun(DeskClockPtr deskClock, Millis waitStep, const settings::HostSettings& hostSettings);
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    /// A wait of `factor` steps; none with a zero step.
    QCoro::Task<void> wait(double factor = 1.0);

    DeskClockPtr clock;
    Millis step;
    /// The signals every capability emits.
    DeskEvents events;
    /// The canned data every capability reads and changes.
    DemoLedger ledger;
    settings::HostSettings host;

    DeskSettings settings;
    bool relayOn{true};
    bool httpOn{false};
    int minConfirmations{6};
    /// Payments being sent; a lock waits for them.
    int running{0};
    qint64 sessionRevision{0};

    /// The pairing service, built at first use and seeded with five pairings.
    FakePairing& pairingService();
    std::shared_ptr<PairingApi> pairing();
    /// A pairing of the pairing service, as far as requests need it.
    std::optional<DemoPairing> pairingRecord(const QString& pairingId);
    /// The invoice protocol, built at first use (it needs the settings file).
    InvoiceProto& proto();

    /// The book of the linked-devices service, none until it hands one over.
    std::function<std::optional<devices::DeviceBook>()> deviceBook;
    /// The book now, none without one.
    std::optional<devices::DeviceBook> devicesNow() const;
    /// Commitment → the name of the linked device whose open hold keeps it.
    std::map<QString, QString> heldBy() const;
    /// The value of the unspent outputs linked devices hold.
    std::int64_t heldValue();

    /// The outputs as the confirmations in force count them.
    std::vector<Output> counted() const;
    /// As the balance counts it: invoice payments on their way are not spendable.
    std::int64_t spendableNow();

    /// The six digits that set a new slate id apart, the next of a fixed sequence.
    QString slateDigits();

  private:
    std::shared_ptr<FakePairing> pairing_;
    quint32 slateRandom_{7};
};

}  // namespace korvo::app::desk
