// The device service of one open wallet: the pass between two installations
// over a shared stand-in relay (a send here becomes a hold there, its end ends
// the hold), one pass at a time, pausing, the wait before a send, the poll
// timer and what a disposed service no longer does. Timers tick by hand.
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <deque>
#include <map>

#include "devices/device_service.hpp"
#include "secrets/memory_secret_store.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;
using namespace std::chrono_literals;
using core::TxEntry;
using core::WalletOutput;
using core::WalletOutputStatus;

namespace {

// In milliseconds; the createdAt of the send in sendOn is the same moment in seconds.
constexpr Millis kT0 = 1'700'000'000'000;
const QString kA = QString(32, QLatin1Char('a'));
const QString kB = QString(32, QLatin1Char('b'));

QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

/// Stands in for the link servers: what one side posts on a pairing waits
/// in the other side's mailbox until acknowledged.
struct Relay {
    // The pairing is kept with the bytes because both link servers share one mailbox here, and it
    // is what tells the copy sent over p1 from the one sent over p2.
    struct Item {
        QString id;
        QString pairing;
        QByteArray bytes;
    };
    std::map<QString, std::deque<Item>> mailbox;  // by receiving side
    // Raised before use, so the first item is "1". One counter serves both sides, which keeps the
    // ids distinct across all mailboxes.
    int next{0};
};

/// A gate a test opens by hand.
struct Gate {
    std::shared_ptr<DevicePass> pass = std::make_shared<DevicePass>();
    // The coroutine holds its own reference to the pass, so a test may drop the Gate while someone
    // still waits on it. done() is asked first because a signal that was already emitted would not
    // wake a later waiter.
    QCoro::Task<void> wait() {
        auto kept = pass;
        DevicePass* p = kept.get();
        if (!p->done()) co_await qCoro(p, &DevicePass::finished);
    }
    void open() { pass->finish(); }
};

// Links one side to the shared relay: it reads and acknowledges in its own mailbox and posts into
// the other's. The counters and gates let a test stop a pass at a chosen point and see how far it
// came.
class FakeCarrier : public DeviceCarrier {
  public:
    FakeCarrier(std::shared_ptr<Relay> relay, QString side, QString other)
        : relay_(std::move(relay)), side_(std::move(side)), other_(std::move(other)) {}
    QCoro::Task<int> collectPrivate(QStringList ids) override {
        // Counted before the gate, so a test can tell that a pass has begun while it is still
        // held.
        ++collects;
        collected = ids;
        // This gate stays in place until the test resets it, unlike holdNextPost, which is used up
        // by the first post. Resetting it during the wait is fine, since the waiting coroutine
        // keeps the pass alive itself.
        if (holdCollect) {
            auto waiting = holdCollect->wait();
            co_await waiting;
        }
        co_return 0;
    }
    QCoro::Task<AppResult<std::vector<core::PairingPayload>>> payloads() override {
        std::vector<core::PairingPayload> out;
        // Hands out copies and leaves the mailbox as it is. An item that is not acknowledged
        // therefore turns up again in the next pass, which the test with the failing wallet
        // depends on.
        for (const auto& i : relay_->mailbox[side_]) out.push_back({i.id, i.pairing, i.bytes});
        co_return out;
    }
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override {
        auto& box = relay_->mailbox[side_];
        // Ids that are no longer in the box are passed over, so acknowledging twice succeeds and
        // does nothing.
        std::erase_if(box, [&](const Relay::Item& i) { return ids.contains(i.id); });
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override {
        // Counts attempts, including those refused below: with p1 refused, one notice gives two
        // posts but a single item in the mailbox.
        ++posts;
        // The exchange clears the gate before waiting on it. Posts made by others meanwhile run
        // straight through, so a second round of posting can overtake the one being held.
        if (auto gate = std::exchange(holdNextPost, nullptr)) {
            auto waiting = gate->wait();
            co_await waiting;
        }
        // Checked after the wait, so a refusal set while a post is held applies to that post too.
        // An unset refuseBytes refuses nothing.
        if (refused.contains(id) || (refuseBytes && refuseBytes(bytes)))
            co_return std::unexpected(core::AppError::of(
                core::WalletError{core::WalletErrorKind::transportFailed, QStringLiteral("down"), {}}));
        // The pairing id is passed on unchanged, which works because linkedTo gives both sides the
        // same ids, p1 and p2.
        relay_->mailbox[other_].push_back({QString::number(++relay_->next), id, bytes});
        co_return AppResult<void>();
    }
    int collects{0};
    int posts{0};
    QStringList collected;
    QSet<QString> refused;
    std::shared_ptr<Gate> holdCollect;
    std::shared_ptr<Gate> holdNextPost;
    std::function<bool(const QByteArray&)> refuseBytes;

  private:
    std::shared_ptr<Relay> relay_;
    QString side_;
    QString other_;
};

class FakeHost : public DeviceHost {
  public:
    explicit FakeHost(std::shared_ptr<FakeCarrier> c) : carrier(std::move(c)) {}
    std::shared_ptr<DeviceCarrier> pairing() override { return carrier; }
    bool online() const override { return isOnline; }
    // Records the id and leaves rows alone. To the service the transaction looks uncancelled until
    // the test changes its row.
    QCoro::Task<AppResult<void>> cancelTransaction(std::int64_t id) override {
        cancelled.push_back(id);
        co_return AppResult<void>();
    }
    QCoro::Task<AppResult<std::optional<std::int64_t>>> tipHeight() override {
        co_return std::optional<std::int64_t>(tip);
    }
    // Counts calls and not changes, so telling the same set a second time still raises heldSets.
    void setHeldOutputs(QSet<QString> h) override {
        held = std::move(h);
        ++heldSets;
    }
    QCoro::Task<AppResult<std::vector<TxEntry>>> transactions() override { co_return std::vector<TxEntry>(rows); }
    QCoro::Task<AppResult<std::vector<WalletOutput>>> outputs() override {
        // Each failed read uses up one count, so a value of 1 makes a single read fail and the
        // next one answer normally.
        if (failOutputs > 0) {
            --failOutputs;
            co_return std::unexpected(
                core::AppError::of(core::WalletError{core::WalletErrorKind::walletBusy, QStringLiteral("busy"), {}}));
        }
        co_return std::vector<WalletOutput>(outs);
    }

