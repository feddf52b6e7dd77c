// Planning incoming contacts against the book: bare relay keys completed
// with the relay's domain, and the addresses existing contacts gain.
#include "history/contact_plan.hpp"

#include <gtest/gtest.h>

namespace korvo::app::history {
namespace {

// A relay address needs its domain, an onion address its suffix and an HTTP
// address its scheme.
AddressChecks checks() {
    return {[](const QString& a) { return a.indexOf(QLatin1Char('@')) > 0; },
            [](const QString& a) { return a.endsWith(QStringLiteral(".onion")); },
            [](const QString& a) { return a.startsWith(QStringLiteral("https://")); }};
}

GuiContactRow row(const QString& name, std::optional<QString> murabox, std::optional<QString> http = std::nullopt,
                  std::optional<QString> tor = std::nullopt, std::optional<QString> note = std::nullopt) {
    return {name, std::move(murabox), std::move(http), std::move(tor), std::move(note)};
}

ContactRec contact(const QString& id, const QString& name, std::optional<QString> murabox,
                   std::optional<QString> tor = std::nullopt, std::optional<QString> note = std::nullopt) {
    ContactRec c;
    c.id = id;
    c.name = name;
    c.murabox = std::move(murabox);
    c.tor = std::move(tor);
    c.note = std::move(note);
    return c;
}

// A history file's contacts merged into the book through the address index:
// a new contact takes the id of the first file contact sharing an address
// with it (unless the book holds that id already), and each favourite of the
// file finds the contact it stands for, each once.
TEST(ContactPlan, BackupContactsKeepTheirIdsAndFavourites) {
    const QString onion = QString(56, QLatin1Char('a')) + QStringLiteral(".onion");
    std::vector<ContactRec> current{contact("a", "Ann", QStringLiteral("ann@relay.example"))};
    const std::vector<ContactRec> file{
        contact("f1", "Bob", QStringLiteral("bob@relay.example")),
        contact("a", "Ann elsewhere", QStringLiteral("ann@other.example")),
        contact("f3", "Cy", std::nullopt, onion),
        contact("f4", "Cy again", std::nullopt, onion),
        contact("f1", "Dee", QStringLiteral("dee@relay.example")),
        contact("n", "Name only", std::nullopt),
    };
    int next = 0;
    const int count = mergeBackupContacts(current, file, checks(), [&] { return QStringLiteral("new%1").arg(++next); });
    EXPECT_EQ(count, 4);
    std::vector<std::pair<QString, QString>> ids;
    for (const ContactRec& c : current) ids.emplace_back(c.id, c.name);
    const std::vector<std::pair<QString, QString>> expected{
        {"a", "Ann"}, {"n", "Name only"}, {"f1", "Bob"}, {"f3", "Cy"}, {"new1", "Dee"}};
    EXPECT_EQ(ids, expected);

    const std::vector<QString> stars = favouritesIn({"f4", "a", "f1", "gone", "n", "f3"}, file, current);
    EXPECT_EQ(stars, (std::vector<QString>{"f3", "a", "f1", "n"}));
}

TEST(ContactPlan, BareRelayKeysAreCompletedWithTheRelaysDomainAndPort) {
    struct Case {
        const char* what;
        QString key;
        std::optional<RelayCompletion> relay;
        std::optional<QString> added;  // the relay address of the new contact, none when skipped
    };
    const QString fallback = QStringLiteral("old.relay.example");
    const std::vector<Case> cases{
        {"no domain given", "Key1", RelayCompletion{std::nullopt, std::nullopt, fallback}, "Key1@old.relay.example"},
        {"a blank domain", "Key1", RelayCompletion{QStringLiteral("  "), 443, fallback}, "Key1@old.relay.example"},
        {"a domain in capitals", "Key1", RelayCompletion{QStringLiteral(" Relay.Example "), 443, fallback},
         "Key1@relay.example"},
        {"another port", "Key1", RelayCompletion{QStringLiteral("relay.example"), 8443, fallback},
         "Key1@relay.example:8443"},
        {"a complete address", "Key1@own.example", RelayCompletion{QStringLiteral("relay.example"), 8443, fallback},
         "Key1@own.example"},
        {"no completion asked", "Key1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GuiContactPlan plan = planGuiContacts({row(QStringLiteral("A"), c.key)}, {}, checks(), c.relay);
        if (!c.added) {
            EXPECT_TRUE(plan.adds.empty());
            EXPECT_EQ(plan.skipped, 1);
            continue;
        }
        ASSERT_EQ(plan.adds.size(), 1u);
        EXPECT_EQ(plan.adds[0].murabox, c.added);
    }
}

TEST(ContactPlan, TheSameKeyAtAnotherDomainIsTheSameContact) {
    const GuiContactPlan plan =
        planGuiContacts({row(QStringLiteral("A"), QStringLiteral("Key1@a.example")), row(QStringLiteral("B"), "Key1"),
                         row(QStringLiteral("C"), "key1")},
                        {}, checks(), RelayCompletion{QStringLiteral("b.example"), std::nullopt, QString()});
    ASSERT_EQ(plan.adds.size(), 2u);  // relay keys keep their case
    EXPECT_EQ(plan.adds[0].murabox, QStringLiteral("Key1@a.example"));
    EXPECT_EQ(plan.adds[1].murabox, QStringLiteral("key1@b.example"));
    EXPECT_EQ(plan.already, 1);
    EXPECT_EQ(plan.merged, 0);
    EXPECT_TRUE(plan.newAddresses.empty());
}

TEST(ContactPlan, NewAddressesOfContactsThatWereInTheBook) {
    const std::vector<ContactRec> book{
        contact("1", "Ann", QStringLiteral("ann@r.example")),
        contact("2", "Ben", QStringLiteral("ben@r.example"), QStringLiteral("ben.onion"), QStringLiteral("  "))};
    const GuiContactPlan plan = planGuiContacts(
        {
            // Ann's relay and Ben's onion: Ann owns the row, Ben keeps his onion.
            row(QStringLiteral("Mix"), QStringLiteral("ann@r.example"), std::nullopt, QStringLiteral("ben.onion")),
            // Ann gains an onion and an HTTP address.
            row(QStringLiteral("Ann again"), QStringLiteral("ann@r.example"), QStringLiteral("https://ann.example"),
                QStringLiteral("ann.onion")),
            // A new contact, then an onion address for it: recorded nowhere.
            row(QStringLiteral("Cy"), QStringLiteral("cy@r.example")),
            row(QString(), QStringLiteral("cy@r.example"), std::nullopt, QStringLiteral("cy.onion")),
            // Ben's blank note is filled; his onion differs: left out.
            row(QStringLiteral("Ben"), QStringLiteral("ben@r.example"), std::nullopt, QStringLiteral("other.onion"),
                QStringLiteral("a note")),
            // Ann's note stays empty only until a row brings one.
            row(QStringLiteral("Ann"), QStringLiteral("ann@r.example")),
            // Only an HTTP address that fails its test: skipped, not left out.
            row(QStringLiteral("Web"), std::nullopt, QStringLiteral("http://plain.example")),
        },
        book, checks());
    const std::vector<NewContactAddress> expected{
        {QStringLiteral("https://ann.example"), ContactAddressKind::http, QStringLiteral("Ann")},
        {QStringLiteral("ann.onion"), ContactAddressKind::tor, QStringLiteral("Ann")},
    };
    EXPECT_EQ(plan.newAddresses, expected);
    ASSERT_EQ(plan.updates.size(), 2u);
    EXPECT_EQ(plan.updates[0].id, QStringLiteral("1"));
    EXPECT_EQ(plan.updates[0].tor, QStringLiteral("ann.onion"));
    EXPECT_EQ(plan.updates[1].id, QStringLiteral("2"));
    EXPECT_EQ(plan.updates[1].note, QStringLiteral("a note"));
    EXPECT_EQ(plan.updates[1].tor, QStringLiteral("ben.onion"));
    ASSERT_EQ(plan.adds.size(), 1u);
    EXPECT_EQ(plan.adds[0].tor, QStringLiteral("cy.onion"));
    EXPECT_EQ(plan.merged, 3);   // Ann, Cy's onion, Ben's note
    EXPECT_EQ(plan.already, 2);  // Mix, the last Ann
    EXPECT_EQ(plan.leftOut, 2);  // Ben's onion in Mix, the other onion
    EXPECT_EQ(plan.skipped, 1);
}

// With a recipient reader, a value is of the kind its form says: an onion
// address in the HTTP field is the contact's onion address, and a second,
// different address of one kind within a row is left out; the owner is sought
// by the row's addresses in the order they were found.
TEST(ContactPlan, AnAddressIsOfTheKindItsFormSays) {
    AddressChecks byForm = checks();
    byForm.recipient = [](const QString& a) {
        if (a.endsWith(QStringLiteral(".onion"))) return std::pair{ContactAddressKind::tor, a.section("://", -1)};
        if (a.startsWith(QStringLiteral("http"))) return std::pair{ContactAddressKind::http, a};
        return std::pair{ContactAddressKind::murabox, a};
    };
    const std::vector<ContactRec> book{contact("1", "Ann", QStringLiteral("ann@r.example")),
                                       contact("2", "Ben", std::nullopt, QStringLiteral("ben.onion"))};
    const GuiContactPlan plan = planGuiContacts(
        {
            // An onion address written as the HTTP address: a new contact's onion.
            row(QStringLiteral("Cy"), std::nullopt, QStringLiteral("http://cy.onion")),
            // Two relay addresses: the first is kept, the other left out.
            row(QStringLiteral("Dee"), QStringLiteral("dee@r.example"), QStringLiteral("other@r.example")),
            // The same relay key twice is one address.
            row(QStringLiteral("Eve"), QStringLiteral("eve@r.example"), QStringLiteral("eve@s.example")),
            // Ben's onion found first (in the relay field): Ben owns the row
            // and gains Ann's relay address only if nobody holds it.
            row(QStringLiteral("Mix"), QStringLiteral("ben.onion"), std::nullopt, QStringLiteral("ann@r.example")),
        },
        book, byForm);
    ASSERT_EQ(plan.adds.size(), 3u);
    EXPECT_EQ(plan.adds[0].tor, QStringLiteral("cy.onion"));
    EXPECT_EQ(plan.adds[0].http, std::nullopt);
    EXPECT_EQ(plan.adds[1].murabox, QStringLiteral("dee@r.example"));
    EXPECT_EQ(plan.adds[2].murabox, QStringLiteral("eve@r.example"));
    EXPECT_EQ(plan.leftOut, 2);  // Dee's second relay, Ann's relay in Mix
    EXPECT_EQ(plan.already, 1);  // Mix: Ben has his onion, Ann holds the relay
    EXPECT_TRUE(plan.updates.empty());

    // Without the reader the field decides, as the backup merge relies on.
    const GuiContactPlan byField =
        planGuiContacts({row(QStringLiteral("Cy"), std::nullopt, QStringLiteral("https://cy.onion"))}, {}, checks());
    ASSERT_EQ(byField.adds.size(), 1u);
    EXPECT_EQ(byField.adds[0].http, QStringLiteral("https://cy.onion"));
    EXPECT_EQ(byField.adds[0].tor, std::nullopt);
}

TEST(ContactPlan, ANameOfOnlyInvisibleCharactersIsTheFirstAddress) {
    const GuiContactPlan plan = planGuiContacts({row(QString::fromUtf8("\u202E\u200B\t\u2066"), std::nullopt,
                                                     QStringLiteral("https://x.example"), QStringLiteral("x.onion"))},
                                                {}, checks());
    ASSERT_EQ(plan.adds.size(), 1u);
    EXPECT_EQ(plan.adds[0].name, QStringLiteral("https://x.example"));
}

TEST(ContactPlan, Notes) {
    EXPECT_EQ(cleanContactNote(std::nullopt), QString());
    EXPECT_EQ(cleanContactNote(QStringLiteral("one\r\n\r\n \r\n\r\n\r\ntwo")), QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(cleanContactNote(QString(1500, QLatin1Char('x'))).size(), 1000);
}

}  // namespace
}  // namespace korvo::app::history
