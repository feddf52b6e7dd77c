// The device book in the secret store: what a load gives for nothing stored,
// a damaged text, a failing store and a value of the wrong kind, and that
// nothing stored is ever lost to a save.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "devices/device_store.hpp"
#include "secrets/memory_secret_store.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;

namespace {

// keyFor gives this same key for mainnet without a wallet id; the copy kept aside goes under it
// with ".damaged" appended.
const QString kKey = QStringLiteral("devices.mainnet.legacy");

/// A store whose reads fail, as a locked keyring's do, or that refuses to write some keys.
class ScriptedStore : public core::SecretStore {
  public:
    // A key absent from values reads as an empty string, not as nullopt, because QHash::value
    // returns a default-built QString.
    QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override {
        if (locked) co_return std::unexpected(core::SecretStoreError{QStringLiteral("locked")});
        co_return std::optional<QString>(values.value(key));
    }
    QCoro::Task<core::SecretResult<void>> write(QString key, QString value) override {
        // The refusal comes before the insert and the count, so a refused write changes neither
        // values nor writes.
        if (key.endsWith(refusedSuffix)) co_return std::unexpected(core::SecretStoreError{QStringLiteral("refused")});
        values.insert(key, value);
        ++writes;
        co_return core::SecretResult<void>{};
    }
    // Reports success but leaves values as they are.
    QCoro::Task<core::SecretResult<void>> remove(QString) override { co_return core::SecretResult<void>{}; }
    // Fails reads only. Writes would still go through, so a count of zero writes shows that
    // DeviceStore itself held back.
    bool locked{false};
    // No key used here ends in a line break, so by default no write is refused. An empty suffix
    // would match every key.
    QString refusedSuffix{QStringLiteral("\n")};
    QHash<QString, QString> values;
    int writes{0};
};

// Looks at the raw text, past DeviceStore. The outer value() unwraps the read's result; the
// optional left over tells whether the key is stored at all.
std::optional<QString> stored(desk::MemorySecretStore& s, const QString& key) {
    return QCoro::waitFor(s.read(key)).value();
}

// The clock stands still at 5 ms. A second DeviceStore over the same secrets acts as a restart: it
// knows only what was stored.
DeviceStore storeOver(std::shared_ptr<core::SecretStore> s) {
    return DeviceStore(std::move(s), kKey, [] { return Millis{5}; });
}

}  // namespace

TEST(DeviceStore, KeyForTheFirstWalletAndOthers) {
    EXPECT_EQ(DeviceStore::keyFor(QStringLiteral("mainnet"), std::nullopt), kKey);
    EXPECT_EQ(DeviceStore::keyFor(QStringLiteral("zevadev"), QStringLiteral("ab12")),
              QStringLiteral("devices.zevadev.ab12"));
}

TEST(DeviceStore, NothingStoredGivesAFreshBookThatSavesAndReadsBack) {
    auto secrets = std::make_shared<desk::MemorySecretStore>();
    auto store = storeOver(secrets);
    auto fresh = QCoro::waitFor(store.load(QStringLiteral("Desktop")));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->deviceName, QStringLiteral("Desktop"));
    // The load alone must not write; the book is stored first by the save below.
    EXPECT_EQ(stored(*secrets, kKey), std::nullopt);
    DeviceBook named = *fresh;
    named.deviceName = QStringLiteral("Study");
    ASSERT_TRUE(QCoro::waitFor(store.save(named)));
    auto again = storeOver(secrets);
    // A stored book keeps its own name; the name for a fresh book is not applied.
    EXPECT_EQ(QCoro::waitFor(again.load(QStringLiteral("Desktop"))).value(), named);
}

TEST(DeviceStore, ADamagedTextIsKeptAsideBeforeAFreshBookReplacesIt) {
    // The first text is not JSON. The second parses as JSON but still does not read as a book, and
    // both must take the same path.
    for (const QString& damaged : {QStringLiteral("{not json"), QStringLiteral("{\"id\":\"ABC\",\"name\":\"x\"}")}) {
        auto secrets = std::make_shared<desk::MemorySecretStore>();
        QCoro::waitFor(secrets->write(kKey, damaged));
        auto store = storeOver(secrets);
        auto book = QCoro::waitFor(store.load(QStringLiteral("Desktop")));
        ASSERT_TRUE(book);
        EXPECT_EQ(book->deviceName, QStringLiteral("Desktop"));
        // The copy is there after the load, before any save could replace the original.
        EXPECT_EQ(stored(*secrets, kKey + QStringLiteral(".damaged")), damaged);
        ASSERT_TRUE(QCoro::waitFor(store.save(*book)));
        EXPECT_NE(stored(*secrets, kKey), damaged);
        // Saving the fresh book must leave the copy alone.
        EXPECT_EQ(stored(*secrets, kKey + QStringLiteral(".damaged")), damaged);
    }
}