    std::shared_ptr<FakeCarrier> carrier;
    bool isOnline{true};
    std::int64_t tip{100};
    QSet<QString> held;
    int heldSets{0};
    std::vector<std::int64_t> cancelled;
    std::vector<TxEntry> rows;
    std::vector<WalletOutput> outs;
    /// The next reads of the outputs that fail.
    int failOutputs{0};
};

/// Timers ticked by hand: the last periodic one, and the waits handed out.
class ManualTimers : public DeviceTimers {
  public:
    // Clearing both fields on destruction makes an empty period mean that no ticker is running,
    // which is how the tests see polling stop. The pointer to the owner is plain, so the timers
    // must outlive the ticker, and there is room for one ticker at a time.
    struct Ticker : DeviceTicker {
        ManualTimers* owner;
        explicit Ticker(ManualTimers* o) : owner(o) {}
        ~Ticker() override {
            owner->period.reset();
            owner->tick = nullptr;
        }
    };
    // Nothing runs by itself: the callback is stored, and a test calls tick() when the period is
    // meant to have passed.
    std::unique_ptr<DeviceTicker> every(std::chrono::milliseconds p, std::function<void()> t) override {
        period = p;
        tick = std::move(t);
        return std::make_unique<Ticker>(this);
    }
    // The wait is noted as soon as this is called, since a QCoro task starts running at once. It
    // ends when the test opens the gate at the same index as its entry in waits; real time plays
    // no part.
    QCoro::Task<void> after(std::chrono::milliseconds wait) override {
        waits.push_back(wait);
        auto gate = std::make_shared<Gate>();
        gates.push_back(gate);
        auto waiting = gate->wait();
        co_await waiting;
    }
    std::optional<std::chrono::milliseconds> period;
    std::function<void()> tick;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::shared_ptr<Gate>> gates;
};

LinkedDevice linkedTo(const QString& id, const QString& name) {
    LinkedDevice d;
    d.id = id;
    d.name = name;
    // Both books use the same two pairing ids, so what A posts on p1 is found by B under its own
    // p1. Two servers also mean that each notice normally arrives twice.
    d.pairings = {{QStringLiteral("one.example"), QStringLiteral("p1")},
                  {QStringLiteral("two.example"), QStringLiteral("p2")}};
    d.linkedAt = kT0;
    // Both counters start at 1, as if one notice had already gone each way. Two sends from A
    // therefore bring B's seqIn from 1 to 3.
    d.seqOut = 1;
    d.seqIn = 1;
    return d;
}

DeviceBook bookOf(const QString& self, const QString& name, const QString& other, const QString& otherName) {
    DeviceBook b;
    b.id = self;
    b.deviceName = name;
    b.devices = {linkedTo(other, otherName)};
    b.servers = {QStringLiteral("one.example"), QStringLiteral("two.example")};
    return b;
}

/// One installation: its secret store, host, timers and service.
struct Side {
    // Members are destroyed in reverse order, so the service goes before the timers its ticker
    // points to. The constructor's lambdas capture this, so a Side must stay where it was built
    // and must not be copied or moved.
    std::shared_ptr<desk::MemorySecretStore> secrets = std::make_shared<desk::MemorySecretStore>();
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<DeviceService> service;
    Millis now{kT0};
    int changes{0};

