// The facade over a wallet service whose answers the test chooses: a make
// that fails takes back only what it made, and a lock with a time limit
// stops waiting for a payment that hangs.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_test_support.hpp"

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "net_gate.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_registry.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::asset;
using app_test::wait;

// Host settings are parsed against the app config, so the config has to load first. The host
// settings become the process-wide ones only after both parses succeed; on a failure the globals
// stay as they were and the caller gets false.
bool loadSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) return false;
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) return false;
    settings::setHostSettings(*host);
    return true;
}

// Makes the parent folders first, because QFile::open creates a file but no directories. The
// return type has to stay void for ASSERT_TRUE to compile, and a failed assert leaves only this
// helper: the test that called it runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// A wallet service that never opens a wallet: its create writes a file
/// into the wallet's "korvo" folder (as a core does before it fails) and
/// fails; it records every delete.
class FaultyService : public core::WalletService {
  public:
    // The dataDir of each deleteWallet call, in call order, so a test can check both which wallets
    // were taken back and how many times.
    std::vector<QString> deleted;
    QSet<QString> holding;  ///< folders whose wallet the store knows

    // Fails with wrongPassword whatever the config and password are, so no test here ever holds a
    // session.
    QCoro::Task<core::AppResult<core::SessionPtr>> open(core::WalletConfig, QString) override {
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::wrongPassword, {}}));
    }
    // Leaves real traces on disk before it fails, which gives the facade something to take back.
    QCoro::Task<core::AppResult<core::SessionPtr>> create(core::WalletConfig config, QString,
                                                          std::optional<QString>) override {
        // mkpath creates the data folder together with its "korvo" subfolder, so a failed create
        // leaves both behind, not just a file.
        QDir().mkpath(config.dataDir + QStringLiteral("/korvo"));
        QFile f(config.dataDir + QStringLiteral("/korvo/wallet.sqlite3"));
        // WriteOnly truncates, so a create run over an existing wallet would replace its content
        // with "half". Tests that read the file back afterwards rely on that to notice it.
        if (f.open(QIODevice::WriteOnly)) f.write("half");
        // The io kind and its message end up as "Disk error: disk full" in the facade's log text,
        // which the first test compares word for word.
        co_return std::unexpected(core::AppError::of(core::WalletError{core::WalletErrorKind::io, "disk full"}));
    }
    // Removes the "korvo" subfolder and leaves the data folder itself standing. A test that
    // expects the whole wallet folder to be gone is therefore checking work done outside this
    // service.
    QCoro::Task<core::AppResult<void>> deleteWallet(core::WalletConfig config) override {
        deleted.push_back(config.dataDir);
        QDir(config.dataDir + QStringLiteral("/korvo")).removeRecursively();
        co_return core::AppResult<void>{};
    }
    QCoro::Task<core::AppResult<void>> resetPassword(core::WalletConfig, QString, QString) override {
        co_return core::AppResult<void>{};
    }
    // Answers from the holding set and not from the disk. A test can thus lay down wallet files
    // the service knows nothing about, or declare a wallet known by inserting its dataDir.
    QCoro::Task<core::AppResult<bool>> walletExists(core::WalletConfig config) override {
        co_return holding.contains(config.dataDir);
    }
};

class FacadeMake : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. The settings are process-wide, so the tests
    // share them and none loads them again.
    static void SetUpTestSuite() { ASSERT_TRUE(loadSettings()); }

    // The log sink is reached through a static call and outlives a single test, so it is reset
    // here; otherwise warnings() could count lines an earlier test had logged. Service, secret
    // store and clock are new for each test.
    void SetUp() override {
        platform::AppLog::reset();
        service = std::make_shared<FaultyService>();
        secrets = std::make_shared<MemorySecretStore>();
        clock = std::make_shared<ManualDeskClock>();
    }
    // Builds a facade on the fixture's folder, secret store, service and clock. Whatever a test
    // writes to these before the call is what the facade finds, and the test can still read them
    // after the facade is gone.
    std::unique_ptr<KorvoDeskWallet> facade() {
        return std::make_unique<KorvoDeskWallet>(
            DeskWalletInputs{FacadeService::standIn(service), dir.path(), secrets, {}, clock, {}});
    }
    // Only works out the path of the first mainnet wallet's folder and does not look at the disk,
    // so tests use it both to plant files there and to check that nothing is there.
    QString first() const { return core::WalletRegistry::firstWalletDir(dir.path(), core::WalletChain::mainnet); }
    // Loads a fresh registry on the same folder, so the result is the list as stored, independent
    // of anything a facade keeps in memory.
    std::vector<core::WalletEntry> listed() {
        core::WalletRegistry r(dir.path());
        EXPECT_TRUE(wait(r.load()));
        return r.list();
    }
    // Collects the messages of warn level only, in the order the sink holds them.
    QStringList warnings() const {
        QStringList out;
        // The cast to a reference throws std::bad_cast when the sink is not the in-memory one, so
        // a wrong log setup fails the test instead of reading as "no warnings".
        auto& sink = dynamic_cast<platform::MemoryLogSink&>(platform::AppLog::sink());
        for (const auto& rec : sink.records())
            if (rec.level == platform::LogLevel::warn) out << rec.message;
        return out;
    }

    // Removed with everything in it when the fixture is destroyed. The facades are locals of the
    // test bodies, so they are gone before their folder is.
    QTemporaryDir dir;
    std::shared_ptr<FaultyService> service;
    std::shared_ptr<MemorySecretStore> secrets;
    std::shared_ptr<ManualDeskClock> clock;
};

}  // namespace

