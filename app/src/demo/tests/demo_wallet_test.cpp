// The demonstration wallet's own scenarios: new wallets and their names,
// removing the open one, remembered passwords after wrong ones, phrases of
// wallets already here, the failing password; the canned lists as the
// settings file shapes them; transports, status and nodes.
#include <gtest/gtest.h>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "demo_test_support.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"
#include "send_checks.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::testing;

namespace {

// Each test gets a wallet of its own, because gtest builds a new fixture object and runs SetUp
// again for every TEST_F. What one test creates or deletes in its wallet is not seen by the next.
class DemoWallet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { useShippedSettings(); }
    void SetUp() override {
        // The zero duration takes the place of the step that TimedDemo passes as kStep, so calls
        // finish under await although nobody moves this clock. A failed assertion here keeps the
        // test body from running with a null api.
        auto made = MockDeskWallet::create(std::make_shared<ManualDeskClock>(), Millis(0));
        ASSERT_TRUE(made);
        wallet = std::move(*made);
        api = MockDeskWallet::port(wallet);
    }
    // Reads the list anew on every call, so the answer shows the latest change. It is an empty
    // string when no entry is marked current.
    QString selected() {
        const auto list = await(api->wallets.wallets());
        for (const auto& e : *list)
            if (e.current) return e.id;
        return {};
    }
    // A copy taken at the time of the call. A status kept in a variable does not follow later
    // switches, so the tests call this again after each change.
    ServiceStatus status() { return *await(api->nodes.status()); }

    std::shared_ptr<MockDeskWallet> wallet;
    DeskWalletApiPtr api;
};

// The password that makes calls refuse. unlock and checkPassword answer false to an empty password
// as well.
const QString kFailing = QString::fromLatin1(MockDeskWallet::kFailingPassword);

}  // namespace

TEST_F(DemoWallet, NewWalletsTakeTheNextFreeNumberAndRemovingTheOpenOneOpensTheFirst) {
    ASSERT_TRUE(await(api->wallets.createWallet(QStringLiteral("Wallet 1"), QStringLiteral("pw"))));
    ASSERT_TRUE(await(api->wallets.createWallet(QStringLiteral("Wallet 2"), QStringLiteral("pw"))));
    // A name of spaces only counts as no name and gets the first free number: "Wallet 1" and
    // "Wallet 2" are taken just above, so this one becomes "Wallet 3".
    auto phrase = await(api->wallets.createWallet(QStringLiteral("   "), QStringLiteral("pw")));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(*phrase, MockDeskWallet::samplePhrase());
    const auto list = *await(api->wallets.wallets());
    // Three wallets were made here, so six means the demonstration starts with three. The newest
    // stands last and is the open one.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list.back().name, QStringLiteral("Wallet 3"));
    EXPECT_EQ(selected(), list.back().id);

    // The refused removal has to come first, while the wallet still exists. The list is a copy
    // from before, so its last id stays usable for both attempts.
    auto refused = await(api->wallets.removeWallet(list.back().id, WalletRemoval{}, kFailing));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DeskErrorKind::wrongPassword);
    EXPECT_EQ(await(api->wallets.wallets())->size(), 6u) << "a refusal removes nothing";
    ASSERT_TRUE(await(api->wallets.removeWallet(list.back().id, WalletRemoval{}, QStringLiteral("pw"))));
    // The selection goes to the first wallet of the list, not to "Wallet 2", which stood next to
    // the removed one.
    EXPECT_EQ(selected(), QStringLiteral("legacy-mainnet"));
}

TEST_F(DemoWallet, FiveWrongPasswordsInARowForgetTheRememberedOne) {
    // A wrong password is a successful result holding false, not an error, which is why the result
    // is unwrapped before the check. The second argument asks for the password to be remembered.
    ASSERT_TRUE(*await(api->wallets.unlock(QStringLiteral("right"), true)));
    ASSERT_TRUE(*await(api->wallets.isRemembered(QString())));
    // Rounds 0 and 2 send an empty password, rounds 1 and 3 the failing one; both kinds are
    // answered with false.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(*await(api->wallets.unlock(i % 2 ? kFailing : QString(), false)));
    EXPECT_TRUE(*await(api->wallets.isRemembered(QString()))) << "four in a row keep it";
    // Without this right password the next loop would carry the earlier count on and could reach
    // five at its first round, and the remembered password would be gone too soon.
    ASSERT_TRUE(*await(api->wallets.unlock(QStringLiteral("right"), true)));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(*await(api->wallets.unlock(kFailing, false)));
    EXPECT_TRUE(*await(api->wallets.isRemembered(QString()))) << "a right one in between starts the count again";
    // The fifth in a row since the right one: four from the loop and this one. The answer is the
    // same false as before; only the remembered password changes.
    EXPECT_FALSE(*await(api->wallets.unlock(kFailing, false)));
    EXPECT_FALSE(*await(api->wallets.isRemembered(QString())));
}

