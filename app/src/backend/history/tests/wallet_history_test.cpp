// The history service of an open wallet over a real sidecar in a temporary
// folder: labels and details, contacts and seeds, invoices, clashes with an
// older wallet, and the history file out and back in.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "history/history_files.hpp"
#include "history/restored_text.hpp"
#include "history/wallet_history.hpp"
#include "l10n/app_localizations.h"
#include "tx_rows.hpp"

using namespace korvo::app::history;
using korvo::app::core::ManualField;
using korvo::app::core::TxEntry;
using korvo::app::core::TxKind;
using korvo::app::core::TxSource;
using korvo::app::core::TxStatus;

namespace {

// Runs the event loop until the task finishes and hands back its result, so the tests can call the
// coroutines of the service in plain sequence.
template <class T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// A sent row whose net amount is 100 credited - 500 debited + 10 fee = -390, the figure the
// conflict test expects. Its own key stays "l:<id>", while the tests address it by its slate as
// "s:<slate>".
TxEntry walletRow(std::int64_t id, std::int64_t time, QString slate, QStringList commits) {
    TxEntry e = confirmedRow(id, TxKind::sent, time, std::move(slate), std::move(commits));
    e.amountDebited = 500;
    e.fee = 10;
    e.confirmedHeight = 40 + id;
    return e;
}

/// The same payment as a wallet restored from its phrase sees it.
TxEntry restoredRow(std::int64_t id, std::int64_t time, QStringList commits) {
    // It carries no slate, so the output commitments are what links it to the row of the original
    // wallet, and the tests address it as "c:<commitment>".
    TxEntry e = confirmedRow(id, TxKind::received, time, {}, std::move(commits), TxSource::restored);
    e.confirmedHeight = 40 + id;
    return e;
}

/// An address book in memory.
class MemoryBook : public ContactBook {
  public:
    // Public so that a test can fill the book beforehand and look into it afterwards without going
    // through the service.
    std::vector<ContactRec> contacts;
    int nextId{0};
    std::vector<ContactRec> list() const override {
        // Sorts a copy, ignoring case, so the stored vector keeps its insertion order. Tests that
        // index the service's contacts rely on this order by name.
        auto l = contacts;
        std::sort(l.begin(), l.end(), [](const auto& a, const auto& b) { return a.name.toLower() < b.name.toLower(); });
        return l;
    }
    QCoro::Task<HistoryResult<ContactRec>> save(ContactRec c) override {
        // An empty id means a new contact, which gets the book's own "book-<n>" id. That prefix
        // lets a test tell it from the "id-<n>" ids handed out by the fixture.
        if (c.id.isEmpty()) {
            c.id = QStringLiteral("book-") + QString::number(++nextId);
            contacts.push_back(c);
            co_return c;
        }
        for (auto& x : contacts) {
            if (x.id == c.id) {
                x = c;
                co_return c;
            }
        }
        // An id the book doesn't hold is an error and not an insert, so a caller that wants to
        // keep a foreign id has to add the record through update().
        co_return std::unexpected(HistoryError::invalid(QStringLiteral("no contact with id ") + c.id));
    }
    QCoro::Task<HistoryResult<bool>> remove(QString id) override {
        // True if something was erased. An unknown id gives false and no error.
        co_return std::erase_if(contacts, [&](const ContactRec& c) { return c.id == id; }) > 0;
    }
    QCoro::Task<HistoryResult<int>> update(std::function<int(std::vector<ContactRec>&)> change) override {
        // The callback edits the stored vector itself, and its return value is passed on as the
        // result.
        co_return change(contacts);
    }
    // Seed marks belong to the book and not to a wallet, so they are still there when a second
    // wallet opens over the same book.
    std::set<QString> seeds;
    bool seeded(const QString& id) const override { return seeds.contains(id); }
    // The insertion result makes this true the first time a seed is marked and false afterwards.
    QCoro::Task<HistoryResult<bool>> markSeeded(QString id) override { co_return seeds.insert(id).second; }
};

// Accepts whatever isn't blank for each of the three checks, so the import tests can use short
// made-up addresses.
AddressChecks anyAddress() {
    auto yes = [](const QString& a) { return !a.trimmed().isEmpty(); };
    return {yes, yes, yes};
}

// Gives each test a fresh folder, a clock that moves when the test sets it, and a counter for ids.
// The counter is shared by every history opened in one test, so two wallets there never draw the
// same id.
class HistoryService : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    std::int64_t clock{1000};
    int ids{0};

