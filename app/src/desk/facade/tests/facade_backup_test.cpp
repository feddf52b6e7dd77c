// The facade's settings backup without a core: what a backup gathers from
// the stored preferences and the per-wallet record, its refusal before the
// settings file is loaded, and the history and backup calls that need no
// open wallet or refuse without one.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.hpp"

#include "desk_test_support.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::asset;
using app_test::wait;
using OrderedJson = nlohmann::ordered_json;

/// A wallet service without wallets.
class NoCore : public core::WalletService {
public:
    QCoro::Task<core::AppResult<core::SessionPtr>> open(core::WalletConfig, QString) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::wrongPassword, {}}));
    }
    QCoro::Task<core::AppResult<core::SessionPtr>> create(core::WalletConfig, QString, std::optional<QString>) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::io, "no core"}));
    }
    QCoro::Task<core::AppResult<void>> deleteWallet(core::WalletConfig) override { co_return core::AppResult<void>{}; }
    QCoro::Task<core::AppResult<void>> resetPassword(core::WalletConfig, QString, QString) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::walletNotFound, {}}));
    }
    QCoro::Task<core::AppResult<bool>> walletExists(core::WalletConfig) override { co_return false; }
};

void loadSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    ASSERT_TRUE(config);
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    ASSERT_TRUE(host);
    settings::setHostSettings(*host);
}

class FacadeBackup : public ::testing::Test {
protected:
    void SetUp() override {
        loadSettings();
        platform::AppLog::reset();
        secrets = std::make_shared<korvo::app::desk::testing::SwitchableStore>();
        w = std::make_unique<KorvoDeskWallet>(
            DeskWalletInputs{std::make_shared<NoCore>(), dir.path(), secrets, {}, std::make_shared<ManualDeskClock>()});
        QObject::connect(w.get(), &DeskWalletApi::changes, [this] { ++changes; });
    }
    void TearDown() override { loadSettings(); }
    /// The record of the wallet without an id (none is open).
    void putRecord(const OrderedJson& record) {
        secrets->put(DeskStore::walletKey(QStringLiteral("mainnet")), QString::fromStdString(record.dump()));
    }

    QTemporaryDir dir;
    std::shared_ptr<korvo::app::desk::testing::SwitchableStore> secrets;
    std::unique_ptr<KorvoDeskWallet> w;
    int changes{0};
};

}  // namespace

TEST_F(FacadeBackup, ABackupGathersTheStoredPreferencesAndTheRemovedBuiltInContacts) {
    DeskStore store(secrets);
    DeskSettings s;
    s.theme = ThemeChoice::light;
    s.autoLockOn = false;
    ASSERT_TRUE(wait(store.saveSettings(s)));
    ASSERT_TRUE(wait(store.saveAutostart(std::nullopt, AutostartPrefs{false, true})));
    ASSERT_TRUE(wait(store.saveOutputPrefs(std::nullopt, OutputPrefs{SelectionStrategy::all, false})));
    putRecord({{"invoiceExpirySecs", 3600},
               {"seeds",
                {{"zeta", {{"contact", nullptr}, {"deleted", true}}},
                 {"tessel", {{"contact", "c1"}, {"deleted", true}}},
                 {"kept", {{"contact", "c2"}, {"deleted", false}}}}}});

    auto b = wait(w->backupSettings());
    ASSERT_TRUE(b) << b.error().message.toStdString();
    EXPECT_EQ(b->network, QStringLiteral("mainnet"));
    const OrderedJson& c = b->current;
    EXPECT_EQ(c["theme"], "light");
    EXPECT_EQ(c["autoLock"], "never");
    EXPECT_EQ(c["tor"], true) << "the wallet's Tor autostart";
    EXPECT_EQ(c["sendStrategy"], "all");
    EXPECT_EQ(c["splitChange"], false);
    EXPECT_EQ(c["desktop"].dump(), R"({"invoiceExpiry":3600,"seedsDeleted":["tessel","zeta"],"muraboxAutostart":false})");
    const OrderedJson& d = b->defaults;
    EXPECT_EQ(d["theme"], "dark");
    EXPECT_EQ(d["autoLock"], 15);
    EXPECT_EQ(d["sendStrategy"], "smallest");
    EXPECT_EQ(d["desktop"].dump(), R"({"invoiceExpiry":86400,"seedsDeleted":[],"muraboxAutostart":true})");
    EXPECT_EQ(c["servers"], d["servers"]) << "the shipped settings are in use";
}

TEST_F(FacadeBackup, TheStoredExpiryIsReadWithinItsBounds) {
    const std::pair<OrderedJson, int> cases[] = {
        {OrderedJson(7200), 7200}, {OrderedJson(0), 86400},     {OrderedJson(-5), 86400},
        {OrderedJson("3600"), 86400}, {OrderedJson(999999), 172800}, {OrderedJson(), 86400},
    };
    for (const auto& [stored, seconds] : cases) {
        SCOPED_TRACE(stored.dump());
        putRecord({{"invoiceExpirySecs", stored}});
        auto b = wait(w->backupSettings());
        ASSERT_TRUE(b);
        EXPECT_EQ(b->current["desktop"]["invoiceExpiry"], seconds);
    }
}

TEST_F(FacadeBackup, ABackupNeedsTheSettingsFile) {
    settings::resetHostSettings();
    auto b = wait(w->backupSettings());
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message, QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
}

TEST_F(FacadeBackup, WithoutAnOpenWalletRestoreChangesNothingAndTheHistoryCallsRefuse) {
    putRecord({{"seeds", {{"tessel", {{"contact", nullptr}, {"deleted", false}}}}}});
    const int writes = secrets->writes;
    ASSERT_TRUE(wait(w->restoreBackupItems({QStringLiteral("tessel")})));
    ASSERT_TRUE(wait(w->restoreBackupItems({})));
    EXPECT_EQ(secrets->writes, writes);
    EXPECT_EQ(changes, 0);

    auto exported = wait(w->exportHistory());
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().message, QStringLiteral("The wallet is locked"));
    // The size is checked first, also with no wallet open.
    auto tooLarge = wait(w->importHistory(QByteArray(history::kHistoryFileLimit + 1, 'x'), std::nullopt));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().message, QStringLiteral("The file is too large to be one."));
    auto atLimit = wait(w->importHistory(QByteArray(history::kHistoryFileLimit, 'x'), std::nullopt));
    ASSERT_FALSE(atLimit);
    EXPECT_EQ(atLimit.error().message, QStringLiteral("The wallet is locked"));
}