TEST_F(DemoWallet, PhrasesOfWalletsHereAndTheFailingInputs) {
    // Restoring a phrase that a listed wallet holds is refused, and the error names that wallet so
    // that the user can find it.
    auto same = await(
        api->wallets.restoreWallet(QStringLiteral("Again"), QStringLiteral("pw"), MockDeskWallet::ownedPhrase(), {}));
    ASSERT_FALSE(same);
    EXPECT_EQ(same.error().logText(), QStringLiteral("This wallet is already here: Main wallet"));
    EXPECT_EQ(same.error().kind, DeskErrorKind::sameWallet);
    // The spaces around the name are trimmed, as the lookup below shows, and the restored wallet
    // becomes the open one.
    ASSERT_TRUE(await(api->wallets.restoreWallet(QStringLiteral(" Restored "), QStringLiteral("pw"),
                                                 MockDeskWallet::samplePhrase(), {})));
    // Two layers: the star unwraps the result of the call, and what remains is an optional that is
    // empty when no wallet has the phrase.
    const auto found = *await(api->wallets.walletWithPhrase(MockDeskWallet::samplePhrase()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Restored"));
    EXPECT_TRUE(found->current);
    QStringList other = MockDeskWallet::samplePhrase();
    // One changed word is enough to make the phrase a different one.
    other[0] = QString::fromLatin1(MockDeskWallet::kFailingWord);
    // The answer is an optional bool. Comparing with an optional that holds false makes an unknown
    // answer fail here instead of passing as a no.
    EXPECT_EQ(*await(api->wallets.phraseIsOf(QStringLiteral("legacy-mainnet"), other)), std::optional<bool>(false));
    // The sample phrase is accepted for this wallet although the lookup above gave it to
    // "Restored". A yes from phraseIsOf therefore does not mean that walletWithPhrase would name
    // the same wallet.
    EXPECT_EQ(*await(api->wallets.phraseIsOf(QStringLiteral("legacy-mainnet"), MockDeskWallet::samplePhrase())),
              std::optional<bool>(true));

    auto wrongOld = await(api->wallets.changePassword(kFailing, QStringLiteral("long enough")));
    ASSERT_FALSE(wrongOld);
    EXPECT_EQ(wrongOld.error().kind, DeskErrorKind::wrongPassword);
    // "old" is not the failing password, so the refusal can only come from the new one: "short"
    // has five characters where eight are needed.
    auto shortNew = await(api->wallets.changePassword(QStringLiteral("old"), QStringLiteral("short")));
    ASSERT_FALSE(shortNew);
    EXPECT_EQ(shortNew.error().logText(), QStringLiteral("Use at least 8 characters"));
    auto reveal = await(api->wallets.revealPhrase(kFailing));
    ASSERT_FALSE(reveal);
    EXPECT_EQ(reveal.error().logText(), QStringLiteral("Wrong password"));
    // The text is that of a wrong password but the kind is not, so code that branches on the kind
    // treats this refusal differently from the one of changePassword.
    EXPECT_NE(reveal.error().kind, DeskErrorKind::wrongPassword) << "a plain error";
    EXPECT_FALSE(*await(api->wallets.checkPassword(QString())));
}

TEST_F(DemoWallet, TheCannedListsFollowTheSettingsFile) {
    QString text = demoAsset("settings.default.toml");
    // The replaced text must match the shipped file exactly, with its indent, comma and line end.
    // QString::replace changes nothing and reports nothing when it finds no match, so the
    // assertion on the empty server list proves that this edit took hold.
    text.replace(QStringLiteral("  \"murabox.murarazo.example\",\n"), QString());
    text.replace(QStringLiteral("  \"http://127.0.0.1:7413\",\n"),
                 QStringLiteral("  \"https://one.example:3413\",\n  \"https://two.example:3413\",\n"));
    const settings::HostSettings host = demoHostOf(text);
    ASSERT_TRUE(host.muraboxServers().empty());
    // Built straight from the edited settings, apart from the fixture's wallet. The rest of this
    // test has to go through this port and not through api.
    const auto made = MockDeskWallet::over(systemDeskClock(), Millis(0), host);
    const DeskWalletApiPtr port = MockDeskWallet::port(made);
    DeskWalletApi& w = *port;

    const auto relays = *await(w.receiving.muraboxes());
    for (const auto& relay : relays) EXPECT_EQ(relay.host, host.muraboxUse());
    const auto contacts = *await(w.contacts.contacts());
    const auto coffee =
        std::find_if(contacts.begin(), contacts.end(), [](const Contact& c) { return c.id == QLatin1String("c5"); });
    ASSERT_NE(coffee, contacts.end());
    // A contact's relay address is a name, an at sign and a host. With the server list empty, the
    // host has to be the relay in use.
    EXPECT_TRUE(coffee->murabox->endsWith(QLatin1Char('@') + host.muraboxUse()))
        << "a relay of the list falls back to the one in use";

    const auto nodes = *await(w.nodes.nodes());
    // Two addresses are spread over the canned entries in turn: entries 0 and 2 take the first, 1
    // and 3 the second. Entry 4 is the user's own node and takes neither.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].url, QStringLiteral("https://one.example:3413"));
    EXPECT_EQ(nodes[2].url, nodes[0].url);
    EXPECT_EQ(nodes[1].url, QStringLiteral("https://two.example:3413"));
    EXPECT_EQ(nodes[3].url, nodes[1].url);
    EXPECT_EQ(nodes[3].health, ServiceHealth::down);
    EXPECT_TRUE(nodes[4].own);
    EXPECT_FALSE(nodes[0].own);
    EXPECT_EQ(await(w.receiving.torAddress())->size(), QStringLiteral("http://").size() + 56 + 6);
}

TEST_F(DemoWallet, TransportsAndStatusFollowTheirSwitches) {
    // Settings are saved as a whole, so the test reads them, changes one field and writes
    // everything back. The same copy is used again further down and still has direct HTTP on.
    DeskSettings s = *await(api->settings.settings());
    s.directHttp = true;
    ASSERT_TRUE(await(api->settings.saveSettings(s)));
    ASSERT_TRUE(await(api->receiving.setHttpListening(true)));
    EXPECT_EQ(status().httpHealth, ServiceHealth::ok);
    // setTor is called with the HTTP listener running, since only then can the test see it stop
    // and later come back without a second setHttpListening.
    ASSERT_TRUE(await(api->receiving.setTor(true)));
    EXPECT_EQ(status().httpHealth, ServiceHealth::off) << "Tor stops the HTTP listener";
    EXPECT_EQ(status().torHealth, ServiceHealth::ok);
    ASSERT_TRUE(await(api->receiving.setTor(false)));
    EXPECT_EQ(status().httpHealth, ServiceHealth::ok) << "and it comes back with direct HTTP on";

    // The relay listener: its health is the relay's own while it runs, off while it does not.
    const ServiceStatus running = status();
    // Both values come from one snapshot, so they cannot differ merely because the status changed
    // between two calls.
    EXPECT_EQ(running.relayHealth, running.relay.health);
    s.payments.murabox = false;
    ASSERT_TRUE(await(api->settings.saveSettings(s)));
    // Stopping is accepted even with relay payments switched off; starting is not. The listener is
    // stopped first so that the off state after the refusal shows that nothing was started.
    ASSERT_TRUE(await(api->receiving.setMuraboxListening(false)));
    auto blocked = await(api->receiving.setMuraboxListening(true));
    ASSERT_FALSE(blocked);
    // The expected text is taken from the localizations, so a new wording there does not break
    // this test.
    EXPECT_EQ(blocked.error().logText(), AppLocalizations::english().netBlockMuraboxOff());
    EXPECT_EQ(status().relayHealth, ServiceHealth::off) << "the refusal leaves the listener off";

    // The relay can be changed while relay payments are off and the listener is stopped. A bare
    // host name gets port 443, and its health stays at checking rather than claiming a state.
    ASSERT_TRUE(await(api->receiving.useMurabox(QStringLiteral("relay.elsewhere.example"))));
    EXPECT_EQ(status().relay.host, QStringLiteral("relay.elsewhere.example"));
    EXPECT_EQ(status().relay.port, 443);
    EXPECT_EQ(status().relay.health, ServiceHealth::checking);
    // The address follows the relay at once: the part after the at sign is the host just chosen.
    EXPECT_EQ(*await(api->receiving.muraboxAddress()),
              QStringLiteral("es7mq2v9x4k8d3f6h1j5n0p2r4t6w8y1b3c5e7g9i2k4m6o8q0s@relay.elsewhere.example"));
}

TEST_F(DemoWallet, NodesAreCheckedAndChosen) {
    const auto listed = *await(api->nodes.nodes());
    // Three kinds of address: a listed node, which must come back as the list shows it; an
    // unlisted one that does not answer, named by its full URL; and an unlisted one that does,
    // named by its host alone and counted as the user's own.
    const struct {
        QString url;
        ServiceHealth health;
        QString name;
        bool own;
    } cases[] = {
        {listed[4].url, listed[4].health, listed[4].name, listed[4].own},
        {QStringLiteral("https://bad.example:3413"), ServiceHealth::down, QStringLiteral("https://bad.example:3413"),
         false},
        {QStringLiteral("https://mine.example:3413"), ServiceHealth::ok, QStringLiteral("mine.example"), true},
    };
    for (const auto& c : cases) {
        const auto n = await(api->nodes.checkNode(c.url));
        // A node that is down is still a successful check. The failure is told by the health
        // field, so all three cases must hold a value.
        ASSERT_TRUE(n) << c.url.toStdString();
        EXPECT_EQ(n->url, c.url);
        EXPECT_EQ(n->health, c.health) << c.url.toStdString();
        EXPECT_EQ(n->name, c.name) << c.url.toStdString();
        EXPECT_EQ(n->own, c.own) << c.url.toStdString();
    }
    EXPECT_EQ(*await(api->nodes.nodes()), listed) << "a check stores nothing";

    // Only the difference is checked, so it does not matter how many sessions were opened before.
    const qint64 revision = api->wallets.sessionRevision();
    ASSERT_TRUE(await(api->nodes.useNode(listed[1].url)));
    EXPECT_EQ(api->wallets.sessionRevision(), revision + 1);
    EXPECT_EQ(status().node.url, listed[1].url);
    ASSERT_TRUE(await(api->nodes.useNodeForSession(listed[0].url)));
    EXPECT_EQ(api->wallets.sessionRevision(), revision + 1) << "a node for this session opens no new session";
    // followBuiltInNode is tried from both sides: here with a remote node in use, and at the end
    // with the built-in one. In both cases the node in use stays.
    ASSERT_TRUE(await(api->nodes.followBuiltInNode()));
    EXPECT_EQ(status().node.url, listed[0].url) << "a remote node in use stays";

    ASSERT_TRUE(await(api->nodes.useBuiltInNode(true)));
    const auto builtIn = status().node;
    // Only the loopback prefix is compared; the port is left open.
    EXPECT_TRUE(builtIn.url.startsWith(QStringLiteral("http://127.0.0.1:"))) << "the node in use, though not listed";
    EXPECT_EQ(builtIn.health, ServiceHealth::ok);
    ASSERT_TRUE(await(api->nodes.followBuiltInNode()));
    EXPECT_EQ(status().node.url, builtIn.url);
}

TEST_F(DemoWallet, ASavedContactNamesItsPaymentsAndADeletedOneNoLonger) {
    // Transaction 33 came from an onion address that no contact has.
    const auto before = *await(api->payments.transactions());
    const auto paid = std::find_if(before.begin(), before.end(), [](const Tx& t) { return t.fallbackId == 33; });
    ASSERT_NE(paid, before.end());
    // These two checks make the test mean something: the payment has an address that a contact can
    // match, and it has no contact name yet.
    ASSERT_TRUE(paid->counterparty);
    ASSERT_FALSE(paid->contactName);
    Contact c;
    c.name = QStringLiteral("Onion friend");
    // The address ties the contact to the payment. The contact gets exactly the counterparty of
    // transaction 33 and nothing that mentions the transaction itself.
    c.tor = paid->counterparty;
    auto id = await(api->contacts.saveContact(c));
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->startsWith(QLatin1Char('c')));
    // Loads the transactions again on each call, because the name has to appear and vanish with
    // the contact.
    auto nameOf33 = [&] {
        const auto txs = *await(api->payments.transactions());
        for (const auto& t : txs)
            if (t.fallbackId == 33) return t.contactName;
        // A missing transaction gives a text and not an empty optional. Otherwise the check after
        // the deletion would also pass if the payment itself had disappeared.
        return std::optional<QString>(QStringLiteral("(missing)"));
    };
    EXPECT_EQ(nameOf33(), std::optional<QString>(QStringLiteral("Onion friend")));
    ASSERT_TRUE(await(api->contacts.deleteContact(*id)));
    EXPECT_EQ(nameOf33(), std::nullopt);
    const auto contacts = *await(api->contacts.contacts());
    EXPECT_TRUE(std::none_of(contacts.begin(), contacts.end(), [&](const Contact& k) { return k.id == *id; }));
}

TEST_F(DemoWallet, TwoNewContactsInTheSameTickKeepTheirOwnIds) {
    // The test's clock stands still, so both saves read the same time.
    Contact a;
    a.name = QStringLiteral("First");
    Contact b;
    b.name = QStringLiteral("Second");
    // Nothing moves the clock between the two saves, so ids made from the time alone would be
    // equal and the second contact would replace the first.
    const auto idA = await(api->contacts.saveContact(a));
    const auto idB = await(api->contacts.saveContact(b));
    ASSERT_TRUE(idA && idB);
    EXPECT_NE(*idA, *idB);
    const auto contacts = *await(api->contacts.contacts());
    // Looking each id up together with its name also catches a second save that overwrote the
    // first. Different ids alone would not show that.
    for (const auto& [id, name] : {std::pair{*idA, a.name}, std::pair{*idB, b.name}}) {
        const auto it = std::find_if(contacts.begin(), contacts.end(), [&](const Contact& k) { return k.id == id; });
        ASSERT_NE(it, contacts.end()) << id.toStdString();
        EXPECT_EQ(it->name, name);
    }
    // Saving under a known id replaces that contact only.
    Contact renamed = b;
    // The id decides between adding and replacing: a and b were saved without one set here and got
    // new ids, while this save gives back the id it was sent.
    renamed.id = *idB;
    renamed.name = QStringLiteral("Second, renamed");
    EXPECT_EQ(*await(api->contacts.saveContact(renamed)), *idB);
    // The earlier list already held both new contacts, so an equal size means that the renamed one
    // was not added as a third.
    EXPECT_EQ(await(api->contacts.contacts())->size(), contacts.size());
}

TEST_F(DemoWallet, TheHistoryBackupStateFollowsExportsAndDismissals) {
    const auto canned = *await(api->history->historyBackupState());
    EXPECT_EQ(canned.exportedAt, QDateTime(QDate(2026, 10, 3), QTime(14, 2)));
    EXPECT_EQ(canned.unbacked, 12);
    EXPECT_EQ(canned.transactions, 48);
    EXPECT_EQ(canned.contacts, 6);
    EXPECT_EQ(canned.chain, QStringLiteral("mainnet"));
    EXPECT_FALSE(canned.reminder);

    const QDateTime at(QDate(2026, 10, 21), QTime(15, 0));
    // The caller passes the time of the export, and that time is stored as it is. The unbacked
    // count falls from 12 to 0.
    ASSERT_TRUE(await(api->history->markHistoryExported(at)));
    auto exported = *await(api->history->historyBackupState());
    EXPECT_EQ(exported.exportedAt, at);
    EXPECT_EQ(exported.unbacked, 0);
    EXPECT_EQ(exported.transactions, 48) << "the other counts stay";
    ASSERT_TRUE(await(api->history->dismissHistoryReminder(at)));
    // No reminder was showing, so dismissing it leaves the state equal in every compared field.
    EXPECT_EQ(*await(api->history->historyBackupState()), exported);
    ASSERT_TRUE(await(api->history->dismissHistoryImportOffer()));
}

TEST_F(DemoWallet, TheHistoryCsvKeepsTheDaysAskedForAndGuardsItsTextCells) {
    const auto txs = *await(api->payments.transactions());
    ASSERT_FALSE(txs.empty());
    const auto all = await(api->history->exportHistoryCsv(std::nullopt, std::nullopt));
    ASSERT_TRUE(all);
    const QStringList lines = all->split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(),
              QStringLiteral("date,type,status,amount_mura,fee_mura,counterparty,note,slate_id,kernel,block_height"));
    // One header and one row for each transaction. The text has no newline at its end, since
    // splitting would then give one more, empty element.
    EXPECT_EQ(lines.size(), qsizetype(txs.size()) + 1);
    EXPECT_FALSE(all->endsWith(QLatin1Char('\n')));

    const QDate day = txs.front().time.date();
    const auto onThatDay = std::count_if(txs.begin(), txs.end(), [&](const Tx& t) { return t.time.date() == day; });
    // Both ends are included: the same day as start and end gives that day's rows, not an empty
    // table.
    const auto oneDay = await(api->history->exportHistoryCsv(day, day));
    ASSERT_TRUE(oneDay);
    EXPECT_EQ(oneDay->split(QLatin1Char('\n')).size(), onThatDay + 1);
    // An empty optional leaves that end of the range open.
    const auto before = await(api->history->exportHistoryCsv(std::nullopt, day.addDays(-1)));
    const auto after = await(api->history->exportHistoryCsv(day.addDays(1), std::nullopt));
    // Each export brings its own header, so two are taken off. With 10 rows before, 3 on the day
    // and 5 after: 11 + 6 - 2 + 3 = 18.
    EXPECT_EQ(before->split(QLatin1Char('\n')).size() + after->split(QLatin1Char('\n')).size() - 2 + onThatDay,
              qsizetype(txs.size()))
        << "the days before, that day and the days after make the whole list";

    // A counterparty a scan's payment was given by hand: a formula start and a comma.
    const auto restored = std::find_if(txs.begin(), txs.end(), [](const Tx& t) { return t.restored; });
    ASSERT_NE(restored, txs.end());
    ASSERT_TRUE(await(
        api->payments.setTxDetails(restored->key(), QStringLiteral("=HYPERLINK(\"x\"), y"), QString(), QString())));
    const auto guarded = await(api->history->exportHistoryCsv(std::nullopt, std::nullopt));
    ASSERT_TRUE(guarded);
    // The apostrophe in front makes a spreadsheet read the cell as text and not as a formula. The
    // comma and the quotes in the text force quotes around the cell, with the inner ones doubled.
    // The commas at both ends of the expected text show that it fills a whole cell.
    EXPECT_TRUE(guarded->contains(QStringLiteral(",\"'=HYPERLINK(\"\"x\"\"), y\",")));
    EXPECT_EQ(guarded->split(QLatin1Char('\n')).size(), lines.size());
}