    std::unique_ptr<WalletHistory> openHistory(const QString& folder, ContactBook* book = nullptr) {
        // Both callbacks capture the fixture, which outlives the histories a test body holds. A
        // change to `clock` therefore reaches histories that are already open.
        auto h = WalletHistory::open(
            folder, book, [this] { return QStringLiteral("id-") + QString::number(++ids); }, [this] { return clock; });
        EXPECT_TRUE(h.has_value());
        return std::move(*h);
    }
    QByteArray sidecar(const QString& folder) {
        // Raw bytes, so that two reads can show whether an import rewrote anything. A file that
        // can't be opened reads as empty.
        QFile f(MetaStore::fileOf(folder));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

// Runs of whitespace shrink to one space, the ends are trimmed, and the label is cut to 60 code
// points. The emoji case pins down the unit: 61 of them become 60, which is 120 UTF-16 units,
// where a cut at 60 units would leave just 30.
TEST_F(HistoryService, LabelsAreNormalisedAndStoredUnderTheRowKey) {
    auto h = openHistory(dir.path());
    const std::vector<TxEntry> live{walletRow(1, 10, QStringLiteral("s1"), {})};
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  rent \t\n for   May "), QStringLiteral("rent for May")},
        {QString(61, QLatin1Char('x')), QString(60, QLatin1Char('x'))},
        {astral.repeated(61), astral.repeated(60)},
    };
    for (const auto& [typed, stored] : cases) {
        ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:s1"), typed)).has_value());
        EXPECT_EQ(h->meta().manual.at(QStringLiteral("s:s1")).label, stored);
        EXPECT_EQ(h->transactions(live)[0].label, stored);
    }
    // The same label again keeps the edit time; clearing removes the entry.
    clock = 2000;
    // The last case above already stored these 60 emoji at time 1000, so at time 2000 nothing
    // differs and the old edit time must stand.
    ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:s1"), astral.repeated(60))).has_value());
    EXPECT_EQ(h->meta().manual.at(QStringLiteral("s:s1")).editedAtUnix, 1000);
    // Blank input normalises to an empty label, and an entry that holds nothing else is dropped
    // rather than kept empty.
    ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:s1"), QStringLiteral("   "))).has_value());
    EXPECT_TRUE(h->meta().manual.empty());
    // A key no row has takes the label alone.
    ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:gone"), QStringLiteral("x"))).has_value());
    EXPECT_TRUE(h->meta().manual.contains(QStringLiteral("s:gone")));
}

// The row answers to "s:s1", "c:c1" and "l:1". Setting a label must fold the entries found under
// the other aliases into the one under "s:s1", and where both fill the same field the earlier
// alias wins.
TEST_F(HistoryService, EntriesUnderTwoAliasesAreGatheredUnderTheKey) {
    auto h = openHistory(dir.path());
    const std::vector<TxEntry> live{walletRow(1, 10, QStringLiteral("s1"), {QStringLiteral("c1")})};
    Meta seeded;
    ManualRec early;
    early.counterparty = QStringLiteral("early");
    ManualRec late;
    late.counterparty = QStringLiteral("late");
    // The return type is spelled out because the plain 0 has to convert to the std::expected that
    // update() takes from its callback.
    std::function<std::expected<int, MetaStoreError>(Meta&)> put = [&](Meta& m) -> std::expected<int, MetaStoreError> {
        m.manual[QStringLiteral("c:c1")] = early;  // the earlier alias in alias order
        m.manual[QStringLiteral("l:1")] = late;
        return 0;
    };
    // Write through a second store on the same folder, then reopen.
    {
        // The inner scope ends this store before the history is opened on the folder again.
        auto store = MetaStore::open(dir.path());
        ASSERT_TRUE(wait((*store)->update<int>(put)).has_value());
    }
    h = openHistory(dir.path());
    ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:s1"), QStringLiteral("L"))).has_value());
    // One entry left means that "c:c1" and "l:1" were removed after merging. Entries left behind
    // under an old alias would make the outcome of a later lookup depend on the order of aliases.
    ASSERT_EQ(h->meta().manual.size(), 1u);
    EXPECT_EQ(h->meta().manual.at(QStringLiteral("s:s1")).counterparty, QStringLiteral("early"));
}

// A payment the wallet made itself refuses typed details, while a restored row takes them.
TEST_F(HistoryService, DetailsOnlyForPaymentsFoundByAScan) {
    auto h = openHistory(dir.path());
    const std::vector<TxEntry> live{walletRow(1, 10, QStringLiteral("s1"), {}),
                                    restoredRow(2, 20, {QStringLiteral("c2")})};
    auto own = wait(h->setDetails(live, QStringLiteral("s:s1"), QStringLiteral("bob"), {}, {}));
    EXPECT_EQ(own.error(), HistoryError::invalid(QStringLiteral("only a payment found by a scan takes details")));
    // The method is trimmed but its case is kept: " Tor " is refused as "Tor", while "tor" is
    // accepted further down.
    auto tor = wait(h->setDetails(live, QStringLiteral("c:c2"), QStringLiteral("bob"), {}, QStringLiteral(" Tor ")));
    EXPECT_EQ(tor.error(), HistoryError::invalid(QStringLiteral("unknown method Tor")));

    // A note under another alias moves to the key; a call without a note removes it.
    ASSERT_TRUE(wait(h->setDetails(live, QStringLiteral("c:c2"), QStringLiteral(" bob "), QStringLiteral("lunch"),
                                   QStringLiteral("tor")))
                    .has_value());
    // The restored row is second in `live` but comes out first, because the later time, 20 against
    // 10, is listed first.
    const TxEntry shown = h->transactions(live)[0];
    EXPECT_EQ(shown.counterparty, QStringLiteral("bob"));
    EXPECT_EQ(shown.transport, QStringLiteral("tor"));
    EXPECT_EQ(shown.note, QStringLiteral("lunch"));
    // A note typed by the user is marked as such in the row, with the field stored as its integer
    // value.
    EXPECT_TRUE(shown.userFields.contains(static_cast<int>(ManualField::note)));
    ASSERT_TRUE(wait(h->setDetails(live, QStringLiteral("c:c2"), QStringLiteral("bob"), {}, QStringLiteral("tor")))
                    .has_value());
    EXPECT_TRUE(h->meta().notes.empty());
}

// With no book given, contacts are kept in the sidecar and take their ids from the fixture's
// counter.
TEST_F(HistoryService, SidecarContactsAndStars) {
    auto h = openHistory(dir.path());
    ContactRec blank;
    blank.name = QStringLiteral("  ");
    EXPECT_EQ(wait(h->saveContact(blank)).error(), HistoryError::invalid(QStringLiteral("the contact needs a name")));
    ContactRec stranger;
    stranger.id = QStringLiteral("nope");
    stranger.name = QStringLiteral("X");
    // A non-empty id means an edit, so it has to name an existing contact and is never taken as
    // the id of a new one.
    EXPECT_EQ(wait(h->saveContact(stranger)).error(), HistoryError::invalid(QStringLiteral("no contact with id nope")));
    ContactRec fresh;
    fresh.name = QStringLiteral(" Zed ");
    fresh.murabox = QStringLiteral("  ");
    auto saved = wait(h->saveContact(fresh));
    ASSERT_TRUE(saved.has_value());
    // Still the first id of the counter: the two refused saves above drew none.
    EXPECT_EQ(saved->id, QStringLiteral("id-1"));
    EXPECT_EQ(saved->name, QStringLiteral("Zed"));
    // A blank address is stored as absent and not as an empty string.
    EXPECT_FALSE(saved->murabox.has_value());
    ASSERT_TRUE(wait(h->setFavourite(saved->id, true)).has_value());
    // Deleting has to take the star along, or the favourites would keep an id that no contact has.
    // Deleting an id that was never there counts as success.
    ASSERT_TRUE(wait(h->deleteContact(saved->id)).has_value());
    EXPECT_TRUE(h->contacts().empty());
    EXPECT_TRUE(h->favourites().empty());
    EXPECT_TRUE(wait(h->deleteContact(QStringLiteral("never"))).has_value());
}

// Whether a seed was taken is remembered apart from the contact itself, so deleting the contact
// doesn't make the seed new again. The marks are held in two places: the wallet's own meta and the
// book.
TEST_F(HistoryService, SeedsAreAddedOncePerWallet) {
    MemoryBook book;
    const std::vector<SeedContact> seeds{{QStringLiteral("tessel"), QStringLiteral("Tessel"),
                                          QStringLiteral("key@relay.example"),
                                          QStringLiteral("Donations support development of this wallet.")}};
    {
        auto h = openHistory(dir.path(), &book);
        ASSERT_TRUE(wait(h->seedContacts(seeds)).has_value());
        ASSERT_TRUE(wait(h->seedContacts(seeds)).has_value());
        ASSERT_EQ(book.contacts.size(), 1u);
        // The user's deletion is what the later calls must respect, both after a reopen and from
        // another wallet.
        ASSERT_TRUE(wait(h->deleteContact(book.contacts[0].id)).has_value());
        h->close();
    }
    auto reopened = openHistory(dir.path(), &book);
    ASSERT_TRUE(wait(reopened->seedContacts(seeds)).has_value());
    EXPECT_TRUE(book.contacts.empty());
    reopened->close();
    // Another wallet over the same book: the seed it never took is not
    // brought back into the book the first wallet deleted it from.
    QTemporaryDir second;
    auto sharing = openHistory(second.path(), &book);
    // Comparing with `false` also demands success, because a std::expected that holds an error
    // never equals a plain value.
    EXPECT_EQ(wait(sharing->seedContacts(seeds)), false);
    EXPECT_TRUE(book.contacts.empty());
    // The second wallet notes the seed as dealt with although it added nothing itself.
    EXPECT_TRUE(sharing->meta().seededContacts.contains(QStringLiteral("tessel")));

    QTemporaryDir other;
    auto bookless = openHistory(other.path());
    // Without a book nothing is added and nothing is marked, so the seed doesn't count as taken by
    // this wallet.
    EXPECT_EQ(wait(bookless->seedContacts(seeds)), false);
    EXPECT_TRUE(bookless->meta().seededContacts.empty());
}

// Three ways a sidecar contact can meet the book: Ann is unknown there, Bea is there under the
// same id, and Cy is there with the same content under another id. Ann is copied, and the book's
// records of the other two stay as they are.
TEST_F(HistoryService, ContactsKeptWithoutTheBookMoveIntoItOnce) {
    auto contact = [](QString id, QString name, QString relay) {
        ContactRec c;
        c.id = std::move(id);
        c.name = std::move(name);
        c.murabox = std::move(relay);
        return c;
    };
    // Saved while the wallet had no book: Ann and Bea live in the sidecar, starred.
    {
        auto bookless = openHistory(dir.path());
        for (const QString& name : {QStringLiteral("Ann"), QStringLiteral("Bea"), QStringLiteral("Cy")}) {
            // The counter makes these id-1 for Ann, id-2 for Bea and id-3 for Cy. The expectations
            // further down depend on that order.
            auto saved =
                wait(bookless->saveContact(contact(QString(), name, name.toLower() + QStringLiteral("@relay"))));
            ASSERT_TRUE(saved.has_value());
            ASSERT_TRUE(wait(bookless->setFavourite(saved->id, true)).has_value());
        }
        bookless->close();
    }
    MemoryBook book;
    // The book already holds Bea under her own id (moved once before), and Cy
    // exactly as the sidecar has him, under an id of the book's.
    book.contacts.push_back(
        contact(QStringLiteral("id-2"), QStringLiteral("Bea (edited)"), QStringLiteral("bea@relay")));
    book.contacts.push_back(contact(QStringLiteral("book-9"), QStringLiteral("Cy"), QStringLiteral("cy@relay")));

    auto h = openHistory(dir.path(), &book);
    auto moved = wait(h->moveContactsToBook());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, 1) << "Ann alone was new to the book";
    const auto listed = h->contacts();
    ASSERT_EQ(listed.size(), 3u);
    // Ann keeps the id she had in the sidecar, so her star needs no change.
    EXPECT_EQ(listed[0], contact(QStringLiteral("id-1"), QStringLiteral("Ann"), QStringLiteral("ann@relay")));
    EXPECT_EQ(listed[1].name, QStringLiteral("Bea (edited)")) << "the book's own copy stands";
    EXPECT_EQ(listed[2].id, QStringLiteral("book-9"));
    // The sidecar's list is emptied by the move, which is why the second call finds nothing to do.
    EXPECT_TRUE(h->meta().contacts.empty());
    // The star on id-3 becomes one on book-9. Had it stayed, it would point at a contact that no
    // longer exists.
    EXPECT_EQ(h->favourites(),
              (std::set<QString>{QStringLiteral("book-9"), QStringLiteral("id-1"), QStringLiteral("id-2")}))
        << "Cy's star follows him to the book's id";

