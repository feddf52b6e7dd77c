// The contacts page's models over the demonstration's book and small fakes:
// the list's search, sort and count, the detail's star and delete, the form's
// address fields, and a book exported to a file and imported elsewhere.
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>

#include <qcoro/qcorosignal.h>

#include "contact_form_model.hpp"
#include "contact_pairing_model.hpp"
#include "contacts_model.hpp"
#include "demo_test_support.hpp"
#include "desk_controller.hpp"
#include "desk_invoices.hpp"
#include "desk_nav.hpp"
#include "desk_qml.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "file_chip.hpp"
#include "forwarding_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::contacts;

namespace {

// Serves both as a contact's relay address and as the counterparty of the transactions below,
// which is how those payments are matched to Ana.
const QString kRelay = QStringLiteral("es5x7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d3e4f5a6b@relay.example");
const QString kHttp = QStringLiteral("https://pay.example.net:3415");
// 55 letters plus the final d make the 56 characters of a version 3 onion name. This is the text
// as typed; the form test compares the stored address with normalisedAddress of it.
const QString kOnion = QStringLiteral("http://") + QString(55, QLatin1Char('a')) + QStringLiteral("d.onion");

// Sets the relay address and the last use; a test that needs a note or an HTTP address assigns it
// on the returned contact.
Contact contact(QString id, QString name, std::optional<QString> relay = std::nullopt,
                std::optional<QDateTime> lastUsed = std::nullopt) {
    Contact::Fields f;
    f.murabox = std::move(relay);
    f.lastUsed = std::move(lastUsed);
    return Contact::make(std::move(id), std::move(name), f);
}

/// A book the test holds, on the demonstration's other capabilities; a
/// deletion can be made to fail.
class HeldContacts : public ContactsApi {
  public:
    // The backend's side of the book. The controller loads a copy of it, so a test can compare
    // this vector with Page::stored().
    std::vector<Contact> book;
    // While set, a deletion returns this error before the book is touched; reset it to let the
    // next attempt through.
    std::optional<DeskError> deleteFails;
    // Counts calls, not contacts: saving one contact twice counts two. Zero shows that a refused
    // form or file wrote nothing.
    int saves{0};

    DeskTask<std::vector<Contact>> contacts() override { co_return std::vector<Contact>(book); }
    DeskTask<QString> saveContact(Contact c) override {
        ++saves;
        // An empty id marks a new contact, which is numbered from the size of the book: with two
        // contacts held it becomes n3.
        if (c.id.isEmpty()) c.id = QStringLiteral("n%1").arg(book.size() + 1);
        // Erasing and appending makes one call serve both a new contact and a changed one. A
        // changed contact moves to the end of the book, so a test must find it by id or name and
        // not by its place.
        std::erase_if(book, [&](const Contact& x) { return x.id == c.id; });
        book.push_back(c);
        co_return QString(c.id);
    }
    DeskTask<void> deleteContact(QString id) override {
        if (deleteFails) co_return std::unexpected(*deleteFails);
        // An id the book does not hold erases nothing, and the call still succeeds.
        std::erase_if(book, [&](const Contact& x) { return x.id == id; });
        co_return DeskResult<void>();
    }
    DeskTask<int> importContacts(std::vector<Contact> adds, std::vector<Contact> fills) override {
        // The merging is left to the shared helper, working on this object, so a test of the
        // import runs that helper's rules and not a second set written for the fake.
        return importContactsOneByOne(*this, std::move(adds), std::move(fills));
    }
};

/// The demonstration's pairing service with its seal switch held until the
/// test lets it go: shows what runs while a change is under way. It also
/// plays the other side removing a pairing, as its notice arrives.
class HeldPairing : public PairingApi {
    Q_OBJECT
  public:
    explicit HeldPairing(std::shared_ptr<PairingApi> inner) : inner_(std::move(inner)) {}
    // Concerns setSeal alone; removals wait by holdRemoval. It starts true, so a test that
    // switches the seal must clear it and call release, or the change stays pending.
    bool hold{true};
    // Wakes the calls that are waiting at this moment. Nothing is remembered: a release before a
    // call has started to wait is lost, and that call then waits for the next one.
    void release() { emit released(); }

    bool supported() const override { return true; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override {
        auto reading = inner_->pairings();
        auto records = co_await reading;
        // The other side's removal is laid over each fresh reading. The record stays in the list
        // and is just flagged, and a flag the inner service has set itself is kept. A failed
        // reading passes through as it is.
        if (records)
            for (PairingRecord& r : *records) r.removedByPeer = r.removedByPeer || removedByPeer.contains(r.id);
        co_return records;
    }
    /// The other side removed the pairing: its notice is in.
    void removedOnTheOtherSide(const QString& id) {
        // The id goes in before the event is sent: a listener may read the pairings again at once,
        // and it would otherwise get the record without its flag.
        removedByPeer.insert(id);
        korvo::app::core::PairingEvent e;
        e.kind = korvo::app::core::PairingEventKind::unpaired;
        e.pairingId = id;
        emit pairingEvent(e);
    }
    QCoro::Task<AppResult<korvo::app::core::PairingCard>> showCard(QString name) override {
        return inner_->showCard(name);
    }
    QCoro::Task<AppResult<std::optional<korvo::app::core::PairingSlate>>> slateOf(QString id) override {
        return inner_->slateOf(id);
    }
    void setConnectionServers(std::optional<QStringList> servers) override { inner_->setConnectionServers(servers); }
    QCoro::Task<int> collect(korvo::app::core::PairingCollectTrigger trigger) override {
        return inner_->collect(trigger);
    }
    QCoro::Task<AppResult<PairingRecord>> setSeal(QString id, bool on) override {
        // Read once, on entry. Clearing hold later does not wake a call that already waits; that
        // takes a release.
        if (hold) {
            auto letGo = qCoro(this, &HeldPairing::released);
            co_await letGo;
        }
        auto setting = inner_->setSeal(id, on);
        co_return co_await setting;
    }
    QCoro::Task<AppResult<void>> removePairing(QString id) override {
        // Counted before the wait and before a refusal, so the number tells how often a removal
        // was asked for, not how many pairings are gone.
        ++removals;
        if (holdRemoval) {
            auto letGo = qCoro(this, &HeldPairing::released);
            co_await letGo;
        }
        // Looked at after the wait, so a test can hold a removal, decide how it ends, and then let
        // it go. A refusal returns without asking the inner service, whose record therefore stays.
        if (removeFails) co_return std::unexpected(*removeFails);
        auto removing = inner_->removePairing(id);
        co_return co_await removing;
    }
    std::optional<korvo::app::core::AppError> removeFails;
    /// A removal waits for `release` too.
    bool holdRemoval{false};
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow) override {
        return inner_->setAllowInvoices(id, allow);
    }
    QCoro::Task<AppResult<PairingRecord>> resolveKeysChanged(QString id, korvo::app::core::KeysChoice choice) override {
        return inner_->resolveKeysChanged(id, choice);
    }
    int removals{0};
    QSet<QString> removedByPeer;

  signals:
    void released();

  private:
    // The service of the demonstration's wallet itself, so a change passed on from here can also
    // be seen through page.wallet->pairingService().
    std::shared_ptr<PairingApi> inner_;
};

/// The demonstration's payments with the list of transactions the test holds.
class HeldTxs : public fakes::ForwardingPayments {
  public:
    using ForwardingPayments::ForwardingPayments;
    // Handed out as a copy at each reading; a later change here reaches the page when it reads the
    // transactions again.
    std::vector<Tx> txs;
    DeskTask<std::vector<Tx>> transactions() override { co_return std::vector<Tx>(txs); }
};

/// The demonstration's invoices with the book the test holds.
class HeldInvoiceBook : public fakes::ForwardingInvoices {
  public:
    using ForwardingInvoices::ForwardingInvoices;
    InvoiceBook book;
    DeskTask<InvoiceBook> invoices() override { co_return InvoiceBook(book); }
    // Gives the same book as a plain reading, so asking for a check changes no invoice's state in
    // these tests.
    DeskTask<InvoiceBook> checkInvoices() override { co_return InvoiceBook(book); }
};

/// The demonstration's receiving, noting the threads its relay address
/// check is asked on.
class ThreadNotingReceiving : public fakes::ForwardingReceiving {
  public:
    using ForwardingReceiving::ForwardingReceiving;
    bool isMuraboxAddress(const QString& text) const override {
        {
            // The address check can run on a worker while the test's thread reads the set. The
            // inner scope drops the lock before the call is forwarded, so the check itself does
            // not run under it.
            QMutexLocker lock(&mutex_);
            threads_.insert(QThread::currentThread());
        }
        return ForwardingReceiving::isMuraboxAddress(text);
    }
    // Returns a copy made under the lock; a reference would let the caller read the set while a
    // worker still inserts.
    QSet<QThread*> threads() const {
        QMutexLocker lock(&mutex_);
        return threads_;
    }

  private:
    // Mutable, as is the set, because the interface declares the address check const and noting
    // the thread happens inside it.
    mutable QMutex mutex_;
    mutable QSet<QThread*> threads_;
};

using Book = std::vector<Contact>;
using PortChange = std::function<DeskWalletApiPtr(DeskWalletApiPtr)>;

/// One page over a port: the controller, the list model and a form.
struct Page {
    // Stands at noon UTC on 2 March 2026 until a test moves it. The wallet, the controller and the
    // models share it. It must stay declared before the wallet, whose initialiser uses it, as the
    // port's initialiser uses the wallet.
    std::shared_ptr<ManualDeskClock> clock =
        std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::shared_ptr<MockDeskWallet> wallet =
        MockDeskWallet::over(clock, Millis(0), *korvo::app::settings::hostSettings());
    DeskWalletApiPtr demo = MockDeskWallet::port(wallet);
    // Null unless the page was given a book. A test that reads saves or sets deleteFails through
    // it must pass one, even an empty one.
    std::shared_ptr<HeldContacts> held;
    // Declared before the two models so that it is destroyed after them: members go in reverse
    // order, and both models are attached to this controller.
    std::unique_ptr<DeskController> controller;
    ContactsModel list;
    ContactFormModel form;

