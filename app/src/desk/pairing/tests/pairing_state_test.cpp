// The pairing state over a pairing API that answers from memory: which API
// is in use, the lists made from its records, the names, the kept own card,
// the keys-back notices, the command wrapper and the clipboard record.
#include <QSignalSpy>
#include <QTest>

#include <coroutine>
#include <utility>

#include <qcoro/qcorotask.h>

#include "desk_pairing.hpp"
#include "pairing_links.hpp"
#include "settings/settings_providers.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using core::PairingState;

namespace {

// Runs the event loop until the task finishes and hands back its result. The task is move-only, so
// a named task has to be given over with std::move. Queued signals and other coroutines may also
// run while this waits.
template <typename T>
T wait(QCoro::Task<T> t) {
    return QCoro::waitFor(std::move(t));
}

// Builds the smallest record the tests need. Expiry, words, name, label and way of pairing stay at
// their defaults, so a test that depends on one of them sets it on the returned copy.
PairingRecord rec(const char* id, PairingState state, std::optional<QString> contact = {}) {
    PairingRecord r;
    r.id = QString::fromLatin1(id);
    r.state = state;
    r.contactId = std::move(contact);
    r.createdAtMs = 1000;
    return r;
}

/// A pairing API that answers from memory and counts its calls.
class MemoryPairing : public PairingApi {
  public:
    // The table behind pairings() and removePairing(). Tests write to it directly, and such a
    // write emits no event, so a state that already read its list does not hear of it.
    std::vector<PairingRecord> records;
    int listed{0};
    int cards{0};
    // Starts with a marker value, so a test can tell that setConnectionServers was called even
    // when it was called with nullopt.
    std::optional<QStringList> servers{QStringList{QStringLiteral("unset")}};
    bool supported() const override { return true; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override {
        ++listed;
        // The explicit copy gives the caller a list of its own; a later removePairing or a test's
        // edit of the table does not alter it.
        co_return std::vector<PairingRecord>(records);
    }
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override {
        // The counter goes into the card id, so two calls never give the same id: card-1, then
        // card-2. Equal ids in a test therefore mean that a kept card was reused.
        ++cards;
        co_return PairingCard{QStringLiteral("card-%1").arg(cards), name};
    }
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) override {
        co_return std::optional<PairingSlate>(PairingSlate{slateId, core::PairingSlatePurpose::payment, std::nullopt});
    }
    void setConnectionServers(std::optional<QStringList> s) override { servers = std::move(s); }
    QStringList removed;
    std::optional<QString> refuseRemoving;
    QCoro::Task<AppResult<void>> removePairing(QString id) override {
        // An unset refuseRemoving equals no id, so by default nothing is refused. A refused
        // removal returns before the log and the table are touched, which leaves removed holding
        // successful removals alone.
        if (refuseRemoving == id) co_return std::unexpected(NoPairing::refusal(QStringLiteral("removePairing")));
        removed << id;
        std::erase_if(records, [&](const PairingRecord& r) { return r.id == id; });
        co_return AppResult<void>{};
    }
    QCoro::Task<int> collect(core::PairingCollectTrigger) override { co_return 0; }
    void send(PairingEvent e) { emit pairingEvent(e); }
};

/// A pairing API whose card comes only when the test lets it.
class SlowCardPairing : public MemoryPairing {
  public:
    // An awaiter that suspends the coroutine until release() has been called. Once released_ is
    // set, await_ready answers true and later calls pass without suspending. There is one slot for
    // a waiter: a second call suspended before the release would overwrite the first handle.
    struct Gate {
        SlowCardPairing* api;
        bool await_ready() const noexcept { return api->released_; }
        void await_suspend(std::coroutine_handle<> h) noexcept { api->waiter_ = h; }
        void await_resume() const noexcept {}
    };
    // The name is taken by value and so lives in the coroutine frame, where it survives the
    // suspension at the gate.
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override {
        Gate gate{this};
        co_await gate;
        // The qualified call goes to the base version directly; a virtual call would come back
        // here and never end. The base counts the card at this point, so a call still held at the
        // gate has not used up a number.
        auto showing = MemoryPairing::showCard(name);
        co_return co_await showing;
    }
    void release() {
        // The flag is set before the resume, so a card asked for by the resumed code finds the
        // gate open. The handle is taken out of waiter_ first, which makes a second release() do
        // nothing instead of resuming a finished coroutine.
        released_ = true;
        if (auto h = std::exchange(waiter_, {})) h.resume();
    }