    // Nothing is left to move: the book is not changed again.
    auto again = wait(h->moveContactsToBook());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(book.contacts.size(), 3u);
}

// Issued and paid invoices follow different rules. Settling an issued invoice creates a missing
// record, and the first final state stands. Setting the status of a paid invoice needs an existing
// record, and the status may change again.
TEST_F(HistoryService, InvoiceRecords) {
    auto h = openHistory(dir.path());
    EXPECT_EQ(wait(h->settleIssuedInvoice(QStringLiteral("i1"), QStringLiteral("paid"))), true);  // no record: created
    EXPECT_EQ(h->issuedInvoiceState(QStringLiteral("i1")), QStringLiteral("paid"));
    ASSERT_TRUE(wait(h->putIssuedInvoice(QStringLiteral("i2"))).has_value());
    // "waiting" settles nothing, so the call reports no change and the record stays open for
    // "declined".
    EXPECT_EQ(wait(h->settleIssuedInvoice(QStringLiteral("i2"), QStringLiteral("waiting"))), false);
    EXPECT_EQ(wait(h->settleIssuedInvoice(QStringLiteral("i2"), QStringLiteral("declined"))), true);
    // "declined" is already final, so a later "paid" is turned away with false and not with an
    // error.
    EXPECT_EQ(wait(h->settleIssuedInvoice(QStringLiteral("i2"), QStringLiteral("paid"))), false);
    EXPECT_EQ(h->issuedInvoiceState(QStringLiteral("i2")), QStringLiteral("declined"));
    EXPECT_FALSE(h->issuedInvoiceState(std::nullopt).has_value());

    EXPECT_EQ(wait(h->setPaidInvoiceStatus(QStringLiteral("p1"), QStringLiteral("posted"), {})), false);
    EXPECT_FALSE(h->paidInvoiceRecord(QStringLiteral("p1")).has_value());
    ASSERT_TRUE(wait(h->putPaidInvoice(QStringLiteral("p1"), QStringLiteral("replied"))).has_value());
    EXPECT_EQ(wait(h->setPaidInvoiceStatus(QStringLiteral("p1"), QStringLiteral("posted"), QStringLiteral("k1"))),
              true);
    // Leaving out the last argument keeps the "k1" stored by the call before, as the record
    // compared below shows.
    EXPECT_EQ(wait(h->setPaidInvoiceStatus(QStringLiteral("p1"), QStringLiteral("withdrawn"), {})), true);
    EXPECT_EQ(h->paidInvoiceRecord(QStringLiteral("p1")),
              (PaidInvoiceRec{QStringLiteral("withdrawn"), QStringLiteral("k1")}));
}

