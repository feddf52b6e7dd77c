/*
 * Builds a device run that needs no network, real clock or stored wallet, and the books it can
 * start from. PageRun writes an optional book into a memory store and wires a backend whose host,
 * carrier and timers answer at once with fixed or empty results. The service appears only after
 * open() follows the wallet, so a test can also look at the page before that. The book builders
 * share ids, times and server names with these fakes, and tests compare against the exact values,
 * so a change to one usually touches the others.
 */
#pragma once
// A stand-in wallet for the linked-devices page: a device run over a host
// whose private pairings make one invite (no relay behind it), a memory
// secret store holding the book the page starts from, fixed time.
#include <qcoro/qcorotask.h>

#include "desk_devices.hpp"
#include "desk_state.hpp"
#include "devices/device_json.hpp"
#include "secrets/memory_secret_store.hpp"

namespace korvo::app::desk::testing {

// The run's clock returns this same value, so ages computed from the book stay exact and nothing
// expires while a test runs.
inline constexpr devices::Millis kPageNow = 1'700'000'000'000;
inline constexpr devices::Millis kMinute = 60'000;

// No method here awaits anything, so each task finishes in the call that starts it.
class InviteCarrier : public devices::DeviceCarrier {
  public:
    QCoro::Task<int> collectPrivate(QStringList) override { co_return 0; }
    QCoro::Task<core::AppResult<std::vector<core::PairingPayload>>> payloads() override {
        co_return std::vector<core::PairingPayload>{};
    }
    QCoro::Task<core::AppResult<void>> ackPayloads(QStringList) override { co_return core::AppResult<void>(); }
    QCoro::Task<core::AppResult<void>> postPayload(QByteArray, QString) override { co_return core::AppResult<void>(); }
    QCoro::Task<core::AppResult<core::PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override {
        core::PairingRecord r;
        // The id is the same for each invite and equals the laptop's first pairing in pageBook, so
        // two invites made in one test cannot be told apart by it.
        r.id = QStringLiteral("p1");
        r.inviter = true;
        r.name = name;
        r.homeRelay = homeRelay;
        r.inviteLink = QStringLiteral("mura-pair:private/9f3a61c2d47e08b5a1c3e9f2d6b4a8c7e1f0d3b2a5c6e9f8d7");
        // One hour ahead of the fixed clock, so the time left stays at 60 minutes.
        r.expiresAtMs = kPageNow + 60 * kMinute;
        core::AppResult<core::PairingRecord> out = r;
        co_return out;
    }
    QCoro::Task<core::AppResult<std::vector<core::PairingRecord>>> privatePairings() override {
        co_return std::vector<core::PairingRecord>{};
    }
};

class PageHost : public devices::DeviceHost {
  public:
    std::shared_ptr<devices::DeviceCarrier> pairing() override { return carrier; }
    bool online() const override { return false; }
    QCoro::Task<core::AppResult<void>> cancelTransaction(std::int64_t) override { co_return core::AppResult<void>(); }
    QCoro::Task<core::AppResult<std::optional<std::int64_t>>> tipHeight() override {
        // The result holds an empty optional: the question was answered, but no height is known.
        co_return std::optional<std::int64_t>();
    }
    void setHeldOutputs(QSet<QString>) override {}
    QCoro::Task<core::AppResult<std::vector<core::TxEntry>>> transactions() override {
        co_return std::vector<core::TxEntry>{};
    }
    QCoro::Task<core::AppResult<std::vector<core::WalletOutput>>> outputs() override {
        co_return std::vector<core::WalletOutput>{};
    }
    QCoro::Task<core::AppResult<QString>> signProof(QByteArray) override {
        core::AppResult<QString> proof =
            QStringLiteral("3045022100aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55aa55");
        co_return proof;
    }
    // Held by the host, so repeated pairing() calls on one host return the same carrier.
    std::shared_ptr<InviteCarrier> carrier = std::make_shared<InviteCarrier>();
};

// Periodic callbacks are dropped and never run, and a delay ends at once. Code that waits between
// two tries goes straight on to the second.
class NoTimers : public devices::DeviceTimers {
  public:
    std::unique_ptr<devices::DeviceTicker> every(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<devices::DeviceTicker>();
    }
    QCoro::Task<void> after(std::chrono::milliseconds) override { co_return; }
};

/// A run whose service reads `stored` (none: a fresh book) once the wallet opens.
struct PageRun {
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::unique_ptr<DeskDeviceRun> run;

