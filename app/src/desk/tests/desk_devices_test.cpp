// The open wallet's linked-devices service as the desktop builds it: only
// while a wallet is open with linked devices on, over the backend's host and
// a store under the wallet's key, handed to the send path and the backend's
// book, and disposed (handle and book let go) when the wallet closes or
// another one opens. A new book reads the wallet again, once per book.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "desk_devices.hpp"
#include "desk_state.hpp"
#include "secrets/memory_secret_store.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

class StillHost : public devices::DeviceHost {
  public:
    std::shared_ptr<devices::DeviceCarrier> pairing() override { return nullptr; }
    bool online() const override { return false; }
    QCoro::Task<core::AppResult<void>> cancelTransaction(std::int64_t) override { co_return core::AppResult<void>(); }
    QCoro::Task<core::AppResult<std::optional<std::int64_t>>> tipHeight() override {
        co_return std::optional<std::int64_t>();
    }
    void setHeldOutputs(QSet<QString>) override {}
    QCoro::Task<core::AppResult<std::vector<core::TxEntry>>> transactions() override {
        co_return std::vector<core::TxEntry>{};
    }
    QCoro::Task<core::AppResult<std::vector<core::WalletOutput>>> outputs() override {
        co_return std::vector<core::WalletOutput>{};
    }
};

class NoTimers : public devices::DeviceTimers {
  public:
    std::unique_ptr<devices::DeviceTicker> every(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<devices::DeviceTicker>();
    }
    QCoro::Task<void> after(std::chrono::milliseconds) override { co_return; }
};

struct Desk {
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<DeskDeviceHandle> handle = std::make_shared<DeskDeviceHandle>();
    int hosts{0};
    bool walletOpen{true};
    devices::DeviceBackend::BookSource book;
    int reloads{0};
    std::unique_ptr<DeskDeviceRun> run;

    Desk() {
        auto backend = std::make_shared<devices::DeviceBackend>();
        backend->host = [this](std::function<bool()>) -> std::shared_ptr<devices::DeviceHost> {
            if (!walletOpen) return nullptr;
            ++hosts;
            return std::make_shared<StillHost>();
        };
        backend->useDevices = [this](devices::DeviceBackend::BookSource b) { book = std::move(b); };
        backend->secrets = secrets;
        DeskDeviceRun::Parts parts;
        parts.backend = backend;
        parts.handle = handle;
        parts.online = [] { return false; };
        parts.name = [] { return QStringLiteral("Desktop"); };
        parts.reload = [this] { ++reloads; };
        parts.options.clock = [] { return devices::Millis{1'700'000'000'000}; };
        parts.options.timers = std::make_shared<NoTimers>();
        run = std::make_unique<DeskDeviceRun>(std::move(parts));
    }
    /// The service the send path reaches through the handle.
    std::shared_ptr<devices::DeviceService> handed() const {
        auto* d = dynamic_cast<DeskDevices*>(handle->service.get());
        return d ? d->service() : nullptr;
    }
};

const DeskDeviceWallet kFirst{QStringLiteral("legacy-mainnet"), QStringLiteral("mainnet")};
const DeskDeviceWallet kOther{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("zevadev")};

}  // namespace

TEST(DeskDevices, StoreKeys) {
    EXPECT_EQ(deskDeviceStoreKey(kFirst), QStringLiteral("devices.mainnet.legacy"));
    EXPECT_EQ(deskDeviceStoreKey({std::nullopt, QStringLiteral("mainnet")}), QStringLiteral("devices.mainnet.legacy"));
    EXPECT_EQ(deskDeviceStoreKey(kOther), QStringLiteral("devices.zevadev.0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(deskDeviceStoreKey({QStringLiteral("ab"), QStringLiteral("testnet")}),
              QStringLiteral("devices.mainnet.ab"));
}

TEST(DeskDevices, AServiceLivesWhileItsWalletIsOpen) {
    Desk r;
    r.run->follow(std::nullopt);
    EXPECT_FALSE(r.run->service());
    EXPECT_FALSE(r.handle->service);

    r.run->follow(kFirst);
    auto first = r.run->service();
    ASSERT_TRUE(first);
    EXPECT_EQ(r.handed(), first);
    EXPECT_TRUE(first->loaded());
    // The backend's book is the service's, once loaded; the book is stored under the wallet's key.
    ASSERT_TRUE(r.book);
    ASSERT_TRUE(r.book());
    EXPECT_EQ(r.book()->id, first->book().id);
    QCoro::waitFor(first->setPaused(true));
    EXPECT_TRUE(QCoro::waitFor(r.secrets->read(QStringLiteral("devices.mainnet.legacy"))).value());
    // The same wallet again changes nothing.
    r.run->follow(kFirst);
    EXPECT_EQ(r.run->service(), first);
    EXPECT_EQ(r.hosts, 1);

    r.run->follow(kOther);
    auto second = r.run->service();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->disposed());
    EXPECT_EQ(r.handed(), second);

    r.run->follow(std::nullopt);
    EXPECT_TRUE(second->disposed());
    EXPECT_FALSE(r.handle->service);
    EXPECT_FALSE(r.book);
}

TEST(DeskDevices, NoHostNoService) {
    Desk r;
    r.walletOpen = false;
    r.run->follow(kFirst);
    EXPECT_FALSE(r.run->service());
    EXPECT_FALSE(r.handle->service);
    // Once the backend has a host, the next change builds the service.
    r.walletOpen = true;
    r.run->follow(kFirst);
    EXPECT_TRUE(r.run->service());
}

TEST(DeskDevices, ANewBookReadsTheWalletAgainOncePerBook) {
    Desk r;
    r.run->follow(kFirst);
    auto service = r.run->service();
    const int afterLoad = r.reloads;
    EXPECT_GE(afterLoad, 1);
    // A change that leaves the book as it was reads nothing again.
    emit service->changed();
    EXPECT_EQ(r.reloads, afterLoad);
    QCoro::waitFor(service->setPaused(true));
    EXPECT_EQ(r.reloads, afterLoad + 1);
    emit service->changed();
    EXPECT_EQ(r.reloads, afterLoad + 1);
}

TEST(DeskDevices, AHandleTakenByAnotherServiceIsLeftToIt) {
    Desk r;
    r.run->follow(kFirst);
    auto other = std::make_shared<DeskDevices>(nullptr);
    r.handle->service = other;
    r.run->follow(std::nullopt);
    EXPECT_EQ(r.handle->service, other);
}