TEST_F(DemoWallet, OlderWalletsAreFoundCheckedImportedAndTakenBack) {
    const auto found = *await(api->olderWallets->findOldWallets());
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].id, QStringLiteral("cli"));
    EXPECT_EQ(found[2].group, OldWalletGroup::cli);
    // This one is listed although the app already has the same wallet; the text names which one.
    ASSERT_TRUE(found[2].sameWallet);
    EXPECT_EQ(found[2].sameWallet->logText(), QStringLiteral("Same wallet as Everyday"));
    const auto picked = *await(api->olderWallets->pickFolder());
    ASSERT_TRUE(picked);
    ASSERT_EQ(picked->found.size(), 1u);
    EXPECT_EQ(picked->found[0].group, OldWalletGroup::picked);

    // The order of these calls matters: the first check of "cli" finds it in use and the second
    // finds it free, as when the user closes the other program and tries again. "sav" is free at
    // the first check.
    EXPECT_EQ(*await(api->olderWallets->checkOldWallet(QStringLiteral("cli"))), OldWalletUse::inUse);
    EXPECT_EQ(*await(api->olderWallets->checkOldWallet(QStringLiteral("cli"))), OldWalletUse::free);
    EXPECT_EQ(*await(api->olderWallets->checkOldWallet(QStringLiteral("sav"))), OldWalletUse::free);

    const auto before = *await(api->wallets.wallets());
    // An empty fresh means that the old password is kept, so the old one has to meet the length
    // rule itself. With a fresh password, that one is measured instead.
    struct Refusal {
        const char* name;
        std::optional<QString> fresh;
        QString old;
        bool wrong, shortOne;
    } refusals[] = {
        {"the failing old password", std::nullopt, kFailing + QStringLiteral("-and-more"), true, false},
        {"an old password too short", std::nullopt, QStringLiteral("1234567"), false, true},
        {"a new password too short", QStringLiteral("short"), QStringLiteral("long enough old"), false, true},
    };
    for (const auto& r : refusals) {
        auto refused = await(api->olderWallets->importOldWallet(QStringLiteral("sav"), r.fresh, r.old));
        ASSERT_FALSE(refused) << r.name;
        // Comparing two bools checks both directions: the kind must be there when expected and
        // absent when not.
        EXPECT_EQ(refused.error().kind == DeskErrorKind::wrongPassword, r.wrong) << r.name;
        EXPECT_EQ(refused.error().kind == DeskErrorKind::newPasswordNeeded, r.shortOne) << r.name;
    }
    EXPECT_EQ(await(api->wallets.wallets())->size(), before.size()) << "a refused import adds nothing";

    // Eight characters is the shortest old password that can be kept; the seven of "1234567" were
    // refused above.
    auto sav =
        await(api->olderWallets->importOldWallet(QStringLiteral("sav"), std::nullopt, QStringLiteral("12345678")));
    ASSERT_TRUE(sav);
    EXPECT_EQ(sav->name, QStringLiteral("Savings"));
    EXPECT_TRUE(sav->oldRelay);
    EXPECT_FALSE(sav->passwordChanged);
    ASSERT_EQ(sav->proofs.size(), 3u);
    EXPECT_TRUE(std::all_of(sav->proofs.begin(), sav->proofs.end(), [](const ImportProof& p) { return p.ok; }));
    // A single character is enough for the old password here, because a fresh one replaces it.
    auto bak = await(api->olderWallets->importOldWallet(QStringLiteral("bak"), QStringLiteral("a new password"),
                                                        QStringLiteral("x")));
    ASSERT_TRUE(bak);
    EXPECT_EQ(bak->name, QStringLiteral("Backup 2024"));
    // The new id is "imp-" followed by the id from the search, and the imported wallet is opened.
    EXPECT_EQ(bak->id, QStringLiteral("imp-bak"));
    EXPECT_FALSE(bak->oldRelay);
    EXPECT_TRUE(bak->passwordChanged);
    EXPECT_EQ(selected(), QStringLiteral("imp-bak"));
    EXPECT_EQ(await(api->wallets.wallets())->size(), before.size() + 2);

    // One cancel takes back both imports of this run, not just the last one.
    ASSERT_TRUE(await(api->olderWallets->cancelImport()));
    // The expected list is the one from before with the current mark set on its first entry alone,
    // so order, ids and names are compared as well.
    EXPECT_EQ(*await(api->wallets.wallets()), [&] {
        auto list = before;
        for (auto& e : list) e.current = e.id == list.front().id;
        return list;
    }()) << "the imports are gone, and the first wallet is open again";

    // A new search forgets the earlier run: cancelling now takes nothing back.
    ASSERT_TRUE(
        await(api->olderWallets->importOldWallet(QStringLiteral("eve"), std::nullopt, QStringLiteral("12345678"))));
    // Called for its effect only; the list it finds is not needed.
    await(api->olderWallets->findOldWallets());
    ASSERT_TRUE(await(api->olderWallets->cancelImport()));
    // One more than before: "eve" stays, because the search ended the run it was imported in.
    EXPECT_EQ(await(api->wallets.wallets())->size(), before.size() + 1);
}

