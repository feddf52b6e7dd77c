// The check-words dialog's model over the demonstration wallet's pairings:
// the verdicts and what follows each (toast, offer to save, nothing), the
// question before a mismatch, invoices switched on after a match, one dialog
// per pairing, and a failed check that keeps the dialog open; then putting a
// pairing into the contact book (the same-name rule, a new contact, a chosen
// one, the proposed one).
#include <QSignalSpy>
#include <QtTest>

#include "check_words_model.hpp"
#include "demo_test_support.hpp"
#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "pairing_outcome.hpp"
#include "pairing_save.hpp"
#include "shell/pairing_notices.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::pairing;
using core::PairingState;

namespace {

/// The demonstration's pairing service where "They match" waits for the
/// other side as a wallet core does: this side's match leaves the pairing
/// paired, and the other side's answer, given by the test, verifies it or
/// ends it.
class TwoSidedPairing : public PairingApi {
    Q_OBJECT
  public:
    explicit TwoSidedPairing(std::shared_ptr<PairingApi> inner) : inner_(std::move(inner)) {}

    /// The other side's answer arrives; "did not match" ends the pairing
    /// and is told as the failure a wallet core reports for it.
    bool answer(const QString& id, bool matched, const QString& name = {}) {
        // `end` asks the wrapped service directly rather than this class's own `checkWords`, so a
        // match given here verifies the pairing at once. The failure is told after the service has
        // accepted the mismatch; if that check returns an error, nothing is told and the caller
        // gets false.
        const bool done = end(id, matched);
        if (done && !matched) tellFailed(id, name);
        return done;
    }
    /// The other side's answer is recorded, nothing told yet.
    bool end(const QString& id, bool matched) {
        // The result is true when the check came back without an error, whatever record it
        // carries. `waitFor` blocks the test until the task ends, so the stored state can be read
        // on the next line.
        return QCoro::waitFor(
                   inner_->checkWords(id, matched ? core::PairingCheck::match : core::PairingCheck::mismatch))
            .has_value();
    }
    void tellFailed(const QString& id, const QString& name) {
        // The event carries the name itself, because by the time it is told the pairing may
        // already have left the list and could not be looked up by id.
        core::PairingEvent e;
        e.kind = core::PairingEventKind::failed;
        e.pairingId = id;
        e.name = name;
        e.failure = core::PairingFailure::changedOnTheWay;
        emit pairingEvent(e);
    }

    bool supported() const override { return true; }
    // The plain forwarders below leave storage with the wrapped service. The constructor connects
    // none of its signals to this object, which is why the tests reload the pairing state by hand
    // after the other side has answered.
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override { return inner_->pairings(); }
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
    QCoro::Task<AppResult<std::optional<PairingRecord>>> checkWords(QString id, core::PairingCheck check) override {
        // A skip or a mismatch needs nothing from the other side, so both go straight through. A
        // match is held back here: the wrapped service would mark the pairing verified at once.
        if (check != core::PairingCheck::match) {
            auto checking = inner_->checkWords(id, check);
            co_return co_await checking;
        }
        // A match changes nothing and hands back the record as listed. For a pairing in `paired`
        // the caller gets `paired` again, not `verified`, and that is what leaves the model
        // waiting.
        auto listing = inner_->pairings();
        auto all = co_await listing;
        if (!all) co_return std::unexpected(all.error());
        for (const auto& r : *all)
            if (r.id == id) co_return std::optional<PairingRecord>(r);
        // An id that is not in the list is a success with no record, which differs from the error
        // passed on above when the listing itself fails.
        co_return std::optional<PairingRecord>();
    }
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow) override {
        return inner_->setAllowInvoices(id, allow);
    }

  private:
    std::shared_ptr<PairingApi> inner_;
};