    /// Over the demonstration's own book, or over `book` when given; `change`
    /// puts the test's own capabilities in the port last.
    explicit Page(std::optional<std::vector<Contact>> book = std::nullopt,
                  std::function<std::shared_ptr<PairingApi>(std::shared_ptr<PairingApi>)> pairing = {},
                  const PortChange& change = {}) {
        auto providers = std::make_shared<DeskProviders>();
        providers->api = demo;
        // The three replacements are stacked in a fixed order: pairing, then the book, then the
        // test's own change. Each one starts from the port the step before left, so a wrapped
        // pairing service stays in place under a held book.
        if (pairing) {
            auto parts = fakes::overridesOf(demo);
            auto own = pairing(demo->pairing());
            // Returns the one wrapped object at each call, so the page talks to the same service
            // that the test keeps a pointer to.
            parts.pairing = [own] { return own; };
            providers->api = fakes::fakePort(std::move(parts));
        }
        if (book) {
            held = std::make_shared<HeldContacts>();
            held->book = std::move(*book);
            // Replaces the contacts alone; wallet, payments and the rest stay the demonstration's.
            providers->api = fakes::portWith(providers->api, &fakes::Overrides::contacts, held);
        }
        if (change) providers->api = change(providers->api);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // The wallet is loaded before a model is attached, and stored() depends on it, since it
        // dereferences the loaded contacts. A failure here ends the whole run instead of one test.
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
        // List and form follow one controller, so a contact saved by the form turns up in the list
        // without a further step.
        for (wallet::WalletViewModel* m :
             {static_cast<wallet::WalletViewModel*>(&list), static_cast<wallet::WalletViewModel*>(&form)}) {
            m->setClock(clock);
            m->setController(controller.get());
        }
    }
    QStringList names() const {
        QStringList out;
        for (const QVariant& r : list.rows()) out << r.toMap().value(QStringLiteral("name")).toString();
        return out;
    }
    // Looks among the rows the search leaves. An empty map means an unknown id or one that is
    // filtered out, and tests wait on it to see a new contact arrive.
    QVariantMap rowOf(const QString& id) const {
        for (const QVariant& r : list.rows())
            if (r.toMap().value(QStringLiteral("id")).toString() == id) return r.toMap();
        return {};
    }
    // Selects the contact as a side effect: a later read of list.detail() is about this contact
    // until something else is selected.
    QVariantMap pairingOf(const QString& id) {
        list.select(id);
        return list.detail().value(QStringLiteral("pairing")).toMap();
    }
    // Edits a copy of the current settings and saves it whole. The wait covers the save; work that
    // follows from it, such as reading the pairings, can still be under way, which is why callers
    // settle afterwards.
    void changeSettings(const std::function<void(DeskSettings&)>& change) {
        DeskSettings s = controller->state().settings;
        change(s);
        if (!QCoro::waitFor(controller->saveSettings(s))) qFatal("settings not saved");
    }
    // The controller's loaded copy. A change made in the held book shows here once the controller
    // has taken it in.
    std::vector<Contact> stored() const { return *controller->state().contacts; }
    // Points into the controller's present contacts, so use the result before the book changes
    // again. Null when no name matches exactly; of two equal names the first is found.
    const Contact* storedNamed(const QString& name) const {
        for (const Contact& c : *controller->state().contacts)
            if (c.name == name) return &c;
        return nullptr;
    }
};

/// Ana's page over the transactions and the invoice book the test holds, the
/// book loaded with invoices switched on, and Ana shown.
struct InvoicePage {
    std::shared_ptr<HeldTxs> txs;
    std::shared_ptr<HeldInvoiceBook> invoices;
    std::unique_ptr<Page> page;
    // Declared after the page and so destroyed before it. The list keeps a QPointer to it, which
    // turns null by itself.
    std::unique_ptr<DeskInvoices> watch;
    // The port with both held capabilities in it. The page and the invoice watcher use the same
    // one and so read the same book.
    DeskWalletApiPtr port;

    InvoicePage(std::vector<Tx> held, InvoiceBook book) {
        // The function runs inside Page's constructor, before make_unique returns. That is why it
        // can move the two arguments and why txs, invoices and port are set when the next
        // statement runs.
        page = std::make_unique<Page>(Book{contact("a", "Ana", kRelay)}, nullptr, [&](DeskWalletApiPtr base) {
            txs = std::make_shared<HeldTxs>(base->payments);
            txs->txs = std::move(held);
            invoices = std::make_shared<HeldInvoiceBook>(*base->invoices);
            invoices->book = std::move(book);
            port = fakes::portWith(fakes::portWith(base, &fakes::Overrides::payments, txs), &fakes::Overrides::invoices,
                                   invoices);
            return port;
        });
        // Goes through the controller's settings, so it has to follow the page's construction.
        page->changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::invoices, true);
        });
        DeskInvoices::Parts parts;
        parts.api = port;
        parts.clock = page->clock;
        watch = std::make_unique<DeskInvoices>(std::move(parts));
        // Gives the list this watcher in place of the run's own, so the words on the rows come
        // from the book held here.
        page->list.setInvoices(watch.get());
        page->list.select(QStringLiteral("a"));
    }
    /// Starts reading the book; true once it is read.
    bool loadBook() {
        // Nothing is read until this call. Before it the watcher has no book and a row has just
        // its transaction to go by, which is what one test looks at first.
        watch->follow(page->controller->state());
        return QTest::qWaitFor([&] { return watch->book().has_value(); }, 10000);
    }
    // Read from the detail anew at each call, so two calls can show a change between them.
    QVariantList payments() const { return page->list.detail().value(QStringLiteral("payments")).toList(); }
};

/// Waits (on events) until `done` holds; the overall limit is generous.
bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    // A failed write returns -1 and a short one fewer bytes; both differ from the size. The file
    // is closed when f goes out of scope, so its bytes are written out before the caller opens the
    // path.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

}  // namespace

// QtTest runs each private slot as a test. The class has no fields and each test builds the pages
// it needs, so their order does not matter. What outlives a test is process-wide: the settings
// chosen in initTestCase and the folder opener, which its test puts back.
class ContactsModelsTest : public QObject {
    Q_OBJECT
  private slots:
    // QtTest calls this once, ahead of the first test, so the choice of settings holds before a
    // Page is built.
    void initTestCase() { korvo::app::desk::testing::useShippedSettings(); }