TEST_F(DemoWallet, TheHttpReachIsKnownOnlyWhileListeningInPublicMode) {
    // The call succeeds and holds nothing, which keeps "not known" apart from a failed request.
    EXPECT_EQ(*await(api->receiving.httpReach(false)), std::nullopt);
    auto s = *await(api->settings.settings());
    s.publicMode = true;
    s.payments.linkHttp = true;
    ASSERT_TRUE(await(api->settings.saveSettings(s)));
    // The settings allow HTTP by now, but they do not start the listener; an address is given only
    // after setHttpListening.
    EXPECT_EQ(*await(api->receiving.httpAddress()), QString()) << "no address while not listening";
    ASSERT_TRUE(await(api->receiving.setHttpListening(true)));
    // The port comes from the saved settings, with 3415 when none is set. The reach below has to
    // report the same one.
    EXPECT_EQ(*await(api->receiving.httpAddress()),
              QStringLiteral("http://203.0.113.24:%1").arg(s.httpPort().value_or(3415)));
    const auto reach = *await(api->receiving.httpReach(true));
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->port, s.httpPort().value_or(3415));
    EXPECT_TRUE(reach->publicAddress());
    EXPECT_TRUE(reach->lanAddress());
    // Known to be closed, which is not the same as unknown: an empty optional would fail this
    // comparison.
    EXPECT_EQ(reach->open, std::optional<bool>(false));
    ASSERT_TRUE(await(api->receiving.setTor(true)));
    EXPECT_EQ(*await(api->receiving.httpReach(false)), std::nullopt) << "Tor stops the HTTP listener";
}

