// Creating, restoring, opening and locking a wallet with an in-memory
// secret store: events, fingerprints, the restore-scan flag and the refusal
// of another seed's database, which must leave no vault behind.
#include <sqlite3.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "korvo/store/log.hpp"
#include "ops_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::ops_testing;

namespace {

// Drives whole wallet lifecycles against real folders and replaceable secret stores. A wallet
// needs both a vault in its secret store and a database in its folder, and the tests combine fresh
// and used ones to show which of the two causes a refusal. Operations run through the shared
// environment, while session events are collected from a subscription and drained after each step.
// Later tests make a storage write or a database lock fail, then retry on the same wallet to show
// that nothing half-made was left. The last ones cover app data, seed import, phrase checks and
// database removal.
std::string phrase_text(const crypto::SecretVec& v) { return std::string(v.view().begin(), v.view().end()); }

// Stream extraction skips runs of whitespace, so repeated or trailing spaces do not add to the
// count.
std::size_t words(const std::string& s) {
    std::istringstream in(s);
    std::string w;
    std::size_t n = 0;
    while (in >> w) ++n;
    return n;
}

// The kind is a variant, so the alternative is tested first; std::get on another alternative would
// throw instead of giving false.
bool is_session(const WalletEvent& e, SessionState s) {
    return std::holds_alternative<WalletEventKind>(e.kind) &&
           std::get<WalletEventKind>(e.kind) == WalletEventKind::Session && e.session_state == s;
}

// Gives each test a fresh environment and two separate folders. Wallet handles are locals of the
// test bodies, so they are released before these members are destroyed.
class Lifecycle : public ::testing::Test {
  protected:
    Env env;
    Folder a, b;
};

}  // namespace

TEST_F(Lifecycle, CreateLockWrongPasswordOpenRestore) {
    auto secrets = std::make_shared<MemorySecretStorage>();
    auto w = env.wallet(a.path, secrets);
    // Subscribed before the create, so that its Unlocked event is among those drained below.
    auto events = w->subscribe();

    auto phrase = env.run(create(*w, korvo::crypto::Secret("pw-1"), WordCount::Words12));
    ASSERT_TRUE(phrase) << phrase.error().chain();
    const auto text = phrase_text(*phrase);
    EXPECT_EQ(words(text), 12u);
    EXPECT_TRUE(secrets->holds_vault());
    auto fp = w->fingerprint();
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->size(), 8u);
    EXPECT_EQ(w->restore_scan_required().value(), false);  // a new seed needs no scan
    auto first = drain(events);
    // Exactly one event per step also proves that the previous drain emptied the queue.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(is_session(first[0], SessionState::Unlocked));

    w->lock();
    w->lock();  // the second lock does nothing
    auto locked = drain(events);
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_TRUE(is_session(locked[0], SessionState::Locked));
    EXPECT_EQ(w->fingerprint().error().message(), "wallet is locked");

    // A wrong password must leave the session locked and silent: no event follows, and the open
    // with the right password below still works.
    auto wrong = env.run(open(*w, korvo::crypto::Secret("pw-2")));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "password did not unlock the wallet");
    EXPECT_EQ(wrong.error().kind(), errors::WalletErrorKind::WrongPassword);
    EXPECT_TRUE(drain(events).empty());

    auto opened = env.run(open(*w, korvo::crypto::Secret("pw-1")));
    ASSERT_TRUE(opened) << opened.error().chain();
    auto after = drain(events);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(is_session(after[0], SessionState::Unlocked));
    EXPECT_EQ(w->fingerprint().value(), *fp);

    // Even the right password is refused while the session is open, and no second Unlocked event
    // is sent.
    auto again = env.run(open(*w, korvo::crypto::Secret("pw-1")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "wallet is already open");
    EXPECT_TRUE(drain(events).empty());

    // The phrase restored into another folder is the same wallet, which must
    // scan the chain before it makes outputs.
    auto w2 = env.wallet(b.path, std::make_shared<MemorySecretStorage>());
    // The password differs on purpose: the fingerprint follows from the seed, not from the
    // password that protects the vault.
    auto restored = env.run(restore(*w2, korvo::crypto::Secret("pw-3"), korvo::crypto::Secret(text)));
    ASSERT_TRUE(restored) << restored.error().chain();
    EXPECT_EQ(w2->fingerprint().value(), *fp);
    EXPECT_EQ(w2->restore_scan_required().value(), true);
}