  private:
    bool released_{false};
    // Does not own the coroutine; its frame belongs to the task the caller holds, so that task
    // must still be alive when release() runs.
    std::coroutine_handle<> waiter_;
};

// An open wallet with the pairing switch on or off. Folder and session are what the tests vary to
// stand for another wallet or another unlock; two calls with the same arguments give equal input
// to follow().
DeskState stateWith(bool pairingOn, const char* folder = "/w/one", qint64 session = 1) {
    DeskState s;
    s.account = WalletAccount{};
    s.account->folder = QString::fromLatin1(folder);
    s.session = session;
    s.settings.advanced = s.settings.advanced.withExperimental(platform::AdvancedFeature::pairing, pairingOn);
    return s;
}

/// Serves the event loop until the state read its list.
void settle() {
    // Work done in one pass can post further events, and the repeated passes give those a turn. No
    // condition is waited for, so callers check the outcome themselves afterwards.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

}  // namespace

// Each private slot runs as a test of its own and builds its own pairing state. Where a factory
// lambda captures a local by reference, that local is declared before the DeskPairing, so it
// outlives the lambda that uses it.
class PairingStateTest : public QObject {
    Q_OBJECT

  private slots:
    void pairingOffUsesTheApiThatDoesNothing() {
        auto memory = std::make_shared<MemoryPairing>();
        // The factory would hand out the memory API if its answer were used. The zero list count
        // below shows that with the switch off nothing was read from it.
        DeskPairing pairing([&](const DeskState&) { return memory; });
        pairing.follow(stateWith(false));
        settle();
        QVERIFY(!pairing.pairs());
        QVERIFY(pairing.records().empty());
        QCOMPARE(memory->listed, 0);
        auto listed = wait(pairing.api()->pairings());
        QVERIFY(listed && listed->empty());
        // MemoryPairing answers any slate id with a slate, so an empty slate here can only come
        // from the API that does nothing.
        auto slate = wait(pairing.slateOf(QStringLiteral("s")));
        QVERIFY(slate && !*slate);
    }

    // The stand-by service: reads answer empty, every step of a pairing
    // refuses under its own name, and a test API that leaves the steps as
    // they are refuses them the same way.
    void theStandByServiceReadsEmptyAndRefusesEveryStepByName() {
        NoPairing none;
        auto listed = wait(none.pairings());
        QVERIFY(listed && listed->empty());
        auto imported = wait(none.useImportedPairings());
        QVERIFY(imported && *imported == 0);
        auto slate = wait(none.slateOf(QStringLiteral("s")));
        QVERIFY(slate && !*slate);
        QCOMPARE(wait(none.collect(core::PairingCollectTrigger::foreground)), 0);
        QCOMPARE(wait(none.collectPrivate({QStringLiteral("p")})), 0);
        QVERIFY(!none.supported());

        const auto id = QStringLiteral("p1");
        struct Step {
            // Serves twice: as the label of a failed check and as the first word of the expected
            // refusal message, so it must match the API method's name exactly.
            const char* name;
            std::function<std::optional<core::AppError>(PairingApi&)> run;
        };
        // The steps return results with different value types. This generic lambda reduces each to
        // its error, or to nullopt on success, so that all of them fit one table.
        auto err = [](auto r) -> std::optional<core::AppError> {
            if (r) return std::nullopt;
            return r.error();
        };
        // The lambdas capture id and err by reference, so the table must not outlive this
        // function. A new step of the pairing API needs a row here to be covered.
        const std::vector<Step> steps{
            {"makeInvite",
             [&](PairingApi& a) {
                 return err(
                     wait(a.makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("Me"))));
             }},
            {"openInvite", [&](PairingApi& a) { return err(wait(a.openInvite(QStringLiteral("x")))); }},
            {"openWords", [&](PairingApi& a) { return err(wait(a.openWords({QStringLiteral("apple")}))); }},
            {"acceptInvite",
             [&](PairingApi& a) {
                 return err(
                     wait(a.acceptInvite(false, false, std::nullopt, QStringLiteral("Me"), QStringLiteral("t"))));
             }},
            {"replyLink", [&](PairingApi& a) { return err(wait(a.replyLink(id))); }},
            {"openReply", [&](PairingApi& a) { return err(wait(a.openReply(QStringLiteral("x")))); }},
            {"confirmLink", [&](PairingApi& a) { return err(wait(a.confirmLink(id))); }},
            {"openConfirm", [&](PairingApi& a) { return err(wait(a.openConfirm(QStringLiteral("x")))); }},
            {"showCard", [&](PairingApi& a) { return err(wait(a.showCard(QStringLiteral("Me")))); }},
            {"scanCard",
             [&](PairingApi& a) { return err(wait(a.scanCard(QStringLiteral("c"), QStringLiteral("x")))); }},
            {"checkWords", [&](PairingApi& a) { return err(wait(a.checkWords(id, core::PairingCheck::match))); }},
            {"cancelInvite", [&](PairingApi& a) { return err(wait(a.cancelInvite(id))); }},
            {"removePairing", [&](PairingApi& a) { return err(wait(a.removePairing(id))); }},
            {"attach", [&](PairingApi& a) { return err(wait(a.attach(id, QStringLiteral("c1")))); }},
            {"resolveKeysChanged",
             [&](PairingApi& a) { return err(wait(a.resolveKeysChanged(id, core::KeysChoice::useNew))); }},
            {"setSeal", [&](PairingApi& a) { return err(wait(a.setSeal(id, true))); }},
            {"setAllowInvoices", [&](PairingApi& a) { return err(wait(a.setAllowInvoices(id, true))); }},
        };
        // Overrides just a few methods of PairingApi, so for the remaining steps the base class
        // answers.
        MemoryPairing partial;
        for (const auto& step : steps) {
            const auto name = QString::fromLatin1(step.name);
            const auto refused = step.run(none);
            // QVERIFY2 returns from the test on failure, which is what makes the dereferences
            // below it valid.
            QVERIFY2(refused.has_value(), step.name);
            QCOMPARE(refused->wallet.kind, core::WalletErrorKind::other);
            QCOMPARE(refused->wallet.message, name + QStringLiteral(" needs KORVO with pairing (RFC 0002, U-24)"));
            // The test API shows cards and removes pairings itself.
            if (name == QStringLiteral("showCard") || name == QStringLiteral("removePairing")) continue;
            const auto byBase = step.run(partial);
            QVERIFY2(byBase.has_value(), step.name);
            QCOMPARE(byBase->wallet.message, refused->wallet.message);
        }
    }

