// The demonstration's linked devices over its public port: the book it starts
// from (one linked computer, one coin held for a payment on its way, one
// payment released), the coin locked with its holder's name, the balance and
// the largest send leaving it alone, the holds' payments in the history, and
// the device host the service reaches the wallet through.
#include <gtest/gtest.h>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "demo_test_support.hpp"
#include "devices/device_service.hpp"
#include "devices/link_flow.hpp"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::testing;

namespace {

constexpr std::int64_t kNow = 1'793'000'000'000;
constexpr std::int64_t kHeldValue = 750'000'000;  // the canned 7.5 coin output

class StillTimers : public devices::DeviceTimers {
  public:
    std::unique_ptr<devices::DeviceTicker> every(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<devices::DeviceTicker>();
    }
    QCoro::Task<void> after(std::chrono::milliseconds) override { co_return; }
};

class DemoDevices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { useShippedSettings(); }
    void SetUp() override {
        auto made = MockDeskWallet::create(std::make_shared<ManualDeskClock>(), Millis(0));
        ASSERT_TRUE(made);
        wallet = std::move(*made);
        api = MockDeskWallet::port(wallet);
        backend = MockDeskWallet::deviceBackend(wallet, kNow);
    }
    /// The device service of the first wallet over the demonstration's backend, loaded.
    std::shared_ptr<devices::DeviceService> service(bool online = false) {
        auto host = backend->host([online] { return online; });
        auto store = std::make_shared<devices::DeviceStore>(
            backend->secrets, devices::DeviceStore::keyFor(QStringLiteral("mainnet"), std::nullopt),
            [] { return kNow; });
        auto s = std::make_shared<devices::DeviceService>(
            host, store, QStringLiteral("Desktop"),
            devices::DeviceServiceOptions{[] { return kNow; }, std::make_shared<StillTimers>(), 2});
        QCoro::waitFor(s->load());
        return s;
    }
    void follow(const std::shared_ptr<devices::DeviceService>& s) {
        std::weak_ptr<devices::DeviceService> weak = s;
        backend->useDevices([weak]() -> std::optional<devices::DeviceBook> {
            auto open = weak.lock();
            return open ? std::optional(open->book()) : std::nullopt;
        });
    }

    std::shared_ptr<MockDeskWallet> wallet;
    DeskWalletApiPtr api;
    std::shared_ptr<devices::DeviceBackend> backend;
};

}  // namespace

TEST_F(DemoDevices, TheLinkedComputersHoldLocksItsCoinAndShowsItsPayments) {
    const Balance before = *await(api->payments.balance());
    const auto maxBefore = *await(api->payments.estimateMax());
    const auto outputsBefore = *await(api->payments.outputs());

    auto s = service();
    ASSERT_EQ(s->book().devices.size(), 1u);
    const devices::LinkedDevice laptop = s->book().devices.front();
    EXPECT_EQ(laptop.name, QStringLiteral("Laptop"));
    ASSERT_EQ(s->book().holds.size(), 2u);
    const QString held = MockDeskWallet::cannedCommitment(6);
    EXPECT_EQ(s->book().heldCommitments(), QSet<QString>{held});
    follow(s);

    const Balance b = *await(api->payments.balance());
    EXPECT_EQ(b.spendable, before.spendable - kHeldValue);
    EXPECT_EQ(b.locked, before.locked + kHeldValue);
    EXPECT_EQ(await(api->payments.estimateMax())->amount, maxBefore.amount - kHeldValue);

    const auto outputs = *await(api->payments.outputs());
    ASSERT_EQ(outputs.size(), outputsBefore.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].commitment == held) {
            EXPECT_EQ(outputs[i].status, OutputStatus::locked);
            EXPECT_EQ(outputs[i].heldBy, QStringLiteral("Laptop"));
            EXPECT_EQ(outputs[i].value, kHeldValue);
        } else {
            EXPECT_EQ(outputs[i], outputsBefore[i]);
        }
    }

    const auto rows = *await(api->payments.transactions());
    struct Row {
        std::int64_t id;
        TxState state;
        std::optional<QString> ending;
    };
    const std::vector<Row> expected{{-100, TxState::waitingRecipient, std::nullopt},
                                    {-101, TxState::cancelled, QStringLiteral("cancelled")}};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& hold = s->book().holds[k];
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const Tx& t) {
            return t.key() == QStringLiteral("d:") + laptop.id + QLatin1Char(':') + hold.slateId;
        });
        ASSERT_NE(it, rows.end()) << k;
        EXPECT_EQ(it->fallbackId, expected[k].id);
        EXPECT_EQ(it->state, expected[k].state);
        EXPECT_EQ(it->deviceEnding, expected[k].ending);
        EXPECT_EQ(it->deviceName, QStringLiteral("Laptop"));
        EXPECT_EQ(it->amount, hold.amount);
        EXPECT_EQ(it->direction, TxDirection::sent);
    }
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const Tx& x, const Tx& y) { return x.time > y.time; }));

    // A pass of the service over the demonstration keeps the hold: its coin is still unspent here.
    QCoro::waitFor(s->sync());
    EXPECT_EQ(s->book().heldCommitments(), QSet<QString>{held});
    EXPECT_EQ(s->book().devices.size(), 1u);

    // Without the book the coin is the wallet's again.
    backend->useDevices({});
    EXPECT_EQ(await(api->payments.balance())->spendable, before.spendable);
    EXPECT_EQ(await(api->payments.transactions())->size(), rows.size() - 2);
}

