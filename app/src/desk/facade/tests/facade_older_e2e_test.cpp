// The import of an older command-line wallet over the real core and the node
// stand-in: found under a home of the test's own, refused for a password
// that is wrong or too short, imported from its seed file, opened with its
// new password and restored from the chain; its folder is left as it was,
// a second import is refused, and undoing the run removes the wallet.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "app_test_support.hpp"
#include "qt_print.hpp"

#include "desk_store.hpp"
#include "facade_node_suite.hpp"
#include "korvo_desk_wallet.hpp"
#include "legacy/legacy_wallets.hpp"
#include "phrase_entry.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/contact_store.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

namespace {

using app_test::wait;
using test::kPhrase;
using test::why;

/// The BIP39 entropy of a 12-word phrase.
QByteArray entropyOf(const QStringList& words) {
    // Twelve words of 11 bits each make 132 bits, so the array holds exactly one 12-word phrase; a
    // longer list would write past its end.
    std::array<bool, 132> bits{};
    for (int i = 0; i < words.size(); ++i) {
        // indexOf gives -1 for a word that is not in the list. The check then marks the test
        // failed, but the loop still goes on.
        const auto at = onboarding::bip39Words().indexOf(words[i]);
        EXPECT_GE(at, 0) << words[i].toStdString();
        // The word's index is written highest bit first. Index 3 is 00000000011, so for the first
        // word only bits 9 and 10 are set.
        for (int b = 0; b < 11; ++b) bits[static_cast<std::size_t>(i * 11 + b)] = (at >> (10 - b)) & 1;
    }
    // In BIP39 the first 128 of the 132 bits are the entropy and the last 4 its checksum, so the
    // loop below stops at 128 and the checksum is dropped.
    QByteArray out(16, '\0');
    for (int i = 0; i < 128; ++i)
        if (bits[static_cast<std::size_t>(i)]) out[i / 8] = char(out[i / 8] | (0x80 >> (i % 8)));
    // Bits are packed from the top of each byte down: bit 9 lands in byte 1 under the mask 0x80 >>
    // 1, which is 0x40.
    return out;
}

/// A seed file as the older wallets write it: the entropy sealed with
/// ChaCha20-Poly1305 under a PBKDF2-HMAC-SHA512 key of the password.
QByteArray seedFileOf(const QByteArray& entropy, const QByteArray& password) {
    // Salt and nonce are fixed, so the same entropy and password give the same file on every run.
    // The nonce is 12 bytes long, the length this cipher takes by default.
    const QByteArray salt = QByteArray::fromHex("0102030405060708");
    const QByteArray nonce = QByteArray::fromHex("090807060504030201000102");
    unsigned char key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), 100,
                                EVP_sha512(), 32, key),
              1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Room for the ciphertext and the 16-byte tag behind it. The cipher adds no padding, so 16
    // bytes of entropy become 32 sealed bytes, or 64 hex digits in the file.
    QByteArray sealed(entropy.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key,
                       reinterpret_cast<const unsigned char*>(nonce.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                      reinterpret_cast<const unsigned char*>(entropy.constData()), int(entropy.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + n, &tail);
    // The tag exists only once the final step has run, so it is fetched last. It goes right after
    // the ciphertext, at offset entropy.size().
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, sealed.data() + entropy.size());
    EVP_CIPHER_CTX_free(ctx);
    // The three values are hex text, so they can be joined into the JSON without any escaping.
    return R"({"encrypted_seed":")" + sealed.toHex() + R"(","salt":")" + salt.toHex() + R"(","nonce":")" +
           nonce.toHex() + R"("})";
}

// Makes the parent folders first and replaces a file that is already there. A failed ASSERT
// returns from this helper only: the test is marked failed, but the caller runs on. The file is
// flushed and closed when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Flattens the import's report to one string a line. A proof that is not ok gets a suffix, so
// comparing strings checks the wording and the flag together.
QStringList proofTexts(const ImportedWallet& w) {
    QStringList out;
    for (const auto& p : w.proofs) out << p.text.logText() + (p.ok ? QString() : QStringLiteral(" (not ok)"));
    return out;
}