// A clash arises when the row itself brings a counterparty that differs from the one typed into
// the sidecar. The typed one is shown unless the user chooses otherwise, and a declined offer
// isn't made again.
TEST_F(HistoryService, LegacyConflictsKeptOnceDeclined) {
    auto h = openHistory(dir.path());
    TxEntry row = walletRow(1, 10, QStringLiteral("s1"), {});
    const std::vector<TxEntry> before{row};
    // Setting a label first creates the entry under "s:s1", into which the counterparty is then
    // written.
    ASSERT_TRUE(wait(h->setLabel(before, QStringLiteral("s:s1"), QStringLiteral("L"))).has_value());
    std::function<std::expected<int, MetaStoreError>(Meta&)> typed = [](Meta& m) -> std::expected<int, MetaStoreError> {
        m.manual[QStringLiteral("s:s1")].counterparty = QStringLiteral("typed");
        return 0;
    };
    {
        // The history is closed before a second store opens the same folder, and opened anew after
        // the write.
        h->close();
        auto store = MetaStore::open(dir.path());
        ASSERT_TRUE(wait((*store)->update<int>(typed)).has_value());
    }
    h = openHistory(dir.path());
    row.counterparty = QStringLiteral("from old wallet");
    const std::vector<TxEntry> live{row};
    const auto conflicts = h->legacyConflicts(live);
    ASSERT_EQ(conflicts.size(), 1u);
    // A conflict is named by row key and field, joined with '|'. The same form serves as the key
    // in the choices given to an import.
    EXPECT_EQ(conflicts[0].id(), QStringLiteral("s:s1|counterparty"));
    EXPECT_EQ(conflicts[0].kept, QStringLiteral("typed"));
    EXPECT_EQ(conflicts[0].offered, QStringLiteral("from old wallet"));
    EXPECT_EQ(conflicts[0].netAmount, -390);
    // An empty set of choices declines what is offered: 0 values are replaced, yet the refusal is
    // stored, so the list is empty from then on.
    EXPECT_EQ(wait(h->resolveLegacyConflicts(live, {})), 0);
    EXPECT_TRUE(h->legacyConflicts(live).empty());
    EXPECT_EQ(h->transactions(live)[0].counterparty, QStringLiteral("typed"));
}