/// The demonstration wallet with pairing on, and a model for one pairing.
struct Dialog {
    // One clock is shared by the wallet, the controller's providers and the model, so all three
    // agree on the time.
    std::shared_ptr<ManualDeskClock> clock =
        std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    // `hostSettings()` is dereferenced here, so the settings have to be in place before the first
    // `Dialog` is built; `initTestCase` sets them up.
    std::shared_ptr<MockDeskWallet> wallet =
        MockDeskWallet::over(clock, Millis(0), *korvo::app::settings::hostSettings());
    // The model is given a raw pointer to this controller. Members are destroyed in reverse order,
    // so the controller has to stay declared above the model to outlive it.
    std::unique_ptr<DeskController> controller;
    CheckWordsModel model;

    std::shared_ptr<TwoSidedPairing> twoSided;

    /// Over the demonstration's service, or with `waitsForTheOtherSide` over
    /// `TwoSidedPairing` around it.
    explicit Dialog(bool waitsForTheOtherSide = false) {
        auto providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(wallet);
        // The wrapping has to happen before the controller is built from the providers. The port's
        // existing parts are taken over and `pairing` alone is replaced, so everything else still
        // reaches the demonstration wallet.
        if (waitsForTheOtherSide) {
            auto parts = fakes::overridesOf(providers->api);
            twoSided = std::make_shared<TwoSidedPairing>(providers->api->pairing());
            // The lambda holds its own shared pointer to the same object as `twoSided`, so an
            // answer given by the test acts on the service the controller uses.
            parts.pairing = [own = twoSided] { return own; };
            providers->api = fakes::fakePort(std::move(parts));
        }
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // `qFatal` ends the whole run. A `QVERIFY` would merely return from this constructor, and
        // the test would go on with a half-built dialog.
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
        // The settings are copied from the loaded state, so the refresh has to come first; one
        // flag is changed and the rest is saved back as it was.
        DeskSettings on = controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        if (!QCoro::waitFor(controller->saveSettings(on))) qFatal("settings not saved");
        model.setClock(clock);
        model.setController(controller.get());
    }
    FakePairing& service() { return wallet->pairingService(); }
    /// A fresh pairing, paired and unchecked, linked to `contact`, or to a
    /// contact the book does not hold.
    QString seed(const QString& id, std::optional<QString> contact, bool offersInvoices = false) {
        FakePairing::Seed s = FakePairing::Seed::in(PairingState::paired);
        // This slot of the capabilities carries the invoices offer, which the dialog's allow row
        // depends on.
        s.caps.caps[2] = offersInvoices;
        // With no contact given, the record still names one, `c-gone`, that the book lacks. "In no
        // contact" in these tests therefore means that the book holds no such contact, not that
        // the record's contact id is empty.
        service().seedPaired(contact.value_or(QStringLiteral("c-gone")), id, QStringLiteral("Robin"), s);
        return id;
    }
    /// Opens the model on a pairing once the pairing state lists it.
    bool open(const QString& id) {
        auto* p = model.pairing();
        if (!p) return false;
        // `seedPaired` writes to the service behind the model's back. The reload brings the new
        // pairing into the listed state, so that `known()` can be read straight after the id is
        // set.
        auto reload = p->reload();
        QCoro::waitFor(std::move(reload));
        model.setPairingId(id);
        return model.known();
    }
    std::optional<PairingRecord> stored(const QString& id) { return service().record(id); }
};

// Runs the event loop until the condition holds, or gives up after ten seconds and returns false.
// The condition is called repeatedly, so it should read state and change nothing; callers check
// the result with `QVERIFY`.
bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

}  // namespace

class PairingModelsTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this slot once, before the first test function.
    void initTestCase() { korvo::app::desk::testing::useShippedSettings(); }

    void theDialogShowsThePairingsWordsAndName() {
        Dialog d;
        QVERIFY(d.open(d.seed(QStringLiteral("p-shop"), QStringLiteral("c1"), true)));
        QCOMPARE(d.model.words().size(), 4);
        // The first word is compared with the one in the stored record, so four words from some
        // other source would not pass.
        QCOMPARE(d.model.words().front().toMap().value(QStringLiteral("word")).toString(),
                 d.stored(QStringLiteral("p-shop"))->sas.front().word);
        QVERIFY(d.model.title().contains(d.model.name()));
        QVERIFY2(d.model.allowRow(), "a paired pairing that offers invoices shows the row");
        // The pairing still offers invoices here; the recheck flag alone takes the row away and
        // turns the skip label into "Later".
        d.model.setRecheck(true);
        QVERIFY2(!d.model.allowRow(), "never in a recheck");
        QCOMPARE(d.model.skipLabel(), QStringLiteral("Later"));
        // An id that is not listed leaves the model without a name, so the title falls back to
        // wording that needs none.
        d.model.setPairingId(QStringLiteral("nobody"));
        QVERIFY(!d.model.known());
        QCOMPARE(d.model.title(), QStringLiteral("Compare the check words"));
    }

    // Each verdict, and what follows it: a toast for a pairing a contact
    // holds, the offer to save one no contact holds, nothing after a mismatch
    // or a recheck's "Later".
    void eachVerdictEndsAsTheDialogSays() {
        struct Case {
            const char* what;
            bool contact;
            bool recheck;
            const char* check;
            std::optional<PairingState> after;  ///< none: the pairing is gone
            int toastTone;                      ///< 0: none
            bool offersSave;
        };
        // The "later in a recheck" row is deliberately in no contact: the same skip outside a
        // recheck, one row above, offers to save, so the row shows that the recheck is what
        // suppresses the offer.
        const std::vector<Case> cases{
            {"match, in a contact", true, false, "match", PairingState::verified, 1, false},
            {"match, in no contact", false, false, "match", PairingState::verified, 0, true},
            {"skip, in a contact", true, false, "skip", PairingState::paired, 2, false},
            {"skip, in no contact", false, false, "skip", PairingState::paired, 0, true},
            {"later in a recheck", false, true, "skip", PairingState::paired, 0, false},
            {"mismatch", true, false, "mismatch", std::nullopt, 0, false},
        };
        for (const auto& c : cases) {
            // A new wallet and model per row keep one verdict from leaking into the next, since
            // every row reuses the id `p-new`.
            Dialog d;
            const QString id =
                d.seed(QStringLiteral("p-new"), c.contact ? std::optional(QStringLiteral("c1")) : std::nullopt);
            QVERIFY2(d.open(id), c.what);
            d.model.setRecheck(c.recheck);
            // The spies are attached before the answer, because a signal sent while `answer` runs
            // would otherwise be missed.
            QSignalSpy closed(&d.model, &CheckWordsModel::closed);
            QSignalSpy toasts(&d.model, &CheckWordsModel::toast);
            QSignalSpy offers(&d.model, &CheckWordsModel::offerSave);
            d.model.answer(QString::fromLatin1(c.check));
            // A mismatch does not act at once: `answer` merely raises the question, and
            // `stopPairing` carries it out.
            if (QLatin1String(c.check) == QLatin1String("mismatch")) {
                QVERIFY2(d.model.confirmingMismatch(), c.what);
                d.model.stopPairing();
            }
            // Closing and the end of the work are two separate changes, so both are awaited before
            // the record and the signal counts are read.
            QVERIFY2(settle([&] { return closed.count() == 1 && !d.model.busy(); }), c.what);
            const auto r = d.stored(id);
            QCOMPARE(r.has_value(), c.after.has_value());
            if (r) QCOMPARE(r->state, *c.after);
            QCOMPARE(toasts.count(), c.toastTone ? 1 : 0);
            if (c.toastTone) QCOMPARE(toasts.front().at(0).toInt(), c.toastTone);
            QCOMPARE(offers.count(), c.offersSave ? 1 : 0);
            // The second argument of the offer says whether the words were confirmed: true after a
            // match, false after a skip.
            if (c.offersSave) QCOMPARE(offers.front().at(1).toBool(), QLatin1String(c.check) == QLatin1String("match"));
        }
    }

    // "They match" waits for the other side: its match ends the dialog as
    // a match did (the toast, and invoices switched on when asked); its
    // mismatch closes the dialog with neither a toast nor the save offer,
    // and tells the failure for its outcome.
    void aMatchWaitsForTheOtherSidesAnswer() {
        for (const bool theyMatch : {true, false}) {
            Dialog d(true);
            const QString id = d.seed(QStringLiteral("p-shop"), QStringLiteral("c1"), true);
            QVERIFY(d.open(id));
            // The wish is given before the match and has to survive the wait, since the pairing
            // cannot take it until the other side has answered.
            d.model.setAllowInvoices(true);
            QSignalSpy closed(&d.model, &CheckWordsModel::closed);
            QSignalSpy toasts(&d.model, &CheckWordsModel::toast);
            QSignalSpy offers(&d.model, &CheckWordsModel::offerSave);
            QSignalSpy failures(&d.model, &CheckWordsModel::failed);
            // The name is read while the pairing still exists; after a mismatch the record is
            // gone, and the failure is expected to carry this same name.
            const QString name = d.model.name();
            d.model.answer(QStringLiteral("match"));
            QVERIFY(settle([&] { return d.model.waiting() && !d.model.busy(); }));
            QCOMPARE(closed.count(), 0);
            QCOMPARE(toasts.count(), 0);
            QCOMPARE(d.stored(id)->state, PairingState::paired);
            QVERIFY2(!d.stored(id)->allowInvoices, "invoices wait for the verified pairing");

            // With a match, the wrapped service turns the record to `verified` and no event is
            // sent. With a mismatch, it drops the record and the failure event follows.
            QVERIFY(d.twoSided->answer(id, theyMatch, name));
            // Since a match sends no event through the wrapper, this reload is how the model
            // learns that the pairing is now verified and the wait is over.
            auto reload = d.model.pairing()->reload();
            QCoro::waitFor(std::move(reload));
            QVERIFY(settle([&] { return closed.count() == 1 && !d.model.busy(); }));
            QVERIFY(!d.model.waiting());
            QCOMPARE(offers.count(), 0);
            if (theyMatch) {
                QCOMPARE(toasts.count(), 1);
                QCOMPARE(toasts.front().at(0).toInt(), 1);
                QCOMPARE(d.stored(id)->state, PairingState::verified);
                QVERIFY(d.stored(id)->allowInvoices);
                QCOMPARE(failures.count(), 0);
            } else {
                // The words close on the outcome of the failure, told once.
                QCOMPARE(toasts.count(), 0);
                QVERIFY(!d.stored(id));
                QCOMPARE(failures.count(), 1);
                QCOMPARE(failures.front().at(0).toString(), QStringLiteral("changedOnTheWay"));
                QCOMPARE(failures.front().at(1).toString(), name);
            }
        }
    }

    // A wallet core tells the failure after it read the contact's name, so a
    // reload can lose the pairing first: the words close then, and the
    // outcome still comes, once.
    void aMismatchToldAfterThePairingIsGoneStillShowsItsOutcome() {
        Dialog d(true);
        const QString id = d.seed(QStringLiteral("p-shop"), QStringLiteral("c1"), true);
        QVERIFY(d.open(id));
        QSignalSpy closed(&d.model, &CheckWordsModel::closed);
        QSignalSpy failures(&d.model, &CheckWordsModel::failed);
        const QString name = d.model.name();
        d.model.answer(QStringLiteral("match"));
        QVERIFY(settle([&] { return d.model.waiting() && !d.model.busy(); }));
        // `end` drops the pairing without telling the failure, which sets up the order under test:
        // the reload finds it missing, the dialog closes, and no outcome has been shown yet.
        QVERIFY(d.twoSided->end(id, false));
        auto reload = d.model.pairing()->reload();
        QCoro::waitFor(std::move(reload));
        QVERIFY(settle([&] { return closed.count() == 1; }));
        QCOMPARE(failures.count(), 0);
        d.twoSided->tellFailed(id, name);
        // The count is read with no wait in between, so the model has to pass the failure on while
        // the event is being emitted.
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.front().at(0).toString(), QStringLiteral("changedOnTheWay"));
        QCOMPARE(failures.front().at(1).toString(), name);
        QCOMPARE(closed.count(), 1);
        // The same failure told again must not bring a second outcome: the first one used up the
        // wait that the match began.
        d.twoSided->tellFailed(id, name);
        QCOMPARE(failures.count(), 1);
    }

    void backFromTheMismatchQuestionChangesNothing() {
        Dialog d;
        const QString id = d.seed(QStringLiteral("p-new"), QStringLiteral("c1"));
        QVERIFY(d.open(id));
        QSignalSpy closed(&d.model, &CheckWordsModel::closed);
        d.model.answer(QStringLiteral("mismatch"));
        QVERIFY(d.model.confirmingMismatch());
        d.model.back();
        QVERIFY(!d.model.confirmingMismatch());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(d.stored(id)->state, PairingState::paired);
        // `back` has withdrawn the question, so this call must do nothing. It would otherwise end
        // the pairing, which shows as a busy model or a missing record.
        d.model.stopPairing();
        QVERIFY2(!d.model.busy() && d.stored(id), "stopping needs the question first");
    }

    void invoicesAreSwitchedOnAfterAMatch() {
        Dialog d;
        const QString id = d.seed(QStringLiteral("p-shop"), QStringLiteral("c1"), true);
        QVERIFY(d.open(id));
        d.model.setAllowInvoices(true);
        QSignalSpy closed(&d.model, &CheckWordsModel::closed);
        d.model.answer(QStringLiteral("match"));
        QVERIFY(settle([&] { return closed.count() == 1; }));
        // The flag is read once the dialog has closed, without waiting for the model to stop being
        // busy, so the switch must be stored by the time `closed` is seen.
        QVERIFY(d.stored(id)->allowInvoices);
    }

    void onePairingHasOneDialog() {
        Dialog d;
        QVERIFY(d.open(d.seed(QStringLiteral("p-new"), QStringLiteral("c1"))));
        CheckWordsModel second;
        second.setPairingId(QStringLiteral("p-new"));
        // Claims go by pairing id and are shared between models, even ones like `second` that have
        // no controller. The claim belongs to the id being shown, so changing the id further down
        // releases it without the model being destroyed.
        QVERIFY(d.model.claim());
        QVERIFY2(!second.claim(), "a second dialog for the same pairing");
        CheckWordsModel other;
        other.setPairingId(QStringLiteral("p-other"));
        QVERIFY2(other.claim(), "another pairing has its own");
        d.model.setPairingId(QStringLiteral("p-elsewhere"));
        QVERIFY2(second.claim(), "free again once the first one moved on");
    }

    // While its words are shown, the shell leaves the pairing's reply and
    // confirm to the dialog; other pairings still get their toast.
    void anOpenDialogTakesItsPairingsEvents() {
        const auto replied = [](const char* id) {
            core::PairingEvent e;
            e.kind = core::PairingEventKind::replied;
            e.pairingId = QString::fromLatin1(id);
            return e;
        };
        {
            CheckWordsModel m;
            m.setPairingId(QStringLiteral("p1"));
            // Setting the id is not enough to take the events. Until the dialog has claimed the
            // pairing, the shell still has to show them.
            QVERIFY(!pairingEventOnScreen(replied("p1")));
            QVERIFY(m.claim());
            QVERIFY(pairingEventOnScreen(replied("p1")));
            QVERIFY(!pairingEventOnScreen(replied("p2")));
        }
        // The model went out of scope with the block above, and its claim went with it, so the
        // shell shows events for `p1` again.
        QVERIFY2(!pairingEventOnScreen(replied("p1")), "a closed dialog takes nothing");
    }

    void theOutcomeOfEachFailure() {
        using F = core::PairingFailure;
        const auto& l = AppLocalizations::english();
        struct Case {
            F failure;
            int tone;
            std::optional<QString> body;
        };
        // The last three rows expect no body at all, which is different from an empty text. Rows
        // whose text speaks of Robin also check that the name passed in is used.
        const std::vector<Case> cases{
            {F::changedOnTheWay, 3,
             QStringLiteral("Nothing was stored. Pair again, in person or with a fresh invite from Robin.")},
            {F::sealedForOther, 3, QStringLiteral("It cannot be opened here. Ask the sender to send it again.")},
            {F::cancelled, 4, QStringLiteral("Nothing was stored.")},
            {F::newerVersion, 4, QStringLiteral("This invite was made by a newer wallet.")},
            {F::expired, 2, QStringLiteral("Ask Robin for a new one.")},
            {F::relayUnreachable, 2, QStringLiteral("Send your answer by hand?")},
            {F::notFound, 2, std::nullopt},
            {F::noRelay, 2, std::nullopt},
            {F::relaysBlocked, 2, std::nullopt},
        };
        for (const auto& c : cases) {
            QCOMPARE(pairingOutcomeTone(c.failure), c.tone);
            QCOMPARE(pairingFailureBody(l, c.failure, QStringLiteral("Robin")), c.body);
        }
        PairingOutcome shown;
        shown.setFailure(QStringLiteral("cancelled"));
        shown.setName(QStringLiteral("Robin"));
        QCOMPARE(shown.title(), QStringLiteral("Robin cancelled this invite"));
        // An unknown failure text must replace the title of the earlier `cancelled` one with the
        // general wording, although the name is still set.
        shown.setFailure(QStringLiteral("no such failure"));
        QCOMPARE(shown.title(), QStringLiteral("This is not a pairing link"));
    }

    void aFailedCheckKeepsTheDialogOpen() {
        Dialog d;
        const QString id = d.seed(QStringLiteral("p-new"), QStringLiteral("c1"));
        QVERIFY(d.open(id));
        // No reload follows the removal, so the model still lists the pairing and sends the check.
        // The service then has no record to check, and the answer must end in an error toast, not
        // in a closed dialog.
        QVERIFY(QCoro::waitFor(d.service().removePairing(id)));  // gone behind the dialog's back
        QSignalSpy closed(&d.model, &CheckWordsModel::closed);
        QSignalSpy toasts(&d.model, &CheckWordsModel::toast);
        d.model.answer(QStringLiteral("match"));
        QVERIFY(settle([&] { return toasts.count() == 1 && !d.model.busy(); }));
        QCOMPARE(toasts.front().at(0).toInt(), 3);
        QCOMPARE(closed.count(), 0);
    }

    // The contact proposed for a new pairing: named like it (spaces and
    // capitals aside), preferring one that another made pairing holds.
    void theSameNameRuleProposesOneContact() {
        const auto contact = [](const char* id, const char* name) {
            return Contact::make(QString::fromLatin1(id), QString::fromUtf8(name), {});
        };
        const auto pairingOf = [](const char* id, std::optional<QString> name, std::optional<QString> contactId,
                                  PairingState state = PairingState::paired) {
            PairingRecord r;
            r.id = QString::fromLatin1(id);
            r.state = state;
            r.name = std::move(name);
            r.contactId = std::move(contactId);
            return r;
        };
        struct Case {
            const char* what;
            PairingRecord record;
            std::vector<Contact> contacts;
            std::vector<PairingRecord> others;
            QString expected;  ///< empty: none
        };
        // This name matches "Robin Hood" once the outer spaces are dropped, the inner run is
        // reduced to one space and the capitals are ignored. It does not match "Robin", as the
        // whole name has to agree.
        const PairingRecord fresh = pairingOf("p-new", QStringLiteral("  robin   HOOD "), std::nullopt);
        // When two contacts match, the first is not simply taken. With `c1` and `c2` both "Robin
        // Hood" the result is none, until a verified `p-old` on `c2` tips it to `c2`. That pairing
        // is named "Robin", so its contact id decides and not its name. In the last row both names
        // come down to nothing, and two empty names must not count as a match.
        const std::vector<Case> cases{
            {"spaces and capitals aside", fresh, {contact("c1", "Robin Hood"), contact("c2", "Robin")}, {}, "c1"},
            {"one alone, not paired elsewhere", fresh, {contact("c1", "robin hood")}, {}, "c1"},
            {"two alike, neither preferred", fresh, {contact("c1", "Robin Hood"), contact("c2", "ROBIN HOOD")}, {}, ""},
            {"two alike, one paired elsewhere",
             fresh,
             {contact("c1", "Robin Hood"), contact("c2", "Robin Hood")},
             {pairingOf("p-old", QStringLiteral("Robin"), QStringLiteral("c2"), PairingState::verified)},
             "c2"},
            {"the other pairing only pending is no preference",
             fresh,
             {contact("c1", "Robin Hood"), contact("c2", "Robin Hood")},
             {pairingOf("p-old", QStringLiteral("Robin"), QStringLiteral("c2"), PairingState::pendingReply)},
             ""},
            {"its own contact is not proposed again",
             pairingOf("p-new", QStringLiteral("Robin Hood"), QStringLiteral("c1")),
             {contact("c1", "Robin Hood")},
             {},
             ""},
            {"no name, no proposal",
             pairingOf("p-new", QStringLiteral("   "), std::nullopt),
             {contact("c1", "")},
             {},
             ""},
        };
        for (const auto& c : cases) {
            // The record itself is part of the list handed over, as it would be in the real
            // pairing state, so it must not count as the other pairing that gives a preference.
            std::vector<PairingRecord> all = c.others;
            all.push_back(c.record);
            const auto got = deskSuggestedContact(c.record, c.contacts, all);
            QVERIFY2(got.has_value() == !c.expected.isEmpty(), c.what);
            if (got) QVERIFY2(got->id == c.expected, c.what);
        }
    }

    // A new contact with the pairing's payments address, a contact the user
    // chose, or the proposed one: each attaches the pairing and says so.
    void aPairingIsPutIntoTheContactBook() {
        Dialog d;
        FakePairing::Seed s = FakePairing::Seed::in(PairingState::verified);
        s.paymentsAddress = QStringLiteral("mura1robinpaysherelongenoughaddress");
        // The record names `c-gone`, yet saving is still offered below: what counts is whether the
        // book holds the contact, not whether the record has a contact id.
        d.service().seedPaired(QStringLiteral("c-gone"), QStringLiteral("p-new"), QStringLiteral("Robin"), s);
        PairingSaveModel save;
        save.setController(d.controller.get());
        QCoro::waitFor(save.pairing()->reload());
        save.setPairingId(QStringLiteral("p-new"));
        QVERIFY(save.offered());
        QCOMPARE(save.contactName(), QStringLiteral("Robin"));
        QSignalSpy saved(&save, &PairingSaveModel::saved);
        QSignalSpy toasts(&save, &PairingSaveModel::toast);
        const std::size_t before = d.controller->state().contacts->size();

        // A name of spaces is turned down before any work starts, so the model is not busy, no
        // `attach` call reaches the service and the book keeps its size. This can be checked at
        // once, without waiting.
        save.saveNew(QStringLiteral("   "));
        QVERIFY2(!save.busy() && d.service().calls().count(QStringLiteral("attach")) == 0 &&
                     d.controller->state().contacts->size() == before,
                 "an empty name saves nothing");

        save.saveNew(QStringLiteral("  Robin H.  "));
        QVERIFY(settle([&] { return saved.count() == 1 && !save.busy(); }));
        // `saved` carries the id of the contact just made, which is used to find it in the book
        // and to check that the pairing now points to it.
        const QString made = saved.front().at(0).toString();
        const auto& book = *d.controller->state().contacts;
        const auto it = std::find_if(book.begin(), book.end(), [&](const Contact& c) { return c.id == made; });
        QVERIFY(it != book.end());
        // The outer spaces of the typed name are gone, and the contact's payments address is the
        // one the pairing brought along.
        QCOMPARE(it->name, QStringLiteral("Robin H."));
        QCOMPARE(it->murabox, s.paymentsAddress);
        QCOMPARE(d.stored(QStringLiteral("p-new"))->contactId, std::optional(made));
        QCOMPARE(toasts.back().at(0).toInt(), 1);
        // The two full stops are right: the first belongs to the name "Robin H.", the second ends
        // the sentence.
        QCOMPARE(toasts.back().at(1).toString(), QStringLiteral("Saved as Robin H.."));
        QVERIFY(settle([&] { return !save.offered(); }));
    }

    void aPairingGoesIntoTheChosenOrTheProposedContact() {
        for (const bool proposed : {false, true}) {
            Dialog d;
            const std::size_t before = d.controller->state().contacts->size();
            // The contact is saved with an empty id, and the call returns the id it was given. Its
            // name "robin" differs from the pairing's "Robin" by a capital alone, so the same-name
            // rule proposes it.
            const auto kept = QCoro::waitFor(d.controller->saveContact(Contact::make({}, QStringLiteral("robin"), {})));
            QVERIFY(kept);
            d.seed(QStringLiteral("p-new"), std::nullopt);
            PairingSaveModel save;
            save.setController(d.controller.get());
            QCoro::waitFor(save.pairing()->reload());
            save.setPairingId(QStringLiteral("p-new"));
            QCOMPARE(save.suggestionId(), *kept);
            QCOMPARE(save.suggestionName(), QStringLiteral("robin"));
            QSignalSpy saved(&save, &PairingSaveModel::saved);
            if (proposed)
                save.attachSuggested();
            else
                save.attachTo(*kept);
            QVERIFY(settle([&] { return saved.count() == 1; }));
            QCOMPARE(d.stored(QStringLiteral("p-new"))->contactId, std::optional(*kept));
            // The one extra contact is the one saved by the test itself; attaching by either way
            // must not add another.
            QCOMPARE(d.controller->state().contacts->size(), before + 1);
            // Once attached, the pairing is held by a contact, so the offer ends and that contact
            // is no longer proposed for it.
            QVERIFY(settle([&] { return !save.offered() && save.suggestionId().isEmpty(); }));
        }
    }

    // The offer ends when the pairing goes (the other side removed it).
    void aPairingThatGoesEndsTheOffer() {
        Dialog d;
        const std::size_t before = d.controller->state().contacts->size();
        d.seed(QStringLiteral("p-new"), std::nullopt);
        PairingSaveModel save;
        save.setController(d.controller.get());
        QCoro::waitFor(save.pairing()->reload());
        save.setPairingId(QStringLiteral("p-new"));
        QVERIFY(!save.gone());
        QVERIFY(QCoro::waitFor(d.service().removePairing(QStringLiteral("p-new"))));
        // The service dropped the pairing directly, so the save model learns of it through this
        // reload and can then report it as gone.
        QCoro::waitFor(save.pairing()->reload());
        QVERIFY(settle([&] { return save.gone(); }));
        QSignalSpy toasts(&save, &PairingSaveModel::toast);
        // The name is a valid one, so it is the missing pairing that stops the save. Without that
        // stop the book would gain a contact with nothing attached to it.
        save.saveNew(QStringLiteral("Robin"));
        QCOMPARE(toasts.count(), 0);
        QVERIFY2(d.controller->state().contacts->size() == before, "no contact for a pairing that is gone");
    }
};

// Provides `main` and runs the private slots as tests. The moc file is included below because the
// `Q_OBJECT` classes, the test and `TwoSidedPairing`, are declared in this source file and not in
// a header.
QTEST_MAIN(PairingModelsTest)
#include "pairing_models_test.moc"