    explicit PageRun(std::optional<devices::DeviceBook> stored) {
        // The write is waited for here, so the book is in the store before open() can lead to a
        // read. The key belongs to the wallet that open() names; if the two drift apart, the
        // stored book is not found.
        if (stored)
            QCoro::waitFor(
                secrets->write(QStringLiteral("devices.mainnet.legacy"), devices::jsonText(stored->toJson())));
        auto backend = std::make_shared<devices::DeviceBackend>();
        // Each call makes a new host, and with it a new carrier, so no state passes from one to
        // the next.
        backend->host = [](std::function<bool()>) -> std::shared_ptr<devices::DeviceHost> {
            return std::make_shared<PageHost>();
        };
        backend->useDevices = [](devices::DeviceBackend::BookSource) {};
        backend->secrets = secrets;
        DeskDeviceRun::Parts parts;
        parts.backend = backend;
        parts.handle = std::make_shared<DeskDeviceHandle>();
        parts.online = [] { return false; };
        // The name for a fresh book. A stored book keeps its own: pageBook is shown as "Office",
        // not "Desktop".
        parts.name = [] { return QStringLiteral("Desktop"); };
        parts.options.clock = [] { return kPageNow; };
        parts.options.timers = std::make_shared<NoTimers>();
        // The parts are moved into the run, so they must be complete by now. No wallet is followed
        // yet.
        run = std::make_unique<DeskDeviceRun>(std::move(parts));
    }
    void open() { run->follow(DeskDeviceWallet{QStringLiteral("legacy-mainnet"), QStringLiteral("mainnet")}); }
};

// Each hold covers the same coin and has the same lock time, so several of them compete for one
// output and time cannot order them. The kept device name serves when the holding device is no
// longer linked.
inline devices::HeldPayment pageHold(const QString& device, const QString& slate, devices::HoldState state,
                                     std::uint64_t amount) {
    devices::HeldPayment h;
    h.deviceId = device;
    h.slateId = slate;
    h.commits = {QString(66, QLatin1Char('c'))};
    h.amount = amount;
    h.lockedAt = kPageNow;
    h.state = state;
    h.deviceName = QStringLiteral("Old laptop");
    return h;
}

/// A linked laptop seen 59 minutes ago on two servers, a tablet being removed,
/// two open holds and a released one, the relay both use, and who removed this one before.
inline devices::DeviceBook pageBook() {
    devices::DeviceBook b;
    b.id = QString(32, QLatin1Char('a'));
    b.deviceName = QStringLiteral("Office");
    devices::LinkedDevice d;
    d.id = QString(32, QLatin1Char('b'));
    d.name = QStringLiteral("Laptop");
    d.pairings = {{QStringLiteral("relay.example"), QStringLiteral("p1")},
                  {QStringLiteral("two.example"), QStringLiteral("p2")}};
    d.linkedAt = kPageNow - 100 * kMinute;
    // One minute short of the hour, the last value still shown in minutes; 60 would read "seen 1 h
    // ago".
    d.lastSeen = kPageNow - 59 * kMinute;
    d.relay = QStringLiteral("relay.example");
    b.devices = {d};
    devices::LinkedDevice gone;
    gone.id = QString(32, QLatin1Char('c'));
    gone.name = QStringLiteral("Tablet");
    // Kept apart from devices, so the book counts one linked device while the page lists two rows.
    b.removing = {gone};
    // The first amount shows as 1.2345 MURA, which proves that digits are cut and not rounded. The
    // third hold's device is not in the book, so its line falls back to "Old laptop".
    b.holds = {
        pageHold(d.id, QStringLiteral("s1"), devices::HoldState::held, 123'456'789),
        pageHold(d.id, QStringLiteral("s2"), devices::HoldState::released, 5),
        pageHold(QString(32, QLatin1Char('e')), QStringLiteral("s3"), devices::HoldState::posted, 2'000'000'000)};
    b.servers = {QStringLiteral("relay.example"), QStringLiteral("two.example")};
    b.relayAsk = QStringLiteral("relay.example");
    b.removedBy = QStringLiteral("Phone");
    return b;
}

/// A change to two new link servers, proposed here (nobody accepted yet) or
/// by the linked laptop of `pageBook` (it accepted its own); one version above the book's.
inline devices::ServerProposal pageProposal(bool here) {
    devices::ServerProposal p;
    p.servers = {QStringLiteral("three.example"), QStringLiteral("four.example:8443")};
    p.version = 4;
    p.here = here;
    // This is the laptop's id in pageBook. The page names the proposer through it, so the two must
    // stay equal.
    if (!here) p.accepted = {QString(32, QLatin1Char('b'))};
    return p;
}

/// `pageBook` at servers version 3 with the proposal.
inline devices::DeviceBook pageBookProposing(bool here) {
    auto b = pageBook();
    // Must stay one below the proposal's 4: accepting moves the book to 4, while declining leaves
    // it at 3.
    b.serversVersion = 3;
    b.proposal = pageProposal(here);
    return b;
}

}  // namespace korvo::app::desk::testing