    Side(std::shared_ptr<Relay> relay, const QString& self, const QString& other, std::optional<DeviceBook> stored) {
        host = std::make_shared<FakeHost>(std::make_shared<FakeCarrier>(relay, self, other));
        // The book is written before the service exists, so the first load finds it. Without one
        // the store stays empty, which stands for an installation with nothing linked.
        if (stored) QCoro::waitFor(secrets->write(key(), jsonText(stored->toJson())));
        auto store = std::make_shared<DeviceStore>(secrets, key(), [this] { return now; });
        service = std::make_shared<DeviceService>(host, store, QStringLiteral("Desktop"),
                                                  DeviceServiceOptions{[this] { return now; }, timers, 2});
        // Tied to this very service object: a test that puts another service in its place gets no
        // more counts in changes.
        QObject::connect(service.get(), &DeviceService::changed, [this] { ++changes; });
    }
    static QString key() { return QStringLiteral("devices.mainnet.legacy"); }
    // Reads the text in this side's secret store and not the service's memory, so the two can be
    // compared when a change must not be saved.
    std::optional<QString> stored() const { return QCoro::waitFor(secrets->read(key())).value(); }
    // Runs the event loop until the pass has ended. With a gate still closed it would never
    // return, so those tests keep the task and open the gate first.
    void sync() { QCoro::waitFor(service->sync()); }
};

/// A send of this wallet that has locked coins 1 and 2.
void sendOn(FakeHost& h) {
    // The numbers fit together: coins of 600 and 400 make the 1000 debited, 290 comes back as
    // change and 10 is the fee, which leaves 700 for the recipient. The 7 at the end of each
    // output repeats the txId and ties the coin to this send.
    TxEntry e;
    e.key = QStringLiteral("l:7");
    e.txId = 7;
    e.slateId = QStringLiteral("s7");
    e.kind = core::TxKind::sent;
    e.status = core::TxStatus::awaitingRecipient;
    e.amountDebited = 1000;
    e.amountCredited = 290;
    e.fee = 10;
    e.createdAt = 1'700'000'000;
    h.rows = {e};
    h.outs = {WalletOutput{commit(1), 600, WalletOutputStatus::locked, {}, false, 0, 0, {}, 0, 7},
              WalletOutput{commit(2), 400, WalletOutputStatus::locked, {}, false, 0, 0, {}, 0, 7}};
}

/// The same coins as the other installation's wallet sees them before its send reaches the chain.
void coinsOn(FakeHost& h) {
    // Coins 1 and 2 are unspent here and carry no transaction, since this wallet knows nothing of
    // the send. Coin 3 is not part of it, so a hold that took in too much would show.
    h.outs = {WalletOutput{commit(1), 600, WalletOutputStatus::unspent, {}, false, 0, 0, {}, 0, {}},
              WalletOutput{commit(2), 400, WalletOutputStatus::unspent, {}, false, 0, 0, {}, 0, {}},
              WalletOutput{commit(3), 50, WalletOutputStatus::unspent, {}, false, 0, 0, {}, 0, {}}};
}

}  // namespace

TEST(DeviceService, BeforeLoadABlankBookThenTheStoredOneWithItsHeldCoins) {
    auto relay = std::make_shared<Relay>();
    DeviceBook stored = bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office"));
    HeldPayment h;
    h.deviceId = kA;
    h.slateId = QStringLiteral("s1");
    h.commits = {commit(4)};
    h.amount = 5;
    h.lockedAt = kT0;
    stored.holds = {h};
    Side b(relay, kB, kA, stored);

    // Before loading, the id is 32 zeros rather than an empty string, and the name is the one
    // handed to the constructor. Callers can show this book at once, but it must not be mistaken
    // for the stored one.
    EXPECT_EQ(b.service->book().id, QString(32, QLatin1Char('0')));
    EXPECT_EQ(b.service->book().deviceName, QStringLiteral("Desktop"));
    EXPECT_TRUE(b.service->book().devices.empty());
    QCoro::waitFor(b.service->load());
    EXPECT_EQ(b.service->book(), stored);
    EXPECT_EQ(b.host->held, QSet<QString>{commit(4)});
    EXPECT_EQ(b.changes, 1);
    // A second load reads nothing again; it tells the held coins once more.
    QCoro::waitFor(b.secrets->remove(Side::key()));
    // The stored text is gone by now, so a second read would have lost the linked device and the
    // hold; an unchanged book shows that the one in memory was kept.
    QCoro::waitFor(b.service->load());
    EXPECT_EQ(b.service->book(), stored);
    EXPECT_EQ(b.host->heldSets, 2);
}

TEST(DeviceService, ASendHereBecomesAHoldThereAndItsEndEndsTheHold) {
    auto relay = std::make_shared<Relay>();
    Side a(relay, kA, kB, bookOf(kA, QStringLiteral("Office"), kB, QStringLiteral("Laptop")));
    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    sendOn(*a.host);
    coinsOn(*b.host);
    // One of A's link servers is down: the notice goes on the other.
    a.host->carrier->refused = {QStringLiteral("p1")};

    a.sync();
    // One notice tried on both pairings: p1 refuses and p2 takes it. One success is enough for the
    // notice to leave the outbox.
    EXPECT_EQ(a.host->carrier->posts, 2);
    EXPECT_TRUE(a.service->book().outbox.empty());
    // The send is remembered after its notice has left the outbox, so that its later end can be
    // told to the other side.
    EXPECT_EQ(a.service->book().announced.size(), 1U);
    ASSERT_EQ(relay->mailbox[kB].size(), 1U);

    b.sync();
    EXPECT_EQ(b.host->carrier->collected, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(b.host->held, (QSet<QString>{commit(1), commit(2)}));
    ASSERT_EQ(b.service->book().holds.size(), 1U);
    EXPECT_EQ(b.service->book().holds[0].deviceName, QStringLiteral("Office"));
    EXPECT_TRUE(relay->mailbox[kB].empty()) << "the notice was acknowledged";
    EXPECT_NE(b.stored(), std::nullopt) << "the hold was saved";

    // A second copy on the other server changes nothing.
    a.host->carrier->refused.clear();
    // This item has no bytes, and zero bytes decode as malformed. The empty mailbox at the end
    // shows that such an item is acknowledged as well and does not come back in every pass.
    relay->mailbox[kB].push_back({QStringLiteral("again"), QStringLiteral("p1"), QByteArray()});
    // A's send is cancelled: its end reaches B and the coins are free there again.
    a.host->rows[0].kind = core::TxKind::sentCancelled;
    a.host->rows[0].status = core::TxStatus::cancelled;
    // With p1 accepting again, the status goes out on both servers, and B has to cope with two
    // copies of the same end.
    a.sync();
    b.sync();
    EXPECT_TRUE(b.host->held.isEmpty());
    // The hold stays in the book with its new state; what changes is that its coins are no longer
    // in the set given to the host.
    EXPECT_EQ(b.service->book().holds[0].state, HoldState::released);
    EXPECT_TRUE(relay->mailbox[kB].empty());
}

TEST(DeviceService, ANoticeTheWalletCouldNotAnswerForIsAppliedInTheNextPass) {
    // B's wallet does not give its outputs while the send notice comes in;
    // the notice waits instead of counting as applied without its hold.
    auto relay = std::make_shared<Relay>();
    Side a(relay, kA, kB, bookOf(kA, QStringLiteral("Office"), kB, QStringLiteral("Laptop")));
    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    sendOn(*a.host);
    coinsOn(*b.host);
    // The second send starts as a copy of the first and then gets its own key, txId and slate. It
    // spends coin 3 whole: 50 debited, nothing back, 5 in fees, so 45 are sent.
    a.host->rows.push_back(a.host->rows.front());
    a.host->rows.back().key = QStringLiteral("l:8");
    a.host->rows.back().txId = 8;
    a.host->rows.back().slateId = QStringLiteral("s8");
    a.host->rows.back().amountDebited = 50;
    a.host->rows.back().amountCredited = 0;
    a.host->rows.back().fee = 5;
    a.host->outs.push_back(WalletOutput{commit(3), 50, WalletOutputStatus::locked, {}, false, 0, 0, {}, 0, 8});
    a.sync();
    ASSERT_EQ(relay->mailbox[kB].size(), 4U) << "two sends, each on both servers";

    // Only the first read of the outputs fails. The second send must still not be applied in that
    // pass, because moving seqIn past the first would make its notice look old.
    b.host->failOutputs = 1;
    b.sync();
    EXPECT_TRUE(b.service->book().holds.empty());
    EXPECT_EQ(b.service->book().devices.front().seqIn, 1) << "neither send counts as applied";
    b.sync();
    ASSERT_EQ(b.service->book().holds.size(), 2U);
    EXPECT_EQ(b.host->held, (QSet<QString>{commit(1), commit(2), commit(3)}));
    // From 1 to 3: both notices are applied once each, although four copies were in the mailbox.
    EXPECT_EQ(b.service->book().devices.front().seqIn, 3);
    EXPECT_TRUE(b.service->book().devices.front().waiting.empty());
    EXPECT_TRUE(relay->mailbox[kB].empty());
}

TEST(DeviceService, ABookTheStoreDidNotTakeIsWrittenAtTheNextSavePoint) {
    // The keyring refuses one write: the hold made then is not lost when the
    // book does not change again before the program ends.
    struct Store : desk::MemorySecretStore {
        int refuse{0};
        QCoro::Task<core::SecretResult<void>> write(QString key, QString value) override {
            if (refuse > 0) {
                --refuse;
                co_return std::unexpected(core::SecretStoreError{QStringLiteral("the keyring stayed locked")});
            }
            co_return co_await MemorySecretStore::write(std::move(key), std::move(value));
        }
    };
    auto relay = std::make_shared<Relay>();
    Side a(relay, kA, kB, bookOf(kA, QStringLiteral("Office"), kB, QStringLiteral("Laptop")));
    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    auto secrets = std::make_shared<Store>();
    // Copies the book that the Side wrote into its own store, while refuse is still 0 so that this
    // write goes through.
    QCoro::waitFor(secrets->write(Side::key(), *b.stored()));
    auto store = std::make_shared<DeviceStore>(secrets, Side::key(), [&b] { return b.now; });
    // Replaces the service made by the Side, so that b.sync() works on the refusing store.
    // b.stored() would still read the former one, which is why the check at the end reads secrets
    // directly.
    b.service = std::make_shared<DeviceService>(b.host, store, QStringLiteral("Desktop"),
                                                DeviceServiceOptions{[&b] { return b.now; }, b.timers, 2});
    sendOn(*a.host);
    coinsOn(*b.host);
    a.sync();

    // Set just before B's pass, so the refused write is the one that should have saved the new
    // hold.
    secrets->refuse = 1;
    b.sync();
    ASSERT_EQ(b.service->book().holds.size(), 1U);
    // A announces nothing between the two passes. The hold reaches the store only if the service
    // remembers that its last save failed, even though it has no new notice to apply.
    b.sync();
    const auto stored = QCoro::waitFor(secrets->read(Side::key())).value();
    ASSERT_TRUE(stored);
    const auto read = DeviceBook::fromJson(Json::parse(stored->toStdString()), kT0);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((**read).holds.size(), 1U) << "the hold reached the store";
}

TEST(DeviceService, AChangeMadeWhileTheBookIsStillReadGoesIntoTheStoredBook) {
    // The keyring answers slowly at start; the page is already shown with the
    // blank book, and the user pauses sync or releases coins meanwhile.
    struct SlowStore : desk::MemorySecretStore {
        // Holds back reading alone; writes go straight through. A blank book saved too early would
        // thus really overwrite the stored one and be caught below.
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override {
            auto waiting = gate->wait();
            co_await waiting;
            co_return co_await MemorySecretStore::read(std::move(key));
        }
    };
    const DeviceBook stored = bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office"));
    using Change = std::function<QCoro::Task<void>(DeviceService&)>;
    // One entry for each call a user or the program might make before the book is there. Each
    // would lose the linked device if it changed and saved the blank book instead of waiting for
    // the stored one.
    const std::vector<std::pair<const char*, Change>> changes{
        {"pause", [](DeviceService& s) { return s.setPaused(true); }},
        {"release", [](DeviceService& s) { return s.releaseByHandOf(kA, QStringLiteral("s1")); }},
        {"removed-by", [](DeviceService& s) { return s.clearRemovedBy(); }},
        {"rename", [](DeviceService& s) { return s.renameThis(QStringLiteral("Study")); }},
        {"relay", [](DeviceService& s) { return s.relayMoved(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto relay = std::make_shared<Relay>();
        // No book is given here, because the service that counts is built below on the slow store.
        Side b(relay, kB, kA, std::nullopt);
        auto secrets = std::make_shared<SlowStore>();
        secrets->gate->open();
        QCoro::waitFor(secrets->write(Side::key(), jsonText(stored.toJson())));
        // A new, closed gate replaces the opened one once the book is in place, so the read
        // started by load() stops there.
        secrets->gate = std::make_shared<Gate>();
        auto store = std::make_shared<DeviceStore>(secrets, Side::key(), [&b] { return b.now; });
        b.service = std::make_shared<DeviceService>(b.host, store, QStringLiteral("Desktop"),
                                                    DeviceServiceOptions{[&b] { return b.now; }, b.timers, 2});
        // The order is the point: load() runs until it is held in read, and the change is then
        // called with the blank book still in memory. Waiting for either task before opening the
        // gate would hang the test.
        auto loading = b.service->load();
        auto changing = change(*b.service);
        secrets->gate->open();
        QCoro::waitFor(loading);
        QCoro::waitFor(changing);
        EXPECT_EQ(b.service->book().id, kB);
        ASSERT_EQ(b.service->book().devices.size(), 1U) << "the linked device is still there";
        // The qualified name calls the base class directly and so goes past the gated read.
        const auto text = QCoro::waitFor(secrets->MemorySecretStore::read(Side::key())).value();
        ASSERT_TRUE(text);
        const auto read = DeviceBook::fromJson(Json::parse(text->toStdString()), kT0);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ((**read).id, kB) << "the blank book was never stored";
        EXPECT_EQ((**read).devices.size(), 1U);
    }
}

TEST(DeviceService, OnePassAtATime) {
    auto relay = std::make_shared<Relay>();
    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    auto gate = std::make_shared<Gate>();
    b.host->carrier->holdCollect = gate;
    int ended = 0;
    // The lambda captures by reference, and the running coroutines use it after each wait, so it
    // has to stay alive until both tasks have ended. Here it is a local that outlives them.
    auto first = [&]() -> QCoro::Task<void> {
        auto s = b.service->sync();
        co_await s;
        ++ended;
    };
    // Each call runs at once up to its first real wait, so by the next line both callers are
    // waiting on a pass that is held in collectPrivate.
    auto one = first();
    auto two = first();
    EXPECT_EQ(b.host->carrier->collects, 1) << "the second call joined the running pass";
    EXPECT_EQ(ended, 0);
    // Taken away before the gate is opened, so the pass started at the end of the test is not held
    // as well.
    b.host->carrier->holdCollect.reset();
    gate->open();
    QCoro::waitFor(one);
    QCoro::waitFor(two);
    EXPECT_EQ(ended, 2);
    b.sync();
    EXPECT_EQ(b.host->carrier->collects, 2) << "after it ended a new pass starts";
}

TEST(DeviceService, PausedItQueuesButNeitherCollectsNorPostsUntilResumed) {
    auto relay = std::make_shared<Relay>();
    Side a(relay, kA, kB, bookOf(kA, QStringLiteral("Office"), kB, QStringLiteral("Laptop")));
    sendOn(*a.host);
    // The book must be loaded before pausing, so that the pause is set in the stored book with its
    // linked device.
    QCoro::waitFor(a.service->load());
    QCoro::waitFor(a.service->setPaused(true));
    // The pass still looks at the wallet and queues the notice of the send; it stops short of the
    // network in both directions.
    a.sync();
    EXPECT_EQ(a.host->carrier->collects, 0);
    EXPECT_EQ(a.host->carrier->posts, 0);
    EXPECT_EQ(a.service->book().outbox.size(), 1U) << "announced, queued for later";
    // Offline is the same.
    a.host->isOnline = false;
    // Resuming while offline must not post either: the pause and the connection are separate
    // conditions, and both have to allow it.
    QCoro::waitFor(a.service->setPaused(false));
    a.sync();
    EXPECT_EQ(a.host->carrier->posts, 0);
    a.host->isOnline = true;
    QCoro::waitFor(a.service->setPaused(true));
    QCoro::waitFor(a.service->setPaused(false));  // starts a pass of its own
    // Joins the pass that resuming began, or runs another if that has ended. The count of 2 below
    // holds either way, one post for each server, because a notice that was taken leaves the
    // outbox.
    a.sync();
    EXPECT_EQ(a.host->carrier->posts, 2);
    EXPECT_TRUE(a.service->book().outbox.empty());
    EXPECT_EQ(relay->mailbox[kB].size(), 2U);
}

TEST(DeviceService, BeforeSendWaitsForThePassAtMostItsTime) {
    auto relay = std::make_shared<Relay>();
    // Nothing linked: no pass, no wait.
    Side lone(relay, kA, kB, std::nullopt);
    QCoro::waitFor(lone.service->load());
    QCoro::waitFor(lone.service->beforeSend());
    EXPECT_EQ(lone.host->carrier->collects, 0);
    EXPECT_TRUE(lone.timers->waits.empty());

    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    QCoro::waitFor(b.service->load());
    auto gate = std::make_shared<Gate>();
    b.host->carrier->holdCollect = gate;
    bool returned = false;
    auto sending = [&]() -> QCoro::Task<void> {
        auto before = b.service->beforeSend();
        co_await before;
        returned = true;
    };
    auto send = sending();
    EXPECT_EQ(b.host->carrier->collects, 1);
    // Must stop the test if it fails, since gates[0] is used next and exists only if a wait was
    // asked for.
    ASSERT_EQ(b.timers->waits, std::vector<std::chrono::milliseconds>{3000ms});
    EXPECT_FALSE(returned) << "the relay has not answered and 3 s have not passed";
    // This opens the timer's gate while the relay's stays closed, so beforeSend returns because
    // its time is up and not because the pass has ended.
    b.timers->gates[0]->open();
    QCoro::waitFor(send);
    EXPECT_TRUE(returned);
    // The pass goes on, and the next send joins it.
    auto next = sending();
    EXPECT_EQ(b.host->carrier->collects, 1);
    // The second wait is never opened, so this time the end of the pass is what lets beforeSend
    // return. Together the two halves show that it goes by whichever comes first.
    b.host->carrier->holdCollect.reset();
    gate->open();
    QCoro::waitFor(next);
}

TEST(DeviceService, PollsOnlyInTheForegroundWhileADeviceIsLinked) {
    auto relay = std::make_shared<Relay>();
    Side lone(relay, kA, kB, std::nullopt);
    // Called before load() on purpose: the foreground is remembered, and loading a book without
    // devices must still start no ticker.
    lone.service->setForeground();
    QCoro::waitFor(lone.service->load());
    EXPECT_EQ(lone.timers->period, std::nullopt) << "nothing linked";

    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    QCoro::waitFor(b.service->load());
    EXPECT_EQ(b.timers->period, std::nullopt) << "not in the foreground yet";
    b.service->setForeground();
    // The ticker starts directly on coming to the foreground, without waiting for a pass or
    // another load.
    EXPECT_EQ(b.timers->period, std::optional(5000ms));
    auto gate = std::make_shared<Gate>();
    b.host->carrier->holdCollect = gate;
    b.timers->tick();
    EXPECT_EQ(b.host->carrier->collects, 1) << "a tick runs a pass";
    // A tick hands back no task, so this call joins the pass it started and gives the test
    // something to wait for. The count stays at 1, which shows that no second pass was begun.
    auto joining = b.service->sync();
    gate->open();
    QCoro::waitFor(joining);
    EXPECT_EQ(b.host->carrier->collects, 1);
    // Disposing has to let go of the ticker, whose destructor empties period; otherwise its
    // callback could still run on a disposed service.
    b.service->dispose();
    EXPECT_EQ(b.timers->period, std::nullopt);
}

TEST(DeviceService, ADisposedServiceChangesItsBookInMemoryOnly) {
    auto relay = std::make_shared<Relay>();
    DeviceBook stored = bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office"));
    HeldPayment h;
    h.deviceId = kA;
    h.slateId = QStringLiteral("s1");
    h.commits = {commit(4)};
    h.amount = 5;
    h.lockedAt = kT0;
    stored.holds = {h};
    Side b(relay, kB, kA, stored);
    QCoro::waitFor(b.service->load());
    // Text and signal count are taken after load() and before dispose(), so a difference later can
    // only come from what happens from there on.
    const auto before = b.stored();
    const int changes = b.changes;
    b.service->dispose();
    // The call still completes and the hold in memory becomes byHand, but nothing is written and
    // changed is not emitted.
    QCoro::waitFor(b.service->releaseByHandOf(kA, QStringLiteral("s1")));
    EXPECT_EQ(b.service->book().holds[0].state, HoldState::byHand);
    EXPECT_EQ(b.stored(), before);
    EXPECT_EQ(b.changes, changes);
}

TEST(DeviceService, AnAnswerTheLinkedDeviceGotPostedIsCancelledHere) {
    auto relay = std::make_shared<Relay>();
    DeviceBook stored = bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office"));
    // The linked device has told that it answered slate r1 too, with an output of its own,
    // commit(9).
    stored.theirReceives = {{QStringLiteral("r1"), QStringList{commit(9)}}};
    Side b(relay, kB, kA, stored);
    // This wallet's answer to the same slate r1, with a different output, commit(8). Both answers
    // cannot go through, so one of them has to give way.
    TxEntry answer;
    answer.key = QStringLiteral("l:3");
    answer.txId = 3;
    answer.slateId = QStringLiteral("r1");
    answer.kind = core::TxKind::received;
    answer.status = core::TxStatus::awaitingConfirmation;
    answer.outputCommitments = {commit(8)};
    // The link is made by the commitment: the wallet now sees commit(9) as received by another
    // wallet, and that is the output listed for r1. It shows that the other device's answer was
    // the one posted, so transaction 3 is cancelled here.
    TxEntry theirs;
    theirs.key = QStringLiteral("l:4");
    theirs.kind = core::TxKind::received;
    theirs.origin = core::TxOrigin::otherWallet;
    theirs.outputCommitments = {commit(9)};
    b.host->rows = {answer, theirs};
    b.sync();
    EXPECT_EQ(b.host->cancelled, std::vector<std::int64_t>{3});
    // Until the wallet shows it cancelled, the next pass tries again; then it is left alone.
    b.host->rows[0].status = core::TxStatus::cancelled;
    EXPECT_EQ(b.host->cancelled, std::vector<std::int64_t>{3});
}

// A notice queued and left unposted while a pass was posting stays queued
// when that pass ends: what the pass took is matched by content, not place.
TEST(DeviceService, ANoticeQueuedWhileAPassPostsIsNotLost) {
    auto relay = std::make_shared<Relay>();
    Side a(relay, kA, kB, bookOf(kA, QStringLiteral("Office"), kB, QStringLiteral("Laptop")));
    sendOn(*a.host);
    QCoro::waitFor(a.service->load());
    auto gate = std::make_shared<Gate>();
    // Used up by the pass's first post, so the posts announceNow() makes later are not held.
    a.host->carrier->holdNextPost = gate;
    auto passing = a.service->sync();  // announces the send and waits on its first post
    ASSERT_EQ(a.service->book().outbox.size(), 1U);

    // Meanwhile the send is cancelled; its status is queued but no server takes it now.
    a.host->rows[0].kind = core::TxKind::sentCancelled;
    a.host->rows[0].status = core::TxStatus::cancelled;
    // Looks for the word with its quotes, as it stands in the encoded notice. The send does not
    // contain it and passes, so the two notices meet different fates.
    a.host->carrier->refuseBytes = [](const QByteArray& b) { return b.contains("\"status\""); };
    // Runs to its end while the pass is still held: it posts the send, which was still in the
    // outbox, and is refused with the status.
    QCoro::waitFor(a.service->announceNow());
    ASSERT_EQ(a.service->book().outbox.size(), 1U) << "the send went, the status waits";

    // The pass now finishes with the send it took earlier, which has already left the outbox.
    // Removing the first entry by position would drop the status notice that has moved into its
    // place.
    gate->open();
    QCoro::waitFor(passing);
    ASSERT_EQ(a.service->book().outbox.size(), 1U) << "the status notice is still queued";
    a.host->carrier->refuseBytes = nullptr;
    a.sync();
    EXPECT_TRUE(a.service->book().outbox.empty());

    Side b(relay, kB, kA, bookOf(kB, QStringLiteral("Laptop"), kA, QStringLiteral("Office")));
    coinsOn(*b.host);
    b.sync();
    // The send was posted by the pass and by announceNow(), so B finds several copies of it; they
    // must add up to one hold, which the status then ends.
    ASSERT_EQ(b.service->book().holds.size(), 1U);
    EXPECT_EQ(b.service->book().holds[0].state, HoldState::released) << "the status reached the other side";
}