namespace {

/// The demonstration wallet with its real step, on a clock the test moves.
struct TimedDemo {
    // Shared with the wallet, so that advancing it here fires the waits of the running scan.
    std::shared_ptr<ManualDeskClock> clock{std::make_shared<ManualDeskClock>()};
    std::shared_ptr<MockDeskWallet> wallet;
    DeskWalletApiPtr api;
    // The steps in the order the listener received them, including one that it answered with no.
    std::vector<ScanStep> steps;
    // Set when the rescan finishes, whether it ran to its end or was stopped.
    bool ended{false};
    // The settings are put in place here because plain TEST cases do not run the fixture's suite
    // setup. An ASSERT cannot be used in a constructor, so a failed creation ends the program.
    TimedDemo() {
        useShippedSettings();
        auto made = MockDeskWallet::create(clock, MockDeskWallet::kStep);
        if (!made) qFatal("no demonstration wallet");
        wallet = std::move(*made);
        api = MockDeskWallet::port(wallet);
    }
    /// Starts a rescan whose listener keeps every step and answers `keepOn` for it.
    void start(bool deleteUnconfirmed, std::function<bool(const ScanStep&)> keepOn = {}) {
        // Returns before the first step. The callbacks keep a pointer to this object, so it has to
        // stay in place until the scan has ended. keepOn is captured by value because the scan
        // outlives this call.
        api->history
            ->rescan(deleteUnconfirmed, std::nullopt,
                     [this, keepOn](const ScanStep& s) {
                         steps.push_back(s);
                         return keepOn ? keepOn(s) : true;
                     })
            .then([this](DeskResult<void> r) {
                // A scan that was stopped also ends with success, so this holds for the stop tests
                // too.
                EXPECT_TRUE(r);
                ended = true;
            });
    }
};

}  // namespace

