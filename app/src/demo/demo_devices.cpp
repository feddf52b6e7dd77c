/*
 * Builds the demonstration's device backend and answers its questions about the wallet.
 * deviceBackend writes a starting book into a memory secret store and hands out callbacks; its
 * host callback goes through deviceHost, which fills a DemoDeviceHost with functions that read the
 * mock wallet's ledger. In the other direction, useDevices takes a source for the book into run_
 * and announces the change. demoDeviceRows turns a book's holds into payments. The callbacks
 * capture the wallet weakly, so each has an answer for a wallet that is gone.
 */
#include "demo_devices.hpp"

#include <QCryptographicHash>
#include <QDateTime>

#include "demo_receiving.hpp"
#include "devices/device_json.hpp"
#include "devices/device_store.hpp"
#include "devices/link_flow.hpp"
#include "devices/pairing_carrier.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "pairing_api.hpp"
#include "secrets/memory_secret_store.hpp"

namespace korvo::app::desk {

namespace {

constexpr devices::Millis kMinuteMs = 60'000;
/// The private pairing the linked computer's link runs on.
const QString kLaptopPairing = QStringLiteral("demo-device-pairing");

/// How a hold shows as a payment of this wallet.
TxState stateOf(const devices::HeldPayment& hold) {
    // A released hold, like any state not listed here, falls to the default and shows as
    // cancelled. A new hold state would do the same until it gets its own case.
    switch (hold.state) {
        case devices::HoldState::spent: return TxState::confirmed;
        case devices::HoldState::posted: return TxState::posted;
        case devices::HoldState::held: return TxState::waitingRecipient;
        default: return TxState::cancelled;
    }
}

}  // namespace

// Each call wraps the same pairing service in a new carrier, so two carriers from one host still
// work on shared pairings.
std::shared_ptr<devices::DeviceCarrier> DemoDeviceHost::pairing() {
    return std::make_shared<devices::PairingCarrierOver<PairingApi>>(parts_.pairing);
}

QCoro::Task<core::AppResult<void>> DemoDeviceHost::cancelTransaction(std::int64_t) {
    co_return core::AppResult<void>();
}

// The inner optional is empty: the call succeeds and the height is simply unknown, which a caller
// must tell apart from an error.
QCoro::Task<core::AppResult<std::optional<std::int64_t>>> DemoDeviceHost::tipHeight() {
    co_return std::optional<std::int64_t>();
}

QCoro::Task<core::AppResult<std::vector<core::TxEntry>>> DemoDeviceHost::transactions() {
    co_return std::vector<core::TxEntry>{};
}

// Runs the callback at each call, so the answer follows the ledger. Without a callback the list is
// empty, not an error.
QCoro::Task<core::AppResult<std::vector<core::WalletOutput>>> DemoDeviceHost::outputs() {
    core::AppResult<std::vector<core::WalletOutput>> out =
        parts_.outputs ? parts_.outputs() : std::vector<core::WalletOutput>{};
    co_return out;
}

QCoro::Task<core::AppResult<QString>> DemoDeviceHost::walletKey() {
    core::AppResult<QString> key = demoRelayKey();
    co_return key;
}

// Signs with the same key walletKey() answers, so verifyProof accepts the proof when given that
// key and the same message.
QCoro::Task<core::AppResult<QString>> DemoDeviceHost::signProof(QByteArray message) {
    core::AppResult<QString> proof = signatureOf(demoRelayKey(), message);
    co_return proof;
}

// Recomputes the digest from the given key and message and compares the text. The hex from
// signatureOf is lowercase, so the same digest in capitals does not match.
core::AppResult<bool> DemoDeviceHost::verifyProof(QString key, QByteArray message, QString proof) {
    return proof == signatureOf(key, message);
}

std::optional<QString> DemoDeviceHost::walletRelay() {
    return devices::linkServerOf(parts_.relayDomain ? parts_.relayDomain() : QString());
}

// SHA-256 over the key in UTF-8, a '|' and the message, written as 64 hex digits. verifyProof
// depends on this exact layout, so signing and checking must both go through here.
QString DemoDeviceHost::signatureOf(const QString& key, const QByteArray& message) {
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8() + '|' + message, QCryptographicHash::Sha256).toHex());
}