// Adds nothing to the fixture but a suite name of its own; node, core and data folder are the
// static ones of the base class.
class OlderWallets : public test::FacadeNodeSuite {};

}  // namespace

TEST_F(OlderWallets, ACommandLineWalletIsFoundImportedFromItsSeedFileAndRestoredFromTheChain) {
    const QString folder = data->path() + QStringLiteral("/older-import");
    const QString home = folder + QStringLiteral("/home");
    const QString oldFolder = home + QStringLiteral("/.mura/main");
    const QByteArray oldPassword = "pw1234";  // too short for this application
    writeFile(oldFolder + QStringLiteral("/wallet_data/wallet.seed"), seedFileOf(entropyOf(kPhrase), oldPassword));
    // Taken after the seed file is written and before the application sees the folder, then
    // compared after the import and again after the undoing. The application's own folder lies
    // beside home, not in it, so its writes don't change this hash.
    const std::string before = legacy::folderHash(home.toStdString());

    auto secrets = std::make_shared<MemorySecretStore>();
    auto w = facadeIn(folder + QStringLiteral("/app"), secrets);
    // Only the home root is given, so the search looks at the test's folder and not at the home of
    // whoever runs the test.
    w->olderWallets().setRoots(legacy::LegacyRoots{home.toStdString(), std::nullopt, std::nullopt});

    auto found = wait(w->olderWallets().findOldWallets());
    ASSERT_TRUE(found) << why(found);
    ASSERT_EQ(found->size(), 1u);
    // A copy, because found is assigned anew at the end of the test while old.id is still used in
    // between.
    const OldWallet old = found->front();
    // The id is the old wallet's folder path itself.
    EXPECT_EQ(old.id, oldFolder);
    EXPECT_EQ(old.group, OldWalletGroup::cli);
    EXPECT_EQ(old.network, QStringLiteral("mainnet"));
    EXPECT_FALSE(old.refusal);
    EXPECT_FALSE(old.alreadyInApp);
    EXPECT_EQ(*wait(w->olderWallets().checkOldWallet(old.id)), OldWalletUse::free);

    // Refusals leave nothing behind.
    struct Refused {
        // Shown through SCOPED_TRACE, so a failure names its case.
        const char* what;
        // None asks to keep the old password for the new wallet.
        std::optional<QString> newPassword;
        QString oldPassword;
        DeskErrorKind kind;
        QString text;
    };
    // "pw1234" has 6 characters and "1234567" has 7, both under the minimum of 8. In the last case
    // the new password is long enough, so the refusal comes from the old password not opening the
    // seed.
    const std::vector<Refused> refused{
        {"no old password", QStringLiteral("a new password"), QString(), DeskErrorKind::other,
         QStringLiteral("Enter the old password")},
        {"a short old password", std::nullopt, QString::fromLatin1(oldPassword), DeskErrorKind::newPasswordNeeded,
         QStringLiteral("The old password is short. Choose a new one of at least 8 characters.")},
        {"a short new password", QStringLiteral("1234567"), QString::fromLatin1(oldPassword),
         DeskErrorKind::newPasswordNeeded, QStringLiteral("Use at least 8 characters")},
        {"a wrong old password", QStringLiteral("a new password"), QStringLiteral("wrong!"),
         DeskErrorKind::wrongPassword, QStringLiteral("Wrong old password")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        auto imported = wait(w->olderWallets().importOldWallet(old.id, r.newPassword, r.oldPassword));
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().kind, r.kind);
        EXPECT_EQ(imported.error().logText(), r.text);
        auto listed = wait(w->wallets());
        ASSERT_TRUE(listed) << why(listed);
        // Checked after each case, so a half-made wallet is caught at the refusal that left it.
        EXPECT_TRUE(listed->empty());
    }
    // An id that the search did not list is refused with a request to search again.
    auto unknown = wait(w->olderWallets().importOldWallet(QStringLiteral("/nowhere"), std::nullopt, "password"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().logText(), QStringLiteral("Wallet not found. Search again."));

    const QString newPassword = QStringLiteral("the new password");
    // While the older program runs in the wallet's folder, the import refuses and makes nothing.
    const QString procs = folder + QStringLiteral("/proc");
    // As in Linux's /proc, the arguments are separated by NUL bytes. The length is given because a
    // plain C string would end at the first one: 11 + 1 + 6 + 1 = 19.
    writeFile(procs + QStringLiteral("/4242/cmdline"), QByteArray("mura-wallet\0listen\0", 19));
    // Stands in for the working directory link of process 4242, which ties that process to the
    // wallet's folder. The line above has already made the 4242 folder the link goes into.
    ASSERT_TRUE(QFile::link(oldFolder, procs + QStringLiteral("/4242/cwd")));
    w->olderWallets().setProcRoot(procs);
    EXPECT_EQ(*wait(w->olderWallets().checkOldWallet(old.id)), OldWalletUse::inUse);
    auto busy = wait(w->olderWallets().importOldWallet(old.id, newPassword, QString::fromLatin1(oldPassword)));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().logText(), QStringLiteral("In use by another program. Close the older Mura Wallet or the "
                                                     "mura program, then check again."));
    EXPECT_TRUE(wait(w->wallets())->empty());
    // Back to the system's own process list; with the made-up one still set, the import below
    // would be refused as in use.
    w->olderWallets().setProcRoot(QStringLiteral("/proc"));

    auto imported = wait(w->olderWallets().importOldWallet(old.id, newPassword, QString::fromLatin1(oldPassword)));
    ASSERT_TRUE(imported) << why(imported);
    EXPECT_TRUE(imported->passwordChanged);
    // The whole list is compared, so an extra line, a missing one or another order fails too.
    EXPECT_EQ(proofTexts(*imported),
              (QStringList{QStringLiteral("Seed read"), QStringLiteral("Wallet created"),
                           QStringLiteral("No history in the old folder; the scan restores the balance"),
                           QStringLiteral("Old folder unchanged")}));
    EXPECT_EQ(legacy::folderHash(home.toStdString()), before) << "the old folder was changed";

    // The record that starts the history import and the restore scan.
    DeskStore store(secrets);
    auto record = wait(store.readJson(DeskStore::walletMetaKey(QStringLiteral("mainnet"), imported->id)));
    // Two layers: the read itself must succeed, and it must have found a record.
    ASSERT_TRUE(record && *record);
    const auto& m = (*record)->value;
    EXPECT_EQ(m["importedFrom"], oldFolder.toStdString());
    // Still pending here because the wallet has not been opened or synced yet.
    EXPECT_EQ(m["scanPending"], true);
    EXPECT_EQ(m["seedFingerprint"].get<std::string>().size(), 64u);
    EXPECT_EQ(m["historyImport"], "noHistory");

    // A second import is refused before anything is made.
    auto again = wait(w->olderWallets().importOldWallet(old.id, newPassword, QString::fromLatin1(oldPassword)));
    ASSERT_FALSE(again);
    // The refusal names the wallet that the first import made.
    EXPECT_EQ(again.error().logText(), QStringLiteral("Already in the app as ") + imported->name);

    // The imported wallet opens with its new password and finds its coins on the chain.
    auto listed = wait(w->wallets());
    ASSERT_TRUE(listed && listed->size() == 1u);
    // unlock takes no wallet id; it works on the one selected here.
    ASSERT_TRUE(wait(w->selectWallet(imported->id)));
    auto opened = wait(w->unlock(newPassword, false));
    // A successful call can still hold false, for a password that was refused, hence the two
    // different messages.
    ASSERT_TRUE(opened && *opened) << (opened ? "refused" : why(opened));
    synced(*w);
    auto balance = wait(w->balance());
    ASSERT_TRUE(balance) << why(balance);
    // Holds only after the sync, since the old folder brought no history.
    EXPECT_GT(balance->total(), 0);

    // The run's imports are taken back, the open one locked first.
    ASSERT_TRUE(wait(w->olderWallets().cancelImport()));
    EXPECT_FALSE(w->isOpen());
    listed = wait(w->wallets());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    auto gone = wait(store.readJson(DeskStore::walletMetaKey(QStringLiteral("mainnet"), imported->id)));
    ASSERT_TRUE(gone);
    // The read succeeds but finds no record, so the wallet's metadata went with the wallet.
    EXPECT_FALSE(*gone);
    EXPECT_EQ(legacy::folderHash(home.toStdString()), before);
    // Its seed is no longer known: found again, it is not marked as in the app.
    found = wait(w->olderWallets().findOldWallets());
    ASSERT_TRUE(found && found->size() == 1u);
    EXPECT_FALSE(found->front().alreadyInApp);
    EXPECT_FALSE(found->front().sameWallet);
}