TEST_F(Lifecycle, RestoreIntoAnotherSeedsDatabaseIsRefusedWithoutVault) {
    auto first = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    ASSERT_TRUE(env.run(create(*first, korvo::crypto::Secret("pw"), WordCount::Words12)));
    // The lock ends the session but leaves the database in the folder, bound to the first seed.
    first->lock();

    auto other = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    auto secrets = std::make_shared<MemorySecretStorage>();
    // Its own empty secret store rules out the refusal for an existing vault, so only the database
    // can stop this restore.
    auto intruder = env.wallet(a.path, secrets);
    const std::string phrase =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    auto r = env.run(restore(*intruder, korvo::crypto::Secret("pw"), korvo::crypto::Secret(phrase)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "wallet database belongs to a wallet with another seed");
    EXPECT_EQ(r.error().kind(), errors::WalletErrorKind::ForeignDatabase);
    EXPECT_FALSE(secrets->holds_vault());
    EXPECT_FALSE(intruder->is_open());

    // A create into that folder is refused the same way.
    auto c = env.run(create(*other, korvo::crypto::Secret("pw"), WordCount::Words24));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), "wallet database belongs to a wallet with another seed");
}

TEST_F(Lifecycle, SecondCreateInTheSameSecretStoreIsRefused) {
    auto secrets = std::make_shared<MemorySecretStorage>();
    auto w = env.wallet(a.path, secrets);
    ASSERT_TRUE(env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words24)));
    w->lock();
    // The new folder holds no database, so the refusal can come only from the vault that the
    // locked wallet left in the shared store.
    auto w2 = env.wallet(b.path, secrets);
    auto r = env.run(create(*w2, korvo::crypto::Secret("pw"), WordCount::Words12));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "a wallet already exists in this secret storage");
}

TEST_F(Lifecycle, OpenWithoutVaultIsNoWallet) {
    auto w = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    auto r = env.run(open(*w, korvo::crypto::Secret("pw")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no wallet exists in this secret storage");
}

namespace {

/// A secret store whose writes and removals can be made to fail.
class HookedStorage final : public SecretStorage {
  public:
    // Counts down by one with each failed write: at 1 the first write reports a full disk and the
    // second reaches the inner store.
    int failing_writes{0};
    bool removal_fails{false};
    // Counts attempts, including failed ones, so 0 proves that no write was tried at all.
    int writes{0};
    MemorySecretStorage inner;
    std::expected<std::optional<crypto::Bytes>, std::string> read() override { return inner.read(); }
    std::expected<void, std::string> write(crypto::Bytes blob) override {
        ++writes;
        if (failing_writes > 0) {
            --failing_writes;
            return std::unexpected(std::string("disk full"));
        }
        return inner.write(std::move(blob));
    }
    std::expected<void, std::string> remove() override {
        if (removal_fails) return std::unexpected(std::string("keyring went away"));
        return inner.remove();
    }
};

const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

}  // namespace

// The database is prepared before the vault is written: a database step
// that fails leaves no vault, even where a vault could not be removed again.
TEST_F(Lifecycle, FailedDatabaseStepWritesNoVault) {
    {
        // The database is bound to the same phrase as the later restore, so that restore passes
        // the seed comparison and fails on the lock instead.
        auto first = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
        ASSERT_TRUE(env.run(restore(*first, korvo::crypto::Secret("pw"), korvo::crypto::Secret(kPhrase))));
        first->lock();
    }
    // Another connection holds the write lock, so the identity cannot be written.
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open((a.path / "wallet.sqlite3").c_str(), &blocker), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write
    // statement.
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto secrets = std::make_shared<HookedStorage>();
    // With removal failing, a vault written too early could not be cleaned up and would show in
    // the checks below.
    secrets->removal_fails = true;
    auto w = env.wallet(a.path, secrets);
    auto r = env.run(restore(*w, korvo::crypto::Secret("pw"), korvo::crypto::Secret(kPhrase)));
    // Released before the assertions: a failing ASSERT returns from the test and would leave the
    // connection open, and the retry needs the write lock.
    sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "wallet database operation failed");
    // The attempt count is stricter than looking for a vault, since it also excludes a write that
    // was later undone.
    EXPECT_EQ(secrets->writes, 0);
    EXPECT_FALSE(secrets->inner.holds_vault());
    EXPECT_FALSE(w->is_open());

    // The same wallet object is used again with removal still failing, so success does not depend
    // on any cleanup of a vault.
    auto retry = env.run(restore(*w, korvo::crypto::Secret("pw"), korvo::crypto::Secret(kPhrase)));
    ASSERT_TRUE(retry) << retry.error().chain();
    EXPECT_TRUE(secrets->inner.holds_vault());
}

// A vault that cannot be written after the database was prepared leaves the
// database as it was, so a new create in the folder starts clean.
TEST_F(Lifecycle, FailedVaultWriteAfterThePreparedDatabaseCanBeRetried) {
    auto secrets = std::make_shared<HookedStorage>();
    secrets->failing_writes = 1;
    auto w = env.wallet(a.path, secrets);
    auto r = env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "secret storage failed");
    EXPECT_FALSE(secrets->inner.holds_vault());
    EXPECT_FALSE(w->is_open());

    // The second create draws a new seed. Had the first attempt left its identity in the database,
    // this one would be refused as another seed's wallet.
    auto retry = env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12));
    ASSERT_TRUE(retry) << retry.error().chain();
    EXPECT_TRUE(secrets->inner.holds_vault());
    w->lock();
    // Opening again shows that the stored vault and the database agree, which a successful create
    // alone would not prove.
    EXPECT_TRUE(env.run(open(*w, korvo::crypto::Secret("pw")))) << "the retried wallet opens on its database";
}