    // The first half calls shownContacts on a plain vector; the second goes through the model,
    // where the count depends on the whole book and the count line on what the search leaves.
    void searchSortAndCount() {
        const QDateTime day(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        std::vector<Contact> book = {contact("a", "bob", kRelay, day),
                                     contact("b", "Alice", std::nullopt, day.addDays(-3)), contact("c", "carol"),
                                     contact("d", "Dave", std::nullopt, day.addDays(-1))};
        // Names sort without regard to case; the most recent first puts the never-used last.
        QCOMPARE(shownContacts(book, QString(), ContactSort::name).front().name, QStringLiteral("Alice"));
        QStringList recent;
        for (const Contact& c : shownContacts(book, QString(), ContactSort::recent)) recent << c.name;
        // bob was used on 1 March, Dave on 28 February and Alice on 26 February. carol has no last
        // use and comes last.
        QCOMPARE(recent, QStringList({"bob", "Dave", "Alice", "carol"}));
        // A part of an address finds its contact.
        const auto byAddress = shownContacts(book, QStringLiteral("  RELAY.EXAMPLE "), ContactSort::name);
        // The query is trimmed and lower-cased to relay.example before it is compared; just the
        // contact with id a has an address that holds it.
        QCOMPARE(byAddress.size(), std::size_t(1));
        QCOMPARE(byAddress.front().id, QStringLiteral("a"));

        // Six contacts show no count; the seventh brings it.
        std::vector<Contact> six;
        for (int i = 0; i < 6; ++i) six.push_back(contact(QString::number(i), QStringLiteral("C%1").arg(i), kRelay));
        // The page gets a copy of the vector, so the same vector can grow by one for the second
        // page.
        Page page(six);
        QVERIFY(!page.list.showCount());
        six.push_back(contact("7", "Seventh"));
        Page seven(six);
        QVERIFY(seven.list.showCount());
        QCOMPARE(seven.list.countLine(), QStringLiteral("7 contacts"));
        seven.list.setQuery(QStringLiteral("seventh"));
        // The seven contacts are still there, so the count stays visible while its line now counts
        // matches.
        QCOMPARE(seven.list.countLine(), QStringLiteral("1 match"));
        seven.list.setQuery(QStringLiteral("nobody"));
        QCOMPARE(seven.list.countLine(), QStringLiteral("No matches"));
        QVERIFY(seven.list.rows().isEmpty());
    }

    // The view over the list makes only the rows in sight; a selection or a
    // star tells the rows that changed so the view keeps its place, a search
    // starts the rows again.
    void theRowModelFollowsTheListInPlace() {
        const QDateTime day(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        Page page(Book{contact("a", "Ana", kRelay, day.addDays(-2)), contact("b", "Ben", kRelay, day),
                       contact("c", "Cy", std::nullopt, day.addDays(-1))});
        QAbstractItemModel* model = page.list.rowModel();
        // Reads the ids through the item model's interface, as a view does. listIds reads the
        // property with the same rows, so the two can be compared after each change.
        const auto modelIds = [&] {
            QStringList out;
            for (int r = 0; r < model->rowCount(); ++r)
                out << model->data(model->index(r, 0), Qt::UserRole).toMap().value(QStringLiteral("id")).toString();
            return out;
        };
        const auto listIds = [&] {
            QStringList out;
            for (const QVariant& r : page.list.rows()) out << r.toMap().value(QStringLiteral("id")).toString();
            return out;
        };
        // A view's delegate finds the row's map by this role name, so renaming it would leave
        // delegates without data.
        QCOMPARE(model->roleNames().value(Qt::UserRole), QByteArray("row"));
        QCOMPARE(modelIds(), QStringList({"a", "b", "c"}));
        QCOMPARE(page.list.shown(), 3);

        // The spies start after the first fill, so they count just what the steps below cause.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        page.list.select(QStringLiteral("b"));
        QCOMPARE(resets.count(), 0);
        // Nothing was selected before, so one row changes. By name the order is Ana, Ben, Cy,
        // which puts Ben at row 1; both corners of the signal must name it.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 1);
        QCOMPARE(changes[0][1].toModelIndex().row(), 1);
        QVERIFY(model->data(model->index(1, 0), Qt::UserRole).toMap().value(QStringLiteral("selected")).toBool());

        // The star comes back through the book: still Ben's row alone.
        changes.clear();
        page.list.toggleStar();
        // The save goes through the held book, which puts Ben behind Cy. The sort by name still
        // gives him row 1, so the view sees a changed row and not a moved one.
        QVERIFY(settle([&] { return page.rowOf(QStringLiteral("b")).value(QStringLiteral("favourite")).toBool(); }));
        QVERIFY(model->data(model->index(1, 0), Qt::UserRole).toMap().value(QStringLiteral("favourite")).toBool());
        QCOMPARE(resets.count(), 0);
        // How many signals the save and the reload bring is left open; what counts is that each of
        // them names row 1 and no other.
        for (const QList<QVariant>& c : changes) {
            QCOMPARE(c[0].toModelIndex().row(), 1);
            QCOMPARE(c[1].toModelIndex().row(), 1);
        }

        // Another order of as many rows: told in place, in the list's order.
        page.list.setSort(1);
        // Three rows before and three after, so the model can rewrite them where they are and the
        // view keeps its scroll position.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(modelIds(), QStringList({"b", "c", "a"}));
        QCOMPARE(modelIds(), listIds());

        // A search leaves other rows: the model starts again.
        page.list.setQuery(QStringLiteral("an"));
        // Three rows become one. With a different number of rows the model resets, which the view
        // must treat as a new list.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(modelIds(), QStringList({"a"}));
        QCOMPARE(page.list.shown(), 1);
        page.list.setQuery(QStringLiteral("nobody"));
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(page.list.shown(), 0);
    }

    // One contact goes through its whole life on the page. The deletion is refused first and then
    // let through on the same selection, so the first attempt must leave the selection as it was.
    void detailStarAndDelete() {
        Page page(Book{contact("a", "Ana", kRelay)});
        QVERIFY(!page.list.empty());
        page.list.select(QStringLiteral("a"));
        QVERIFY(page.list.paneShown());
        const auto addresses = page.list.detail().value(QStringLiteral("addresses")).toList();
        QCOMPARE(addresses.size(), 1);
        // The book's contact has a relay address alone, so the detail lists one address, with a
        // copy tip that names its kind.
        QCOMPARE(addresses[0].toMap().value(QStringLiteral("copyTip")).toString(),
                 QStringLiteral("Copy Murabox address"));
        QVERIFY(page.list.rows().front().toMap().value(QStringLiteral("selected")).toBool());

        page.list.toggleStar();
        // The star is saved by a coroutine, so the test waits for the stored contact rather than
        // reading it right after the call.
        QVERIFY(settle([&] { return page.stored().front().favourite; }));

        // A refused deletion keeps the contact and says why.
        QSignalSpy toasts(&page.list, &ContactsModel::toast);
        // A keyed error carries the catalogue entry instead of finished text, so the toast can be
        // compared with the English catalogue's own words below.
        page.held->deleteFails = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrDisk);
        page.list.deleteSelected();
        QVERIFY(settle([&] { return toasts.count() == 1; }));
        // The toast signal carries a number first, then the title, then the text.
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Not deleted"));
        QCOMPARE(toasts[0][2].toString(), AppLocalizations::english().deskErrDisk());
        QCOMPARE(page.stored().size(), std::size_t(1));

        page.held->deleteFails.reset();
        page.list.deleteSelected();
        QVERIFY(settle([&] { return toasts.count() == 2; }));
        QCOMPARE(toasts[1][1].toString(), QStringLiteral("Ana was deleted"));
        // Read without a further wait: the toast of a finished deletion comes after the
        // controller's book has lost the contact, and this line depends on that order.
        QVERIFY(page.stored().empty());
        // The pane closes without being told to, because the selected id no longer names a contact
        // of the list.
        QVERIFY(!page.list.paneShown());
        QVERIFY(page.list.empty());
    }

    // Saves a new contact with all three kinds of address, then opens the same contact again to
    // try two addresses of one kind. The second half leaves the form unsaved, so the pointer to
    // the stored contact stays usable.
    void formSavesThreeKindsAndANote() {
        Page page;
        const auto before = page.stored().size();
        page.list.add();
        page.form.start(QString());
        // The spaces around the name must not reach the book: below the contact is looked up
        // without them.
        page.form.setName(QStringLiteral("  Rita Vale "));
        // Each filled field brings one spare field, until every kind is taken.
        page.form.setFieldText(0, kRelay);
        // One filled field and one spare make two. After the second address there are three, and
        // after the third still three, as no kind is left for a spare one.
        QCOMPARE(page.form.fieldTexts().size(), 2);
        page.form.setFieldText(1, kHttp);
        page.form.setFieldText(2, kOnion);
        QCOMPARE(page.form.fieldTexts(), QStringList({kRelay, kHttp, kOnion}));
        QCOMPARE(page.form.fields().size(), 3);
        QCOMPARE(page.form.fields()[2].toMap().value(QStringLiteral("label")).toString(),
                 QStringLiteral("Link · Tor address"));
        page.form.setNote(QStringLiteral("Pays on Fridays"));
        QSignalSpy done(&page.form, &ContactFormModel::done);
        page.form.save();
        QVERIFY(settle([&] { return done.count() == 1; }));
        QCOMPARE(page.stored().size(), before + 1);
        const Contact* rita = page.storedNamed(QStringLiteral("Rita Vale"));
        QVERIFY(rita);
        QCOMPARE(rita->murabox, std::optional<QString>(kRelay));
        QCOMPARE(rita->http, std::optional<QString>(kHttp));
        QCOMPARE(rita->tor, std::optional<QString>(normalisedAddress(kOnion)));
        QCOMPARE(rita->note, std::optional<QString>(QStringLiteral("Pays on Fridays")));
        // The signal carries the new contact's id, which the list's formDone takes to tell a save
        // from a cancelled form.
        QCOMPARE(done[0][0].toString(), rita->id);

        // Edited: a second relay address is a clash to keep or take.
        page.form.start(rita->id);
        // Filling the fields from the stored contact does not count as typing, so an opened
        // contact can be left without a question.
        QVERIFY(!page.form.dirty());
        const QString other = QStringLiteral("es9z8y7x6w5v4u3t2s1r9q8p7n6m5k4j3h2g1f9e8d@relay.example");
        // Field 0 held the relay address. With kHttp typed there the form has two addresses of the
        // HTTP kind, and saving is blocked until the user picks one.
        page.form.setFieldText(0, kHttp);
        QVERIFY(!page.form.canSave());
        QVERIFY(page.form.fields()[0]
                    .toMap()
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Rita Vale already has this kind of address (Link · HTTP)")));
        page.form.keepOld(0);
        QVERIFY(page.form.canSave());
        page.form.setFieldText(0, other);
        page.form.setFieldText(0, kRelay);
        // Field 2 held the Tor address. Now fields 0 and 2 both hold a relay address, kRelay and
        // other, so the form has a clash again.
        page.form.setFieldText(2, other);
        QVERIFY(!page.form.canSave());
        // The address typed in field 2 takes the place of the one in field 0: the texts end as
        // other, kHttp and one empty field.
        page.form.replace(2);
        QVERIFY(page.form.canSave());
        // The Tor address gave way, so its kind is free again and a spare field is offered.
        QCOMPARE(page.form.fieldTexts(), QStringList({other, kHttp, QString()}));
    }

    // A step back drops nothing typed without asking: an untouched form lets
    // it go on; a typed one holds it and asks, keeps its input on "keep
    // editing" and ends unsaved only on "discard".
    void aStepBackAsksBeforeTypedInputIsDropped() {
        Page page;
        const auto before = page.stored().size();
        page.list.add();
        page.form.start(QString());
        QSignalSpy done(&page.form, &ContactFormModel::done);
        // holdStepBack answers and acts in one call: false lets the step go on, true holds it and
        // raises the question.
        QVERIFY(!page.form.holdStepBack());
        QVERIFY(!page.form.askingDiscard());
        struct Edit {
            const char* what;
            std::function<void()> type;
        };
        const Edit edits[] = {
            {"a name", [&] { page.form.setName(QStringLiteral("Rita")); }},
            {"an address", [&] { page.form.setFieldText(0, kRelay); }},
            {"a note", [&] { page.form.setNote(QStringLiteral("Fridays")); }},
        };
        for (const Edit& e : edits) {
            // Starting anew drops what the case before typed, so each kind of input has to hold
            // the step back by itself.
            page.form.start(QString());
            e.type();
            QVERIFY2(page.form.holdStepBack(), e.what);
            QVERIFY2(page.form.askingDiscard(), e.what);
            page.form.keepEditing();
            QVERIFY(!page.form.askingDiscard());
            // Asking and going on editing must not end the form; the page would otherwise leave it
            // with the input lost.
            QCOMPARE(done.count(), 0);
        }
        // The last case is still in the form, so its note shows that keepEditing left the input
        // alone, and it is what discard drops next.
        QCOMPARE(page.form.note(), QStringLiteral("Fridays"));
        QVERIFY(page.form.holdStepBack());
        page.form.discard();
        QCOMPARE(done.count(), 1);
        // An empty id is also what a cancelled form sends, so the page returns without selecting a
        // contact.
        QCOMPARE(done[0][0].toString(), QString());
        QVERIFY(!page.form.askingDiscard());
        QCOMPARE(page.stored().size(), before);
    }

    // The page is given an empty book instead of none, so that page.held exists and its count of
    // saves can be read at the end.
    void formRefusesWhatItCannotSave() {
        Page page(Book{});
        page.form.start(QString());
        QSignalSpy done(&page.form, &ContactFormModel::done);
        const struct {
            const char* what;
            QString name;
            QString address;
            QString nameError;
            QString fieldError;
        } cases[] = {
            {"no name", QString(), kRelay, QStringLiteral("Give the contact a name."), QString()},
            {"no address", QStringLiteral("Bo"), QString(), QString(), QStringLiteral("Add an address.")},
            {"not an address", QStringLiteral("Bo"), QStringLiteral("hello there"), QString(),
             QStringLiteral("Not a valid address. Use a Murabox address (es5x…@server), a Link address (https://…) "
                            "or an onion address (….onion).")},
        };
        for (const auto& c : cases) {
            page.form.start(QString());
            page.form.setName(c.name);
            page.form.setFieldText(0, c.address);
            page.form.save();
            // A refusal is decided before any save starts. The form is not busy after the call,
            // and its errors can be read at once without waiting.
            QVERIFY2(!page.form.busy(), c.what);
            // Each case breaks one rule and expects one message; the empty string for the other
            // error shows that the two checks do not spill into each other.
            QCOMPARE(page.form.nameError(), c.nameError);
            QCOMPARE(page.form.fields()[0].toMap().value(QStringLiteral("error")).toString(), c.fieldError);
        }
        QCOMPARE(page.held->saves, 0);
        QCOMPARE(done.count(), 0);
    }

    // A file that cannot be written is told in the window's words, with the folder and the system's reason.
    void anExportThatCannotBeWrittenIsToldInTheCatalogue() {
        QTemporaryDir dir;
        // A "folder" that is a plain file: no one can write into it.
        const QString folder = dir.filePath(QStringLiteral("not-a-folder"));
        QFile plain(folder);
        // Opening for writing creates the file. Its path then exists but is no directory, so a
        // file beneath it cannot be created.
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        Page home;
        QSignalSpy toasts(&home.list, &ContactsModel::toast);
        home.list.exportTo(QUrl::fromLocalFile(folder + QStringLiteral("/contacts.json")));
        QVERIFY(settle([&] { return toasts.count() == 1; }));
        QCOMPARE(toasts.front().at(1).toString(), QStringLiteral("Export contacts"));
        const QString text = toasts.front().at(2).toString();
        // Just the start and the end are compared. What stands between is the system's own reason,
        // which differs between platforms.
        QVERIFY2(text.startsWith(QStringLiteral("Could not write to ") + QDir::toNativeSeparators(folder) +
                                 QStringLiteral(": ")),
                 qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral(". Choose another folder.")), qPrintable(text));
    }

    // Two pages play two wallets. The first writes its book to a real file, and the second, which
    // already knows one of those contacts by address, plans and runs the import of it.
    void bookExportedAndImportedElsewhere() {
        QTemporaryDir dir;
        Page home;
        QVERIFY(home.list.canExport());
        const QString path = dir.filePath(home.list.exportFileName());
        QSignalSpy exported(&home.list, &ContactsModel::exported);
        home.list.exportTo(QUrl::fromLocalFile(path));
        QVERIFY(settle([&] { return exported.count() == 1; }));
        // A copy of the exported book, which the second page's counts and contacts are compared
        // with later.
        const auto homeBook = home.stored();

        // The notice's "Open folder" opens the file's folder; a folder the
        // desktop did not open is told with the path.
        for (const bool opens : {true, false}) {
            QStringList opened;
            // The opener is process-wide and captures opened by reference. It has to be reset
            // before this round of the loop ends, or a later call would write into a list that is
            // gone.
            transfer::setFolderOpener([&](QString folder) -> QCoro::Task<bool> {
                opened << folder;
                co_return opens;
            });
            QSignalSpy toasts(&home.list, &ContactsModel::toast);
            home.list.openExportFolder(exported.front().front().toString());
            // Waits for the opener to be called. When it reports failure, the toast comes after it
            // has returned and needs the second wait below.
            QVERIFY(settle([&] { return opened.size() == 1; }));
            transfer::setFolderOpener({});
            // The opener gets the folder that holds the file, while the failure toast names the
            // file itself.
            QCOMPARE(opened.front(), QFileInfo(path).absolutePath());
            if (opens) {
                QCOMPARE(toasts.count(), 0);
            } else {
                QVERIFY(settle([&] { return toasts.count() == 1; }));
                QCOMPARE(toasts.front().at(1).toString(), QStringLiteral("Folder not opened"));
                QCOMPARE(toasts.front().at(2).toString(), QDir::toNativeSeparators(path));
            }
        }

        // Elsewhere one contact has the same relay address (no new contact) but no HTTP address.
        const Contact& first = homeBook.front();
        // The contact matches by relay address under another id and another name, so the plan must
        // recognise it by its address.
        Page fresh(Book{contact("x", QStringLiteral("Mine"), first.murabox)});
        QSignalSpy planned(&fresh.list, &ContactsModel::importPlanned);
        fresh.list.planImport(QUrl::fromLocalFile(path));
        QVERIFY(settle([&] { return planned.count() == 1; }));
        // Refers into the model's own plan, so it is read here, before the import is confirmed,
        // and not afterwards.
        const auto& plan = *fresh.list.plan();
        QCOMPARE(plan.added(), int(homeBook.size()) - 1);
        // The count is 1 just when the first exported contact has an HTTP address, which the
        // stored one lacks; otherwise there is nothing to fill.
        QCOMPARE(plan.changed(), first.http ? 1 : 0);
        QCOMPARE(fresh.list.importLines().front().toMap().value(QStringLiteral("text")).toString(),
                 QStringLiteral("%1 new contacts").arg(homeBook.size() - 1));
        QVERIFY(fresh.list.importHasChanges());

        QSignalSpy imported(&fresh.list, &ContactsModel::imported);
        fresh.list.confirmImport();
        QVERIFY(settle([&] { return imported.count() == 1; }));
        // One contact was there and all but one of the exported ones were added: 1 + (n - 1) = n.
        // Reading it at once relies on imported being sent after the book is up to date.
        QCOMPARE(fresh.stored().size(), homeBook.size());
        // The stored contact keeps its own name and gains only what it lacked.
        const Contact* mine = fresh.storedNamed(QStringLiteral("Mine"));
        QVERIFY(mine);
        QCOMPARE(mine->murabox, first.murabox);
        QCOMPARE(mine->http, first.http);
    }

    // What the page exports it imports again: a book of 20,000 contacts (a
    // file past 1.5 MB) is read and planned whole, on a worker, while the
    // page's thread goes on.
    void aLargeExportIsPlannedWholeOffThePagesThread() {
        Book book;
        // The number is padded with zeros to 40 digits, so contact 7 gets 39 zeros and a 7. Each
        // address is different, and none can be merged with another when the file is planned.
        for (int i = 0; i < 20'000; ++i)
            book.push_back(contact(QStringLiteral("c%1").arg(i), QStringLiteral("Contact %1").arg(i),
                                   QStringLiteral("es%1@relay.example").arg(i, 40, 10, QLatin1Char('0'))));
        QTemporaryDir dir;
        Page home(book);
        const QString path = dir.filePath(home.list.exportFileName());
        QSignalSpy exported(&home.list, &ContactsModel::exported);
        home.list.exportTo(QUrl::fromLocalFile(path));
        QVERIFY(settle([&] { return exported.count() == 1; }));
        QVERIFY(QFileInfo(path).size() > 1'500'000);

        std::shared_ptr<ThreadNotingReceiving> noting;
        Page fresh(Book{}, nullptr, [&](DeskWalletApiPtr base) {
            // Wraps the port's own receiving, so the addresses are judged as usual and just the
            // thread is noted. The pointer is set while the page is being built.
            noting = std::make_shared<ThreadNotingReceiving>(base->receiving);
            return fakes::portWith(base, &fakes::Overrides::receiving, noting);
        });
        QSignalSpy planned(&fresh.list, &ContactsModel::importPlanned);
        // Both outcomes are watched, so a refusal ends the wait at once and fails on the next line
        // instead of running into the time limit.
        QSignalSpy refused(&fresh.list, &ContactsModel::importRefused);
        fresh.list.planImport(QUrl::fromLocalFile(path));
        // Checked right after the call: busy is set before planImport returns, and the plan is
        // still to come.
        QVERIFY(fresh.list.busy());
        QVERIFY(settle([&] { return planned.count() + refused.count() == 1; }));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(fresh.list.plan()->added(), 20'000);
        QVERIFY(!fresh.list.busy());
        const QSet<QThread*> threads = noting->threads();
        // Without this line the next check would also hold if no address had been asked about at
        // all.
        QVERIFY(!threads.isEmpty());
        // The page's models were made on the test's thread, so that thread stands for the page's.
        QVERIFY2(!threads.contains(QThread::currentThread()), "the file was planned on the page's thread");
    }

    // Each file is refused for a reason of its own, and a refusal must leave no plan, no save and
    // the one contact in place.
    void refusedFilesChangeNothing() {
        QTemporaryDir dir;
        // The padding alone is as long as the limit, so with the rest around it the file is over
        // it, although it is well-formed JSON with the right format and version.
        const QByteArray big =
            QByteArray("{\"format\":\"mura-cash-contacts\",\"version\":1,\"contacts\":[],\"pad\":\"") +
            QByteArray(korvo::app::core::kContactsFileMaxBytes, 'x') + QByteArray("\"}");
        // damaged.json has the right format and version but a contact without name or address.
        // notjson.json does not parse, and big.json gets the same words as it. newer.json states
        // version 2, which gets words of its own.
        const struct {
            const char* name;
            QByteArray bytes;
            QString text;
        } cases[] = {
            {"damaged.json", R"({"format":"mura-cash-contacts","version":1,"contacts":[{"note":"no name"}]})",
             QStringLiteral("The file could not be read. It may be damaged.")},
            {"notjson.json", "contacts, not JSON", QStringLiteral("That file is not a contacts file.")},
            {"big.json", big, QStringLiteral("That file is not a contacts file.")},
            {"newer.json", R"({"format":"mura-cash-contacts","version":2,"contacts":[]})",
             QStringLiteral("This file was made by a newer Mura Razo. Update to import it.")},
        };
        Page page(Book{contact("a", "Ana", kRelay)});
        QSignalSpy refused(&page.list, &ContactsModel::importRefused);
        for (const auto& c : cases) {
            page.list.planImport(QUrl::fromLocalFile(writeFile(dir, QString::fromLatin1(c.name), c.bytes)));
            QVERIFY2(settle([&] { return refused.count() == 1; }), c.name);
            // takeFirst empties the spy again, so the next case can also wait for a count of one.
            QCOMPARE(refused.takeFirst()[0].toString(), c.text);
            QVERIFY(!page.list.plan());
        }
        QCOMPARE(page.held->saves, 0);
        QCOMPARE(page.stored().size(), std::size_t(1));
    }

    // Pairings on the page: each row's trust mark, the contact's pairing
    // block in its states, the paired wallets no contact holds, and a
    // contact known by its pairing alone can be paid from its detail.
    void pairingsOnTheRowsTheDetailAndUnattached() {
        Page page;
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        // The demonstration has pairings from the start, but nothing of them may show until the
        // pairing feature is switched on.
        QVERIFY(!page.list.pairs());
        QVERIFY(page.rowOf(key("c1")).value(key("trust")).toMap().isEmpty());
        QVERIFY2(page.pairingOf(key("c1")).isEmpty(), "no pairing block while pairing cannot be used");

        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        // Switching the feature on starts a reading of the records, which ends later. Both
        // conditions are needed before a row's mark can be trusted to be final.
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        struct Mark {
            const char* id;
            QString label;
            QString tone;
        };
        for (const Mark& m :
             {Mark{"c1", QStringLiteral("Verified"), QStringLiteral("ok")},
              Mark{"c4", QStringLiteral("Paired"), QStringLiteral("warn")},
              Mark{"c9", QStringLiteral("Keys changed"), QStringLiteral("risk")}, Mark{"c2", QString(), QString()}}) {
            // c2 has no pairing, so its map is empty. A missing key gives an invalid QVariant
            // whose string is empty, which is what that case expects for both values.
            const QVariantMap trust = page.rowOf(key(m.id)).value(key("trust")).toMap();
            QCOMPARE(trust.value(key("label")).toString(), m.label);
            QCOMPARE(trust.value(key("tone")).toString(), m.tone);
        }

        const QVariantMap ana = page.pairingOf(key("c1"));
        QCOMPARE(ana[key("state")].toString(), key("live"));
        QCOMPARE(ana[key("title")].toString(), QStringLiteral("Verified"));
        QVERIFY(ana[key("delivery")].toString().startsWith(QStringLiteral("Delivered via ")));
        QVERIFY(ana[key("notices")].toList().isEmpty());
        QVERIFY(!ana[key("pair")].toBool());
        const auto titles = [](const QVariantMap& block) {
            QStringList out;
            for (const QVariant& n : block.value(QStringLiteral("notices")).toList())
                out << n.toMap().value(QStringLiteral("title")).toString();
            return out;
        };
        QCOMPARE(titles(page.pairingOf(key("c9"))), QStringList{QStringLiteral("Leo Marsh’s keys changed")});
        QCOMPARE(titles(page.pairingOf(key("c4"))),
                 QStringList{QStringLiteral("The last payment to Jonas Berg went plain")});
        // A contact without a pairing still gets a block, one that offers Pair; the empty block
        // seen earlier is for a page where pairing cannot be used.
        const QVariantMap none = page.pairingOf(key("c2"));
        QCOMPARE(none[key("state")].toString(), key("none"));
        QCOMPARE(none[key("title")].toString(), QStringLiteral("Not paired"));
        QVERIFY(none[key("pair")].toBool());

        // With relay mail off, sealed payments wait: said in a notice and on the delivery row.
        page.changeSettings([](DeskSettings& s) { s.payments.murabox = false; });
        const QVariantMap paused = page.pairingOf(key("c1"));
        QCOMPARE(paused[key("delivery")].toString(), QStringLiteral("Paused while Murabox is off"));
        QCOMPARE(titles(paused), QStringList{QStringLiteral("Paused while Murabox is off")});
        page.changeSettings([](DeskSettings& s) { s.payments.murabox = true; });

        // A paired wallet that no contact holds has a row of its own, found by its label.
        page.wallet->pairingService().seedPaired(key("c-gone"), key("pair-orphan"), QStringLiteral("Mila Frost"));
        // The seed goes straight into the demonstration's service, behind the page's back, so the
        // records have to be read again before the row can appear.
        QCoro::waitFor(page.list.pairing()->reload());
        QVERIFY(settle([&] { return page.list.orphans().size() == 1; }));
        const QVariantMap orphan = page.list.orphans().value(0).toMap();
        QCOMPARE(orphan[key("label")].toString(), QStringLiteral("Mila Frost"));
        QCOMPARE(orphan[key("badge")].toMap().value(key("label")).toString(), QStringLiteral("Verified"));
        page.list.setQuery(QStringLiteral("mila"));
        // Unattached pairings are searched by their label without regard to case: mila finds Mila
        // Frost.
        QCOMPARE(page.list.orphans().size(), 1);
        page.list.setQuery(QStringLiteral("nobody"));
        QVERIFY(page.list.orphans().isEmpty());
        // The query must be cleared before the next step, since rowOf sees just the rows the
        // search leaves and would not find the new contact.
        page.list.setQuery(QString());

        // A contact without addresses, reached through a usable pairing, can be paid from its detail.
        Contact bare;
        bare.name = QStringLiteral("Bare");
        // The contact has no id yet; the save returns the one it was given.
        const auto bareId = QCoro::waitFor(page.controller->saveContact(bare));
        QVERIFY(bareId);
        QVERIFY(settle([&] { return !page.rowOf(*bareId).isEmpty(); }));
        page.list.select(*bareId);
        QVERIFY(!page.list.detail()[key("canSend")].toBool());
        page.wallet->pairingService().seedPaired(*bareId, key("pair-bare"), QStringLiteral("Bare"));
        QCoro::waitFor(page.list.pairing()->reload());
        // The contact still has no address. The pairing alone turns canSend on.
        QVERIFY(settle([&] { return page.list.detail()[key("canSend")].toBool(); }));
    }

    // The pairing block's rows and switches in each pairing state, with relay
    // mail off, and with the invoices feature on or off.
    void thePairingBlockRowsFollowThePairing() {
        Page page;
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        // Selects the contact and reads one part of its block. Each call reads anew, so a change
        // of the settings shows without another step.
        const auto part = [&](const char* id, const char* name) {
            return page.pairingOf(key(id)).value(key(name)).toMap();
        };
        QVERIFY2(!part("c1", "invoices")[key("shown")].toBool(), "the invoices row waits for the invoices feature");
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::invoices, true);
        });
        struct Row {
            const char* contact;
            QString trustTitle, trustButton;
            bool sealOn, sealEnabled;
            QString invoicesText;
            bool invoicesEnabled;
        };
        const QString paused = QStringLiteral("Paused until verified");
        // c1 is verified and has everything open. c4 is paired but not verified: sealing works
        // while invoices wait for the check. c9 has changed keys, which pauses both and leaves its
        // trust row without a button.
        for (const Row& r :
             {Row{"c1", QStringLiteral("Verified"), QStringLiteral("Check again"), true, true, QString(), true},
              Row{"c4", QStringLiteral("Paired, not verified"), QStringLiteral("Verify"), true, true,
                  QStringLiteral("Verify first"), false},
              Row{"c9", QStringLiteral("Keys changed"), QString(), false, false, paused, false}}) {
            const QVariantMap trust = part(r.contact, "trust"), seal = part(r.contact, "seal"),
                              invoices = part(r.contact, "invoices");
            QCOMPARE(trust[key("title")].toString(), r.trustTitle);
            QCOMPARE(trust[key("button")].toString(), r.trustButton);
            QCOMPARE(seal[key("on")].toBool(), r.sealOn);
            QCOMPARE(seal[key("enabled")].toBool(), r.sealEnabled);
            QCOMPARE(invoices[key("shown")].toBool(), true);
            QCOMPARE(invoices[key("text")].toString(), r.invoicesText);
            QCOMPARE(invoices[key("enabled")].toBool(), r.invoicesEnabled);
        }
        QCOMPARE(part("c9", "seal")[key("text")].toString(), paused);
        QCOMPARE(part("c9", "trust")[key("text")].toString(), QStringLiteral("Sealing and invoices paused"));
        QVERIFY(part("c1", "trust")[key("text")].toString().startsWith(QStringLiteral("Verified ")));
        QVERIFY2(part("c1", "trust")[key("recheck")].toBool(), "a verified pairing's words are checked again");
        // The changed keys' notice carries its three answers.
        QStringList answers;
        for (const QVariant& a :
             page.pairingOf(key("c9"))[key("notices")].toList().value(0).toMap()[key("actions")].toList())
            answers << a.toMap()[key("id")].toString();
        // The order counts too, as the notice lists its buttons in this order. These ids are what
        // the block's act takes, as the test of the block's changes does with useNew.
        QCOMPARE(answers, (QStringList{key("verify"), key("keepOld"), key("useNew")}));

        // Relay mail off: nothing can be switched.
        page.changeSettings([](DeskSettings& s) { s.payments.murabox = false; });
        QVERIFY(!part("c1", "seal")[key("enabled")].toBool());
        QVERIFY(!part("c1", "invoices")[key("enabled")].toBool());
        // Relay mail being off closes the two switches, but a pairing can still be ended.
        QVERIFY(page.pairingOf(key("c1"))[key("removeEnabled")].toBool());
    }