TEST_F(FacadeMake, AFailedFirstMakeLeavesNoEntryNoFolderAndNoMeta) {
    auto w = facade();
    // The password has 13 characters and passes the minimum of 8, so the make gets as far as the
    // service's create and fails there.
    auto made = wait(w->createWallet(QStringLiteral("Savings"), QStringLiteral("long enough 1")));
    // Has to be fatal: error() may be read only from a result that holds no value.
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().logText(), QStringLiteral("Disk error: disk full"));
    // Comparing the whole vector asks for exactly one delete, of exactly this folder; a repeated
    // delete or one of another folder fails as well.
    EXPECT_EQ(service->deleted, std::vector<QString>{first()}) << "the half-made wallet is taken back through the core";
    EXPECT_FALSE(QFileInfo::exists(first())) << "the folder it made is gone";
    EXPECT_TRUE(listed().empty());
    // A wallet's meta sits in the secret store, not in its folder, so clearing the disk would not
    // clear it; it needs a check of its own.
    EXPECT_FALSE(secrets->keys().contains(QStringLiteral("desk.wallet.mainnet")));
    // Asks the same facade that just failed, so its own view of the wallets has to agree with the
    // stored list checked above.
    auto rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());
}

TEST_F(FacadeMake, AFailedMakeBesideAListedWalletTakesBackOnlyItsOwnEntry) {
    // A listed wallet with its files and its meta.
    core::WalletRegistry reg(dir.path());
    ASSERT_TRUE(wait(reg.load()));
    // The registry picks the id and the dataDir of the entry; the files, the holding set and the
    // meta key below are all derived from them so that they belong to one wallet.
    auto a = wait(reg.add(QStringLiteral("Old one")));
    ASSERT_TRUE(a);
    writeFile(a->dataDir + QStringLiteral("/korvo/wallet.sqlite3"), "real wallet");
    // Makes walletExists answer true for this folder, as for a wallet that can be opened.
    service->holding.insert(a->dataDir);
    const QString metaKey = DeskStore::walletMetaKey(QStringLiteral("mainnet"), a->id);
    // The same literal is compared again at the end, so even a rewrite of the meta with equal
    // meaning but other formatting would show.
    ASSERT_TRUE(wait(secrets->write(metaKey, QStringLiteral(R"({"name":"Old one","created":1})"))));

    auto w = facade();
    // An empty name is passed on purpose here: the make still fails, and its entry must disappear
    // while the older one stays.
    auto made = wait(w->createWallet(QString(), QStringLiteral("long enough 1")));
    ASSERT_FALSE(made);
    const auto now = listed();
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now.front().id, a->id);
    // A loop and not an equality: the new wallet's folder may or may not appear among the deletes,
    // as long as the listed one does not.
    for (const auto& d : service->deleted) EXPECT_NE(d, a->dataDir) << "the listed wallet is never deleted";
    QFile kept(a->dataDir + QStringLiteral("/korvo/wallet.sqlite3"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("real wallet"));
    // Folders under "wallets" carry the entry's id as their name, so one remaining name equal to
    // a->id proves that the failed make left no folder of its own.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/wallets")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{a->id})
        << "the new entry's folder is gone";
    // The read returns a result around an optional. Both layers are checked, that the read worked
    // and that the key is present, before the double dereference below.
    auto meta = wait(secrets->read(metaKey));
    ASSERT_TRUE(meta && *meta);
    EXPECT_EQ(**meta, QStringLiteral(R"({"name":"Old one","created":1})"));
}

TEST_F(FacadeMake, WalletFilesInTheFirstFolderAreNeverMadeOverNorDeleted) {
    // Files of a first wallet whose keyring items are gone: the service
    // does not know it, but its database is there.
    writeFile(first() + QStringLiteral("/korvo/wallet.sqlite3"), "older wallet");
    // Neither the holding set nor the registry knows about the planted file, so the file on disk
    // is the only sign that the folder is taken.
    auto w = facade();
    auto made = wait(w->createWallet(QStringLiteral("New"), QStringLiteral("long enough 1")));
    // The fake's create fails anyway, so a failed make alone would not show that the folder was
    // respected. The deletes and the file content checked below do.
    ASSERT_FALSE(made);
    for (const auto& d : service->deleted) EXPECT_NE(d, first());
    QFile kept(first() + QStringLiteral("/korvo/wallet.sqlite3"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Had the service's create run on this folder, the content would now be "half"; unchanged
    // bytes show that the make stopped before it.
    EXPECT_EQ(kept.readAll(), QByteArray("older wallet"));
    EXPECT_TRUE(listed().empty());
}

TEST_F(FacadeMake, PasswordsAndPhrasesAreCheckedBeforeAnythingIsMade) {
    auto w = facade();
    struct Case {
        const char* name;
        QString password;
        QStringList words;
        QString error;
    };
    // Eleven times "abandon" and then "about": twelve words with a valid checksum, so in the first
    // case only the password can be at fault.
    const QStringList good =
        QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
            .split(' ');
    // Changes the last word alone. Each word is still in the word list and the count is still
    // twelve, but the checksum no longer fits.
    QStringList bad = good;
    bad.last() = QStringLiteral("abandon");
    // No case has both a bad password and a bad phrase, so each expected text points at one check.
    // The second row also proves that length is counted in characters: its eight letters take two
    // bytes each in UTF-8, and getting the phrase error means the password was accepted.
    const std::vector<Case> cases{
        {"seven characters", QStringLiteral("1234567"), good, texts::passwordShort},
        {"eight code points of more bytes", QStringLiteral("ääääöööö"), bad, texts::phraseInvalid},
        {"bad checksum", QStringLiteral("long enough 1"), bad, texts::phraseInvalid},
    };
    for (const auto& c : cases) {
        auto r = wait(w->restoreWallet(QString(), c.password, c.words, std::nullopt));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().logText(), c.error) << c.name;
    }
    // Making a new wallet applies the same minimum as restoring one: seven characters are refused
    // with the same text.
    auto created = wait(w->createWallet(QString(), QStringLiteral("1234567")));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().logText(), texts::passwordShort);
    // The parent folder of the wallets does not exist either, so the refusals came before any
    // folder was made, not after a clean-up.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/wallets")));
    // With nothing made there is nothing to take back, so no delete may reach the service.
    EXPECT_TRUE(service->deleted.empty());
}