TEST(WalletHandle, UnknownConfiguredTransportIsAConfigurationError) {
    Env env;
    WalletConfig cfg;
    cfg.name = "t";
    // One registered name comes before the unknown one, so the check has to go through the list
    // and name the entry that failed.
    cfg.transports = {"file", "pigeon"};
    WalletContext ctx;
    ctx.runtime = env.runtime;
    ctx.transports = env.registry;
    auto w = Wallet::make(cfg, ctx);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().chain(), "wallet configuration is invalid: transport pigeon is configured but not registered");
}

TEST_F(Lifecycle, AppDataOpensOnlyInTheWalletThatSealedIt) {
    auto w = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    ASSERT_TRUE(env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12)));
    auto empty = env.run(seal_app_data(*w, {}));
    ASSERT_TRUE(empty) << empty.error().chain();
    // An empty payload shows the fixed overhead of the sealed form, 66 bytes.
    EXPECT_EQ(empty->size(), 66u);
    const crypto::Bytes payload{'h', 'i', 's', 't'};
    auto one = env.run(seal_app_data(*w, payload));
    auto two = env.run(seal_app_data(*w, payload));
    ASSERT_TRUE(one && two);
    // Sealing the same payload twice must give different bytes, so sealed files cannot be compared
    // to find equal contents.
    EXPECT_NE(*one, *two);
    EXPECT_EQ(env.run(open_app_data(*w, *two)).value(), payload);

    auto other = env.wallet(b.path, std::make_shared<MemorySecretStorage>());
    // The password is the same as the first wallet's, so only the different seed can explain why
    // the data does not open.
    ASSERT_TRUE(env.run(create(*other, korvo::crypto::Secret("pw"), WordCount::Words12)));
    auto foreign = env.run(open_app_data(*other, *one));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message(), "app data file rejected");
    EXPECT_EQ(foreign.error().kind(), errors::WalletErrorKind::AppData);
    const auto* app_data = std::get_if<keychain::AppDataError>(&foreign.error().source());
    // The pointer is null when the source holds another error type; the ASSERT stops the test
    // before it is dereferenced.
    ASSERT_NE(app_data, nullptr);
    EXPECT_EQ(app_data->kind, keychain::AppDataError::Kind::AnotherWallet);

    w->lock();
    EXPECT_EQ(env.run(seal_app_data(*w, payload)).error().message(), "wallet is locked");
}