// The whole road: labels, notes, favourites and invoices exported from one
// wallet come back after a restore from the phrase; a second import of
// the same file changes nothing, not even the sidecar's bytes.
TEST_F(HistoryService, ExportRestoreImportAndImportAgain) {
    QTemporaryDir first, second;
    auto a = openHistory(first.path());
    // Slates and ids are known to this wallet alone. The commitments c1 and c2 are what the
    // restored rows below share with these.
    const std::vector<TxEntry> liveA{walletRow(1, 10, QStringLiteral("s1"), {QStringLiteral("c1")}),
                                     walletRow(2, 20, QStringLiteral("s2"), {QStringLiteral("c2")})};
    ASSERT_TRUE(wait(a->setLabel(liveA, QStringLiteral("s:s1"), QStringLiteral("rent"))).has_value());
    ContactRec alice;
    alice.name = QStringLiteral("Alice");
    alice.murabox = QStringLiteral("alicekey@relay.one");
    auto saved = wait(a->saveContact(alice));
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(wait(a->setFavourite(saved->id, true)).has_value());
    ASSERT_TRUE(wait(a->putPaidInvoice(QStringLiteral("inv"), QStringLiteral("posted"))).has_value());
    const HistoryPayload exported = a->exportPayload(liveA, 99, QStringLiteral("fp"));
    // The payload goes through encode and decode, so the import sees what a file can carry and not
    // what was merely in memory.
    auto decoded = HistoryPayload::decode(exported.encode());
    ASSERT_TRUE(decoded.has_value());

    auto b = openHistory(second.path());
    // Ids, times and kinds differ from the exported rows on purpose, and there is no slate, so
    // matching has to work through the commitments.
    const std::vector<TxEntry> liveB{restoredRow(7, 15, {QStringLiteral("c1")}),
                                     restoredRow(8, 25, {QStringLiteral("c2")})};
    auto report = wait(b->importPayload(*decoded, liveB, anyAddress(), std::nullopt, QStringLiteral("fp")));
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->applied);
    // The sum is checked because it matters here that both payments arrived, not how they are
    // split between the two counters.
    EXPECT_EQ(report->paymentsUpdated + report->paymentsAdded, 2);
    EXPECT_EQ(report->labelsGained, 1);
    EXPECT_EQ(report->contactsAdded, 1);
    EXPECT_EQ(report->starsAdded, 1);
    EXPECT_EQ(report->invoicesAdded, 1);
    const auto rows = b->transactions(liveB);
    // No row in `liveB` has a slate, so finding "s1" proves that the file supplied it. The source
    // changes from restored to imported with it.
    const auto rent =
        std::find_if(rows.begin(), rows.end(), [](const TxEntry& e) { return e.slateId == QStringLiteral("s1"); });
    ASSERT_NE(rent, rows.end());
    EXPECT_EQ(rent->label, QStringLiteral("rent"));
    EXPECT_EQ(rent->source, TxSource::imported);
    // The contact kept its id from the file, so the star fits without being translated.
    EXPECT_EQ(b->favourites(), (std::set<QString>{saved->id}));

    const QByteArray after = sidecar(second.path());
    // Moving the clock makes a needless rewrite visible: a fresh time stamp in any entry would
    // change the bytes compared at the end.
    clock = 5000;
    auto again = wait(b->importPayload(*decoded, liveB, anyAddress(), std::nullopt, QStringLiteral("fp")));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->alreadyHere, 2);
    EXPECT_EQ(again->paymentsUpdated + again->paymentsAdded, 0);
    EXPECT_EQ(
        again->labelsGained + again->notesGained + again->contactsAdded + again->starsAdded + again->invoicesAdded, 0);
    EXPECT_EQ(sidecar(second.path()), after);
}