TEST_F(FacadeMake, TheFacadesOwnRefusalsReadInTheUsersLanguage) {
    // Each refusal is made with its catalogue key where the facade makes it: German on a German
    // screen, the old English in the log.
    auto w = facade();
    // The lookup can come back empty, hence the assert, and what it holds is itself a kind of
    // pointer, hence the two dereferences in **de below.
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // Turns a result of any type into an optional error, so calls with different return types fit
    // in one table. A call that unexpectedly succeeds becomes nullopt and fails the ASSERT_TRUE in
    // the loop under its case name.
    auto refusalOf = [](const auto& result) -> std::optional<DeskError> {
        if (result) return std::nullopt;
        return result.error();
    };
    struct Case {
        const char* name;
        std::optional<DeskError> error;
        QString english;
        QString german;
    };
    // The calls run while the table is being built, in the order of the rows, all on one facade.
    // The history row is a single byte over the limit, so it is refused for its size; its content
    // is no history file at all.
    const std::vector<Case> cases{
        {"a short password", refusalOf(wait(w->createWallet(QString(), QStringLiteral("1234567")))),
         texts::passwordShort, QStringLiteral("Mindestens 8 Zeichen verwenden")},
        {"a node without an address", refusalOf(wait(w->nodes().addNode(NodeServer{}))), texts::noNodeAddress,
         QStringLiteral("Nicht angenommen: keine Node-Adresse")},
        {"a relay that is no server name", refusalOf(wait(w->receiving().useMurabox(QStringLiteral("no relay here")))),
         texts::notServerName, QStringLiteral("Kein Servername")},
        {"a history file too large to be one",
         refusalOf(wait(w->history().importHistory(QByteArray(history::kHistoryFileLimit + 1, 'x'), std::nullopt))),
         texts::histTooLarge, QStringLiteral("Die Datei ist zu groß, um eine solche zu sein.")},
    };
    // One error object is read twice: logText() stays English, while text() takes its words from
    // the catalogue passed in.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error) << c.name;
        EXPECT_EQ(c.error->logText(), c.english) << c.name;
        EXPECT_EQ(c.error->text(**de), c.german) << c.name;
    }
}

TEST_F(FacadeMake, ALockWithALimitStopsWaitingForAHangingPaymentAndWarnsOnce) {
    auto w = facade();
    // Stays closed until the test opens it, so a payment waiting on it hangs for exactly as long
    // as the test wants, with no real time involved.
    auto hang = std::make_shared<Gate>();
    // The captures of a coroutine lambda live in the lambda object and not in the coroutine's
    // frame. The function is therefore a named local, declared before the payment so that it
    // outlives it.
    std::function<DeskTask<int>()> hanging = [hang]() -> DeskTask<int> {
        co_await Gate::wait(hang);
        co_return 1;
    };
    // The work starts at the call: nothing awaits the task, yet busy() is already true on the next
    // line. The task is kept in a local and not awaited, since waiting for it here would hang.
    auto payment = w->counted<int>(hanging);
    EXPECT_TRUE(w->busy());

    bool locked = false;
    // Runs the lock in the background and notes when it ends. It reads w and locked through its
    // captures after being resumed, so the lambda must stay a named local until the lock is done;
    // calling a temporary one would leave those references dangling.
    auto lockFn = [&]() -> QCoro::Task<void> {
        auto l = w->lockWithin(KorvoDeskWallet::kDisposeLockLimit);
        (void)co_await l;
        locked = true;
    };
    // Runs up to the point where the lock has to wait for the payment and then returns, so the
    // lock is already pending when the next payment is tried.
    auto locking = lockFn();
    // Work that starts while the lock waits is refused with the locked flag.
    auto refused = wait(w->counted<int>(hanging));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DeskErrorKind::locked);
    EXPECT_EQ(refused.error().logText(), texts::walletLocking);

    // Time moves only by these calls. At 29 s the lock must still be waiting, and one more second
    // reaches the 30 s limit; both sides of the boundary are checked.
    clock->advance(std::chrono::seconds(29));
    EXPECT_FALSE(locked);
    clock->advance(std::chrono::seconds(1));
    // True directly after advance() returns: the clock resumes the waiting lock within that call,
    // with no event loop turn in between.
    EXPECT_TRUE(locked);
    // Giving up on the payment does not mean giving up the lock: it is carried out, once.
    EXPECT_EQ(w->lockCount(), 1);
    hang->open();  // the payment ends after the lock: nothing more is logged
    // Collected only after the gate was opened, so a second warning from the late end of the
    // payment would be counted too.
    const auto said = warnings().filter(QStringLiteral("locking anyway"));
    EXPECT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral("after 30 s"))) << said.front().toStdString();
    // The payment still signs off after the lock went ahead without it; otherwise the facade would
    // count as busy for good.
    EXPECT_FALSE(w->busy());
}

TEST_F(FacadeMake, TwoLocksRunOneAndALockWithoutWorkEndsAtOnce) {
    auto w = facade();
    auto hang = std::make_shared<Gate>();
    std::function<DeskTask<int>()> hanging = [hang]() -> DeskTask<int> {
        co_await Gate::wait(hang);
        co_return 1;
    };
    auto payment = w->counted<int>(hanging);
    // Counts the callers whose lock() has returned, while lockCount() counts the locks really
    // carried out. The test turns on the difference: two callers, one lock.
    int done = 0;
    auto lockFn = [&]() -> QCoro::Task<void> {
        auto l = w->lock();
        (void)co_await l;
        ++done;
    };
    auto one = lockFn();
    // Asked for while the first is still waiting, so it joins that lock instead of queueing a
    // second one.
    auto two = lockFn();
    EXPECT_EQ(done, 0) << "a lock without a limit waits for the payment";
    // open() resumes the payment, and its end releases both waiting locks before the call returns,
    // which is why done is already 2 on the next line.
    hang->open();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(w->lockCount(), 1);
    // With no payment running there is nothing to wait for. The count goes to 2, so only locks
    // that overlap are merged; a later one is carried out again.
    ASSERT_TRUE(wait(w->lock()));
    EXPECT_EQ(w->lockCount(), 2);
    // The warning belongs to the time limit. Locks without one wait as long as the payment takes
    // and have nothing to warn about.
    EXPECT_TRUE(warnings().filter(QStringLiteral("locking anyway")).isEmpty());
}

