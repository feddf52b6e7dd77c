// The wallet registry over a real folder: wallets.json written atomically,
// kept items, a newer file left alone, a damaged file moved aside, and the
// delete's path and link checks.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_print.hpp"

#include <nlohmann/json.hpp>

#include "log/app_log.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"

using namespace korvo::app::core;
using json = nlohmann::ordered_json;

namespace {

// Runs the registry against a temporary folder, with the clock and the id bytes handed in, so ids,
// timestamps and file names come out the same in each run. The tests drive the registry's
// coroutines to their end and then compare three things: the returned value, the list in memory
// and wallets.json on disk. A registry is loaded before anything else is asked of it. Where a
// delete needs a wallet service, a fake one takes the core's place.
template <typename T>
T wait(QCoro::Task<T> t) {
    // Serves a Qt event loop until the task has ended. The task is moved in because a QCoro task
    // has a single owner.
    return QCoro::waitFor(std::move(t));
}

/// A service that records the deletes it was asked for.
class FakeService : public WalletService {
  public:
    std::vector<WalletConfig> deleted;
    // When set, deleteWallet returns this error and records nothing, so `deleted` lists just the
    // deletes that succeeded.
    std::optional<AppError> failDelete;
    QCoro::Task<AppResult<SessionPtr>> open(WalletConfig, QString) override { co_return SessionPtr{}; }
    QCoro::Task<AppResult<SessionPtr>> create(WalletConfig, QString, std::optional<QString>) override {
        co_return SessionPtr{};
    }
    QCoro::Task<AppResult<void>> deleteWallet(WalletConfig c) override {
        if (failDelete) co_return std::unexpected(*failDelete);
        // Nothing on disk is touched here, so a wallet folder that is gone after a remove was
        // taken away by the registry itself.
        deleted.push_back(c);
        co_return AppResult<void>{};
    }
    QCoro::Task<AppResult<void>> resetPassword(WalletConfig, QString, QString) override { co_return AppResult<void>{}; }
    QCoro::Task<AppResult<bool>> walletExists(WalletConfig) override { co_return false; }
};

class Registry : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    // A clock that stands still: 1,740,824,430,123 ms after the epoch is 2025-03-01T10:20:30.123Z,
    // the text expected in the file. The same number ends the name of a damaged file moved aside.
    QDateTime now{QDateTime::fromMSecsSinceEpoch(1'740'824'430'123, Qt::UTC)};
    // Shared by the registries a test makes, so a second one goes on counting instead of repeating
    // the first one's ids.
    int counter{0};
    WalletRegistry make() {
        // Both functions capture the fixture, so the registry must not outlive it. A request for n
        // bytes gives n copies of the next counter value: the first id is made of 0x01 bytes and
        // reads 0101... in hex.
        return WalletRegistry(
            root(), [this] { return now; }, [this](int n) { return QByteArray(n, static_cast<char>(++counter)); });
    }
    // Reads the disk anew at each call, past the registry. A file that cannot be opened gives a
    // JSON null, and text that is not JSON throws. The ordered JSON type keeps the keys as they
    // stand in the file, which the check of their order needs.
    json file() const {
        QFile f(root() + "/wallets.json");
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        const auto b = f.readAll();
        return json::parse(b.begin(), b.end());
    }
    void writeFile(const QByteArray& bytes) const {
        QFile f(root() + "/wallets.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The korvo subfolder is what makes a folder count as a wallet; folders made without it below
    // must not be found.
    static void makeWallet(const QString& folder) { ASSERT_TRUE(QDir().mkpath(folder + "/korvo")); }
};

}  // namespace

TEST_F(Registry, NoFileLoadsEmptyAndWritesNothing) {
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    EXPECT_TRUE(r.list().empty());
    EXPECT_EQ(r.lastUsedId(), std::nullopt);
    EXPECT_FALSE(QFile::exists(root() + "/wallets.json"));
}

TEST_F(Registry, AddRenameOpenAndForgetAreWrittenInTheFileFormat) {
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    auto a = wait(r.add());
    auto b = wait(r.add());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->label, QStringLiteral("Wallet 1"));
    EXPECT_EQ(b->label, QStringLiteral("Wallet 2"));
    EXPECT_EQ(a->id, QStringLiteral("01010101010101010101010101010101"));
    EXPECT_TRUE(QFileInfo(WalletRegistry::walletDirOf(root(), WalletChain::mainnet, a->id)).isDir());
    // Two rules at once: the blanks round a name are cut, and a name already in use is allowed, as
    // b is called Wallet 2 too. Number 1 is free after this, so the next unnamed wallet gets it
    // rather than 3.
    ASSERT_TRUE(wait(r.rename(a->id, QStringLiteral("  Wallet 2  "))));
    auto c = wait(r.add());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->label, QStringLiteral("Wallet 1")) << "the smallest free number";
    ASSERT_TRUE(wait(r.markOpened(b->id)));
    EXPECT_EQ(r.lastUsedId(), b->id);

    const auto doc = file();
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "lastUsedId", "wallets"}));
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["lastUsedId"], b->id.toStdString());
    // Entries stand in the order they were added, a, b, c: index 0 is a under its new name, index
    // 1 is b, the one marked as opened.
    EXPECT_EQ(doc["wallets"][0]["label"], "Wallet 2");
    EXPECT_EQ(doc["wallets"][0]["createdAt"], "2025-03-01T10:20:30.123Z");
    EXPECT_EQ(doc["wallets"][1]["lastOpenedAt"], "2025-03-01T10:20:30.123Z");
    // A wallet not opened yet has no such key at all, rather than a null.
    EXPECT_FALSE(doc["wallets"][0].contains("lastOpenedAt"));
    EXPECT_FALSE(QFile::exists(root() + "/wallets.json.tmp"));

    // Forgetting the last used wallet also clears lastUsedId, so the file does not point to an
    // entry it no longer has; a and c stay.
    ASSERT_TRUE(wait(r.forget(b->id)));
    EXPECT_TRUE(file()["lastUsedId"].is_null());
    EXPECT_EQ(r.list().size(), 2u);

    // Read back by a second registry.
    auto again = make();
    ASSERT_TRUE(wait(again.load()));
    EXPECT_EQ(again.list(), r.list());
}