// An import without choices is a question. If it meets a clash, it writes nothing and returns the
// conflicts. An import with choices carries out the answers, false for keeping the value here and
// true for taking the one from the file.
TEST_F(HistoryService, ImportClashWaitsForTheUsersChoice) {
    QTemporaryDir source;
    auto a = openHistory(source.path());
    const std::vector<TxEntry> live{walletRow(1, 10, QStringLiteral("s1"), {})};
    ASSERT_TRUE(wait(a->setLabel(live, QStringLiteral("s:s1"), QStringLiteral("from file"))).has_value());
    const HistoryPayload file = a->exportPayload(live, {}, QStringLiteral("fp"));

    auto h = openHistory(dir.path());
    ASSERT_TRUE(wait(h->setLabel(live, QStringLiteral("s:s1"), QStringLiteral("here"))).has_value());
    const QByteArray untouched = sidecar(dir.path());
    auto asked = wait(h->importPayload(file, live, anyAddress(), std::nullopt, QStringLiteral("fp")));
    ASSERT_TRUE(asked.has_value());
    EXPECT_FALSE(asked->applied);
    ASSERT_EQ(asked->conflicts.size(), 1u);
    EXPECT_EQ(asked->conflicts[0].id(), QStringLiteral("s:s1|label"));
    // Not one byte may change while the user is still being asked, or cancelling would leave half
    // an import behind.
    EXPECT_EQ(sidecar(dir.path()), untouched);

    // Keep: the file's label is remembered as declined, and not asked again.
    auto kept = wait(h->importPayload(file, live, anyAddress(), Choices{{QStringLiteral("s:s1|label"), false}},
                                      QStringLiteral("fp")));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(h->transactions(live)[0].label, QStringLiteral("here"));
    // The same call that asked before now goes through, because the declined label was recorded
    // along with the choice.
    auto quiet = wait(h->importPayload(file, live, anyAddress(), std::nullopt, QStringLiteral("fp")));
    EXPECT_TRUE(quiet->conflicts.empty());
    EXPECT_TRUE(quiet->applied);

    // Take: on a fresh wallet with its own label, choosing the file's.
    QTemporaryDir third;
    auto t = openHistory(third.path());
    ASSERT_TRUE(wait(t->setLabel(live, QStringLiteral("s:s1"), QStringLiteral("here"))).has_value());
    auto taken = wait(t->importPayload(file, live, anyAddress(), Choices{{QStringLiteral("s:s1|label"), true}},
                                       QStringLiteral("fp")));
    // A value that gives way to the file's is counted as replaced.
    EXPECT_EQ(taken->detailsReplaced, 1);
    EXPECT_EQ(t->transactions(live)[0].label, QStringLiteral("from file"));
}

// The first file is wrong in both network and fingerprint and gets the network message, so that
// check comes first. With the network put right, the fingerprint is what refuses it.
TEST_F(HistoryService, ImportRefusesOtherNetworksAndWallets) {
    auto h = openHistory(dir.path());
    HistoryPayload file;
    file.walletFp = QStringLiteral("fp");
    file.chain = QStringLiteral("Testnet");
    file.walletFp = QStringLiteral("other");
    EXPECT_EQ(wait(h->importPayload(file, {}, anyAddress(), std::nullopt, QStringLiteral("fp"))).error().message,
              QStringLiteral("This history file is from another network"));
    file.chain = QStringLiteral("Mainnet");
    EXPECT_EQ(wait(h->importPayload(file, {}, anyAddress(), std::nullopt, QStringLiteral("fp"))).error().message,
              QStringLiteral("This history file belongs to a different wallet"));
}