std::vector<Tx> demoDeviceRows(const devices::DeviceBook& book) {
    std::vector<Tx> rows;
    // Ids follow the position in the book: once the first hold is gone, the second moves from -101
    // to -100. The historyKey below, made of device and slate id, does not shift in this way.
    std::int64_t id = -100;
    for (const auto& hold : book.holds) {
        Tx t;
        t.fallbackId = id--;
        t.historyKey = QStringLiteral("d:") + hold.deviceId + QLatin1Char(':') + hold.slateId;
        t.slateId = hold.slateId;
        t.direction = TxDirection::sent;
        t.state = stateOf(hold);
        t.method = TxMethod::murabox;
        t.amount = hold.amount;
        t.fee = hold.fee.value_or(0);
        // A hold without a creation time is dated by the moment its coins were locked.
        t.time = QDateTime::fromMSecsSinceEpoch(hold.createdAt.value_or(hold.lockedAt));
        t.confirmations = 0;
        t.confirmationsNeeded = 6;
        t.counterparty = hold.recipient;
        t.message = hold.message;
        // The linked device's current name wins. Once the device is no longer in the book, the
        // name kept with the hold is used, and an empty one if there is none.
        const auto* d = book.device(hold.deviceId);
        t.deviceName = d ? d->name : hold.deviceName.value_or(QString());
        const auto ending = hold.ending();
        if (ending) t.deviceEnding = devices::deviceEndingName(*ending);
        // The reason is shown for a failed ending alone. An empty ending never equals failed, so a
        // hold that has not ended gets no note.
        if (ending == devices::DeviceEnding::failed) t.deviceNote = hold.why;
        rows.push_back(std::move(t));
    }
    return rows;
}