    // The other side removed a pairing: its notice reloads the pairings, and the
    // contact's row and block say so, with Pair to start again; the others stay.
    void aPairingTheOtherSideRemovedShowsAsRemovedByThem() {
        std::shared_ptr<HeldPairing> held;
        Page page(std::nullopt, [&](std::shared_ptr<PairingApi> inner) {
            // Runs while the page is being built, so held is set before the first use below.
            held = std::make_shared<HeldPairing>(std::move(inner));
            return held;
        });
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        const auto ana = page.list.pairing()->contactPairing(key("c1"));
        QVERIFY(ana);
        QCOMPARE(page.pairingOf(key("c1"))[key("state")].toString(), key("live"));

        // Sends just the event. Reading the pairings again is up to the page, which is what the
        // wait below looks for.
        held->removedOnTheOtherSide(ana->id);
        QVERIFY(settle([&] { return page.pairingOf(key("c1"))[key("state")].toString() == key("removed"); }));
        const QVariantMap block = page.pairingOf(key("c1"));
        // The name in the title is that of the contact in the book.
        QCOMPARE(block[key("title")].toString(), QStringLiteral("Removed by Ana Lindqvist"));
        QCOMPARE(block[key("text")].toString(),
                 QStringLiteral("Ana Lindqvist removed the pairing. Payments through it no longer arrive."));
        QVERIFY(block[key("pair")].toBool());
        const QVariantMap trust = page.rowOf(key("c1")).value(key("trust")).toMap();
        QCOMPARE(trust.value(key("label")).toString(), QStringLiteral("Removed"));
        QCOMPARE(trust.value(key("tone")).toString(), QStringLiteral("risk"));
        // The flag is laid on one record by its id, so c4 keeps its live pairing and its badge.
        QCOMPARE(page.pairingOf(key("c4"))[key("state")].toString(), key("live"));
        QCOMPARE(page.rowOf(key("c4")).value(key("trust")).toMap().value(key("label")).toString(),
                 QStringLiteral("Paired"));
    }