TEST_F(Registry, LabelsAndFingerprintsAreChecked) {
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    struct Case {
        QString label;
        const char* error;
    };
    // One character past the limit, a name that is empty once its blanks are cut, a character that
    // turns the text's direction, and a control character.
    const Case cases[] = {
        {QString(33, QLatin1Char('x')), "a wallet name is 1 to 32 characters"},
        {QStringLiteral("   "), "a wallet name is 1 to 32 characters"},
        {QStringLiteral("evil\u202Eeman"), "a wallet name cannot hold control or direction characters"},
        {QStringLiteral("tab\there"), "a wallet name cannot hold control or direction characters"}};
    for (const auto& c : cases) {
        auto e = wait(r.add(c.label));
        ASSERT_FALSE(e) << c.label.toStdString();
        EXPECT_EQ(e.error().text(), QStringLiteral("WalletRegistryException: ") + QString::fromUtf8(c.error));
    }
    EXPECT_TRUE(r.list().empty());
    // The limit counts characters, not bytes: 32 of these take 64 bytes in UTF-8 and still pass.
    auto ok = wait(r.add(QString(32, QChar(0x00e9))));
    ASSERT_TRUE(ok);

    auto bad = wait(r.setWalletFingerprint(ok->id, QStringLiteral("ABCDEF12")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, QStringLiteral("wallet fingerprint is not 8 lowercase hex characters"));
    ASSERT_TRUE(wait(r.setWalletFingerprint(ok->id, QStringLiteral("abcdef12"))));
    // The same value again writes nothing.
    ASSERT_TRUE(QFile::remove(root() + "/wallets.json"));
    // With the file removed, a write would bring it back, so its absence afterwards shows that
    // nothing was written.
    ASSERT_TRUE(wait(r.setWalletFingerprint(ok->id, QStringLiteral("abcdef12"))));
    EXPECT_FALSE(QFile::exists(root() + "/wallets.json"));
    auto phrase = wait(r.setPhraseFingerprint(ok->id, QStringLiteral("ab")));
    ASSERT_FALSE(phrase);
    EXPECT_EQ(phrase.error().message, QStringLiteral("fingerprint is not 64 lowercase hex characters"));
    auto missing = wait(r.rename(QStringLiteral("nope"), QStringLiteral("x")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, RegistryError::Kind::notListed);
    EXPECT_EQ(missing.error().message, QStringLiteral("no wallet with id nope"));
}

TEST_F(Registry, UnreadableItemsAreKeptAfterTheEntriesAndANewerFileIsLeftAlone) {
    // One usable item out of four: the second repeats the first one's id, the third names an
    // unknown chain and the last is not an object.
    const QByteArray text = R"({"version": 1, "lastUsedId": "legacy-zevadev", "wallets": [
      {"id": "legacy-zevadev", "label": "Old", "chain": "zevadev", "dataDir": "/x/wallets/zevadev", "createdAt": "2024-01-02T03:04:05.006Z"},
      {"id": "legacy-zevadev", "label": "Twice", "chain": "zevadev", "dataDir": "/y", "createdAt": "2024-01-02T03:04:05.006Z"},
      {"id": "0123456789abcdef0123456789abcdef", "label": "Strange", "chain": "moonnet", "dataDir": "/z", "createdAt": "2024-01-02T03:04:05.006Z"},
      17
    ]})";
    writeFile(text);
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    ASSERT_EQ(r.list().size(), 1u);
    EXPECT_EQ(r.lastUsedId(), QStringLiteral("legacy-zevadev"));
    ASSERT_TRUE(wait(r.add(QStringLiteral("New"))));
    const auto doc = file();
    // The old entry, the new one and three kept items make five. Entries go first and kept items
    // follow in their old order, so New at index 1 pushes Twice to index 2.
    ASSERT_EQ(doc["wallets"].size(), 5u);
    EXPECT_EQ(doc["wallets"][1]["label"], "New");
    EXPECT_EQ(doc["wallets"][2]["label"], "Twice");
    EXPECT_EQ(doc["wallets"][3]["chain"], "moonnet");
    EXPECT_EQ(doc["wallets"][4], 17);

    QByteArray newer = text;
    // The newer file can still be read and gives its one usable entry. The add is refused, and the
    // file must then be the same byte for byte, not even formatted anew.
    newer.replace("\"version\": 1", "\"version\": 2");
    writeFile(newer);
    auto n = make();
    ASSERT_TRUE(wait(n.load()));
    EXPECT_EQ(n.list().size(), 1u);
    auto refused = wait(n.add());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              QStringLiteral("wallets.json is from a newer version of the app (version 2); update the app to change "
                             "the wallet list"));
    QFile f(root() + "/wallets.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), newer);
}

