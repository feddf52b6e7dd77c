// The pair screen's model and the shared opener of pairing texts over the
// demonstration wallet's pairing service: the way the screen starts on, the
// invite sent by message (copied once, never offered back, cancelled), the
// reply pasted to it, the words invite kept until new words exist, when
// "Pair" may run, and where each kind of text leads.
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include "devices/link_code.hpp"

#include "demo_test_support.hpp"
#include "desk_controller.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"
#include "pair_screen_model.hpp"
#include "pair_waiting_model.hpp"
#include "pairing_clip_watch.hpp"
#include "pairing_links.hpp"
#include "pairing_opener.hpp"
#include "pending_pairings_model.hpp"
#include "shell/pairing_notices.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::pairing;
using core::PairingState;

namespace {

/// A clipboard that counts its reads.
struct CountedClipboard : ClipboardProbe {
    QString text;
    std::optional<qint64> count;
    int reads{0};
    std::optional<QString> read() override {
        ++reads;
        return text;
    }
    std::optional<ClipStamp> stamp() override { return ClipStamp{count, true}; }
};

bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

/// A pairing service that finds nothing: words and invites fail with `failure`.
class UnreachablePairing : public PairingApi {
  public:
    core::PairingFailure failure{core::PairingFailure::noRelay};
    bool supported() const override { return true; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override { co_return std::vector<PairingRecord>{}; }
    QCoro::Task<AppResult<PairingCard>> showCard(QString) override { co_return std::unexpected(refusal()); }
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString) override {
        co_return std::optional<PairingSlate>();
    }
    void setConnectionServers(std::optional<QStringList>) override {}
    QCoro::Task<int> collect(core::PairingCollectTrigger) override { co_return 0; }
    QCoro::Task<AppResult<PairingInvitePreview>> openWords(QStringList) override {
        co_return std::unexpected(refusal());
    }
    QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString) override { co_return std::unexpected(refusal()); }

  private:
    core::AppError refusal() const { return core::AppError::of(core::pairingError(failure)); }
};

/// The demonstration wallet with pairing on, and the screen's model with its opener.
struct Screen {
    std::shared_ptr<ManualDeskClock> clock =
        std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::shared_ptr<MockDeskWallet> wallet =
        MockDeskWallet::over(clock, Millis(0), *korvo::app::settings::hostSettings());
    std::unique_ptr<DeskController> controller;
    PairingOpener opener;
    std::unique_ptr<PairScreenModel> model;

    explicit Screen(const QString& seenAs = QStringLiteral("Ann"), bool murabox = true,
                    std::shared_ptr<PairingApi> pairingApi = nullptr) {
        auto providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(wallet);
        if (pairingApi) providers->api->pairing = [pairingApi] { return pairingApi; };
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
        DeskSettings on = controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        on.payments.murabox = murabox;
        on.pairingSeenAs = seenAs;
        if (!QCoro::waitFor(controller->saveSettings(on))) qFatal("settings not saved");
        if (!pairingApi) service().setClock([c = clock] { return c->now().toMSecsSinceEpoch(); });
        opener.setClock(clock);
        opener.setController(controller.get());
    }
    /// The screen as the route opens it.
    PairScreenModel& show(const QVariant& arg = {}) {
        model = std::make_unique<PairScreenModel>();
        model->setClock(clock);
        model->setOpener(&opener);
        model->setController(controller.get());
        model->setArg(arg);
        model->start();
        return *model;
    }
    FakePairing& service() { return wallet->pairingService(); }
    int callsOf(const char* name) const { return int(wallet->pairingService().calls().count(QLatin1String(name))); }
    /// The newest invite of this wallet by link.
    PairingRecord sentInvite() {
        PairingRecord out;
        for (const auto& r : service().records())
            if (r.state == PairingState::pendingInvite && r.way == core::PairingWay::link) out = r;
        return out;
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
    /// Answers an invite of "Bea" as the invited wallet; the new pairing's id.
    QString answered() {
        QSignalSpy accepted(&opener, &PairingOpener::accepted);
        QSignalSpy incoming(&opener, &PairingOpener::incoming);
        const qint64 later = clock->now().toMSecsSinceEpoch() + 3'600'000;
        auto opening = opener.run(
            fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Bea"}, {"e", later}}), {});
        if (!QCoro::waitFor(std::move(opening)).isEmpty() || incoming.isEmpty()) return {};
        opener.accept(incoming.front().at(0).toMap().value(QStringLiteral("link")).toString(), QStringLiteral("Ann"),
                      false, {});
        if (!QTest::qWaitFor([&] { return !accepted.isEmpty(); }, 10000)) return {};
        return accepted.front().at(0).toString();
    }
};

}  // namespace

class PairScreenTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { korvo::app::desk::testing::useShippedSettings(); }