TEST_F(DemoDevices, WithRelayMailOnPassesStayQuietAndKeepTheLinkedComputer) {
    // The link's pairing is listed and the mail calls answer: no pass warns,
    // and the linked computer is not taken for one that ended the link.
    platform::AppLog::reset();
    auto s = service(true);
    follow(s);
    for (int pass = 0; pass < 2; ++pass) QCoro::waitFor(s->sync());
    const auto& log = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
    for (const auto& r : log.records()) EXPECT_NE(r.level, platform::LogLevel::warn) << r.message.toStdString();
    ASSERT_EQ(s->book().devices.size(), 1u);
    EXPECT_EQ(s->book().devices.front().pairingIds(), QStringList{QStringLiteral("demo-device-pairing")});
    EXPECT_FALSE(s->book().removedBy);
    EXPECT_EQ(s->book().heldCommitments(), QSet<QString>{MockDeskWallet::cannedCommitment(6)});
}

TEST_F(DemoDevices, TheHostAnswersForTheWallet) {
    auto host = backend->host([] { return true; });
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->online());
    const QString address = *await(api->receiving.muraboxAddress());
    EXPECT_EQ(host->walletRelay(), devices::relayOfAddress(address));
    const QString key = *QCoro::waitFor(host->walletKey());
    EXPECT_EQ(key + QLatin1Char('@') + address.section(QLatin1Char('@'), 1), address);
    const QByteArray message("hello");
    const QString proof = *QCoro::waitFor(host->signProof(message));
    EXPECT_TRUE(*host->verifyProof(key, message, proof));
    EXPECT_FALSE(*host->verifyProof(QStringLiteral("other"), message, proof));
    EXPECT_FALSE(*host->verifyProof(key, QByteArray("other"), proof));
    // The service reads the coins it may hold: the unspent ones are spendable.
    const auto outputs = *QCoro::waitFor(host->outputs());
    const auto held = std::find_if(outputs.begin(), outputs.end(), [](const core::WalletOutput& o) {
        return o.commitment == MockDeskWallet::cannedCommitment(6);
    });
    ASSERT_NE(held, outputs.end());
    EXPECT_EQ(held->status, core::WalletOutputStatus::unspent);
    EXPECT_EQ(held->category, core::OutputCategory::spendable);
    // Gone with its wallet.
    wallet.reset();
    api.reset();
    EXPECT_FALSE(backend->host([] { return true; }));
}