// Times are counted back from `now`, so the book looks equally recent whenever the demonstration
// starts. The same relayServer goes into the laptop's pairing, the server list and relaySent,
// which keeps the book consistent with itself.
devices::DeviceBook demoDeviceBook(devices::Millis now, const QString& relayServer) {
    devices::DeviceBook b;
    b.id = QStringLiteral("0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    b.deviceName = QStringLiteral("Desktop");
    devices::LinkedDevice laptop;
    laptop.id = QStringLiteral("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    laptop.name = QStringLiteral("Laptop");
    laptop.relay = QStringLiteral("relay.laptop.example");
    laptop.pairings = devices::ServerPairings{{relayServer, kLaptopPairing}};
    // 12 * 24 * 60 = 17,280 minutes, so linked twelve days ago; the last contact below is four
    // minutes ago.
    laptop.linkedAt = now - 12 * 24 * 60 * kMinuteMs;
    laptop.lastSeen = now - 4 * kMinuteMs;
    laptop.seqOut = 1;
    laptop.seqIn = 1;
    b.devices.push_back(laptop);
    b.servers = QStringList{relayServer};
    b.serversVersion = 1;
    b.relaySent = relayServer;

    devices::HeldPayment waiting;
    waiting.deviceId = laptop.id;
    waiting.slateId = QStringLiteral("6a1f0c52-3b7e-4d19-9a80-5c2e71d4b8f3");
    // The canned 7.5 coin output.
    waiting.commits = QStringList{MockDeskWallet::cannedCommitment(6)};
    // 5.2 coins and a fee of 0.011, in units of 1/100,000,000 coin. Together they are 5.211 coins,
    // which the 7.5 coin output above covers.
    waiting.amount = 520'000'000;
    waiting.fee = 1'100'000;
    waiting.lockedAt = now - 20 * kMinuteMs;
    waiting.createdAt = waiting.lockedAt;
    waiting.recipient = QStringLiteral("es4kq9m2x7v3b8n5c1z6l0p4r8t2w6y9d3f7h1j5@murabox.example");
    waiting.method = QStringLiteral("murabox");
    waiting.message = QStringLiteral("Bike repair");
    waiting.deviceName = laptop.name;
    b.holds.push_back(waiting);

    // Starts as a copy, so the device, recipient and method stay those of the waiting payment.
    // Anything that must differ has to be set below, and a later change to `waiting` belongs above
    // this line if both should have it.
    devices::HeldPayment released = waiting;
    released.slateId = QStringLiteral("c3d9e4a7-18f2-4b65-a0d3-7e9b2c41f856");
    released.commits = QStringList{MockDeskWallet::cannedCommitment(7)};
    released.amount = 30'000'000;
    released.fee = 700'000;
    released.lockedAt = now - 3 * 24 * 60 * kMinuteMs;
    released.createdAt = released.lockedAt;
    released.state = devices::HoldState::released;
    // Released an hour and a half after it was locked, so changedAt still lies almost three days
    // back.
    released.changedAt = released.lockedAt + 90 * kMinuteMs;
    released.reason = QStringLiteral("cancelled");
    released.message = QStringLiteral("Coffee beans");
    b.holds.push_back(released);
    return b;
}

// Converts only what is already loaded: without outputs in the ledger the list is empty. Call
// ensureOutputs() first, as deviceHost's callback does.
std::vector<core::WalletOutput> MockDeskWallet::walletOutputs() const {
    std::vector<core::WalletOutput> out;
    if (!run_.ledger.outputs) return out;
    for (const Output& o : *run_.ledger.outputs) {
        core::WalletOutput w;
        switch (o.status) {
            case OutputStatus::unspent: w.status = core::WalletOutputStatus::unspent; break;
            case OutputStatus::locked: w.status = core::WalletOutputStatus::locked; break;
            case OutputStatus::spent: w.status = core::WalletOutputStatus::spent; break;
            // Inside the switch, `continue` goes on with the loop, so an output with any other
            // status is left out of the list.
            default: continue;
        }
        w.commitment = o.commitment;
        w.value = o.value;
        // Only unspent outputs get a category here; locked and spent ones keep the default of
        // WalletOutput.
        if (w.status == core::WalletOutputStatus::unspent) w.category = core::OutputCategory::spendable;
        w.height = o.height.value_or(0);
        w.confirmations = o.confirmations;
        w.txId = o.txId;
        out.push_back(std::move(w));
    }
    return out;
}

void MockDeskWallet::useDevices(std::function<std::optional<devices::DeviceBook>()> book) {
    // Stored before the signal goes out: a directly connected listener runs during the emit and
    // would otherwise read the old source.
    run_.deviceBook = std::move(book);
    // The balance, outputs and payments read the book again.
    emit run_.events.changes();
}

// Gives null when the wallet is already gone. The lock taken here lasts only while the host is
// built; the callbacks lock again at each call and answer an empty list or an empty domain once
// the wallet has gone.
std::shared_ptr<devices::DeviceHost> MockDeskWallet::deviceHost(std::weak_ptr<MockDeskWallet> wallet,
                                                                std::function<bool()> online) {
    auto w = wallet.lock();
    if (!w) return nullptr;
    DemoDeviceHost::Parts parts;
    parts.pairing = w->pairing();
    parts.online = std::move(online);
    parts.outputs = [wallet] {
        auto open = wallet.lock();
        if (!open) return std::vector<core::WalletOutput>{};
        open->run_.ledger.ensureOutputs();
        return open->walletOutputs();
    };
    parts.relayDomain = [wallet] {
        auto open = wallet.lock();
        return open ? open->run_.ledger.relayDomain : QString();
    };
    return std::make_shared<DemoDeviceHost>(std::move(parts));
}

// The wallet must not be null, since its ledger is read right here. The book is written to the
// store before the backend is returned, so whoever receives the backend finds it there.
std::shared_ptr<devices::DeviceBackend> MockDeskWallet::deviceBackend(std::shared_ptr<MockDeskWallet> wallet,
                                                                      std::int64_t nowMs) {
    auto backend = std::make_shared<devices::DeviceBackend>();
    std::weak_ptr<MockDeskWallet> weak = wallet;
    backend->host = [weak](std::function<bool()> online) { return deviceHost(weak, std::move(online)); };
    backend->useDevices = [weak](devices::DeviceBackend::BookSource book) {
        if (auto w = weak.lock()) w->useDevices(std::move(book));
    };
    auto secrets = std::make_shared<MemorySecretStore>();
    // The book needs some relay for its pairing, so a domain that yields no link server is
    // replaced by a fixed one.
    const auto relay =
        devices::linkServerOf(wallet->run_.ledger.relayDomain).value_or(QStringLiteral("murabox.example"));
    const QString text = devices::jsonText(demoDeviceBook(nowMs, relay).toJson());
    // The pairing service lists the link's pairing, so the service keeps the linked computer.
    wallet->run_.pairingService().seedPrivate(kLaptopPairing, wallet->run_.ledger.relayDomain);
    // The memory store answers at once.
    static_cast<void>(secrets->write(devices::DeviceStore::keyFor(QStringLiteral("mainnet"), std::nullopt), text));
    // Moved last, because the write above still needs the pointer.
    backend->secrets = std::move(secrets);
    return backend;
}

}  // namespace korvo::app::desk