    // The block's changes reach the pairing service one at a time; a refused
    // one is told in a toast and changes nothing; switching invoices off says so.
    void thePairingBlockChangesThePairingOneAtATime() {
        std::shared_ptr<HeldPairing> held;
        Page page(std::nullopt, [&](std::shared_ptr<PairingApi> inner) {
            held = std::make_shared<HeldPairing>(std::move(inner));
            return held;
        });
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true)
                             .withExperimental(korvo::app::platform::AdvancedFeature::invoices, true);
        });
        QVERIFY(settle([&] { return page.list.pairing() && !page.list.pairing()->records().empty(); }));
        // A block model of its own beside the list, on the same controller. The test changes the
        // pairing through this one and reads the records through the list, so a change has to
        // reach both.
        ContactPairingModel block;
        block.setClock(page.clock);
        block.setController(page.controller.get());
        QSignalSpy toasts(&block, &ContactPairingModel::toast);
        const auto pairingOf = [&](const char* contact) { return page.list.pairing()->contactPairing(key(contact)); };

        block.setContactId(key("c1"));
        // The service holds this call, so the model stays busy and the lines below can look at the
        // block in the middle of a change.
        block.setSeal(false);
        QVERIFY(block.busy());
        QVERIFY(!block.block()[key("seal")].toMap()[key("enabled")].toBool());
        QVERIFY(!block.block()[key("removeEnabled")].toBool());
        block.removePairing();  // one change at a time: dropped while the seal is being switched
        // Switched off before the release, so that later seal changes would pass straight through;
        // the release then wakes the one that waits.
        held->hold = false;
        held->release();
        QVERIFY(settle([&] { return !block.busy() && pairingOf("c1")->seal == korvo::app::core::SealMode::off; }));
        // The removal asked for during the seal change was dropped and not queued, or it would
        // have reached the service by now.
        QCOMPARE(held->removals, 0);
        QCOMPARE(block.block()[key("seal")].toMap()[key("on")].toBool(), false);

        block.setAllowInvoices(false);
        QVERIFY(settle([&] { return !block.busy(); }));
        // Switching the seal told nothing, so the first toast is the one about invoices.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("Invoices from Ana Lindqvist are off."));
        // No open invoice was declined by switching them off, so the toast has a title and no
        // text.
        QCOMPARE(toasts.at(0).at(2).toString(), QString());

        // Not verified: the service refuses invoices, the toast says why, the switch stays off.
        block.setContactId(key("c4"));
        block.setAllowInvoices(true);
        QVERIFY(settle([&] { return !block.busy(); }));
        QCOMPARE(toasts.size(), 2);
        // The first argument is the tone; 3 is also what a deletion that failed is told with
        // further down.
        QCOMPARE(toasts.at(1).at(0).toInt(), 3);
        QVERIFY(!pairingOf("c4")->allowInvoices);

        block.setContactId(key("c9"));
        block.act(key("useNew"));
        // Taking the new keys leaves the pairing paired and not verified, so its words have yet to
        // be checked.
        QVERIFY(
            settle([&] { return !block.busy() && pairingOf("c9")->state == korvo::app::core::PairingState::paired; }));

        block.setContactId(key("c1"));
        block.removePairing();
        QVERIFY(settle([&] { return !block.busy() && !pairingOf("c1"); }));
        QCOMPARE(held->removals, 1);
        QCOMPARE(block.block()[key("state")].toString(), key("none"));
        // Neither the new keys nor the removal brought a toast; the block itself shows the result.
        QCOMPARE(toasts.size(), 2);

        // A paired wallet that no contact holds is removed by its own id.
        page.wallet->pairingService().seedPaired(key("c-gone"), key("pair-orphan"), QStringLiteral("Mila Frost"));
        QCoro::waitFor(page.list.pairing()->reload());
        QVERIFY(settle([&] { return page.list.orphans().size() == 1; }));
        ContactPairingModel orphan;
        orphan.setController(page.controller.get());
        // No contact of the book leads to this pairing, so the model is given the pairing's id
        // instead of a contact's.
        orphan.setOrphanId(key("pair-orphan"));
        QCOMPARE(orphan.name(), QStringLiteral("Mila Frost"));
        orphan.removePairing();
        QVERIFY(settle([&] { return !orphan.busy() && page.list.orphans().isEmpty(); }));
        // c1 and the unattached wallet. The removal dropped at the start never reached the service
        // and is not in the count.
        QCOMPARE(held->removals, 2);
    }

    // Deleting a paired contact says the pairing ends with it and ends it
    // first, so nothing sealed keeps coming from that wallet; when the
    // pairing cannot be ended the contact stays too.
    void deletingAPairedContactEndsItsPairingFirst() {
        std::shared_ptr<HeldPairing> held;
        Page page(std::nullopt, [&](std::shared_ptr<PairingApi> inner) {
            held = std::make_shared<HeldPairing>(std::move(inner));
            return held;
        });
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        const auto ana = page.list.pairing()->contactPairing(key("c1"));
        QVERIFY(ana);
        page.list.select(key("c1"));
        QVariantMap d = page.list.detail();
        QVERIFY(d[key("paired")].toBool());
        QCOMPARE(d[key("trust")].toMap()[key("label")].toString(), QStringLiteral("Verified"));
        // An empty label means that no Pair button is shown, as the contact is paired already; c2
        // below gets one.
        QCOMPARE(d[key("pairLabel")].toString(), QString());
        // Compared from the end: the sentence about the pairing follows, after a blank line,
        // whatever the dialog says for each contact.
        QVERIFY(d[key("deleteText")].toString().endsWith(
            QString::fromUtf8("\n\nDeleting Ana Lindqvist also removes the pairing. Sealed payments and invoices "
                              "from them stop.")));
        page.list.select(key("c2"));
        QVERIFY(!page.list.detail()[key("paired")].toBool());
        QCOMPARE(page.list.detail()[key("deleteText")].toString(),
                 QStringLiteral("Removes the contact; past payments stay in Activity. This cannot be undone."));
        QCOMPARE(page.list.detail()[key("pairLabel")].toString(), QStringLiteral("Pair"));

        QSignalSpy toasts(&page.list, &ContactsModel::toast);
        page.list.select(key("c1"));
        held->removeFails = korvo::app::core::AppError::state(QStringLiteral("the relay did not answer"));
        page.list.deleteSelected();
        // Waits for busy to end as well, because the same deletion is asked for again below and
        // must start from an idle page.
        QVERIFY(settle([&] { return toasts.count() == 1 && !page.list.busy(); }));
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Not deleted"));
        QVERIFY2(page.storedNamed(QStringLiteral("Ana Lindqvist")), "the contact stays while its pairing does");
        // The refused removal left the record where it was, so contact and pairing are still
        // together and the deletion can be repeated.
        QVERIFY(page.list.pairing()->byId(ana->id));

        held->removeFails.reset();
        page.list.deleteSelected();
        QVERIFY(settle([&] { return toasts.count() == 2 && !page.list.busy(); }));
        QCOMPARE(toasts[1][1].toString(), QStringLiteral("Ana Lindqvist was deleted"));
        // One refused and one done; the fake counts both.
        QCOMPARE(held->removals, 2);
        QVERIFY(!page.storedNamed(QStringLiteral("Ana Lindqvist")));
        QVERIFY(settle([&] { return !page.list.pairing()->byId(ana->id); }));
        // Had the contact gone without its pairing, that pairing would now be listed here as a
        // wallet no contact holds.
        QVERIFY2(page.list.orphans().isEmpty(), "no pairing is left behind outside the contacts");
    }

    // With no contact and a paired wallet no contact holds, whatever the
    // search leaves, a typed query keeps the list with its field (so it can
    // be cleared); the empty view is for a book with nothing in it and no query.
    void aTypedSearchKeepsTheListOfAnEmptyBook() {
        Page page(Book{});
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        FakePairing& service = page.wallet->pairingService();
        // The ids are copied first, because each removal changes the list of records that the loop
        // would otherwise be walking through.
        QStringList ids;
        for (const auto& r : service.records()) ids << r.id;
        for (const QString& id : ids) QVERIFY(QCoro::waitFor(service.removePairing(id)));
        service.seedPaired(key("c-gone"), key("pair-orphan"), QStringLiteral("Mila Frost"));
        // The service was changed directly, so the page has to read it again before its list
        // matches.
        QCoro::waitFor(page.list.pairing()->reload());
        QVERIFY(settle([&] { return page.list.orphans().size() == 1; }));

        // A query of blanks counts as none and leaves the unattached wallet in view. nobody hides
        // it, yet the view must not turn empty, because the field with the query would go with it.
        const struct {
            const char* query;
            int orphans;
        } rows[] = {{"", 1}, {"mila", 1}, {"  ", 1}, {"nobody", 0}};
        for (const auto& r : rows) {
            page.list.setQuery(key(r.query));
            QVERIFY2(!page.list.empty(), r.query);
            QVERIFY2(page.list.orphans().size() == r.orphans, r.query);
            // Just contacts are counted here; an unattached pairing shows in the list without
            // adding to the number.
            QCOMPARE(page.list.shown(), 0);
        }

        // Nothing left in the book: the empty view, until a query is typed.
        page.list.setQuery(QString());
        QVERIFY(QCoro::waitFor(service.removePairing(key("pair-orphan"))));
        QCoro::waitFor(page.list.pairing()->reload());
        QVERIFY(settle([&] { return page.list.orphans().isEmpty(); }));
        // Now all the conditions of the empty view hold. Typing a query is enough to end it, and
        // clearing the query brings it back.
        QVERIFY(page.list.empty());
        page.list.setQuery(QStringLiteral("nobody"));
        QVERIFY2(!page.list.empty(), "the query can still be cleared");
        page.list.setQuery(QString());
        QVERIFY(page.list.empty());
    }

    // A confirmed delete of a paired contact runs to its end after the page
    // (and its model) is gone while the pairing is being ended: the book
    // loses the contact, or keeps it with the reason told in the window's toast.
    void aConfirmedDeleteEndsAfterThePageIsGone() {
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        // The pairing is ended first and is not restored. If that fails, contact and pairing both
        // stay; if the book then refuses, the contact stays without its pairing. The text told is
        // the title, a line break and the reason, with tone 1 for done and 3 for failed.
        const struct {
            const char* name;
            bool removalFails, deleteFails;
            bool contactStays, pairingStays;
            QString told;
            int tone;
        } cases[] = {
            {"both go", false, false, false, false, QStringLiteral("Ana Lindqvist was deleted"), 1},
            {"the pairing stays", true, false, true, true, QStringLiteral("Not deleted\n"), 3},
            {"the book refuses", false, true, true, false,
             QStringLiteral("Not deleted\n") + AppLocalizations::english().deskErrDisk(), 3},
        };
        for (const auto& c : cases) {
            std::shared_ptr<HeldPairing> held;
            // The contact has the id c1 so that the demonstration's pairing for c1 belongs to it;
            // Ben is there to show that the deletion touches nothing else.
            Page page(Book{contact("c1", "Ana Lindqvist", kRelay), contact("c2", "Ben")},
                      [&](std::shared_ptr<PairingApi> inner) {
                          held = std::make_shared<HeldPairing>(std::move(inner));
                          return held;
                      });
            page.changeSettings([](DeskSettings& s) {
                s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
            });
            QVERIFY(settle([&] { return page.list.pairs() && page.list.pairing()->contactPairing(key("c1")); }));
            const QString pairingId = page.list.pairing()->contactPairing(key("c1"))->id;
            // Asks the demonstration's service itself, so the answer does not depend on whether
            // the page has read its pairings again.
            const auto inBackend = [&] {
                const auto& records = page.wallet->pairingService().records();
                return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.id == pairingId; });
            };

            DeskQml desk(page.controller.get(), nullptr, nullptr);
            QSignalSpy told(&desk, &DeskQml::toastRequested);
            // A second model on the same controller, on the heap, so that it can be destroyed in
            // the middle of the deletion while the page and its controller live on.
            auto leaving = std::make_unique<ContactsModel>();
            leaving->setClock(page.clock);
            leaving->setController(page.controller.get());
            leaving->setDesk(&desk);
            // Set before the deletion starts, so that it stops inside the removal and stays there
            // until the release below.
            held->holdRemoval = true;
            leaving->select(key("c1"));
            QVERIFY2(leaving->detail()[key("paired")].toBool(), c.name);
            leaving->deleteSelected();
            // The removal is counted before it waits, so 1 shows at once that the deletion has got
            // that far while its model still exists.
            QVERIFY2(held->removals == 1, c.name);
            leaving.reset();

            // The outcome is chosen after the model is gone. This works because the fake looks at
            // removeFails and deleteFails after it is let go.
            if (c.removalFails)
                held->removeFails = korvo::app::core::AppError::state(QStringLiteral("the relay did not answer"));
            if (c.deleteFails)
                page.held->deleteFails = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrDisk);
            // Looks into the backend's book; the controller's copy is checked separately at the
            // end.
            const auto inBook = [&] {
                return std::any_of(page.held->book.begin(), page.held->book.end(),
                                   [&](const Contact& x) { return x.id == key("c1"); });
            };
            held->release();
            QVERIFY2(settle([&] { return c.contactStays ? told.count() == 1 : !inBook(); }), c.name);
            QVERIFY2(settle([&] { return told.count() == 1; }), c.name);
            QVERIFY2(told[0][0].toString().startsWith(c.told), qPrintable(told[0][0].toString()));
            // When the removal failed, the text expected is just the title and a line break, so a
            // longer one shows that a reason follows.
            QVERIFY2(c.removalFails ? told[0][0].toString().size() > c.told.size() : true, c.name);
            QVERIFY2(told[0][1].toInt() == c.tone, c.name);
            QVERIFY2(inBook() == c.contactStays, c.name);
            QVERIFY2(inBackend() == c.pairingStays, c.name);
            // The controller must agree with the backend by the time the toast is told; no further
            // wait is made here.
            QVERIFY2(bool(page.storedNamed(QStringLiteral("Ana Lindqvist"))) == c.contactStays, c.name);
            QVERIFY2(page.storedNamed(QStringLiteral("Ben")), c.name);
        }
    }

    // A contact known by its pairing alone: the header's badge, the line that
    // payments go through the pairing, Send and Pair after the pairing's
    // state, and its payments found by the pairing.
    void aContactWithoutAddressIsPaidAndMatchedThroughItsPairing() {
        Page page;
        const auto key = [](const char* k) { return QString::fromLatin1(k); };
        page.changeSettings([](DeskSettings& s) {
            s.advanced = s.advanced.withExperimental(korvo::app::platform::AdvancedFeature::pairing, true);
        });
        QVERIFY(settle([&] { return page.list.pairs() && !page.list.pairing()->records().empty(); }));
        struct Case {
            const char* name;
            FakePairing::Seed seed;
            bool canSend;
            QString trust, reason, pair;
        };
        int n = 0;
        // A verified pairing is enough to send. Changed keys keep the badge but block sending,
        // with the reason given. An invite still pending has no badge and no reason, and its Pair
        // button shows the work under way.
        for (const Case& c :
             {Case{"verified", {}, true, QStringLiteral("Verified"), QString(), QString()},
              Case{"keys changed", FakePairing::Seed::in(korvo::app::core::PairingState::keysChanged), false,
                   QStringLiteral("Keys changed"), QStringLiteral("Verify the contact before sending."), QString()},
              Case{"pending", FakePairing::Seed::in(korvo::app::core::PairingState::pendingInvite), false, QString(),
                   QString(), QStringLiteral("Pairing…")}}) {
            Contact bare;
            // The counter goes up here, so the name and the pairing id below share a number: Bare
            // 1 goes with pair-bare-1, which the end of the test relies on.
            bare.name = QStringLiteral("Bare %1").arg(++n);
            const auto id = QCoro::waitFor(page.controller->saveContact(bare));
            QVERIFY(id);
            page.wallet->pairingService().seedPaired(*id, QStringLiteral("pair-bare-%1").arg(n), bare.name, c.seed);
            QCoro::waitFor(page.list.pairing()->reload());
            QVERIFY(settle([&] { return !page.rowOf(*id).isEmpty(); }));
            page.list.select(*id);
            const QVariantMap d = page.list.detail();
            QVERIFY2(d[key("canSend")].toBool() == c.canSend, c.name);
            QCOMPARE(d[key("trust")].toMap()[key("label")].toString(), c.trust);
            QCOMPARE(d[key("sendReason")].toString(), c.reason);
            QCOMPARE(d[key("pairLabel")].toString(), c.pair);
            // Payments count as going through the pairing wherever there is a badge, so also with
            // changed keys, when sending is blocked.
            QVERIFY2(d[key("viaPairing")].toBool() == !c.trust.isEmpty(), c.name);
        }
        // The loop leaves its last contact selected, the one with the pending invite.
        QVERIFY(page.list.detail()[key("pairBusy")].toBool());
        // The invite under way marks its contact's row; paired ones are not marked so.
        QVERIFY(page.rowOf(page.list.selectedId())[key("inviting")].toBool());
        QVERIFY(!page.rowOf(page.storedNamed(QStringLiteral("Bare 1"))->id)[key("inviting")].toBool());
        QVERIFY2(!page.list.pairHint(), "the hint is for a wallet paired with nobody yet");

        // Two payments through the first one's pairing are its payments.
        page.list.select(page.storedNamed(QStringLiteral("Bare 1"))->id);
        QVERIFY(!page.list.detail()[key("morePayments")].toBool());
        for (int i = 0; i < 2; ++i) {
            SendRequest r;
            r.method = TxMethod::murabox;
            r.amount = 1000 + i;
            // The contact has no address, so this id is the one thing that links the payment to
            // it.
            r.pairingId = QStringLiteral("pair-bare-1");
            QVERIFY(QCoro::waitFor(page.controller->send(r)));
        }
        QVERIFY(settle([&] { return page.list.detail()[key("payments")].toList().size() == 2; }));
        QVERIFY(page.list.detail()[key("morePayments")].toBool());
    }

    // A payment row of the detail opens that payment in Activity, by its
    // local number; one without a number opens the list.
    void aPaymentRowOpensItsPaymentInActivity() {
        // Makes a confirmed payment with Ana's address as counterparty, so it appears among her
        // payments. The minutes set the order of the rows.
        const auto tx = [](std::int64_t id, QString slate, TxDirection dir, int minutesAgo) {
            Tx t;
            t.fallbackId = id;
            t.slateId = std::move(slate);
            t.direction = dir;
            t.state = TxState::confirmed;
            t.amount = 2 * korvo::app::desk::wallet::kAtomicPerMura;
            t.counterparty = kRelay;
            t.time = QDateTime(QDate(2026, 3, 2), QTime(11, 0), Qt::UTC).addSecs(-60 * minutesAgo);
            return t;
        };
        // The times lie one minute apart, newest first, so the rows come as 41, 42 and the one
        // without a local number, for which -1 is given.
        InvoicePage p({tx(41, QStringLiteral("slate-41"), TxDirection::received, 1),
                       tx(42, QStringLiteral("slate-42"), TxDirection::sent, 2),
                       tx(-1, QStringLiteral("slate-none"), TxDirection::sent, 3)},
                      InvoiceBook{});
        DeskNav nav(DeskRoute::contacts);
        DeskQml desk(p.page->controller.get(), &nav, nullptr);
        p.page->list.setDesk(&desk);
        const QVariantList rows = p.payments();
        QCOMPARE(rows.size(), 3);
        const QVariant none;
        // The numbers are wrapped as qint64, the type the route's argument is compared in. The
        // empty QVariant stands for opening Activity without a particular payment.
        const QVariant expected[] = {QVariant::fromValue<qint64>(41), QVariant::fromValue<qint64>(42), none};
        for (int i = 0; i < 3; ++i) {
            const QString key = rows[i].toMap().value(QStringLiteral("key")).toString();
            // Goes back first, so that each round shows a move of its own and not the page left
            // over from the round before.
            nav.go(DeskRoute::contacts);
            p.page->list.openPayment(key);
            QVERIFY2(nav.current() == DeskRoute::activity, qPrintable(key));
            QCOMPARE(nav.arg(), expected[i]);
        }
        // A row gone meanwhile opens nothing.
        nav.go(DeskRoute::contacts);
        p.page->list.openPayment(QStringLiteral("s:gone"));
        QVERIFY(nav.current() == DeskRoute::contacts);
    }

    // An invoice this wallet issued to the contact is a received payment only
    // once paid: open, declined, withdrawn or expired, its row says so, its
    // amount carries no sign, and it is not the contact's last payment.
    void anUnpaidInvoiceIsSaidByItsStateAndNotReceived() {
        const QDateTime at(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
        // Seven and a half in whole-number arithmetic: 75 times the unit, divided by 10, which the
        // rows show as 7.5000.
        const std::int64_t asked = 75 * korvo::app::desk::wallet::kAtomicPerMura / 10;
        struct Case {
            const char* name;
            TxFlow flow;
            TxDirection direction;
            TxState tx;
            std::optional<RequestState> request;  // none: the book holds no request of it
            QString title, amount;
            bool lastPayment;
        };
        // With a request in the book, its state gives the word. Without one, the transaction says
        // Cancelled or Unpaid. A paid invoice reads like any payment in, with its plus sign, and
        // counts as the last payment.
        const Case cases[] = {
            {"declined", TxFlow::invoice, TxDirection::received, TxState::cancelled, RequestState::declined,
             QStringLiteral("Declined"), QStringLiteral("7.5000"), false},
            {"withdrawn", TxFlow::invoice, TxDirection::received, TxState::cancelled, RequestState::withdrawn,
             QStringLiteral("Withdrawn"), QStringLiteral("7.5000"), false},
            {"expired", TxFlow::invoice, TxDirection::received, TxState::cancelled, RequestState::expired,
             QStringLiteral("Expired"), QStringLiteral("7.5000"), false},
            {"open", TxFlow::invoice, TxDirection::received, TxState::waitingRecipient, RequestState::waiting,
             QStringLiteral("Waiting for payer"), QStringLiteral("7.5000"), false},
            {"ended, not in the book", TxFlow::invoice, TxDirection::received, TxState::cancelled, std::nullopt,
             QStringLiteral("Cancelled"), QStringLiteral("7.5000"), false},
            {"open, not in the book", TxFlow::invoice, TxDirection::received, TxState::waitingRecipient, std::nullopt,
             QStringLiteral("Unpaid"), QStringLiteral("7.5000"), false},
            {"paid", TxFlow::invoice, TxDirection::received, TxState::confirmed, RequestState::completed,
             QStringLiteral("Received"), QStringLiteral("+7.5000"), true},
            {"a payment in", TxFlow::payment, TxDirection::received, TxState::confirmed, std::nullopt,
             QStringLiteral("Received"), QStringLiteral("+7.5000"), true},
            {"a payment out", TxFlow::payment, TxDirection::sent, TxState::confirmed, std::nullopt,
             QStringLiteral("Sent"), QString::fromUtf8("\u22127.5000"), true},
        };
        for (const Case& c : cases) {
            Tx t;
            t.fallbackId = 7;
            t.slateId = QStringLiteral("slate-7");
            t.flow = c.flow;
            t.direction = c.direction;
            t.state = c.tx;
            t.amount = asked;
            t.counterparty = kRelay;
            t.time = at;
            InvoiceBook book;
            book.now = at;
            // Without a request the book is empty but still gets loaded, which is a different case
            // from a book not read yet.
            if (c.request) {
                IssuedRequest r;
                r.id = QStringLiteral("req-7");
                // The same local number as the transaction above; the request carries no slate id.
                r.fallbackId = 7;
                r.payerAddress = kRelay;
                r.amount = asked;
                r.issuedAt = at;
                r.expiresAt = at.addDays(1);
                r.state = *c.request;
                book.requests = {r};
            }
            InvoicePage p({t}, book);
            // The title depends on the book, so it has to be read before the row is looked at.
            QVERIFY2(p.loadBook(), c.name);
            const QVariantList rows = p.payments();
            QVERIFY2(rows.size() == 1, c.name);
            const QVariantMap row = rows.front().toMap();
            QCOMPARE(row.value(QStringLiteral("title")).toString(), c.title);
            QCOMPARE(row.value(QStringLiteral("amount")).toString(), c.amount);
            // The two must differ: an empty line goes with false and a filled one with true.
            QVERIFY2(p.page->list.detail().value(QStringLiteral("lastPayment")).toString().isEmpty() != c.lastPayment,
                     c.name);
        }
    }

    // The row's word follows its invoice when the book changes after the
    // page is shown.
    void anInvoiceRowFollowsItsBook() {
        const QDateTime at(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
        Tx t;
        t.fallbackId = 9;
        t.slateId = QStringLiteral("slate-9");
        t.flow = TxFlow::invoice;
        t.direction = TxDirection::received;
        t.state = TxState::cancelled;
        t.amount = korvo::app::desk::wallet::kAtomicPerMura;
        t.counterparty = kRelay;
        t.time = at;
        IssuedRequest r;
        r.id = QStringLiteral("req-9");
        r.fallbackId = 9;
        r.payerAddress = kRelay;
        r.state = RequestState::declined;
        InvoiceBook book;
        book.now = at;
        book.requests = {r};
        InvoicePage p({t}, book);
        // Reads the title afresh at each call, so the same expression gives the word before and
        // after the book arrives.
        const auto title = [&] { return p.payments().front().toMap().value(QStringLiteral("title")).toString(); };
        // Before the book is read the row says only that it ended; the page hears the book come.
        QCOMPARE(title(), QStringLiteral("Cancelled"));
        // The spy starts before the book is loaded, as the signal comes while that is under way.
        QSignalSpy told(&p.page->list, &ContactsModel::changed);
        QVERIFY(p.loadBook());
        // A view reads the detail again when it hears this signal; without it the row would go on
        // saying Cancelled.
        QVERIFY(!told.isEmpty());
        QCOMPARE(title(), QStringLiteral("Declined"));
    }

    // The text follows the count: none leaves it empty, one takes the singular and two the plural,
    // while the title stays the same.
    void theInvoicesOffToastCountsTheDeclinedInvoices() {
        const AppLocalizations& t = AppLocalizations::english();
        const struct {
            int declined;
            QString text;
        } rows[] = {{0, QString()},
                    {1, QStringLiteral("1 open invoice was declined.")},
                    {2, QStringLiteral("2 open invoices were declined.")}};
        for (const auto& r : rows) {
            const QVariantMap told = invoicesOffToast(t, QStringLiteral("Ana"), r.declined);
            QCOMPARE(told.value(QStringLiteral("title")).toString(), QStringLiteral("Invoices from Ana are off."));
            QCOMPARE(told.value(QStringLiteral("text")).toString(), r.text);
        }
    }

    // Runs the import on the fake alone, without a page or a plan made from a file, so the fill is
    // given values that clash with the stored ones on purpose.
    void anImportOnlyFillsWhatTheStoredContactLacks() {
        // The contact was edited after the confirmation was shown: the user's values stay.
        HeldContacts book;
        Contact stored = contact("a", "Ana", kRelay);
        stored.note = QStringLiteral("mine");
        book.book = {stored};
        Contact planned = contact("a", "Other name", QStringLiteral("es0ther") + QString(40, QLatin1Char('b')));
        // The stored contact has no HTTP address, so this is the one value of the three that may
        // be taken over.
        planned.http = kHttp;
        planned.note = QStringLiteral("theirs");
        const auto done = QCoro::waitFor(book.importContacts({contact("z", "New one", kHttp)}, {planned}));
        QVERIFY(done);
        // One contact added and one filled make two; the fill counts although most of its values
        // were not used.
        QCOMPARE(*done, 2);
        QCOMPARE(book.book.size(), std::size_t(2));
        // Saving moves a filled contact to the end of the held book, so the place of Ana depends
        // on the order of the saves and she is found by her id.
        const Contact& ana = book.book.front().id == QStringLiteral("a") ? book.book.front() : book.book.back();
        QCOMPARE(ana.name, QStringLiteral("Ana"));
        QCOMPARE(ana.murabox, std::optional<QString>(kRelay));
        QCOMPARE(ana.http, std::optional<QString>(kHttp));
        QCOMPARE(ana.note, std::optional<QString>(QStringLiteral("mine")));
    }
};

// Runs on a QCoreApplication: the models need an event loop but no window. The moc output is
// included below because this file itself declares classes with Q_OBJECT.
QTEST_GUILESS_MAIN(ContactsModelsTest)
#include "contacts_models_test.moc"