    // A live words invite is shown again while two minutes or more are left,
    // for the same contact (or for none) only.
    void aWordsInviteIsReusedWithTwoMinutesLeft() {
        // A fixed clock, so the time left is exact to the millisecond and does not depend on how
        // fast the test runs.
        const std::int64_t now = 1'000'000;
        auto words = [&](const char* id, std::int64_t leftMs, std::optional<QString> contact = {}) {
            auto r = rec(id, PairingState::pendingInvite, std::move(contact));
            // One word is enough to make this an invite by words; the link invite below has none.
            r.words = {core::SasWord{QStringLiteral("x"), QStringLiteral("apple")}};
            r.expiresAtMs = now + leftMs;
            return r;
        };
        auto link = rec("link", PairingState::pendingInvite);
        // A full hour is left and no contact is set, so the missing words are the one thing that
        // can rule this invite out.
        link.expiresAtMs = now + 3'600'000;
        struct Case {
            const char* what;
            std::vector<PairingRecord> records;
            std::optional<QString> contact;
            std::optional<QString> want;
        };
        // The limit is inclusive: 120'000 ms left means an expiry at 1'120'000 and the invite is
        // reused, while 1'119'000 is refused. In the last row the first match for c1 has 60 s
        // left, so the search has to go on past it to reach the usable one.
        const std::vector<Case> cases{
            {"exactly 120 s left", {words("w", 120'000)}, {}, QStringLiteral("w")},
            {"119 s left", {words("w", 119'000)}, {}, {}},
            {"an invite by link is no words invite", {link}, {}, {}},
            {"another contact's", {words("w", 600'000, QStringLiteral("c1"))}, {}, {}},
            {"the contact's own, after a stale one",
             {words("old", 60'000, QStringLiteral("c1")), words("w", 600'000, QStringLiteral("c1"))},
             QStringLiteral("c1"),
             QStringLiteral("w")},
        };
        for (const auto& c : cases) {
            const auto got = openWordsInvite(c.records, c.contact, now);
            // Compares ids as optionals, so finding nothing and finding the wrong invite both show
            // up as a mismatch.
            QCOMPARE(got ? std::optional(got->id) : std::nullopt, c.want);
        }
    }

    // A new in-person pairing replaces the older ones under its name that no
    // contact holds and nobody verified; the first failure ends the walk.
    void aNewInPersonPairingDropsTheOlderOnesItReplaces() {
        auto person = [](const char* id, PairingState state, const char* name, std::optional<QString> contact = {}) {
            auto r = rec(id, state, std::move(contact));
            r.way = core::PairingWay::inPerson;
            r.name = QString::fromLatin1(name);
            return r;
        };
        // Same name and state as the ones that are dropped; the way of pairing alone spares it.
        auto byLink = person("link", PairingState::paired, "Robin");
        byLink.way = core::PairingWay::link;
        // The spaces around the name matter: it must match both "Robin" and "Robin  ", so names
        // are compared with outer spaces ignored.
        const auto fresh = person("new", PairingState::paired, " Robin ");
        auto memory = std::make_shared<MemoryPairing>();
        // The new pairing is in the list itself and must survive the walk. Each of the last four
        // records differs from a replaceable one in a single respect: its state, its contact, its
        // name or its way.
        memory->records = {fresh,
                           person("old1", PairingState::paired, "Robin"),
                           person("old2", PairingState::paired, "Robin  "),
                           person("verified", PairingState::verified, "Robin"),
                           person("kept", PairingState::paired, "Robin", QStringLiteral("c1")),
                           person("other", PairingState::paired, "Sasha"),
                           byLink};
        wait(dropOlderInPersonPairings(memory, fresh));
        QCOMPARE(memory->removed, (QStringList{QStringLiteral("old1"), QStringLiteral("old2")}));

        auto failing = std::make_shared<MemoryPairing>();
        failing->records = {fresh, person("a", PairingState::paired, "Robin"),
                            person("b", PairingState::paired, "Robin")};
        // Record "b" could be removed if the walk went on after the refusal of "a". The empty log
        // therefore shows that it stopped, not merely that "a" was kept.
        failing->refuseRemoving = QStringLiteral("a");
        wait(dropOlderInPersonPairings(failing, fresh));
        QVERIFY2(failing->removed.isEmpty(), "the walk ends at the first failure");

        // The two names are equal because both are empty, so plain name equality would drop
        // "blank". The log is cleared first since this memory API already holds two removals from
        // above.
        auto unnamed = person("u", PairingState::paired, "");
        memory->records = {unnamed, person("blank", PairingState::paired, "")};
        memory->removed.clear();
        wait(dropOlderInPersonPairings(memory, unnamed));
        QVERIFY2(memory->removed.isEmpty(), "a pairing without a name replaces nothing");
    }

    void theListsComeFromTheRecords() {
        auto memory = std::make_shared<MemoryPairing>();
        auto skipped = rec("skipped", PairingState::paired, QStringLiteral("c2"));
        // The skipped check is what keeps this record out of the pending list, although its state
        // is the same as that of "fresh".
        skipped.checkSkipped = true;
        // Points to a contact id that is not among the state's contacts, which makes the record an
        // orphan even though its contactId is set.
        auto labelled = rec("labelled", PairingState::verified, QStringLiteral("gone"));
        labelled.label = QStringLiteral("Shop");
        labelled.name = QStringLiteral("Their name");
        memory->records = {rec("invite", PairingState::pendingInvite),
                           rec("fresh", PairingState::paired, QStringLiteral("c1")), skipped, labelled};
        DeskPairing pairing([&](const DeskState&) { return memory; });
        auto state = stateWith(true);
        Contact c1;
        c1.id = QStringLiteral("c1");
        c1.name = QStringLiteral("Bea");
        Contact c2;
        c2.id = QStringLiteral("c2");
        c2.name = QStringLiteral("Cem");
        state.contacts = std::vector<Contact>{c1, c2};
        QSignalSpy loaded(&pairing, &DeskPairing::recordsChanged);
        pairing.follow(state);
        settle();
        QVERIFY(pairing.pairs());
        QCOMPARE(memory->listed, 1);
        QCOMPARE(pairing.records().size(), std::size_t(4));
        // Checks that the servers were handed over at all, not which ones; any value other than
        // the marker will do.
        QVERIFY(memory->servers != std::optional<QStringList>(QStringList{QStringLiteral("unset")}));

        const auto ids = [](const std::vector<PairingRecord>& l) {
            QStringList out;
            for (const auto& r : l) out << r.id;
            return out;
        };
        // Both paired and verified records count as paired, in the order the API gave them; the
        // open invite does not.
        QCOMPARE(ids(pairing.paired()),
                 (QStringList{QStringLiteral("fresh"), QStringLiteral("skipped"), QStringLiteral("labelled")}));
        // Words neither compared nor skipped keep a paired record pending.
        QCOMPARE(ids(pairing.pending()), (QStringList{QStringLiteral("invite"), QStringLiteral("fresh")}));
        QCOMPARE(ids(pairing.orphans()), (QStringList{QStringLiteral("labelled")}));
        QCOMPARE(pairing.contactPairing(QStringLiteral("c1"))->id, QStringLiteral("fresh"));
        // The contact's name before the label, the label before the other side's name.
        QCOMPARE(pairing.name(QStringLiteral("fresh")), QStringLiteral("Bea"));
        QCOMPARE(pairing.name(QStringLiteral("labelled")), QStringLiteral("Shop"));
        // Changes the local copy alone. The state still holds the record with its label, so the
        // next check calls the naming function directly.
        labelled.label.reset();
        QCOMPARE(deskPairingName(labelled, state.contacts), QStringLiteral("Their name"));
        // An unknown id gives an empty name instead of an error.
        QCOMPARE(pairing.name(QStringLiteral("nobody")), QString());

        // The same wallet and session again reads nothing; another session does.
        pairing.follow(state);
        settle();
        QCOMPARE(memory->listed, 1);
        // The folder stays the same, so the new session number by itself has to cause the second
        // read.
        state.session = 2;
        pairing.follow(state);
        settle();
        QCOMPARE(memory->listed, 2);
    }

    // Switched on while the wallet had no pairing to give yet (its switch not
    // yet applied): the next state of the same session takes it up, with no
    // lock and unlock needed.
    void pairingSwitchedOnBeforeTheWalletOffersItIsTakenUpWithTheNextState() {
        auto memory = std::make_shared<MemoryPairing>();
        // Captured by reference, so flipping it later changes what the factory answers on its next
        // call.
        bool ready = false;
        DeskPairing pairing([&](const DeskState&) -> std::shared_ptr<PairingApi> {
            if (!ready) return nullptr;
            return memory;
        });
        QSignalSpy api(&pairing, &DeskPairing::apiChanged);
        pairing.follow(stateWith(true));
        settle();
        QVERIFY(!pairing.pairs());
        ready = true;
        // The same input as the first follow(). The state must therefore ask the factory again
        // after a null answer and not skip the call as a repeat.
        pairing.follow(stateWith(true));
        settle();
        QVERIFY(pairing.pairs());
        QCOMPARE(memory->listed, 1);
        // Counts from here on, so the test does not fix how many signals the take-up itself sends.
        // What it requires is that a repeat with the API in place sends none and reads no list.
        const auto changes = api.count();
        pairing.follow(stateWith(true));
        settle();
        QCOMPARE(api.count(), changes);
        QCOMPARE(memory->listed, 1);
    }

    // The relays where pairings meet follow an edit of the relay list while
    // the same pairing API stays in use.
    void theMeetingRelaysFollowTheSettingsFile() {
        using namespace korvo::app::settings;
        auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
        QVERIFY(config);
        auto host = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
        QVERIFY(host);
        // Set before follow(), because the state hands the servers to the API when it takes it up,
        // and the check below compares them with this host.
        setHostSettings(*host);
        auto memory = std::make_shared<MemoryPairing>();
        DeskPairing pairing([&](const DeskState&) { return memory; });
        pairing.follow(stateWith(true));
        settle();
        QCOMPARE(memory->servers, std::optional<QStringList>(host->pairingServers()));

        // Three relays go in, and the last check expects the first two in their order, with the
        // port of the second kept.
        const SettingsList relays{SettingsValue(QStringLiteral("relay.one.example")),
                                  SettingsValue(QStringLiteral("relay.two.example:8443")),
                                  SettingsValue(QStringLiteral("relay.three.example"))};
        auto edited = host->withValues(SettingsMap{{QStringLiteral("murabox.servers"), SettingsValue(relays)}});
        QVERIFY(edited);
        // The settings are stored before the signal is sent, so a listener that reads the current
        // ones instead of the signal's payload also sees the edit. No event loop runs before the
        // checks: the new servers must have arrived by the time the emit returns.
        setHostSettings(*edited);
        emit HostSettingsStreams::instance().changed(SettingsChange{*edited});
        QCOMPARE(memory->servers, std::optional<QStringList>(edited->pairingServers()));
        QCOMPARE(memory->servers, std::optional<QStringList>(QStringList{QStringLiteral("relay.one.example"),
                                                                         QStringLiteral("relay.two.example:8443")}));
    }

    void eventsReadTheListAgainAndKeysBackIsASet() {
        auto memory = std::make_shared<MemoryPairing>();
        DeskPairing pairing([&](const DeskState&) { return memory; });
        pairing.follow(stateWith(true));
        settle();
        // Attached after the first list was read, so it counts nothing from the start-up.
        QSignalSpy keys(&pairing, &DeskPairing::keysBackChanged);
        PairingEvent back{core::PairingEventKind::keysRestored, QStringLiteral("p1"), QString(), {}, {}, {}, 0};
        // Four events, one notice. The repeat for p1 falls into the set without a second signal,
        // the notice without a pairing id is ignored, and a reply is no keys-back notice.
        memory->send(back);
        memory->send(back);
        memory->send(PairingEvent{core::PairingEventKind::keysRestored, QString(), QString(), {}, {}, {}, 0});
        memory->send(PairingEvent{core::PairingEventKind::replied, QStringLiteral("p2"), QString(), {}, {}, {}, 0});
        settle();
        QCOMPARE(pairing.keysBack(), QSet<QString>{QStringLiteral("p1")});
        QCOMPARE(keys.count(), 1);
        // One read belongs to follow() and at least one more to the events. The bound is a lower
        // one, so several events may share a read.
        QVERIFY(memory->listed >= 2);
        pairing.closeKeysBack(QStringLiteral("p1"));
        QVERIFY(pairing.keysBack().isEmpty());
        // Notices of one session are not carried into the next.
        memory->send(back);
        settle();
        QCOMPARE(pairing.keysBack().size(), 1);
        // Same folder, next session: the new session alone has to clear the notices.
        pairing.follow(stateWith(true, "/w/one", 2));
        settle();
        QVERIFY(pairing.keysBack().isEmpty());
    }

    void theOwnCardIsKeptUntilTheApiChangesOrAPairingTookIt() {
        // Each factory call makes a new MemoryPairing whose ids start again at card-1. Ids from
        // two APIs can thus be equal, which is why the wallet switch at the end is checked through
        // the kept value and not through an id.
        DeskPairing pairing([](const DeskState&) { return std::make_shared<MemoryPairing>(); });
        pairing.follow(stateWith(true));
        auto api = pairing.api();
        // The ids run as follows: Ann gets card-1 twice, "Ann B." gets card-2 because a card
        // carries the name it was made for, and after accepted() the same name gets card-3.
        auto first = wait(pairing.ownCard().cardFor(api, QStringLiteral("Ann")));
        auto again = wait(pairing.ownCard().cardFor(api, QStringLiteral("Ann")));
        QVERIFY(first && again);
        QCOMPARE(again->id, first->id);
        auto other = wait(pairing.ownCard().cardFor(api, QStringLiteral("Ann B.")));
        QVERIFY(other);
        QVERIFY(other->id != first->id);
        // Two card pairings one after the other: the second gets a new card.
        pairing.ownCard().accepted();
        QVERIFY(!pairing.ownCard().value());
        auto next = wait(pairing.ownCard().cardFor(api, QStringLiteral("Ann B.")));
        QVERIFY(next && next->id != other->id);
        // Opening another wallet drops the kept card.
        pairing.follow(stateWith(true, "/w/two"));
        // Checked without serving the event loop, so the card must be gone when follow() returns.
        QVERIFY(!pairing.ownCard().value());
    }

    void aCardAskedForBeforeAnotherWalletOpenedIsNotKept() {
        auto slow = std::make_shared<SlowCardPairing>();
        // Both wallets get the same API object, so comparing API pointers would not reveal the
        // switch; the own card has to notice it in another way.
        DeskPairing pairing([&](const DeskState&) { return slow; });
        pairing.follow(stateWith(true));
        // The task starts at once and stops at the gate, so the request is under way before the
        // wallet changes. It must be held in a variable, as its frame is what release() resumes.
        auto asking = pairing.ownCard().cardFor(pairing.api(), QStringLiteral("Ann"));
        pairing.follow(stateWith(true, "/w/two"));
        slow->release();
        auto card = QCoro::waitFor(std::move(asking));
        // The caller still receives the card it asked for; what must not happen is that the late
        // answer fills the slot of the newly opened wallet.
        QVERIFY(card);
        QVERIFY(!pairing.ownCard().value());
    }

    void commandsAreLoggedAndReadTheListAgain() {
        auto memory = std::make_shared<MemoryPairing>();
        DeskPairing pairing([&](const DeskState&) { return memory; });
        pairing.follow(stateWith(true));
        settle();
        const int before = memory->listed;
        // The lambda captures nothing, so its coroutine does not depend on a closure that may be
        // gone when it resumes.
        auto ok = wait(pairing.call<int>([](PairingApi&) -> QCoro::Task<AppResult<int>> { co_return 3; }));
        QCOMPARE(*ok, 3);
        auto failed = wait(pairing.call<int>([](PairingApi&) -> QCoro::Task<AppResult<int>> {
            co_return std::unexpected(core::AppError::of(core::pairingError(core::PairingFailure::expired)));
        }));
        QVERIFY(!failed);
        // The failure kind must survive the trip through AppError and the wrapper, so that callers
        // can still tell an expired pairing from other errors.
        QVERIFY(core::pairingFailureOf(failed.error()) == core::PairingFailure::expired);
        settle();
        // One read for the command that succeeded and one for the command that failed: a failure
        // may have changed the records too.
        QCOMPARE(memory->listed, before + 2);
    }

    void theClipboardRecordKeepsTheNewest32() {
        const QString hash(64, QLatin1Char('a'));
        // Of three entries one is left: "short" does not have the length of a hash, and the
        // uppercase copy adds no second entry.
        const auto decoded =
            PairingClipSeen::decode(QStringLiteral("short,") + hash + QLatin1Char(',') + hash.toUpper());
        QCOMPARE(decoded.hashes, QStringList{hash});
        QVERIFY(PairingClipSeen::decode(std::nullopt).hashes.isEmpty());
        PairingClipSeen seen;
        // Adds "link 0" to "link 32", one more than the record holds, so the oldest falls out. The
        // lookup with spaces around "link 1" shows that text is trimmed before it is hashed.
        for (int i = 0; i < 33; ++i) seen = seen.add(QStringLiteral("link %1").arg(i));
        QCOMPARE(seen.hashes.size(), qsizetype(32));
        QVERIFY(!seen.has(QStringLiteral("link 0")));
        QVERIFY(seen.has(QStringLiteral("  link 1 ")));
        // At this point "link 1" is the oldest entry. Adding it again puts it at the back, where
        // the newest belongs, and the size stays 32.
        const auto moved = seen.add(QStringLiteral("link 1"));
        QCOMPARE(moved.hashes.size(), qsizetype(32));
        QCOMPARE(moved.hashes.back(), pairingClipHash(QStringLiteral("link 1")));
        // Encoding and decoding must keep both the hashes and their order, since the order decides
        // which one falls out next.
        QCOMPARE(PairingClipSeen::decode(moved.encode()), moved);
        QCOMPARE(pairingClipHash(QStringLiteral(" x ")).size(), 64);

        auto invite = rec("i", PairingState::pendingInvite);
        invite.expiresAtMs = 5000;
        QVERIFY2(!PairingClipPending::of({invite}, false, 5000).inviteOut, "expired at its expiry instant");
        QVERIFY(PairingClipPending::of({invite}, false, 4999).inviteOut);
        // The reply comes from the record's state and the card from the flag; neither counts as an
        // open invite.
        const auto waiting = PairingClipPending::of({rec("r", PairingState::pendingReply)}, true, 0);
        QVERIFY(waiting.replyOut && waiting.cardOut && !waiting.inviteOut);

        DeskSettings s;
        QCOMPARE(deskPairNet(s), DeskPairNet::online);
        s.payments.murabox = false;
        QCOMPARE(deskPairNet(s), DeskPairNet::muraboxOff);
        // Murabox is still switched off here, so this also shows that offline mode wins over it.
        s.advanced = s.advanced.withMode(platform::NetworkMode::offline);
        QCOMPARE(deskPairNet(s), DeskPairNet::offline);
    }
};

// Creates a QCoreApplication, which the event loop in settle() and wait() needs, and no GUI. The
// moc include after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(PairingStateTest)
#include "pairing_state_test.moc"