TEST(DemoRescan, SevenProgressStepsThenTheFinishedScanWithItsCounts) {
    for (const bool deleteUnconfirmed : {false, true}) {
        SCOPED_TRACE(deleteUnconfirmed);
        TimedDemo d;
        d.start(deleteUnconfirmed);
        // 875 ms are two and a half steps, which makes one step 350 ms. One millisecond short of
        // that, nothing may have been reported.
        d.clock->advance(Millis(874));
        EXPECT_TRUE(d.steps.empty()) << "each progress step waits two and a half steps";
        d.clock->advance(Millis(1));
        ASSERT_EQ(d.steps.size(), 1u);
        EXPECT_EQ(d.steps[0].phase, QStringLiteral("Starting UTXO scan"));
        // A single advance has to run six waits, each of which begins only when the one before has
        // fired.
        d.clock->advance(Millis(875 * 6));
        ASSERT_EQ(d.steps.size(), 7u);
        std::vector<int> percents;
        for (const auto& s : d.steps) {
            // A missing percent becomes -1 and shows up in the comparison below as a wrong number.
            percents.push_back(s.percent.value_or(-1));
            EXPECT_FALSE(s.done);
            EXPECT_FALSE(s.counts);
        }
        // Eighths of a hundred, rounded down: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and gives 37,
        // 7/8 is 87.5 and gives 87.
        EXPECT_EQ(percents, (std::vector<int>{12, 25, 37, 50, 62, 75, 87}));
        // The 41% belongs to the phase text and is independent of the percent field, which is 87
        // at this step.
        EXPECT_EQ(d.steps[6].phase, QStringLiteral("Scanning for outputs, 41% complete"));
        EXPECT_FALSE(d.ended);
        // The last wait is shorter, two steps of 350 ms, and brings the only step with done and
        // counts set.
        d.clock->advance(Millis(700));
        ASSERT_EQ(d.steps.size(), 8u);
        const ScanStep& last = d.steps.back();
        EXPECT_EQ(last.phase, QStringLiteral("Scan complete"));
        EXPECT_EQ(last.percent, 100);
        EXPECT_TRUE(last.done);
        // Deleting unconfirmed transactions shows up as 1 in two of the counts; the others are the
        // same in both runs.
        const std::int64_t cancelled = deleteUnconfirmed ? 1 : 0;
        EXPECT_EQ(last.counts, (ScanCounts{6, 1, 0, cancelled, cancelled, false}));
        EXPECT_TRUE(d.ended);
    }
}