TEST_F(Registry, ADamagedFileIsMovedAsideAndTheListRebuiltFromTheFolders) {
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    makeWallet(WalletRegistry::walletDirOf(root(), WalletChain::mainnet, id));
    makeWallet(WalletRegistry::firstWalletDir(root(), WalletChain::mainnet));
    makeWallet(WalletRegistry::firstWalletDir(root(), WalletChain::zevadev));
    ASSERT_TRUE(QDir().mkpath(root() + "/wallets/fedcba9876543210fedcba9876543210/mainnet"));  // no korvo folder
    // Not JSON, a list nesting 50,000 levels deep (refused before a tree is
    // built of it: the library's trees recurse), and one with bytes after a
    // NUL (which the JSON reader would leave unread).
    const QByteArray deep = "{\"version\":1,\"wallets\":[" + QByteArray(50'000, '[') + QByteArray(50'000, ']') + "]}";
    // The NUL is added by itself, since a QByteArray made from a C string ends at the first NUL.
    const QByteArray nul = QByteArray(R"({"version":1,"wallets":[]})") + QByteArray(1, '\0') + "x";
    for (const QByteArray& damaged : {QByteArray("{ not json"), deep, nul}) {
        SCOPED_TRACE(damaged.left(40).toStdString());
        writeFile(damaged);
        korvo::app::platform::AppLog::reset();
        auto r = make();
        // The chain given to load is left out of the rebuild: the zevadev folder holds a wallet
        // too, yet the list has just the two mainnet ones.
        ASSERT_TRUE(wait(r.load({WalletChain::zevadev})));
        const QString aside = root() + "/wallets.json.damaged-1740824430123";
        EXPECT_TRUE(QFile::exists(aside));
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        const auto list = r.list();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].id, id);
        EXPECT_EQ(list[0].label, QStringLiteral("Wallet 1"));
        EXPECT_EQ(list[1].id, QStringLiteral("legacy-mainnet"));
        EXPECT_EQ(list[1].label, QStringLiteral("Wallet 2"));
        // The rebuilt list is on disk after load already, without waiting for a change.
        EXPECT_EQ(file()["wallets"].size(), 2u);
        // The clock stands still, so the next round moves its file to the same name, which has to
        // be free.
        ASSERT_TRUE(QFile::remove(aside));
    }
}