// This wallet's seed is not the node's phrase and nothing is synced: the test is about what comes
// over besides the seed. The search finds nothing at first, so the wallet can only come in through
// the chosen folder.
TEST_F(OlderWallets, AnOlderGuiWalletOfAChosenFolderBringsItsContactsAndNodes) {
    const QString folder = data->path() + QStringLiteral("/older-gui");
    const QString root = folder + QStringLiteral("/gui61");
    const QString seed = folder + QStringLiteral("/seed.json");
    writeFile(seed, seedFileOf(QByteArray(16, '\x2a'), "old gui password"));
    QProcess script;
    script.start(QString::fromUtf8(KORVO_SYSTEM_PYTHON),
                 {QString::fromUtf8(KORVO_LEGACY_FIXTURES), QStringLiteral("--gui-wallet"), root, seed});
    // waitForFinished is also false when the script cannot start or takes longer than 60 seconds.
    ASSERT_TRUE(script.waitForFinished(60000) && script.exitCode() == 0) << script.readAllStandardError().toStdString();
    const std::string before = legacy::folderHash(root.toStdString());

    auto w = facadeIn(folder + QStringLiteral("/app"));
    // The "nobody" folder is not created, so the search succeeds with an empty list.
    w->olderWallets().setRoots(legacy::LegacyRoots{(folder + QStringLiteral("/nobody")).toStdString(), {}, {}});
    // No folder can be picked until a chooser is set, as is done further down.
    EXPECT_FALSE(w->olderWallets().picksFolders());
    auto none = wait(w->olderWallets().findOldWallets());
    ASSERT_TRUE(none) << why(none);
    EXPECT_TRUE(none->empty());
    w->olderWallets().setFolderChooser([root]() -> QCoro::Task<std::optional<QString>> { co_return root; });
    auto picked = wait(w->olderWallets().pickFolder());
    // An empty result inside a successful one means that the choice was cancelled.
    ASSERT_TRUE(picked && *picked) << (picked ? "cancelled" : why(picked));
    ASSERT_EQ((*picked)->found.size(), 1u);
    const OldWallet old = (*picked)->found.front();
    // The root was picked, yet the id is the wallet's own folder below it.
    EXPECT_EQ(old.id, root + QStringLiteral("/wallets/w1"));

    // No new password is given: the old one has 16 characters, long enough to be kept, so
    // passwordChanged stays false.
    auto imported = wait(w->olderWallets().importOldWallet(old.id, std::nullopt, QStringLiteral("old gui password")));
    ASSERT_TRUE(imported) << why(imported);
    EXPECT_EQ(imported->name, QStringLiteral("Six wallet"));
    EXPECT_FALSE(imported->passwordChanged);
    const QStringList lines = proofTexts(*imported);
    // Looked up by text and not by position; only the closing line about the old folder has a
    // fixed place.
    EXPECT_TRUE(lines.contains(QStringLiteral("2 contacts added"))) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("1 contact skipped: no valid address (not ok)")))
        << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Old folder unchanged"));
    EXPECT_EQ(imported->oldRelay, QStringLiteral("six-relay.example:443"));
    EXPECT_EQ(legacy::folderHash(root.toStdString()), before);

    // The contacts are in the application's one address book.
    auto opening = wait(core::ContactStore::open(folder + QStringLiteral("/app")));
    ASSERT_TRUE(opening);
    std::map<QString, history::ContactRec> byName;
    for (const auto& c : (*opening)->contacts()) byName[c.name] = c;
    // An ASSERT, because operator[] below would quietly insert an empty contact for a missing
    // name.
    ASSERT_TRUE(byName.count(QStringLiteral("Http friend")));
    EXPECT_EQ(byName[QStringLiteral("Http friend")].http, QStringLiteral("http://friend.example:3415"));
    EXPECT_EQ(byName[QStringLiteral("Http friend")].note, QStringLiteral("met at the fair"));
    ASSERT_TRUE(byName.count(QStringLiteral("Onion friend")));
    EXPECT_FALSE(byName.count(QStringLiteral("No address")));
}