// Contacts match by the part of the address before the '@'. A match fills in addresses missing
// here and leaves the name alone, while a contact without any address is added if its id is free.
TEST_F(HistoryService, FileContactsMergeByAddress) {
    auto h = openHistory(dir.path());
    ContactRec here;
    here.name = QStringLiteral("Bob");
    here.murabox = QStringLiteral("bobkey@relay.one");
    auto saved = wait(h->saveContact(here));
    ASSERT_TRUE(saved.has_value());
    HistoryPayload file;
    file.walletFp = QStringLiteral("fp");
    ContactRec nameless;
    nameless.id = QStringLiteral("n1");
    nameless.name = QStringLiteral(" ");
    nameless.murabox = QStringLiteral("x@y");
    ContactRec addressless;  // same id as one here: skipped
    addressless.id = saved->id;
    addressless.name = QStringLiteral("Other");
    ContactRec newAddressless;
    newAddressless.id = QStringLiteral("keep-me");
    newAddressless.name = QStringLiteral("Carol");
    ContactRec bobAgain;  // same key on another relay, bringing an onion
    bobAgain.id = QStringLiteral("file-bob");
    bobAgain.name = QStringLiteral("Robert");
    bobAgain.murabox = QStringLiteral("bobkey@relay.two");
    bobAgain.tor = QStringLiteral("bobonion");
    file.contacts = {nameless, addressless, newAddressless, bobAgain};
    file.favourites = {QStringLiteral("file-bob")};
    auto report = wait(h->importPayload(file, {}, anyAddress(), std::nullopt, QStringLiteral("fp")));
    ASSERT_TRUE(report.has_value());
    // Carol is one, and Bob, who gained an onion address, is the other: a merged contact counts as
    // well, though the list grows by a single entry. The nameless contact is left out despite its
    // address.
    EXPECT_EQ(report->contactsAdded, 2);
    EXPECT_EQ(report->starsAdded, 1);
    const auto list = h->contacts();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, QStringLiteral("Bob"));  // names here are never overwritten
    EXPECT_EQ(list[0].tor, QStringLiteral("bobonion"));
    EXPECT_EQ(list[1].id, QStringLiteral("keep-me"));
    // The file's star is on "file-bob", an id that doesn't exist here, so it is carried over to
    // the contact it was merged into.
    EXPECT_EQ(h->favourites(), (std::set<QString>{saved->id}));
}

namespace {

/// The core's side of the history file, recorded.
class FakeWallet : public HistoryWalletSide {
  public:
    std::vector<TxEntry> rows;
    int opened{0};
    // When set, openAppData() fails with this value and doesn't look at the bytes.
    std::optional<AppDataFailure> refuse;
    QCoro::Task<HistoryResult<std::vector<TxEntry>>> liveRows() override {
        std::vector<TxEntry> copy = rows;  // a member named bare in co_return is moved from
        co_return copy;
    }
    // The same address each time, so export and import arrive at the same wallet fingerprint.
    QCoro::Task<HistoryResult<QString>> muraboxAddress() override { co_return QStringLiteral("key@relay.one"); }
    QCoro::Task<HistoryResult<std::optional<std::uint64_t>>> lastConfirmedHeight() override {
        co_return std::optional<std::uint64_t>(12);
    }
    QCoro::Task<HistoryResult<FileBytes>> sealAppData(FileBytes plain) override {
        // Sealing puts the seven characters "sealed:" in front, and openAppData() drops the first
        // seven bytes without looking at them. The two lengths have to stay equal.
        co_return FileBytes{QByteArray("sealed:") + plain.data};
    }
    QCoro::Task<std::expected<FileBytes, AppDataFailure>> openAppData(FileBytes sealed) override {
        // Counted before the refusal, so a refused call counts as well.
        ++opened;
        if (refuse) co_return std::unexpected(*refuse);
        co_return FileBytes{sealed.data.mid(7)};
    }
    QCoro::Task<HistoryResult<PairingBackup>> pairingBackup() override {
        co_return PairingBackup{Json{{"korvo", "book"}}};
    }
    QCoro::Task<HistoryResult<int>> importPairings(Json) override { co_return 3; }
    AddressChecks addressChecks() const override { return anyAddress(); }
};

}  // namespace

// The full path through exportHistory() and importHistory(), with the fake sealing in between.
// Theme and wallet name come back in the report, and the 3 pairings are the fake's fixed answer.
// The wallet's own row counts as updated on this first import, not as already here.
TEST_F(HistoryService, HistoryFileOutAndBackIn) {
    auto h = openHistory(dir.path());
    FakeWallet wallet;
    wallet.rows = {walletRow(1, 10, QStringLiteral("s1"), {})};
    auto sealed = wait(exportHistory(*h, wallet, Json{{"theme", "dark"}}, QStringLiteral("Main")));
    ASSERT_TRUE(sealed.has_value());
    auto report = wait(importHistory(*h, wallet, *sealed, std::nullopt));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->walletName, QStringLiteral("Main"));
    EXPECT_EQ(report->settings, (Json{{"theme", "dark"}}));
    EXPECT_EQ(report->pairingsAdded, 3);
    EXPECT_EQ(report->alreadyHere, 0);
    EXPECT_EQ(report->paymentsUpdated, 1);
}