TEST(DemoRescan, AStopOrTheListenerEndsTheScanAtItsNextStep) {
    {
        TimedDemo d;
        d.start(false);
        // The stop is only noted here. The scan sees it when its next wait is over, so the clock
        // must still move before it ends.
        ASSERT_TRUE(await(d.api->history->stopRescan()));
        d.clock->advance(Millis(875));
        EXPECT_TRUE(d.steps.empty()) << "stopped before its first step";
        EXPECT_TRUE(d.ended);
    }
    {
        TimedDemo d;
        d.start(false);
        d.clock->advance(Millis(875 * 3));
        ASSERT_EQ(d.steps.size(), 3u);
        ASSERT_TRUE(await(d.api->history->stopRescan()));
        d.clock->advance(Millis(875));
        EXPECT_EQ(d.steps.size(), 3u);
        EXPECT_TRUE(d.ended);
        // A stop left over from the last scan does not stop the next one.
        d.steps.clear();
        // Both records are cleared by hand, since start only adds to them. The same wallet is used
        // again on purpose, as a fresh one could hold no leftover stop.
        d.ended = false;
        d.start(false);
        // The time of a whole scan: seven waits of 875 ms and the last of 700 ms, 6825 ms in all.
        d.clock->advance(Millis(875 * 7 + 700));
        EXPECT_EQ(d.steps.size(), 8u);
        EXPECT_TRUE(d.ended);
    }
    {
        TimedDemo d;
        // The first step reports 12 and is answered yes, the second reports 25 and is answered no.
        // It is recorded before the answer, so two steps are kept.
        d.start(false, [](const ScanStep& s) { return s.percent != 25; });
        d.clock->advance(Millis(875 * 7 + 700));
        EXPECT_EQ(d.steps.size(), 2u) << "the listener answered no to the second step";
        EXPECT_TRUE(d.ended);
    }
}

TEST(DemoData, ServersOfAKnownOperatorCarryTheSampleIconUnderTheIconBase) {
    auto config = settings::AppConfig::fromText(demoAsset("app-config.toml"));
    ASSERT_TRUE(config);
    // withValues gives back a changed configuration, and the host settings are then read with it.
    // The icon base therefore has to be set before HostSettings::fromText.
    auto withBase = config->withValues(
        {{QStringLiteral("status.icons"), settings::SettingsValue(QStringLiteral("https://status.example/icons/"))}});
    ASSERT_TRUE(withBase);
    auto host = settings::HostSettings::fromText(demoAsset("settings.default.toml"), *withBase);
    ASSERT_TRUE(host);
    const auto made = MockDeskWallet::over(systemDeskClock(), Millis(0), *host);
    const DeskWalletApiPtr port = MockDeskWallet::port(made);
    DeskWalletApi& w = *port;

    const auto relays = *await(w.receiving.muraboxes());
    ASSERT_EQ(relays.size(), 3u);
    ASSERT_TRUE(relays[0].operatorName) << "the shipped relay has a named operator";
    ASSERT_TRUE(relays[0].icon);
    EXPECT_EQ(relays[0].icon->hash, QStringLiteral("9a573fcde155e6753f68"));
    // An icon URL is the base, the hash, a hyphen, the size and ".png". The base ends in a slash,
    // so none is added between base and hash.
    EXPECT_EQ(relays[0].icon->urls.value(128),
              QStringLiteral("https://status.example/icons/9a573fcde155e6753f68-128.png"));
    EXPECT_EQ(relays[0].icon->urls.value(256),
              QStringLiteral("https://status.example/icons/9a573fcde155e6753f68-256.png"));
    // Only the sizes 128 and 256 are offered.
    EXPECT_EQ(relays[0].icon->urls.size(), 2);

    const auto nodes = *await(w.nodes.nodes());
    for (const auto& n : nodes) EXPECT_FALSE(n.icon) << n.url.toStdString() << ": no operator, no icon";
}

