// The demonstration's shared run: its waits, the pairing service with its five
// pairings, the invoice protocol over the ledger, and the outputs and
// spendable amount as the confirmations in force count them.
#include "demo_run.hpp"

#include <QDateTime>
#include <QPointer>

#include <cmath>

#include "devices/holder_names.hpp"
#include "fake_pairing.hpp"
#include "mock_canned.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// Holds what the demonstration's parts share: the clock, the ledger, the settings and two services
// made at first use. The pairing service and the invoice protocol reach each other through
// callbacks, the one for the time and the other for pairing records, so neither needs the other
// while it is being made. The rest works out, from the ledger and the linked devices' book, which
// outputs count and how much can be spent. The callbacks keep a pointer to this object, so it must
// stay where it is while they can be called.
DemoRun::DemoRun(DeskClockPtr deskClock, Millis waitStep, const settings::HostSettings& hostSettings)
    : clock(std::move(deskClock)), step(waitStep), ledger(hostSettings), host(hostSettings) {}

QCoro::Task<void> DemoRun::wait(double factor) {
    // A step of zero or less skips the clock altogether, so the caller runs on without a pause.
    if (step.count() <= 0) co_return;
    // Rounded to whole milliseconds: a step of 5 with factor 0.3 gives 1.5 and waits 2.
    const Millis delay(std::llround(double(step.count()) * factor));
    co_await clock->sleep(delay);
}

namespace {

// The fixed ids of the demonstration's five pairings.
const QString kPairC1 = QStringLiteral("pr-4a1f93c2d8e7");
// This id and kPairC5 are used twice, for the seeded pairings and for the invoice parties in
// proto(); both places must name the same pairing.
const QString kPairC8 = QStringLiteral("pr-8c2e51b7a0f4");
const QString kPairC5 = QStringLiteral("pr-5d9b04e6c3a1");
const QString kPairC4 = QStringLiteral("pr-4e7a2c9f1b05");
const QString kPairC9 = QStringLiteral("pr-9f3c6a8d2e40");

}  // namespace

FakePairing& DemoRun::pairingService() {
    if (pairing_) return *pairing_;
    // Stored before the clock and the seeds are set: the clock leads to proto(), whose pairing
    // hook comes back to this method and must find the service already there.
    pairing_ = std::make_shared<FakePairing>(host.muraboxUse());
    // The invoice protocol's clock: pairings are stamped on the demonstration's
    // time. The pairing state may hold the service longer than the wallet lives.
    pairing_->setClock([alive = QPointer<DeskEvents>(&events), this] {
        // The events object belongs to the run, so its end marks the end of the run; from then on
        // the system time is used and this object is not touched.
        return alive ? proto().now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    });
    pairing_->setDefaultRelay(ledger.relayDomain);
    auto contact = [this](const char* id) { return ledger.contactById(id); };
    // Takes the day first, then the month: on(2, 9) is the second of September, local time.
    auto on = [](int day, int month) { return QDateTime(QDate(2026, month, day), QTime(18, 5)).toMSecsSinceEpoch(); };
    // Switches on the first so many of the five capabilities: caps(3) sets 0 to 2 and clears 3 and
    // 4.
    auto caps = [](int first) {
        core::PairingCaps c;
        for (int i = 0; i < 5; ++i) c.caps[i] = i < first;
        return c;
    };
    const Contact ana = contact("c1"), northwind = contact("c8"), coffee = contact("c5"), jonas = contact("c4"),
                  leo = contact("c9");
    FakePairing::Seed seed;
    seed.paymentsAddress = ana.murabox;
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c1"), kPairC1, ana.name, seed);

    // Reset before each pairing, so nothing carries over from the one before.
    seed = {};
    seed.kind = core::PairingParty::exchange;
    seed.caps = caps(5);
    seed.allowInvoices = true;
    seed.paymentsAddress = northwind.murabox;
    // The relay is the part of the address after the "@"; without an address it is empty.
    seed.relay = northwind.murabox.value_or(QString()).section(QLatin1Char('@'), 1);
    seed.verifiedAtMs = on(20, 10);
    pairing_->seedPaired(QStringLiteral("c8"), kPairC8, northwind.name, seed);

    seed = {};
    seed.kind = core::PairingParty::shop;
    seed.caps = caps(3);
    seed.allowInvoices = true;
    seed.paymentsAddress = coffee.murabox;
    seed.relay = mockBoxAt(host, 1);
    seed.verifiedAtMs = on(2, 9);
    pairing_->seedPaired(QStringLiteral("c5"), kPairC5, coffee.name, seed);

    seed = {};
    seed.paymentsAddress = jonas.murabox;
    seed.state = core::PairingState::paired;
    // The weaker case: paired but with the check skipped, so pairingRecord() reports it as not
    // verified.
    seed.seal = core::SealMode::degraded;
    seed.checkSkipped = true;
    pairing_->seedPaired(QStringLiteral("c4"), kPairC4, jonas.name, seed);

    seed = {};
    // Seeded without a payments address, to show a contact whose keys changed.
    seed.state = core::PairingState::keysChanged;
    pairing_->seedPaired(QStringLiteral("c9"), kPairC9, leo.name, seed);
    return *pairing_;
}