    // Without a way in the route the screen opens words only when Murabox
    // carries them; a way in the route wins; the words way with a saved
    // name shows five words at once.
    void theScreenStartsOnTheWayTheNetworkAllows() {
        struct Case {
            const char* what;
            bool murabox;
            QVariant arg;
            const char* way;
        };
        const std::vector<Case> cases{
            {"online, no way", true, QVariant(), "words"},
            {"murabox off, no way", false, QVariant(), "message"},
            {"in person asked", true, QStringLiteral("inPerson"), "inPerson"},
            {"for a contact", false, QVariantMap{{QStringLiteral("contactId"), QStringLiteral("c1")}}, "message"},
        };
        for (const auto& c : cases) {
            Screen s(QStringLiteral("Ann"), c.murabox);
            auto& m = s.show(c.arg);
            QCOMPARE(m.way(), QString::fromLatin1(c.way));
            QCOMPARE(m.net(), c.murabox ? QStringLiteral("online") : QStringLiteral("muraboxOff"));
            if (m.way() == QLatin1String("words")) {
                QVERIFY2(settle([&] { return m.words().size() == 5; }), c.what);
                QVERIFY2(m.wordsLeft().startsWith(QStringLiteral("Words: 10:00")), qPrintable(m.wordsLeft()));
            }
            if (m.way() == QLatin1String("inPerson")) QVERIFY2(settle([&] { return !m.card().isEmpty(); }), c.what);
        }
    }

    // "Copy message" makes one invite, puts the message on the clipboard,
    // remembers the link as seen (so the clipboard watch never offers it
    // back) and leaves the pairing's finish to this screen; copying again
    // makes no new invite; cancelling drops it.
    void theInviteMessageIsCopiedOnceAndNeverOfferedBack() {
        Screen s;
        auto& m = s.show(QStringLiteral("message"));
        m.setTtlSeconds(3600);
        m.copyInvite();
        QVERIFY(settle([&] { return m.sent(); }));
        const auto invite = s.sentInvite();
        QVERIFY(invite.inviteLink);
        QCOMPARE(Screen::clipboard(), QStringLiteral("Pair with me in Mura Razo: ") + *invite.inviteLink);
        QVERIFY(settle([&] { return m.pairing()->clipSeen().has(*invite.inviteLink); }));
        QVERIFY(deskPairingStepsOnScreen().contains(invite.id));
        QCOMPARE(m.sentExpiry(), QStringLiteral("Invite expires in 1 h 0 min"));
        s.clock->advance(Millis(3'600'000));
        m.copySentAgain();
        QCOMPARE(s.callsOf("makeInvite"), 1);
        QCOMPARE(m.sentExpiry(), QStringLiteral("Checking for a late answer…"));
        m.cancelSent();
        QVERIFY(settle([&] { return !m.sent(); }));
        QVERIFY(!s.service().record(invite.id));
        QVERIFY(!deskPairingStepsOnScreen().contains(invite.id));
    }

    // Without a name nothing is made and the name field asks for one.
    void noNameMakesNothing() {
        Screen s{QString()};
        auto& m = s.show(QStringLiteral("message"));
        m.copyInvite();
        QVERIFY(m.nameMissing());
        m.open(QStringLiteral("inPerson"));
        m.copyCard();
        QCOMPARE(s.callsOf("makeInvite"), 0);
        QVERIFY(m.card().isEmpty());
        QCOMPARE(m.seenAs(), QString());
    }

    // A card serves one pairing: once the other side's card is scanned
    // against the code on screen, the screen shows a fresh code, and the
    // next person's card is scanned against that one (straight to the
    // words, no card to give back), never against a code already used.
    void theCodeOnScreenIsNeverOneAlreadyUsed() {
        Screen s;
        auto& m = s.show(QStringLiteral("inPerson"));
        QVERIFY(settle([&] { return !m.card().isEmpty(); }));
        QSignalSpy words(&s.opener, &PairingOpener::checkWords);
        QSignalSpy back(&s.opener, &PairingOpener::cardBack);
        QStringList shown{m.card()};
        for (const char* peer : {"bea-card", "cem-card"}) {
            auto scanning = s.opener.run(fakePairingLink(QStringLiteral("contact"), {{"c", peer}, {"n", peer}}), {});
            QCOMPARE(QCoro::waitFor(std::move(scanning)), QString());
            QVERIFY2(settle([&] { return !m.card().isEmpty() && !shown.contains(m.card()); }), peer);
            shown << m.card();
            QVERIFY2(m.pairing()->ownCard().value() && m.pairing()->ownCard().value()->card == m.card(), peer);
        }
        QCOMPARE(words.size(), 2);
        QCOMPARE(back.size(), 0);
    }

    // "Paste reply": an invite link on the clipboard is no reply; the
    // reply to the sent invite answers it and goes on to the finish link.
    void aPastedReplyAnswersTheSentInvite() {
        Screen s;
        auto& m = s.show(QStringLiteral("message"));
        m.copyInvite();
        QVERIFY(settle([&] { return m.sent(); }));
        const QString id = s.sentInvite().id;
        QSignalSpy toasts(&m, &PairScreenModel::toast);
        m.pasteReply();  // the clipboard holds the invite itself
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.front().at(1).toString(), QStringLiteral("This is not a pairing link"));