TEST_F(FacadeMake, APaymentThatOutlivesTheFacadeEndsWithoutTouchingIt) {
    // The gate and the function are declared before the facade and do not belong to it, so both
    // are still there when the payments resume after w.reset().
    auto hang = std::make_shared<Gate>();
    std::function<DeskTask<int>()> hanging = [hang]() -> DeskTask<int> {
        co_await Gate::wait(hang);
        co_return 7;
    };
    auto w = facade();
    auto payment = w->counted<int>(hanging);
    // Shutdown: the lock gives up after its limit, a second lock still waits, and the facade goes.
    bool limited = false;
    auto limitedLock = [&]() -> QCoro::Task<void> {
        auto l = w->lockWithin(KorvoDeskWallet::kDisposeLockLimit);
        (void)co_await l;
        limited = true;
    };
    auto closing = limitedLock();
    // A single step of the whole limit is enough to make the lock give up; the first payment stays
    // suspended at the gate.
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(limited);
    // Started after the lock has ended, so it is accepted again, unlike work that starts while a
    // lock waits. Two payments are now suspended at the same gate.
    auto hung = w->counted<int>(hanging);
    EXPECT_TRUE(w->busy());
    // Destroys the facade while both payments are suspended inside counted(). Anything they do on
    // their way out, such as no longer counting as busy, must not go through the facade object.
    w.reset();
    // The payments end afterwards: their callers get their answers, and nothing of the facade is touched.
    hang->open();
    // The task is moved into wait(), and the value 7 comes through unchanged although the facade
    // that started the work no longer exists.
    auto r = wait(std::move(payment));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 7);
    auto second = wait(std::move(hung));
    // A value here also confirms that the second payment was accepted; a refusal would have come
    // back as an error.
    ASSERT_TRUE(second);
}