// A stored book with a member nesting 50,000 levels deep did not read: it is
// kept aside like any damaged text, before a tree is built of it.
TEST(DeviceStore, ABookNestingPastAnyThisApplicationWritesIsKeptAside) {
    auto secrets = std::make_shared<desk::MemorySecretStore>();
    auto store = storeOver(secrets);
    auto fresh = QCoro::waitFor(store.load(QStringLiteral("Study")));
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(QCoro::waitFor(store.save(*fresh)));
    QString deep = *stored(*secrets, kKey);
    ASSERT_TRUE(deep.endsWith(QLatin1Char('}')));
    // The closing brace comes off, the deep member goes in and the brace is put back, so the
    // brackets balance and only the depth sets this text apart from a good book.
    deep.chop(1);
    deep += QStringLiteral(",\"extra\":") + QString(50'000, QLatin1Char('[')) + QString(50'000, QLatin1Char(']')) +
            QLatin1Char('}');
    QCoro::waitFor(secrets->write(kKey, deep));
    auto again = storeOver(secrets);
    auto book = QCoro::waitFor(again.load(QStringLiteral("Desktop")));
    ASSERT_TRUE(book);
    // The stored book was named Study, so Desktop shows that a fresh book was given in its place.
    EXPECT_EQ(book->deviceName, QStringLiteral("Desktop"));
    EXPECT_EQ(stored(*secrets, kKey + QStringLiteral(".damaged")), deep);
}

TEST(DeviceStore, ADamagedTextThatCannotBeKeptAsideIsNotOverwritten) {
    auto secrets = std::make_shared<ScriptedStore>();
    secrets->values.insert(kKey, QStringLiteral("{not json"));
    // Only the copy is refused. The main key would still take a write, so the unchanged text at
    // the end is the save's own doing.
    secrets->refusedSuffix = QStringLiteral(".damaged");
    auto store = storeOver(secrets);
    auto book = QCoro::waitFor(store.load(QStringLiteral("Desktop")));
    ASSERT_TRUE(book);
    // The save reports success although it writes nothing.
    EXPECT_TRUE(QCoro::waitFor(store.save(*book)));
    EXPECT_EQ(secrets->values.value(kKey), QStringLiteral("{not json"));
}

TEST(DeviceStore, AStoreThatCouldNotReadWritesNothing) {
    auto secrets = std::make_shared<ScriptedStore>();
    secrets->locked = true;
    auto store = storeOver(secrets);
    auto book = QCoro::waitFor(store.load(QStringLiteral("Desktop")));
    ASSERT_TRUE(book);
    // The load still gives a usable book, so this flag is how a caller learns that saves will not
    // be stored.
    EXPECT_TRUE(store.unwritable());
    EXPECT_TRUE(QCoro::waitFor(store.save(*book)));
    EXPECT_EQ(secrets->writes, 0);
}

TEST(DeviceStore, AValueOfTheWrongKindIsAnErrorAndIsLeftAsItIs) {
    auto secrets = std::make_shared<desk::MemorySecretStore>();
    Json j = DeviceBook::fresh(QStringLiteral("Desk")).toJson();
    // The text stays valid JSON and its other members stay good; only the kind of this one value
    // is wrong.
    j["servers"] = Json::object();
    const QString text = QString::fromStdString(j.dump());
    QCoro::waitFor(secrets->write(kKey, text));
    auto store = storeOver(secrets);
    // Unlike a damaged text, this gives an error and no fresh book.
    EXPECT_FALSE(QCoro::waitFor(store.load(QStringLiteral("Desktop"))));
    // Even with a book from elsewhere, a save after the failed load succeeds without replacing the
    // stored text.
    EXPECT_TRUE(QCoro::waitFor(store.save(DeviceBook::fresh(QStringLiteral("Other")))));
    EXPECT_EQ(stored(*secrets, kKey), text);
}