        QSignalSpy finish(&s.opener, &PairingOpener::finishLink);
        const QString reply = fakePairingLink(QStringLiteral("pair-reply"), {{"t", id.toStdString()}});
        QGuiApplication::clipboard()->setText(QStringLiteral("here: ") + reply);
        m.pasteReply();
        QVERIFY(settle([&] { return finish.size() == 1; }));
        // The pasted reply is not offered back by the clipboard watch.
        QVERIFY(settle([&] { return m.pairing()->clipSeen().has(reply); }));
        QCOMPARE(finish.front().at(0).toString(), id);
        QVERIFY(settle([&] { return m.answered(); }));
        QVERIFY2(deskPairingFinishing().contains(id), "a reply event is left to the hand-off");
        s.opener.replyFinished(id);
        QVERIFY(!deskPairingFinishing().contains(id));

        // The same reply again: the pairing was made before it was opened.
        QSignalSpy openerToasts(&s.opener, &PairingOpener::toast);
        QCOMPARE(QCoro::waitFor(s.opener.run(Screen::clipboard(), QString())), QString());
        QCOMPARE(openerToasts.size(), 1);
        QVERIFY(openerToasts.front().at(1).toString().startsWith(QStringLiteral("Already paired with ")));
        QCOMPARE(finish.size(), 1);
    }

    // "New words" cancels the shown words only once new ones exist; a live
    // words invite is shown again instead of making another.
    void theWordsInviteIsKeptUntilNewWordsExist() {
        Screen s;
        auto& m = s.show(QStringLiteral("words"));
        QVERIFY(settle([&] { return m.words().size() == 5; }));
        const QVariantList first = m.words();
        auto& reopened = s.show(QStringLiteral("words"));
        QVERIFY(settle([&] { return reopened.words().size() == 5; }));
        QCOMPARE(reopened.words(), first);
        QCOMPARE(s.callsOf("makeInvite"), 1);
        reopened.makeWords(true);
        QVERIFY(settle([&] { return reopened.words() != first; }));
        const QStringList calls = s.service().calls();
        QCOMPARE(calls.lastIndexOf(QStringLiteral("cancelInvite")), calls.size() - 1);
        QCOMPARE(calls.at(calls.size() - 2), QStringLiteral("makeInvite"));
        s.clock->advance(Millis(660'000));
        QVERIFY(reopened.wordsExpired());
        QCOMPARE(reopened.wordsLeft(), QString());
    }

    // Words their wallet answered wait no more: the panel says who answered
    // and offers the check words, then says the pairing is verified; the
    // countdown goes, and new words leave the pairing they made alone.
    void wordsThatMadeAPairingStopWaiting() {
        Screen s;
        auto& m = s.show(QStringLiteral("words"));
        QVERIFY(settle([&] { return m.words().size() == 5; }));
        QCOMPARE(m.wordsAnswer(), QString());
        QVERIFY(!m.wordsLeft().isEmpty());
        QString id;
        for (const auto& r : s.service().records())
            if (r.state == PairingState::pendingInvite) id = r.id;
        QVERIFY(!id.isEmpty());

        auto replying = s.opener.run(fakePairingLink(QStringLiteral("pair-reply"), {{"t", id.toStdString()}}), {});
        QCOMPARE(QCoro::waitFor(std::move(replying)), QString());
        QVERIFY(settle([&] { return m.wordsAnswer() == QLatin1String("replied"); }));
        QVERIFY2(m.wordsAnswerText().endsWith(QStringLiteral(" answered your invite. Verify together.")),
                 qPrintable(m.wordsAnswerText()));
        QCOMPARE(m.wordsLeft(), QString());
        // Verify goes on as the answer's own hand-off does: the finish link
        // while the reply was opened here, else the check words.
        QSignalSpy finish(&s.opener, &PairingOpener::finishLink);
        QSignalSpy checks(&s.opener, &PairingOpener::checkWords);
        m.verifyWords();
        QVERIFY(settle([&] { return finish.size() + checks.size() == 1; }));
        QCOMPARE((finish.isEmpty() ? checks : finish).front().at(0).toString(), id);

        auto matching = m.pairing()->call<std::optional<PairingRecord>>(
            [id](PairingApi& a) { return a.checkWords(id, core::PairingCheck::match); });
        QVERIFY(QCoro::waitFor(std::move(matching)));
        QVERIFY(settle([&] { return m.wordsAnswer() == QLatin1String("verified"); }));
        QVERIFY2(m.wordsAnswerText().endsWith(QStringLiteral(" is verified")), qPrintable(m.wordsAnswerText()));
        // Past the words' ten minutes the verified pairing is no expired invite.
        s.clock->advance(Millis(660'000));
        QCOMPARE(m.wordsAnswer(), QStringLiteral("verified"));

        m.makeWords(true);
        QVERIFY(settle([&] { return m.wordsAnswer().isEmpty() && m.words().size() == 5; }));
        QCOMPARE(s.callsOf("cancelInvite"), 0);
        QVERIFY(s.service().record(id) && s.service().record(id)->state == PairingState::verified);
    }

    void pairIsReadyForALinkOrFiveTableWords() {
        Screen s;
        auto& m = s.show(QStringLiteral("message"));
        const QString link = fakePairingLink(QStringLiteral("pair"), {{"t", "x"}});
        const auto w = [](int i) { return sasWordAt(i).word; };
        const auto e = [](int i) { return sasWordAt(i).emoji; };
        struct Case {
            QString text;
            bool ready;
        };
        const std::vector<Case> cases{
            {w(1) + " " + w(2) + " " + w(3) + " " + w(4), false},
            {w(1) + " " + w(2) + " " + w(3) + " " + w(4) + " " + w(5) + " " + w(6), false},
            {w(1) + " " + w(2) + " " + w(3) + " " + w(4) + " nonsenseword", false},
            {w(1).toUpper() + "  " + e(2) + " " + w(3) + ", " + e(4) + " " + w(5), true},
            {QStringLiteral("Pair with me in Mura Razo: ") + link, true},
            {QString(), false},
        };
        for (const auto& c : cases) QVERIFY2(m.ready(c.text) == c.ready, qPrintable(c.text));

        // A device-link code goes on to the link flow, while linked devices are on.
        const QString code = devices::deviceLinkText(QStringLiteral("inv-1"), QString(16, QLatin1Char('a')));
        DeskSettings off = s.controller->state().settings;
        off.advanced = off.advanced.withExperimental(platform::AdvancedFeature::linkedDevices, false);
        QVERIFY(QCoro::waitFor(s.controller->saveSettings(off)));
        QVERIFY2(!m.ready(code), "linked devices are off");
        DeskSettings on = s.controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::linkedDevices, true);
        QVERIFY(QCoro::waitFor(s.controller->saveSettings(on)));
        QVERIFY(m.ready(code));
    }

    // Five words or an invite that cannot be looked up because the relays
    // cannot be reached: on the pair screen the field says so and advises an
    // invite by message; elsewhere (the clipboard, the send page) the same
    // failure is an outcome. Other pairing failures are outcomes everywhere.
    void relayFailuresOnThePairFieldAdviseAMessageInvite() {
        using F = core::PairingFailure;
        const QString advice = QStringLiteral(" Ask them to invite you by message instead.");
        const QString words =
            QStringList{sasWordAt(1).word, sasWordAt(2).word, sasWordAt(3).word, sasWordAt(4).word, sasWordAt(5).word}
                .join(QLatin1Char(' '));
        const QString invite = fakePairingLink(QStringLiteral("pair"), {{"t", "x"}, {"n", "Bea"}});
        struct Case {
            F failure;
            QString text;
            const char* fieldError;  ///< before the advice; none: an outcome
        };
        const std::vector<Case> cases{
            {F::noRelay, words, "Cannot reach any connection server. Pair with an invite link instead."},
            {F::relaysBlocked, words,
             "This network blocks the connection servers. A network filter may be the cause. Pair with an invite "
             "link instead."},
            {F::relayUnreachable, invite, "Cannot reach the server"},
            {F::expired, invite, nullptr},
        };
        for (const auto& c : cases) {
            auto api = std::make_shared<UnreachablePairing>();
            api->failure = c.failure;
            Screen s(QStringLiteral("Ann"), true, api);
            auto& m = s.show(QStringLiteral("message"));
            QSignalSpy outcomes(&s.opener, &PairingOpener::outcome);
            QSignalSpy cleared(&m, &PairScreenModel::entered);
            QVERIFY(m.ready(c.text));
            QCoro::waitFor(m.goTask(c.text));
            const QString name = core::pairingFailureName(c.failure);
            if (c.fieldError) {
                QCOMPARE(m.enterError(), QString::fromUtf8(c.fieldError) + advice);
                QVERIFY2(outcomes.isEmpty(), qPrintable(name));
                QVERIFY2(cleared.isEmpty(), "the field keeps its text");
                // Brought in elsewhere, the same failure is told by the outcome dialog.
                QCOMPARE(QCoro::waitFor(s.opener.run(c.text, QString())), QString());
            } else {
                QCOMPARE(m.enterError(), QString());
                QCOMPARE(cleared.size(), 1);
            }
            QVERIFY2(!outcomes.isEmpty() && outcomes.back().at(0).toString() == name, qPrintable(name));
            QVERIFY(!m.going());
        }
    }

    // A card link pasted with no card and no name asks for the name and sends nothing.
    void aCardWithoutANameAsksForTheName() {
        Screen s{QString()};
        auto& m = s.show(QStringLiteral("message"));
        m.go(fakePairingLink(QStringLiteral("contact"), {{"c", "card-9"}, {"n", "Bea"}}));
        QCOMPARE(m.enterError(), QStringLiteral("Enter the name they will see."));
        QVERIFY(m.nameMissing());
        QCOMPARE(s.callsOf("scanCard"), 0);
    }

    // Where each text leads: a device-link code is handed on untouched; a
    // reply to an invite this wallet never made is an error for the field;
    // an invite opens the incoming dialog, this wallet's own the outcome;
    // a card with no card of this
    // wallet is scanned against a new one that is then shown back.
    void eachTextLeadsWhereItShould() {
        Screen s;
        s.show(QStringLiteral("message"));
        QSignalSpy devices(&s.opener, &PairingOpener::deviceLink);
        QSignalSpy incoming(&s.opener, &PairingOpener::incoming);
        QSignalSpy outcomes(&s.opener, &PairingOpener::outcome);
        QSignalSpy cards(&s.opener, &PairingOpener::cardBack);
        auto run = [&](const QString& text) { return QCoro::waitFor(s.opener.run(text, QString())); };

        const auto callsBefore = s.service().calls().size();
        QCOMPARE(run(QStringLiteral(" ravideri://device-link/1/abc ")), QString());
        QCOMPARE(devices.size(), 1);
        QCOMPARE(s.service().calls().size(), callsBefore);

        QCOMPARE(run(fakePairingLink(QStringLiteral("pair-reply"), {{"t", "invite-nobody"}})),
                 QStringLiteral("This reply answers an invite from another wallet."));

        const qint64 later = s.clock->now().toMSecsSinceEpoch() + 3'600'000;
        QCOMPARE(run(fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Bea"}, {"e", later}})),
                 QString());
        QCOMPARE(incoming.size(), 1);
        QCOMPARE(incoming.front().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Bea"));
        QVERIFY(incoming.front().at(2).toBool());

        auto own = QCoro::waitFor(
            s.service().makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("Ann"), false));
        QVERIFY(own);
        QCOMPARE(run(*own->inviteLink), QString());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.front().at(0).toString(), QStringLiteral("ownCard"));

        QCOMPARE(run(fakePairingLink(QStringLiteral("contact"), {{"c", "card-9"}, {"n", "Bea"}})), QString());
        QCOMPARE(cards.size(), 1);
        QVERIFY(cards.front().at(2).toString().startsWith(QStringLiteral("ravideri://contact/")));
        QVERIFY2(!s.opener.pairing()->ownCard().value(), "a card serves one pairing");
    }

    // The invitee's side: answering an opened invite waits for its finish,
    // and the finish link (or its event) leads to the check words of that
    // pairing; the answer goes for the contact it was meant for.
    void anAnsweredInviteEndsInItsCheckWords() {
        Screen s;
        s.show(QStringLiteral("message"));
        QSignalSpy incoming(&s.opener, &PairingOpener::incoming);
        QSignalSpy accepted(&s.opener, &PairingOpener::accepted);
        QSignalSpy checks(&s.opener, &PairingOpener::checkWords);
        const qint64 later = s.clock->now().toMSecsSinceEpoch() + 3'600'000;
        QCOMPARE(QCoro::waitFor(s.opener.run(
                     fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Bea"}, {"e", later}}),
                     QStringLiteral("c1"))),
                 QString());
        QCOMPARE(incoming.size(), 1);
        QCOMPARE(incoming.front().at(1).toString(), QStringLiteral("c1"));
        const QString link = incoming.front().at(0).toMap().value(QStringLiteral("link")).toString();
        s.opener.accept(link, QStringLiteral(" Ann "), false, QStringLiteral("c1"));
        QVERIFY(settle([&] { return accepted.size() == 1; }));
        const QString id = accepted.front().at(0).toString();
        QCOMPARE(s.service().record(id)->contactId, std::optional(QStringLiteral("c1")));
        QVERIFY2(deskPairingStepsOnScreen().contains(id), "the finish is left to the waiting answer");

        QCOMPARE(QCoro::waitFor(s.opener.run(fakePairingLink(QStringLiteral("pair-confirm"), {{"t", id.toStdString()}}),
                                             QString())),
                 QString());
        QVERIFY(settle([&] { return !checks.isEmpty(); }));
        QCOMPARE(checks.front().at(0).toString(), id);
        QVERIFY(!deskPairingStepsOnScreen().contains(id));
        QCOMPARE(s.service().record(id)->state, PairingState::paired);
    }

    // By link: the reply is fetched and copied as its message; only then,
    // and only a finish link of the clipboard, is taken; using it ends the
    // wait once, in the check words.
    void theWaitByLinkTakesOnlyTheFinishLinkAfterTheReply() {
        Screen s;
        const QString id = s.answered();
        QVERIFY(!id.isEmpty());
        auto clip = std::make_shared<CountedClipboard>();
        clip->count = 1;
        PairWaitingModel w(clip, false);
        w.setClock(s.clock);
        w.setController(s.controller.get());
        w.setPairingId(id);
        w.setViaLink(true);
        QSignalSpy finished(&w, &PairWaitingModel::finished);
        w.start();
        core::PairingEvent replied;
        replied.kind = core::PairingEventKind::replied;
        replied.pairingId = id;
        QVERIFY2(pairingEventOnScreen(replied), "the dialog takes its pairing's events");
        QVERIFY(deskPairingStepsOnScreen().contains(id));
        QVERIFY(settle([&] { return !w.reply().isEmpty(); }));

        const QString finish = fakePairingLink(QStringLiteral("pair-confirm"), {{"t", id.toStdString()}});
        clip->text = QStringLiteral("Finish: ") + finish;
        w.look();
        QCOMPARE(clip->reads, 0);  // the reply was not copied yet

        w.copyReply();
        QCOMPARE(Screen::clipboard(), QStringLiteral("My reply to your Mura Razo pairing: ") + w.reply());
        QVERIFY(w.awaitingFinish());

        const QString invite = fakePairingLink(QStringLiteral("pair"), {{"t", "someone-else"}, {"n", "Cy"}});
        clip->text = invite;
        clip->count = 2;
        w.look();
        QVERIFY2(!w.found(), "an invite is not this wait's link");
        QVERIFY(!s.opener.pairing()->clipSeen().has(invite));

        clip->text = QStringLiteral("Finish: ") + finish;
        clip->count = 3;
        w.look();
        QVERIFY(w.found());
        QVERIFY(settle([&] { return s.opener.pairing()->clipSeen().has(finish); }));
        w.useFound();
        QVERIFY(settle([&] { return finished.size() == 1; }));
        QCOMPARE(finished.front().at(0).toString(), id);
        QCOMPARE(s.service().record(id)->state, PairingState::paired);
        core::PairingEvent confirmed;
        confirmed.kind = core::PairingEventKind::confirmed;
        confirmed.pairingId = id;
        emit s.opener.pairing()->pairingEvent(confirmed);
        QCOMPARE(finished.size(), 1);
        QVERIFY2(!pairingEventOnScreen(replied), "a finished wait takes nothing");
    }

    // A failure ends the wait in its outcome; later events, and events of
    // other pairings, change nothing. By words the answer goes by hand, bare.
    void theWaitEndsOnceOnAFailure() {
        Screen s;
        const QString id = s.answered();
        QVERIFY(!id.isEmpty());
        PairWaitingModel w(std::make_shared<CountedClipboard>(), false);
        w.setController(s.controller.get());
        w.setPairingId(id);
        QSignalSpy finished(&w, &PairWaitingModel::finished);
        QSignalSpy failed(&w, &PairWaitingModel::failed);
        w.start();
        QVERIFY2(w.reply().isEmpty(), "by words the answer is fetched only when asked");
        w.byHand();
        QVERIFY(settle([&] { return !w.reply().isEmpty(); }));
        w.copyReply();
        QCOMPARE(Screen::clipboard(), w.reply());
        QVERIFY(!w.awaitingFinish());

        core::PairingEvent e;
        e.pairingId = QStringLiteral("another");
        e.kind = core::PairingEventKind::failed;
        e.failure = core::PairingFailure::expired;
        emit s.opener.pairing()->pairingEvent(e);
        QCOMPARE(failed.size(), 0);
        e.pairingId = id;
        e.name = QStringLiteral("Bea");
        emit s.opener.pairing()->pairingEvent(e);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.front().at(0).toString(), QStringLiteral("expired"));
        QCOMPARE(failed.front().at(1).toString(), QStringLiteral("Bea"));
        e.kind = core::PairingEventKind::confirmed;
        emit s.opener.pairing()->pairingEvent(e);
        QCOMPARE(finished.size(), 0);
        QVERIFY(w.done());
    }

    // Each pending pairing's line and actions by its state and its time left.
    void aPendingRowFollowsItsStateAndTime() {
        const auto& l = AppLocalizations::english();
        const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime);
        const std::int64_t nowMs = now.toMSecsSinceEpoch();
        const auto record = [&](PairingState state, core::PairingWay way, std::optional<std::int64_t> expires) {
            PairingRecord r;
            r.id = QStringLiteral("p");
            r.state = state;
            r.way = way;
            r.expiresAtMs = expires;
            r.createdAtMs = nowMs - 3'600'000;
            return r;
        };
        struct Case {
            const char* what;
            PairingRecord record;
            QString state;
            QString status;
            bool alert;
        };
        PairingRecord yesterday = record(PairingState::pendingReply, core::PairingWay::link, std::nullopt);
        yesterday.createdAtMs = nowMs - 86'400'000;
        const std::vector<Case> cases{
            {"a link invite, an hour left",
             record(PairingState::pendingInvite, core::PairingWay::link, nowMs + 3'660'000), "invite",
             "Link · expires in 1 h 1 min", false},
            {"a spoken invite", record(PairingState::pendingInvite, core::PairingWay::words, nowMs + 120'000), "invite",
             "Spoken invite · expires in 2 min", false},
            {"no expiry never runs out", record(PairingState::pendingInvite, core::PairingWay::link, std::nullopt),
             "invite", "Link · expires in under a minute", false},
            {"run out just now", record(PairingState::pendingInvite, core::PairingWay::link, nowMs), "expired",
             "Expired · " + wallet::shortDayMonth(l, now), true},
            {"waiting since today", record(PairingState::pendingReply, core::PairingWay::link, std::nullopt), "waiting",
             "Waiting for their confirmation · Invited 11:00", false},
            {"waiting since yesterday", yesterday, "waiting", "Waiting for their confirmation · Invited yesterday",
             false},
            {"made, words not compared", record(PairingState::paired, core::PairingWay::link, std::nullopt), "paired",
             "Paired · verify", false},
        };
        for (const auto& c : cases) {
            const QVariantMap row = pendingPairingRow(l, c.record, QStringLiteral("Bea"), now);
            QVERIFY2(row.value("state").toString() == c.state, c.what);
            QVERIFY2(row.value("status").toString() == c.status, qPrintable(row.value("status").toString()));
            QVERIFY2(row.value("alert").toBool() == c.alert, c.what);
        }
        QCOMPARE(pendingPairingRow(l, cases[0].record, {}, now).value("name").toString(),
                 QStringLiteral("Open invite"));
        QCOMPARE(pendingPairingRow(l, cases[1].record, {}, now).value("avatarIcon").toString(),
                 QStringLiteral("keyboard"));
    }

    // The page's paste takes a reply only; an invite or a finish link opens nothing.
    void thePendingPageTakesOnlyAReply() {
        Screen s;
        PendingPairingsModel page;
        page.setController(s.controller.get());
        page.setOpener(&s.opener);
        QSignalSpy toasts(&page, &PendingPairingsModel::toast);
        for (const char* kind : {"pair", "pair-confirm"}) {
            QGuiApplication::clipboard()->setText(fakePairingLink(QString::fromLatin1(kind), {{"t", "x"}}));
            page.pasteReply();
            QCOMPARE(toasts.back().at(1).toString(), QStringLiteral("This is not a pairing link"));
        }
        QCOMPARE(s.callsOf("openInvite") + s.callsOf("openConfirm") + s.callsOf("openReply"), 0);
    }

    // The name the other side will see: trimmed, not empty, at most 48 UTF-8
    // bytes; a refused one is told before any pairing call, a usable one is
    // remembered for the next pairing.
    void theInviteIsAnsweredOnlyUnderAUsableNameWhichIsRemembered() {
        Screen s;
        QSignalSpy failedToAccept(&s.opener, &PairingOpener::acceptFailed);
        struct Case {
            const char* what;
            QString name;
            QString error;
        };
        const std::vector<Case> cases{
            {"blank", QStringLiteral("   "), QStringLiteral("Enter the name they will see.")},
            {"49 bytes", QString(QChar(0xE9)).repeated(24) + QStringLiteral("a"), s.opener.texts().pairSeenAsTooLong()},
            {"48 bytes once trimmed", QStringLiteral("  ") + QString(QChar(0xE9)).repeated(24) + QStringLiteral(" "),
             QString()},
        };
        for (const auto& c : cases) {
            QVERIFY2(s.opener.seenAsError(c.name) == c.error, c.what);
            if (c.error.isEmpty()) continue;
            s.opener.accept(QStringLiteral("their-invite"), c.name, false, {});
            QVERIFY2(failedToAccept.size() > 0 && failedToAccept.back().at(0).toString() == c.error, c.what);
        }
        QCOMPARE(s.callsOf("accept"), 0);
        QCOMPARE(s.controller->state().settings.pairingSeenAs, QStringLiteral("Ann"));
        // A usable name answers the invite and is remembered, trimmed, for the next pairing.
        QSignalSpy accepted(&s.opener, &PairingOpener::accepted);
        QSignalSpy incoming(&s.opener, &PairingOpener::incoming);
        const qint64 later = s.clock->now().toMSecsSinceEpoch() + 3'600'000;
        QCOMPARE(QCoro::waitFor(s.opener.run(
                     fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Bea"}, {"e", later}}), {})),
                 QString());
        QCOMPARE(incoming.size(), 1);
        s.opener.accept(incoming.front().at(0).toMap().value(QStringLiteral("link")).toString(),
                        QStringLiteral("  Ann Lind "), false, {});
        QVERIFY(settle([&] { return accepted.size() == 1; }));
        QCOMPARE(s.callsOf("accept"), 1);
        QCOMPARE(s.controller->state().settings.pairingSeenAs, QStringLiteral("Ann Lind"));
        QCOMPARE(s.opener.seenAs(), QStringLiteral("Ann Lind"));
    }

    // A card link with no card and no name for the other side ends in the outcome for an invalid text.
    void aCardWithNothingToShowBackIsInvalid() {
        Screen s{QString()};
        s.show(QStringLiteral("message"));
        QSignalSpy outcomes(&s.opener, &PairingOpener::outcome);
        QCOMPARE(QCoro::waitFor(s.opener.run(fakePairingLink(QStringLiteral("contact"), {{"c", "card-9"}}), QString())),
                 QString());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.front().at(0).toString(), QStringLiteral("invalid"));
        QCOMPARE(s.callsOf("scanCard"), 0);
    }

    // A link is offered only while this wallet waits for its kind and never
    // offered it before; the link inside a whole chat message is found.
    void aClipboardLinkIsOfferedOnlyWhenAwaited() {
        const QString invite = fakePairingLink(QStringLiteral("pair"), {{"t", "i1"}});
        const QString reply = fakePairingLink(QStringLiteral("pair-reply"), {{"t", "i1"}});
        const QString finish = fakePairingLink(QStringLiteral("pair-confirm"), {{"t", "i1"}});
        const QString card = fakePairingLink(QStringLiteral("contact"), {{"c", "k1"}});
        struct Case {
            const char* what;
            QString text;
            PairingClipPending wanted;
            PairingClipSeen seen;
            bool offered;
        };
        const std::vector<Case> cases{
            {"an invite in a chat message", QStringLiteral("Hi! ") + invite + QStringLiteral(" see you"), {}, {}, true},
            {"an invite already offered", invite, {}, PairingClipSeen{}.add(invite), false},
            {"a reply with no invite out", reply, {}, {}, false},
            {"a reply to an invite out", reply, {true, false, false}, {}, true},
            {"a finish link with no reply out", finish, {true, false, false}, {}, false},
            {"a finish link for a reply out", finish, {false, true, false}, {}, true},
            {"a card while none is shown", card, {true, true, false}, {}, false},
            {"a card while one is shown", card, {false, false, true}, {}, true},
            {"plain text", QStringLiteral("lunch at noon?"), {true, true, true}, {}, false},
        };
        for (const auto& c : cases)
            QVERIFY2(pairingClipOffer(c.text, c.wanted, c.seen).has_value() == c.offered, c.what);
    }

    // The clipboard is read when the user comes back to the window (a
    // moment later, once the shell asked the linked devices to sync), and
    // not while a dialog is up or when its count says nothing changed; an
    // offered link goes nowhere before "Use it" (no pairing call), and is
    // not offered twice.
    void theClipboardIsReadOnlyWhenTheUserComesBack() {
        Screen s;
        auto clip = std::make_shared<CountedClipboard>();
        clip->text = QStringLiteral("join me: ") +
                     fakePairingLink(QStringLiteral("pair"), {{"t", "their-invite"}, {"n", "Bea"}});
        auto clock = std::make_shared<ManualDeskClock>();
        PairingClipWatch watch(clip, false);
        watch.setClock(clock);
        watch.setController(s.controller.get());
        QSignalSpy offers(&watch, &PairingClipWatch::offer);
        const auto callsBefore = s.service().calls().size();
        auto comeBack = [&] {
            watch.applicationStateChanged(Qt::ApplicationInactive);
            watch.applicationStateChanged(Qt::ApplicationActive);
        };

        watch.applicationStateChanged(Qt::ApplicationActive);
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(clip->reads, 0);
        watch.setCalm(false);
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(clip->reads, 0);
        watch.setCalm(true);
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay - Millis(1));
        QCOMPARE(clip->reads, 0);
        clock->advance(Millis(1));
        QCOMPARE(clip->reads, 1);
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers.front().at(0).toString(), QStringLiteral("invite"));
        QCOMPARE(s.service().calls().size(), callsBefore);

        watch.decline();
        QVERIFY(settle([&] { return s.opener.pairing()->clipSeen().hashes.size() == 1; }));
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(offers.size(), 1);

        clip->count = 7;
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay);
        const int reads = clip->reads;
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(clip->reads, reads);

        // Away and back twice within the delay: one look.
        clip->count.reset();
        comeBack();
        comeBack();
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(clip->reads, reads + 1);

        // A page that goes within the delay looks at nothing.
        {
            PairingClipWatch gone(clip, false);
            gone.setClock(clock);
            gone.setController(s.controller.get());
            gone.applicationStateChanged(Qt::ApplicationInactive);
            gone.applicationStateChanged(Qt::ApplicationActive);
        }
        clock->advance(PairingClipWatch::kResumeDelay);
        QCOMPARE(clip->reads, reads + 1);
        QCOMPARE(clock->pendingTimers(), std::size_t(0));
    }

    // The watch keeps only the offered link's fingerprint: "Use it" reads
    // the clipboard again and gives the link only while it is still there.
    void usingAnOfferReadsTheClipboardAgain() {
        Screen s;
        auto clip = std::make_shared<CountedClipboard>();
        const QString first = fakePairingLink(QStringLiteral("pair"), {{"t", "one"}});
        const QString second = fakePairingLink(QStringLiteral("pair"), {{"t", "two"}});
        auto clock = std::make_shared<ManualDeskClock>();
        PairingClipWatch watch(clip, false);
        watch.setClock(clock);
        watch.setController(s.controller.get());
        auto comeBack = [&] {
            watch.applicationStateChanged(Qt::ApplicationInactive);
            watch.applicationStateChanged(Qt::ApplicationActive);
            clock->advance(PairingClipWatch::kResumeDelay);
        };
        clip->text = first;
        comeBack();
        QCOMPARE(watch.offered(), pairingClipHash(first));
        QVERIFY(!watch.offered().contains(QStringLiteral("ravideri")));
        clip->text = second;
        QCOMPARE(watch.take(), QString());

        comeBack();
        QCOMPARE(watch.take(), second);
        QCOMPARE(watch.offered(), QString());
    }
};

QTEST_MAIN(PairScreenTest)
#include "pair_screen_test.moc"