// The old contacts go into the address book in one change: a book that
// cannot be opened (here a folder where its file belongs) or written (one a
// newer version wrote) takes none of them, and the report says so beside
// what the plan found; the book is left as it was.
TEST_F(OlderWallets, AnAddressBookThatCannotTakeTheOldContactsKeepsNoneAndSaysSo) {
    // One way to make the address book unusable. spoil gets the application folder and runs before
    // the facade exists, so the book is already in that state when it is first used.
    struct Case {
        const char* what;
        std::function<void(const QString& app)> spoil;
        bool planned;  // the book was read, so the plan's counts are told
    };
    // The first case makes a folder named contacts.json, which cannot be read as a file. The
    // second writes a book with version 2, which can be read but not saved to.
    const std::vector<Case> cases{
        {"not opened", [](const QString& app) { ASSERT_TRUE(QDir().mkpath(app + QStringLiteral("/contacts.json"))); },
         false},
        {"not written",
         [](const QString& app) {
             writeFile(app + QStringLiteral("/contacts.json"), R"({"version": 2, "contacts": []})");
         },
         true},
    };
    const QString failed =
        QStringLiteral("No contacts were saved: the address book could not be opened or written (not ok)");
    const QString skipped = QStringLiteral("1 contact skipped: no valid address (not ok)");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case has its own folder, so one spoiled book does not reach the other case.
        const QString folder = data->path() + QStringLiteral("/older-gui-book-%1").arg(i);
        const QString root = folder + QStringLiteral("/gui61");
        const QString seed = folder + QStringLiteral("/seed.json");
        // The fill byte differs by case, 0x30 and then 0x31, so the two runs import different
        // seeds.
        writeFile(seed, seedFileOf(QByteArray(16, char(0x30 + i)), "old gui password"));
        QProcess script;
        script.start(QString::fromUtf8(KORVO_SYSTEM_PYTHON),
                     {QString::fromUtf8(KORVO_LEGACY_FIXTURES), QStringLiteral("--gui-wallet"), root, seed});
        ASSERT_TRUE(script.waitForFinished(60000) && script.exitCode() == 0)
            << script.readAllStandardError().toStdString();
        const QString app = folder + QStringLiteral("/app");
        c.spoil(app);
        auto w = facadeIn(app);
        w->olderWallets().setRoots(legacy::LegacyRoots{(folder + QStringLiteral("/nobody")).toStdString(), {}, {}});
        w->olderWallets().setFolderChooser([root]() -> QCoro::Task<std::optional<QString>> { co_return root; });
        auto picked = wait(w->olderWallets().pickFolder());
        ASSERT_TRUE(picked && *picked && (*picked)->found.size() == 1u);
        auto imported = wait(w->olderWallets().importOldWallet((*picked)->found.front().id, std::nullopt,
                                                               QStringLiteral("old gui password")));
        // The import as a whole still succeeds; the trouble with the contacts shows only in the
        // report.
        ASSERT_TRUE(imported) << why(imported);
        const QStringList lines = proofTexts(*imported);
        const std::string shown = lines.join(" | ").toStdString();
        EXPECT_TRUE(lines.contains(failed)) << shown;
        // The skipped line must be there when the book could be read and must be missing when it
        // could not.
        EXPECT_EQ(lines.contains(skipped), c.planned) << shown;
        // Both plural and singular are looked for, so no count of added contacts can slip into the
        // report.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.endsWith(QStringLiteral("contacts added")) || l.endsWith(QStringLiteral("contact added"));
        })) << shown;
        // Only the readable book can be opened again to see that it is still empty; in the other
        // case a folder is in its place.
        if (c.planned) {
            auto book = wait(core::ContactStore::open(app));
            ASSERT_TRUE(book);
            EXPECT_TRUE((*book)->contacts().empty());
        }
    }
}