TEST_F(DemoWallet, OfflineTheHttpListenerStartsOnlyWithANodeOnThisSideOfTheNetwork) {
    // The gate is static and not part of the wallet, so its mode would carry over into later tests
    // of the same process. It is set back to standard further down.
    net::NetGate::set(platform::NetworkMode::offline);
    // Choosing a remote node is accepted while offline; it is the start of the listener that is
    // refused.
    ASSERT_TRUE(await(api->nodes.useNode(QStringLiteral("https://node.example:3413"))));
    auto refused = await(api->receiving.setHttpListening(true));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().logText(), QStringLiteral("Offline"));
    EXPECT_EQ(status().httpHealth, ServiceHealth::off) << "a refusal starts nothing";
    // A private network address counts as this side of the network, so the listener may start
    // although the mode is still offline.
    ASSERT_TRUE(await(api->nodes.useNode(QStringLiteral("http://192.168.1.20:3413"))));
    EXPECT_TRUE(await(api->receiving.setHttpListening(true)));
    net::NetGate::set(platform::NetworkMode::standard);
    // With Tor on, the listener stays off: Tor carries the payments.
    ASSERT_TRUE(await(api->receiving.setHttpListening(false)));
    ASSERT_TRUE(await(api->receiving.setTor(true)));
    // The request succeeds here, unlike the refusal while offline, yet the listener does not run.
    // A caller has to read the status to know.
    ASSERT_TRUE(await(api->receiving.setHttpListening(true)));
    EXPECT_EQ(status().httpHealth, ServiceHealth::off);
}

TEST_F(DemoWallet, SplitAndConsolidateSpendTheCannedOutputsAndRefuseWhatTheRealOneRefuses) {
    // Fresh copies of the unspent outputs alone; unconfirmed and spent ones are left out. The
    // result is held in a variable first, because looping over a dereferenced temporary would
    // leave the loop with a destroyed list.
    auto spendable = [this] {
        const auto all = await(api->payments.outputs());
        std::vector<Output> list;
        for (const Output& o : *all)
            if (o.status == OutputStatus::unspent) list.push_back(o);
        return list;
    };
    const auto before = spendable();
    // One output is used up by the split, and at least two have to remain for the consolidation.
    ASSERT_GE(before.size(), 3u);
    // An iterator into before, which is const and stays unchanged, so it is valid to the end of
    // the test while the wallet's outputs change.
    const auto largest = std::max_element(before.begin(), before.end(),
                                          [](const Output& a, const Output& b) { return a.value < b.value; });

    auto tooFew = await(api->payments.splitOutputs(1));
    ASSERT_FALSE(tooFew);
    EXPECT_EQ(tooFew.error().logText(), sendTexts::tooFewOutputs);

    auto splitEstimate = await(api->payments.estimateSplit(3));
    ASSERT_TRUE(splitEstimate);
    EXPECT_EQ(splitEstimate->inputs, 1);
    // The whole output is locked, not just the part that is sent. With a value of 10 and a fee of
    // 1, locked is 10 and the split amount is 9, shared by three outputs.
    EXPECT_EQ(splitEstimate->locked, largest->value);
    auto split = await(api->payments.splitOutputs(3));
    ASSERT_TRUE(split);
    EXPECT_EQ(split->outputs, 3);
    EXPECT_EQ(split->amount, largest->value - splitEstimate->fee);
    // The three new outputs are unconfirmed and do not count as spendable yet, so the number goes
    // down by one and not up by two.
    EXPECT_EQ(spendable().size(), before.size() - 1) << "the split output is spent";
    std::int64_t made = 0;
    int unconfirmed = 0;
    const auto outputs = await(api->payments.outputs());
    for (const Output& o : *outputs)
        if (o.status == OutputStatus::unconfirmed && o.value < largest->value) {
            made += o.value;
            ++unconfirmed;
        }
    // Lower bounds, because the canned list may hold other unconfirmed outputs below the largest
    // value, and the loop would add those as well.
    EXPECT_GE(unconfirmed, 3);
    EXPECT_GE(made, split->amount);
    const auto rows = *await(api->payments.transactions());
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Tx& t) { return t.selfSend; }))
        << "the self-send shows in the activity";

    auto consolidateEstimate = await(api->payments.estimateConsolidate());
    ASSERT_TRUE(consolidateEstimate);
    // All that were unspent at the start except the one that was split; the unconfirmed parts of
    // the split are not taken in.
    EXPECT_EQ(consolidateEstimate->inputs, static_cast<int>(before.size()) - 1);
    auto merged = await(api->payments.consolidateOutputs());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->outputs, 1);
    // The merged output is itself unconfirmed, so nothing is left to spend. The two refusals below
    // depend on this state.
    EXPECT_TRUE(spendable().empty());

    auto nothing = await(api->payments.consolidateOutputs());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, DeskErrorKind::nothingToConsolidate);
    auto noneToSplit = await(api->payments.estimateSplit(2));
    ASSERT_FALSE(noneToSplit);
    // The same empty wallet gives another kind of error for a split than for a consolidation.
    EXPECT_EQ(noneToSplit.error().kind, DeskErrorKind::insufficientFunds);
}