TEST(WalletTxt, TheFolderTextOfAMainChainWallet) {
    // Called on the class, without a facade: the date, label and network are passed in, so the
    // text depends on nothing else.
    const QString text =
        KorvoDeskWallet::walletTxtText(QDate(2025, 3, 7), QStringLiteral("Savings"), QStringLiteral("mainnet"));
    const QStringList lines = text.split('\n');
    // Fatal, because the lines are read by index below.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Mura Razo Desktop (Tessel) wallet folder"));
    // The values start in one column: "Label:" is followed by five spaces, "Created:" and
    // "Network:" by three, eleven characters in each case. The comparison includes that padding.
    EXPECT_EQ(lines[1], QStringLiteral("Label:     Savings"));
    EXPECT_EQ(lines[2], QStringLiteral("Created:   2025-03-07"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Export wallet data.\n")));
    // The line breaks on both sides of the searched text make sure the network stands on a line of
    // its own.
    EXPECT_TRUE(KorvoDeskWallet::walletTxtText(QDate(2025, 3, 7), QStringLiteral("x"), QStringLiteral("usernet"))
                    .contains(QStringLiteral("\nNetwork:   usernet\n")));
}

TEST(DeskErrors, WalletErrorsBecomeTheirTextsInEnglishForTheLogAndInTheUsersLanguage) {
    using K = core::WalletErrorKind;
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // One row is a core error and what it must become: text is the English for the log, german the
    // words on screen. The flags choose the expected DeskErrorKind and default to false, so a row
    // that ends early expects the kind other.
    struct Case {
        K kind;
        QString message;
        QString text;
        QString german;
        bool wrongPassword{false};
        bool unbuildable{false};
        bool nothingToConsolidate{false};
        bool insufficientFunds{false};
        core::WalletRefusal refusal{core::WalletRefusal::none};
    };
    // The log text uses the first line of the core's message, trimmed: "  no space \nmore" gives
    // "Disk error: no space". When that line is empty, as in "\nsecond line", the kind's general
    // words stand in. The trailing flags are positional, in the order of the struct: false, false,
    // false, true means insufficientFunds.
    const std::vector<Case> cases{
        {K::wrongPassword, {}, QStringLiteral("Wrong password"), QStringLiteral("Falsches Passwort"), true},
        {K::notEnoughFunds, QStringLiteral("needs 5, has 2"), QStringLiteral("Not enough MURA"),
         QStringLiteral("Nicht genug MURA"), false, false, false, true},
        {K::other, QStringLiteral("\nsecond line"), QStringLiteral("Something went wrong"),
         QStringLiteral("Etwas ist schiefgelaufen")},
        // The core's own English words reach the log; another language tells the failure by its kind.
        {K::other, QStringLiteral("core says no\nmore"), QStringLiteral("core says no"),
         QStringLiteral("Etwas ist schiefgelaufen")},
        {K::io, QStringLiteral("  no space \nmore"), QStringLiteral("Disk error: no space"),
         QStringLiteral("Datenträgerfehler")},
        {K::invalidArgument, QStringLiteral("This send cannot be built from the coins available."),
         QStringLiteral("This send cannot be built from the coins available."),
         QStringLiteral("Diese Zahlung lässt sich aus den verfügbaren Coins nicht bilden."), false, true, false, false,
         core::WalletRefusal::unbuildable},
        {K::invalidArgument, QStringLiteral("Nothing to consolidate: fewer than two spendable outputs."),
         QStringLiteral("Nothing to consolidate: fewer than two spendable outputs."),
         QStringLiteral("Nichts zusammenzuführen: weniger als zwei ausgebbare Outputs."), false, false, true, false,
         core::WalletRefusal::nothingToConsolidate},
        // The same words without the core's refusal kind are an ordinary refusal: the kind tells, never the words.
        {K::invalidArgument, QStringLiteral("Nothing to consolidate: fewer than two spendable outputs."),
         QStringLiteral("Not accepted: Nothing to consolidate: fewer than two spendable outputs."),
         QStringLiteral("Nicht angenommen")},
        {K::invalidArgument, QStringLiteral("bad fee"), QStringLiteral("Not accepted: bad fee"),
         QStringLiteral("Nicht angenommen")},
        {K::walletBusy,
         {},
         QStringLiteral("Wallet busy. Try again in a moment."),
         QStringLiteral("Wallet beschäftigt. Versuchen Sie es gleich noch einmal.")},
        {K::paymentExpired, {}, QStringLiteral("Payment expired"), QStringLiteral("Zahlung abgelaufen")},
        // The node's implausible data: what happened and what to do, never the core's heights.
        {K::implausibleNodeData, QStringLiteral("node tip 1481 is above the highest plausible height 1475"),
         QStringLiteral("The node reports a chain that cannot be right yet (a height ahead of the clock, say), so the "
                        "wallet took nothing from it. Choose another node, or wait and refresh again."),
         QStringLiteral(
             "Der Node meldet eine Blockchain, die so noch nicht stimmen kann (etwa eine Höhe vor der Uhr); die Wallet "
             "hat nichts davon übernommen. Wählen Sie einen anderen Node, oder warten Sie und aktualisieren Sie "
             "erneut.")},
        // A wallet that holds a tip says the height it stays at, in the language's digits.
        {K::implausibleNodeData,
         QStringLiteral("refresh failed: node tip 3579 is above the highest plausible height 3419; the wallet stays at "
                        "height 1979"),
         QStringLiteral("The node reports a chain that cannot be right yet (a height ahead of the clock, say), so the "
                        "wallet stays at block 1,979, the last height it took. Choose another node, or wait and "
                        "refresh again."),
         QStringLiteral("Der Node meldet eine Blockchain, die so noch nicht stimmen kann (etwa eine Höhe vor der Uhr); "
                        "die Wallet bleibt bei Block 1.979, der letzten Höhe, die sie übernommen hat. Wählen Sie "
                        "einen anderen Node, oder warten Sie und aktualisieren Sie erneut.")},
        // A node below the tip the wallet saw: told in the catalogue's words, in every language.
        {K::other, QStringLiteral("the node's tip is below the tip this wallet holds; the last balance is kept"),
         QStringLiteral("The node is behind the chain this wallet already saw, so the wallet shows what it held "
                        "before. Wait for the node to catch up, or choose another node."),
         QStringLiteral("Der Node liegt hinter der Blockchain zurück, die diese Wallet schon gesehen hat; die Wallet "
                        "zeigt, was sie vorher hatte. Warten Sie, bis der Node aufholt, oder wählen Sie einen anderen "
                        "Node.")},
        {K::paymentExpired, QStringLiteral("Expired at block 12"), QStringLiteral("Expired at block 12"),
         QStringLiteral("Zahlung abgelaufen")},
    };
    for (const auto& c : cases) {
        // The refusal goes in beside the message, since two rows have identical words and differ
        // only in it.
        const auto e = deskError(core::AppError::of(core::WalletError{c.kind, c.message, c.refusal}));
        EXPECT_EQ(e.logText(), c.text) << core::walletErrorKindName(c.kind).toStdString();
        EXPECT_EQ(e.text(**de), c.german) << core::walletErrorKindName(c.kind).toStdString();
        // The first flag that is set wins, and a row without one expects other. Disk errors, a
        // busy wallet, an expired payment and implausible node data therefore share one kind and
        // differ only in their words.
        const DeskErrorKind kind = c.wrongPassword          ? DeskErrorKind::wrongPassword
                                   : c.unbuildable          ? DeskErrorKind::unbuildable
                                   : c.nothingToConsolidate ? DeskErrorKind::nothingToConsolidate
                                   : c.insufficientFunds    ? DeskErrorKind::insufficientFunds
                                                            : DeskErrorKind::other;
        EXPECT_EQ(e.kind, kind) << core::walletErrorKindName(c.kind).toStdString();
        // None of these errors is about a transaction that was built and not posted, so that field
        // must stay empty in every row.
        EXPECT_FALSE(e.notPostedTx);
    }
    // The registry's refusals read in the catalogue's words; its English goes to the log.
    using RK = core::RegistryError::Kind;
    // The words are pointers to catalogue methods, so the expected text is fetched from the same
    // catalogue as the real one. A new wording changes both sides, while a wrong choice of entry
    // still fails.
    const struct {
        RK kind;
        const char* english;
        DeskError::Key words;
    } registry[] = {
        {RK::nameLength, "a wallet name is 1 to 32 characters", &AppLocalizations::deskErrWalletNameLength},
        {RK::nameMarks, "a wallet name cannot hold control or direction characters",
         &AppLocalizations::deskErrWalletNameMarks},
        {RK::unsafePath, "Main is behind a link", &AppLocalizations::deskErrWalletFolderUnsafe},
        {RK::registry, "wallets.json could not be read (gone)", &AppLocalizations::deskErrListNotChanged},
        {RK::registry, "", &AppLocalizations::deskErrListNotChanged},
    };
    for (const auto& c : registry) {
        const DeskError e = listError(core::RegistryError{c.kind, QString::fromUtf8(c.english), {}});
        EXPECT_EQ(e.text(**de), ((**de).*c.words)()) << c.english;
        EXPECT_EQ(e.text(AppLocalizations::english()), (AppLocalizations::english().*c.words)()) << c.english;
        // The row with the empty message has no English to find in the log, so only its catalogue
        // words are checked.
        if (*c.english) {
            EXPECT_EQ(e.logText(), QString::fromUtf8(c.english));
        }
    }
    // The system's message is shown as a detail only in the English text; the German text is the
    // plain disk error without it.
    const DeskError disk = listError(core::RegistryError{RK::fileSystem, QStringLiteral("Permission denied"), {}});
    EXPECT_EQ(disk.text(AppLocalizations::english()),
              AppLocalizations::english().deskErrDiskDetail("Permission denied"));
    EXPECT_EQ(disk.text(**de), (**de).deskErrDisk()) << "the system's English stays out of a German window";
}

// A node whose tip the node client refused as far above the one it reported before did answer: the window says the
// chain cannot be right yet and that the wallet keeps what it held, never that the node does not answer.
TEST(DeskErrors, ATipTheNodeClientRefusedAsAJumpIsAnImplausibleChainNotASilentNode) {
    // The error kind is the same in each row, so the message alone has to tell a refused jump from
    // a node that is silent. In the third row the telling words stand on the second line, so
    // looking at the first line would not be enough.
    const struct {
        const char* message;
        bool jump;
    } cases[] = {
        {"node request failed: node reported tip 3579, implausibly far above tip 1979 seen before", true},
        {"node reported tip 900000, implausibly far above tip 1000 seen before", true},
        {"refresh failed\nnode reported tip 101445, implausibly far above tip 100000 seen before", true},
        {"node request failed: connection refused", false},
        {"node request failed", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto e = deskError(core::AppError::of(
            core::WalletError{core::WalletErrorKind::nodeUnreachable, QString::fromUtf8(c.message)}));
        // The message is matched in English whatever the screen language is, so each language has
        // to arrive at the same catalogue entry. The expected text comes from the catalogue
        // itself, not from a copy here.
        for (const char* language : {"en", "de", "pl", "ru", "th", "zh"}) {
            const auto words = AppLocalizations::lookup(QString::fromLatin1(language));
            ASSERT_TRUE(words) << language;
            EXPECT_EQ(e.text(**words),
                      c.jump ? (**words).deskErrNodeImplausibleKept() : (**words).deskErrNodeNotAnswering())
                << language << ": " << c.message;
        }
    }
}

TEST(DeskErrors, RefusalsOfTheNetworkGateAndOfTheFacadeComeInTheUsersLanguage) {
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // The gate's refusals: offline to a remote address, offline, Tor only.
    struct Blocked {
        net::NetBlocked blocked;
        QString text;
        QString german;
    };
    // Two rows share the offline mode and still get different texts: the one whose flag marks a
    // remote address is told that local addresses are allowed, the other reads just "Offline".
    const std::vector<Blocked> gate{
        {net::NetBlocked{net::NetworkMode::offline, QStringLiteral("send"), true, false, {}},
         QStringLiteral("Offline: only local addresses."), QStringLiteral("Offline: nur lokale Adressen.")},
        {net::NetBlocked{net::NetworkMode::offline, QStringLiteral("refresh"), false, false, {}},
         QStringLiteral("Offline"), QStringLiteral("Offline")},
        {net::NetBlocked{net::NetworkMode::torOnly, QStringLiteral("refresh"), false, false, {}},
         QStringLiteral("Every connection goes through Tor. Without Tor, the wallet stays offline."),
         QStringLiteral("Jede Verbindung läuft über Tor. Ohne Tor bleibt die Wallet offline.")},
    };
    for (const auto& c : gate) {
        const auto e = deskError(core::AppError::of(c.blocked));
        EXPECT_EQ(e.logText(), c.text) << c.blocked.text().toStdString();
        EXPECT_EQ(e.text(**de), c.german) << c.blocked.text().toStdString();
    }

    // A refusal of the facade's own keeps its English message and its flags, and reads in German.
    const auto locked = deskFailure(refusals::walletLocked);
    EXPECT_EQ(locked.logText(), QStringLiteral("The wallet is locked"));
    EXPECT_EQ(locked.text(**de), QStringLiteral("Die Wallet ist gesperrt"));
    EXPECT_EQ(locked.kind, DeskErrorKind::locked);
    const auto wrong = deskFailure(refusals::wrongPassword);
    EXPECT_EQ(wrong.kind, DeskErrorKind::wrongPassword);
    EXPECT_EQ(wrong.text(**de), QStringLiteral("Falsches Passwort"));
    // A refusal in English words alone, or a constant error, shows its kind's words: never the English.
    EXPECT_EQ(deskFailure(QStringLiteral("Wallet folder not found")).text(**de),
              QStringLiteral("Etwas ist schiefgelaufen"));
    // Built from English text alone, with the kind set afterwards. The German words can then come
    // only from the kind, as there is no catalogue key to use.
    DeskError constant = DeskError::of(QStringLiteral("Wrong password"));
    constant.kind = DeskErrorKind::wrongPassword;
    EXPECT_EQ(constant.text(**de), QStringLiteral("Falsches Passwort"));
    // Equal errors stay equal whether or not they carry the catalogue's words.
    EXPECT_EQ(deskFailure(refusals::offline), deskFailure(refusals::offline));

    // Each refusal the catalogue words must read, in English, exactly as the facade's text: the logs and
    // the tests go by it.
    const std::pair<Refusal, QString> refusalTexts[] = {
        {refusals::walletLocked, texts::walletLocked},
        {refusals::walletLocking, texts::walletLocking},
        {refusals::wrongPassword, texts::wrongPassword},
        {refusals::walletNotFound, texts::walletNotFound},
        {refusals::phraseInvalid, texts::phraseInvalid},
        {refusals::walletBusy, texts::walletBusy},
        {refusals::dbDamaged, texts::dbDamaged},
        {refusals::somethingWrong, texts::somethingWrong},
        {refusals::notTxFile, texts::notTxFile},
        {refusals::nodeNotAnswering, texts::nodeNotAnswering},
        {refusals::nodeNoAnswer, texts::nodeNoAnswer},
        {refusals::scanRunning, texts::scanRunning},
        {refusals::offline, texts::offline},
        {refusals::sendUnbuildable, texts::sendUnbuildable},
        {refusals::nothingToConsolidate, texts::nothingToConsolidate},
        {refusals::torOnlyNeedsTor, texts::torOnlyNeedsTor},
        {refusals::notOnion, texts::notOnion},
        {refusals::enterPassword, texts::enterPassword},
        {refusals::txNotFound, texts::txNotFound},
        {refusals::cancelRefused, texts::cancelRefused},
        {refusals::notAvailable, texts::notAvailable},
        {refusals::notPosted, texts::notPosted},
        {refusals::passwordNotChanged, texts::passwordNotChanged},
        {refusals::passwordShort, texts::passwordShort},
        {refusals::walletNotListed, texts::walletNotListed},
        {refusals::openToDelete, texts::openToDelete},
        {refusals::updateApp, texts::updateApp},
        {refusals::listNotChanged, texts::listNotChanged},
        {refusals::cannotCancel, texts::cannotCancel},
        {refusals::nothingToSpend, texts::nothingToSpend},
        {refusals::folderNotFound, texts::folderNotFound},
        {refusals::notChangedLocked, texts::notChangedLocked},
        {refusals::tooFewOutputs, sendTexts::tooFewOutputs},
        {refusals::localNodeStopped, texts::localNodeStopped},
        {refusals::minConfAtLeast1, texts::minConfAtLeast1},
        {refusals::notServerName, texts::notServerName},
        {refusals::noNodeAddress, texts::noNodeAddress},
        {refusals::muraboxOff, texts::muraboxOff},
        {refusals::torOffSend, texts::torOffSend},
        {refusals::histTooLarge, texts::histTooLarge},
        {refusals::histOtherNetwork, texts::histOtherNetwork},
        {refusals::histOtherPhrase, texts::histOtherPhrase},
        {refusals::histNewer, texts::histNewer},
        {refusals::histDamaged, texts::histDamaged},
        {refusals::histNotMade, texts::histNotMade},
        {refusals::repostRefused, texts::repostRefused},
    };
    for (const auto& [refusal, t] : refusalTexts) EXPECT_EQ(deskFailure(refusal).logText(), t);
}

// A row the core holds no transaction of keeps its list id when rows come
// above it: the id is its key's, never -1 (no row), never a core id.
TEST(TxRows, ARowWithoutACoreTransactionKeepsItsIdWhateverStandsAboveIt) {
    // Three kinds of entry: split has a key and no core id, keyless has neither, and live has the
    // core id 9.
    core::TxEntry split;
    split.key = QStringLiteral("l:42:in");
    core::TxEntry keyless;
    core::TxEntry live;
    live.txId = 9;
    const auto before = rowsOfEntries({split, keyless}, 6, 100, std::nullopt);
    // The split row moves from index 0 to index 2 and a row with a core id comes in above it. An
    // id taken from the position would change here.
    const auto after = rowsOfEntries({live, keyless, split}, 6, 100, std::nullopt);
    EXPECT_EQ(after[0].fallbackId, 9);
    EXPECT_EQ(before[0].fallbackId, after[2].fallbackId);
    // Ties the id to the key alone: rowIdOfKey gives the same number with no list around it.
    EXPECT_EQ(before[0].fallbackId, rowIdOfKey(split.key));
    for (const auto& rows : {before, after})
        for (const Tx& t : rows)
            if (t.fallbackId != 9) {
                // Applies to the row without a key too: ids made up for rows stay below -1, clear
                // of the "no row" value and of core ids such as 9.
                EXPECT_LT(t.fallbackId, -1);
            }
    // Keys that differ in one digit must not share an id, or two rows of the list would be taken
    // for one.
    EXPECT_NE(rowIdOfKey(QStringLiteral("l:42:in")), rowIdOfKey(QStringLiteral("l:43:in")));
}

TEST(TxRows, StateConfirmationsAmountAndMethodOfAnEntry) {
    using core::TxKind;
    using core::TxStatus;
    struct Case {
        const char* name;
        TxKind kind;
        TxStatus status;
        std::optional<core::Amount> height;
        std::int64_t tip;
        TxState state;
        std::int64_t confirmations;
    };
    // Confirmations are tip - height + 1, the block itself being the first: 100 to 100 gives 1,
    // 100 to 105 gives 6, 99 to 100 gives 2. With the tip at 90 the formula would give -9 and the
    // row shows 0, yet it stays confirmed because the core's status says so.
    const std::vector<Case> cases{
        {"confirmed at the tip: 1 of 6", TxKind::received, TxStatus::confirmed, 100, 100, TxState::confirming, 1},
        {"six confirmations", TxKind::received, TxStatus::confirmed, 100, 105, TxState::confirmed, 6},
        {"node behind the block", TxKind::received, TxStatus::confirmed, 100, 90, TxState::confirmed, 0},
        {"posted, not in a block", TxKind::sent, TxStatus::awaitingConfirmation, std::nullopt, 100, TxState::posted, 0},
        {"in a block, not yet confirmed", TxKind::sent, TxStatus::awaitingConfirmation, 99, 100, TxState::confirming,
         2},
        {"received, not finalized", TxKind::received, TxStatus::awaitingConfirmation, std::nullopt, 100,
         TxState::waitingRecipient, 0},
        {"waiting for the recipient", TxKind::sent, TxStatus::awaitingRecipient, std::nullopt, 100,
         TxState::waitingRecipient, 0},
        {"cancelled", TxKind::sentCancelled, TxStatus::cancelled, std::nullopt, 100, TxState::cancelled, 0},
    };
    for (const auto& c : cases) {
        core::TxEntry e;
        e.kind = c.kind;
        e.status = c.status;
        e.confirmedHeight = c.height;
        // The second argument is the id to use when the entry has no core id, and 6 is the number
        // of confirmations the row needs.
        const Tx t = rowOfEntry(e, -1, 6, c.tip);
        EXPECT_EQ(t.state, c.state) << c.name;
        EXPECT_EQ(t.confirmations, c.confirmations) << c.name;
        EXPECT_EQ(t.confirmationsNeeded, 6) << c.name;
    }

    // 2 debited, 0.5 credited, 0.01 fee: 1.49 sent.
    core::TxEntry sent;
    sent.kind = TxKind::sent;
    // Amounts are whole numbers of a hundred-millionth: 200,000,000 - 50,000,000 - 1,000,000 =
    // 149,000,000. The fee is taken off and shown in its own field, so it is not counted as sent.
    sent.amountDebited = 200'000'000;
    sent.amountCredited = 50'000'000;
    sent.fee = 1'000'000;
    sent.counterparty = QStringLiteral("HTTP://example.org");
    auto row = rowOfEntry(sent, -3, 6, 0);
    EXPECT_EQ(row.amount, 149'000'000);
    EXPECT_EQ(row.fee, 1'000'000);
    EXPECT_EQ(row.fallbackId, -3);
    EXPECT_EQ(row.method, TxMethod::murabox) << "the http prefix test is case-sensitive";
    // The onion suffix is recognised in capitals, unlike the http prefix above. Without a
    // counterparty the row falls back to the file method.
    sent.counterparty = QStringLiteral("abc.ONION");
    EXPECT_EQ(rowOfEntry(sent, -1, 6, 0).method, TxMethod::tor);
    sent.counterparty.reset();
    EXPECT_EQ(rowOfEntry(sent, -1, 6, 0).method, TxMethod::file);

    core::TxEntry odd;
    // A received amount is credited minus debited, here 1 - 5 = -4, which is held at 0. The fee
    // was never set and reads as 0, and the core id 7 wins over the -1 passed in.
    odd.kind = TxKind::received;
    odd.amountDebited = 5;
    odd.amountCredited = 1;
    odd.txId = 7;
    EXPECT_EQ(rowOfEntry(odd, -1, 6, 0).amount, 0) << "never below 0";
    EXPECT_EQ(rowOfEntry(odd, -1, 6, 0).fee, 0);
    EXPECT_EQ(rowOfEntry(odd, -1, 6, 0).fallbackId, 7);
}

// What a row says of where it came from: a history file's row is imported
// (the screens offer nothing to do on it), a found row's time is the block's
// only when the scan dated it by its block, and a paid invoice is not open for
// an answer of this wallet's.
TEST(TxRows, ARowTellsWhereItCameFrom) {
    using core::TxKind;
    struct Case {
        const char* name;
        core::TxSource source;
        bool datedByBlock;
        core::TxFlow flow;
        TxKind kind;
        bool imported;
        bool cancellable;
    };
    // Only an invoice that was received cannot be cancelled as incoming; the imported row still
    // can by this field, so a screen has to look at fromBackup as well.
    const std::vector<Case> cases{
        {"the wallet's own", core::TxSource::wallet, true, core::TxFlow::payment, TxKind::received, false, true},
        {"from a history file", core::TxSource::imported, true, core::TxFlow::payment, TxKind::received, true, true},
        {"found, dated by the scan", core::TxSource::restored, false, core::TxFlow::payment, TxKind::received, false,
         true},
        {"an invoice paid to it", core::TxSource::wallet, true, core::TxFlow::invoice, TxKind::received, false, false},
        {"an invoice it sent", core::TxSource::wallet, true, core::TxFlow::invoice, TxKind::sent, false, true},
    };
    for (const auto& c : cases) {
        core::TxEntry e;
        e.kind = c.kind;
        // Status and unfinalized are the same for all rows, which leaves source, flow, kind and
        // the dating flag as the only causes of a difference.
        e.status = core::TxStatus::awaitingRecipient;
        e.source = c.source;
        e.flow = c.flow;
        e.unfinalized = true;
        e.foundConfirmed = c.datedByBlock;
        const Tx row = rowOfEntry(e, -1, 6, 0);
        EXPECT_EQ(row.fromBackup, c.imported) << c.name;
        EXPECT_EQ(row.timeIsBlockTime, c.datedByBlock) << c.name;
        EXPECT_EQ(row.incomingCancellable, c.cancellable) << c.name;
    }
}

// A reward is immature on its row exactly while the balance counts it so: by
// the tip the balance was counted at, not the newer tip the node told since.
TEST(TxRows, ARewardIsImmatureByTheTipTheBalanceWasCountedAt) {
    struct Case {
        const char* name;
        std::int64_t nodeTip;
        std::optional<std::int64_t> counted;
        core::TxStatus status;
        std::int64_t blocksToGo;
    };
    const std::int64_t mined = 100;
    // The first height at which the reward may be spent; the blocks still to go are this height
    // minus the tip that counts.
    const std::int64_t lock = mined + core::kCoinbaseMaturity;
    // Each row gives the node's tip and the balance's tip different answers where it matters. In
    // the first, the node is 1600 blocks past the lock height, but the balance was counted 12
    // blocks after the mined one, so maturity - 12 remain. In the third, the node's tip would
    // leave 1 block and the balance's tip leaves 0. Only without a balance does the node's tip
    // decide: lock - 5 leaves 5.
    const std::vector<Case> cases{
        {"a jump the balance has not counted yet", lock + 1600, mined + 12, core::TxStatus::confirmed,
         core::kCoinbaseMaturity - 12},
        {"the last block before its lock height", lock + 1600, lock - 1, core::TxStatus::confirmed, 1},
        {"counted at its lock height: spendable", lock - 1, lock, core::TxStatus::confirmed, 0},
        {"no balance read yet: the node's tip", lock - 5, std::nullopt, core::TxStatus::confirmed, 5},
        {"a cancelled reward is never immature", mined + 1, mined + 1, core::TxStatus::cancelled, 0},
    };
    for (const auto& c : cases) {
        core::TxEntry e;
        e.kind = core::TxKind::coinbase;
        e.status = c.status;
        e.confirmedHeight = mined;
        // The last argument is the tip the balance was counted at; when it is empty, the node's
        // tip before it is used.
        const Tx row = rowOfEntry(e, -1, 6, c.nodeTip, c.counted);
        EXPECT_EQ(row.immatureBlocks, c.blocksToGo) << c.name;
        // The list version has to hand the counted tip on to each row; dropping it would bring
        // back the node's tip and fail the first three cases.
        EXPECT_EQ(rowsOfEntries({e}, 6, c.nodeTip, c.counted).front().immatureBlocks, c.blocksToGo) << c.name;
    }
}