std::shared_ptr<PairingApi> DemoRun::pairing() {
    // Called for its effect of making the service; the pointer returned shares ownership and may
    // outlive the run.
    pairingService();
    return pairing_;
}

std::optional<DemoPairing> DemoRun::pairingRecord(const QString& pairingId) {
    const auto r = pairingService().record(pairingId);
    if (!r) return std::nullopt;
    // Only the verified state counts as verified; merely paired or with changed keys gives false.
    // Absent ids and addresses become empty text.
    return DemoPairing{r->id, r->contactId.value_or(QString()), r->state == core::PairingState::verified,
                       r->paymentsAddress.value_or(QString())};
}

InvoiceProto& DemoRun::proto() {
    if (ledger.invoices) return *ledger.invoices;
    auto contactOf = [this](const char* id) { return ledger.contactById(id); };
    DemoInvoiceParties parties;
    parties.exchangeAddress = contactOf("c8").murabox.value_or(QString());
    parties.exchangeName = contactOf("c8").name;
    parties.exchangePairing = kPairC8;
    parties.merchantAddress = contactOf("c5").murabox.value_or(QString());
    parties.merchantName = contactOf("c5").name;
    parties.merchantPairing = kPairC5;
    parties.friendName = contactOf("c6").name;
    parties.lunchName = contactOf("c1").name;
    parties.payerAddress = QStringLiteral("es2b4d6f8a0c2e4a6c8e0b2d4f6a8c0e2b4d6f8a0c2e4a6c@") + host.muraboxUse();
    InvoiceProto::Wallet hooks;
    // Hands out the ledger's own list, so invoice payments appear among the others. A send inserts
    // at the front and moves the elements, so a reference to a single payment must not be kept.
    hooks.txs = [this]() -> std::vector<Tx>& {
        ledger.ensureTransactions();
        return *ledger.transactions;
    };
    // The same counter as for sends, so an invoice payment and a send never take the same id.
    hooks.takeId = [this] { return ledger.nextId++; };
    hooks.pairing = [this](const QString& id) { return pairingRecord(id); };
    ledger.invoices = std::make_unique<InvoiceProto>(std::move(hooks), clock, reference(), std::move(parties));
    return *ledger.invoices;
}

std::vector<Output> DemoRun::counted() const {
    // The outputs must have been made already: this method is const and cannot make them, so
    // callers run ensureOutputs() first.
    std::vector<Output> list = *ledger.outputs;
    for (Output& o : list) {
        o.confirmationsNeeded = minConfirmations;
        // Only outputs with a height that are unspent or confirming are judged again. One with 4
        // confirmations is unspent when 4 are needed and confirming when 6 are.
        if ((o.status == OutputStatus::unspent || o.status == OutputStatus::confirming) && o.height)
            o.status = o.confirmations < minConfirmations ? OutputStatus::confirming : OutputStatus::unspent;
    }
    return list;
}

// The same sum as the spendable part of DemoPayments::balance(); change both together, or an
// estimate will disagree with the balance shown.
std::int64_t DemoRun::spendableNow() {
    // As the balance counts it: invoice payments on their way and coins linked devices hold are not spendable.
    return 128'473'220'000 + (minConfirmations <= 4 ? 2'500'000'000 : 0) + proto().spendDelta(minConfirmations) -
           heldValue();
}

std::optional<devices::DeviceBook> DemoRun::devicesNow() const {
    // Without a book of linked devices nothing is held: heldBy() is then empty and heldValue() is
    // 0.
    if (!deviceBook) return std::nullopt;
    return deviceBook();
}

std::map<QString, QString> DemoRun::heldBy() const {
    const auto book = devicesNow();
    return book ? devices::holderNames(*book) : std::map<QString, QString>{};
}

std::int64_t DemoRun::heldValue() {
    const auto held = heldBy();
    // Returns early, so the outputs are not made just to add up nothing.
    if (held.empty()) return 0;
    ledger.ensureOutputs();
    std::int64_t value = 0;
    for (const Output& o : *ledger.outputs)
        if (o.status == OutputStatus::unspent && held.contains(o.commitment)) value += o.value;
    return value;
}

QString DemoRun::slateDigits() {
    // A linear congruential step: the digits follow from the last state alone, with no outside
    // randomness.
    slateRandom_ = slateRandom_ * 1103515245u + 12345u;
    // The lowest eight bits are dropped because they repeat soonest in such a generator. The rest
    // is reduced to 0 to 999'998 and padded to six digits, so 42 becomes "000042".
    return QStringLiteral("%1").arg((slateRandom_ >> 8) % 999'999, 6, 10, QLatin1Char('0'));
}

}  // namespace korvo::app::desk