// The size is checked before the core is asked: one byte over the limit leaves `opened` at 0. A
// file of exactly the limit is opened, and the x's that remain then fail as JSON, hence "damaged".
TEST_F(HistoryService, OversizedFilesNeverReachTheCore) {
    auto h = openHistory(dir.path());
    FakeWallet wallet;
    auto tooBig = wait(importHistory(*h, wallet, FileBytes{QByteArray(kHistoryFileLimit + 1, 'x')}, std::nullopt));
    EXPECT_EQ(tooBig.error().kind, HistoryError::Kind::tooLarge);
    EXPECT_EQ(wallet.opened, 0);
    auto atLimit = wait(importHistory(*h, wallet, FileBytes{QByteArray(kHistoryFileLimit, 'x')}, std::nullopt));
    EXPECT_EQ(wallet.opened, 1);
    EXPECT_EQ(atLimit.error().message, QStringLiteral("This history file is damaged"));
}

TEST_F(HistoryService, CoreRefusalsOfTheFileTakeTheirTexts) {
    auto h = openHistory(dir.path());
    // Each refusal carries the same core message, "core said no". Four kinds replace it with a
    // text of the app, and `other` passes it through.
    const std::pair<AppDataRefusal, const char*> cases[] = {
        {AppDataRefusal::foreignAppData, "This history file belongs to a different wallet"},
        {AppDataRefusal::damagedAppData, "This history file is damaged"},
        {AppDataRefusal::unsupported, "This history file was made by a newer version of the app"},
        {AppDataRefusal::invalidArgument, "This is not a history file exported by this app"},
        {AppDataRefusal::other, "core said no"},
    };
    for (const auto& [refusal, text] : cases) {
        // A new fake for each case, so no refusal carries over to the next.
        FakeWallet wallet;
        wallet.refuse = AppDataFailure{refusal, QStringLiteral("core said no")};
        auto r = wait(importHistory(*h, wallet, FileBytes{QByteArray("x")}, std::nullopt));
        EXPECT_EQ(r.error().message, QString::fromLatin1(text));
    }
}

// ---------------------------------------------------------------- the import's summary text

TEST(BackupRestoredText, ListsWhatCameInOrderInEachLanguage) {
    using korvo::app::history::BackupRestored;
    using korvo::app::history::backupRestoredText;
    struct Case {
        const char* language;
        BackupRestored restored;
        const char* text;
    };
    // Fields are set in alphabetical order here, while the text has an order of its own: payments,
    // notes, labels, contacts, stars, pairings, invoices, wallet name, settings.
    BackupRestored all;
    all.alreadyHere = 1;
    all.contacts = 2;
    all.invoices = 1;
    all.labels = 4;
    all.notes = 1;
    all.pairings = 1;
    all.payments = 3;
    all.settings = true;
    all.stars = 1;
    all.walletName = true;
    BackupRestored some;
    some.payments = 3;
    some.notes = 1;
    some.settings = true;
    some.alreadyHere = 2;
    // Records already here don't count as news: with nothing else set, the text is the same as for
    // an empty result, and the 5 isn't mentioned.
    BackupRestored onlyHere;
    onlyHere.alreadyHere = 5;
    BackupRestored one;
    one.contacts = 1;
    // The counts of 1 and more than 1 check singular and plural, including the verb in "1 record
    // was" and "2 records were". A single item stands without "and", and the sentence on records
    // already here is dropped when that count is 0.
    const Case cases[] = {
        {"en", some, "Imported: 3 payments, 1 note and settings. 2 records were already here."},
        {"en", onlyHere, "The file held nothing new."},
        {"en", BackupRestored{}, "The file held nothing new."},
        {"en", one, "Imported: 1 contact."},
        {"en", all,
         "Imported: 3 payments, 1 note, 4 labels, 2 contacts, 1 starred contact, 1 pairing, 1 invoice, the wallet name "
         "and settings. 1 record was already here."},
        {"de", some, "Importiert: 3 Zahlungen, 1 Notiz und Einstellungen. 2 Einträge waren bereits vorhanden."},
        {"de", onlyHere, "Die Datei enthielt nichts Neues."},
        {"pl", onlyHere, "Plik nie zawierał niczego nowego."},
        {"pl", one, "Zaimportowano: 1 kontakt."},
    };
    for (const auto& c : cases) {
        auto l10n = AppLocalizations::lookup(QString::fromLatin1(c.language));
        ASSERT_TRUE(l10n) << c.language;
        // Converted to std::string, so the comparison is by content and a failure prints the
        // umlauts and Polish letters as UTF-8.
        EXPECT_EQ(backupRestoredText(**l10n, c.restored).toStdString(), c.text) << c.language;
    }
}