TEST_F(Registry, DeleteRefusesLinksAndForeignFoldersAndKeepsWhatIsNotItsOwn) {
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    auto a = wait(r.add());
    auto b = wait(r.add());
    ASSERT_TRUE(a && b);
    FakeService service;
    const auto dirA = WalletRegistry::walletDirOf(root(), WalletChain::mainnet, a->id);
    const auto dirB = WalletRegistry::walletDirOf(root(), WalletChain::mainnet, b->id);
    makeWallet(dirA);
    makeWallet(dirB);
    // The config that matches a listed entry; the refusals below change one part of it or the
    // folder behind it.
    auto cfg = [](const WalletEntry& e) {
        return WalletConfig{e.dataDir, QStringLiteral("mainnet"), {}, {}, 443, e.id};
    };

    // The wrong wallet id, and a folder that is not the registry's.
    auto wrong = cfg(*a);
    wrong.walletId = b->id;
    auto e = wait(r.remove(a->id, wrong, service));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, QStringLiteral("the wallet config does not match the listed wallet"));
    auto elsewhere = cfg(*a);
    elsewhere.dataDir = root() + "/elsewhere";
    e = wait(r.remove(a->id, elsewhere, service));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, QStringLiteral("Wallet 1 is not in the folder the registry made for it"));

    // B's id folder replaced by a link to a folder outside: refused before anything is deleted.
    QTemporaryDir outside;
    makeWallet(outside.path() + "/mainnet");
    ASSERT_TRUE(QDir(root() + "/wallets/" + b->id).removeRecursively());
    // The link's target looks like a complete wallet, so nothing but the link itself tells it
    // apart.
    ASSERT_TRUE(QFile::link(outside.path(), root() + "/wallets/" + b->id));
    e = wait(r.remove(b->id, cfg(*b), service));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, RegistryError::Kind::unsafePath);
    EXPECT_EQ(e.error().message, QStringLiteral("Wallet 2 is behind a link"));
    EXPECT_TRUE(service.deleted.empty());
    EXPECT_TRUE(QFileInfo(outside.path() + "/mainnet/korvo").isDir());

    // A's delete: the core folder goes, a file of the user's keeps the id folder.
    QFile extra(root() + "/wallets/" + a->id + "/notes.txt");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    // Makes A the last used wallet, so the null found after the delete shows that remove cleared
    // it.
    ASSERT_TRUE(wait(r.markOpened(a->id)));
    ASSERT_TRUE(wait(r.remove(a->id, cfg(*a), service)));
    ASSERT_EQ(service.deleted.size(), 1u);
    EXPECT_EQ(service.deleted[0].dataDir, dirA);
    EXPECT_FALSE(QFileInfo::exists(dirA));
    EXPECT_TRUE(QFileInfo::exists(root() + "/wallets/" + a->id + "/notes.txt"));
    EXPECT_FALSE(r.byId(a->id));
    EXPECT_TRUE(file()["lastUsedId"].is_null());

    // Added back as it was.
    auto back = wait(r.restore(*a));
    ASSERT_TRUE(back);
    // The copy in `a` dates from before markOpened; restore keeps it as given, with the old id and
    // no new times.
    EXPECT_EQ(*back, *a);
    EXPECT_TRUE(r.byId(a->id));
}

TEST_F(Registry, RescanFindsUnlistedWalletFoldersOnly) {
    auto r = make();
    ASSERT_TRUE(wait(r.load()));
    auto listed = wait(r.add());
    ASSERT_TRUE(listed);
    makeWallet(listed->dataDir);
    const QString found = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    makeWallet(WalletRegistry::walletDirOf(root(), WalletChain::zevadev, found));
    makeWallet(WalletRegistry::firstWalletDir(root(), WalletChain::mainnet));                  // the older layout
    ASSERT_TRUE(QDir().mkpath(root() + "/wallets/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/mainnet"));  // no korvo
    QTemporaryDir outside;
    makeWallet(outside.path());
    ASSERT_TRUE(QDir().mkpath(root() + "/wallets/cccccccccccccccccccccccccccccccc"));
    // Here the chain folder is the link. Its target has a korvo subfolder, and rescan still must
    // not offer it.
    ASSERT_TRUE(QFile::link(outside.path(), root() + "/wallets/cccccccccccccccccccccccccccccccc/mainnet"));
    auto r2 = wait(r.rescan());
    ASSERT_TRUE(r2);
    ASSERT_EQ(r2->size(), 1u);
    EXPECT_EQ((*r2)[0].id, found);
    EXPECT_EQ((*r2)[0].chain, WalletChain::zevadev);
    // Wallet 1 belongs to the listed entry, so the found folder is offered the next free number.
    EXPECT_EQ((*r2)[0].label, QStringLiteral("Wallet 2"));
}

TEST(RegistryPaths, RootsAreNormalisedOnce) {
    EXPECT_EQ(WalletRegistry::normaliseRoot(QStringLiteral("/a//b/./c/../d/")), QStringLiteral("/a/b/d"));
    // A leading .. has nothing before it to cancel and is dropped.
    EXPECT_EQ(WalletRegistry::normaliseRoot(QStringLiteral("../a")), QStringLiteral("a"));
    // Cuts the last two parts of a wallet's folder, here abc and mainnet.
    EXPECT_EQ(WalletRegistry::rootOf(QStringLiteral("/data/wallets/abc/mainnet")), QStringLiteral("/data/wallets"));
}