TEST_F(Lifecycle, ImportRefusesATextThatIsNoSeedFile) {
    auto secrets = std::make_shared<MemorySecretStorage>();
    auto w = env.wallet(a.path, secrets);
    auto r = env.run(
        import_wallet_seed(*w, "{\"not\":\"a seed\"}", korvo::crypto::Secret("old"), korvo::crypto::Secret("new")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "wallet.seed file rejected");
    EXPECT_FALSE(secrets->holds_vault());
}

TEST_F(Lifecycle, CheckPhraseAgainstTheFolderDatabase) {
    auto w = env.wallet(a.path, std::make_shared<MemorySecretStorage>());
    auto phrase = env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12));
    ASSERT_TRUE(phrase);
    const auto& cfg = w->config();
    // The check takes no password: it compares the phrase with the database in the configured
    // folder, here while the wallet is still open.
    EXPECT_EQ(lifecycle::check_phrase(korvo::crypto::Secret(phrase_text(*phrase)), cfg, w->base_env()).value(),
              lifecycle::PhraseCheck::Proven);
    // Typed in capitals with wide spaces between its words, as the validation takes it.
    std::string typed;
    for (const char c : phrase_text(*phrase))
        typed += c == ' ' ? std::string("\u3000") : std::string(1, char(std::toupper(c)));
    EXPECT_EQ(lifecycle::check_phrase(korvo::crypto::Secret(typed), cfg, w->base_env()).value(),
              lifecycle::PhraseCheck::Proven);
    const std::string other =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    auto foreign = lifecycle::check_phrase(korvo::crypto::Secret(other), cfg, w->base_env());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().message(), "wallet database belongs to a wallet with another seed");
    // A copy, since cfg refers to the wallet's own configuration; only the folder changes.
    auto cfg_b = cfg;
    cfg_b.directory = b.path;
    // The phrase refused above passes here as NoDatabase: with nothing to compare against, a valid
    // phrase is neither proven nor foreign.
    EXPECT_EQ(lifecycle::check_phrase(korvo::crypto::Secret(other), cfg_b, w->base_env()).value(),
              lifecycle::PhraseCheck::NoDatabase);
    // Three words are no valid phrase length, so the phrase itself is rejected although the folder
    // has a database.
    auto bad = lifecycle::check_phrase(korvo::crypto::Secret("one two three"), cfg, w->base_env());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "recovery phrase rejected");
}

// Taking a failed creation's database away: what is missing is skipped,
// what cannot be removed is told, and the other files still go.
TEST(DatabaseRemoval, AFileThatCannotBeRemovedIsLoggedAndTheOthersStillGo) {
    Folder f;
    const auto db = f.path / "wallet.sqlite3";
    // The temporary stream closes at the end of the statement, so the file is on disk and no
    // longer held open when removal starts.
    std::ofstream(db) << "x";
    std::ofstream(db.string() + "-wal") << "x";
    // A folder with something in it cannot be removed as a file.
    fs::create_directory(db.string() + "-shm");
    // The content matters: std::filesystem::remove deletes an empty directory just as it does a
    // file.
    std::ofstream(fs::path(db.string() + "-shm") / "inside") << "x";

    std::vector<korvo::store::LogEvent> seen;
    korvo::store::set_log_sink([&](const korvo::store::LogEvent& e) { seen.push_back(e); });
    lifecycle::remove_database_files(f.path);
    // The sink captures a local vector by reference, so it is taken off before that vector goes
    // out of scope.
    korvo::store::set_log_sink({});

    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    EXPECT_TRUE(fs::exists(db.string() + "-shm"));
    // Pointers into the event list stay valid because the sink is already off and the list no
    // longer grows.
    std::vector<const korvo::store::LogEvent*> warned;
    for (const auto& e : seen)
        if (e.message == "wallet database not removed") warned.push_back(&e);
    ASSERT_EQ(warned.size(), 1u) << "one line for the one file left, none for the missing journal";
    EXPECT_EQ(warned[0]->level, korvo::store::LogLevel::Warn);
    ASSERT_EQ(warned[0]->fields.size(), 1u);
    EXPECT_EQ(warned[0]->fields[0].name, "error");
    // The error text comes from the system and varies by platform, so only its presence is
    // checked.
    EXPECT_FALSE(warned[0]->fields[0].value.empty());
}
