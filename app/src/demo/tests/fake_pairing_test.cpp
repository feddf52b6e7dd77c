// The demonstration's pairing service: its words, addresses and links, an
// invite answered and confirmed, refused texts and names, word invites,
// checks, expiry at collect, changed and restored keys; then the pairing
// state over the demonstration wallet, whose commands reload the list.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "demo_test_support.hpp"
#include "desk_pairing.hpp"
#include "fake_pairing.hpp"
#include "mock_desk_wallet.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::testing;
using core::PairingEventKind;
using core::PairingFailure;
using core::PairingState;
using core::PairingWay;
using core::WalletErrorKind;

namespace {

// Returns nothing for a success and for an error that holds no pairing failure. Comparing the
// result with a PairingFailure therefore proves both that the call failed and why, so the tests
// need no separate check for failure.
template <typename T>
std::optional<PairingFailure> failureOf(const AppResult<T>& r) {
    return r ? std::nullopt : core::pairingFailureOf(r.error());
}

// Gives the message of a wallet error of kind invalidArgument. Anything else, a success included,
// gives a fixed text in parentheses, which makes a comparison with the expected message fail and
// print what was wrong.
template <typename T>
QString refusalOf(const AppResult<T>& r) {
    // The success test has to come first: error() may be read only when the result holds an error,
    // and the short circuit keeps the other two tests from running on a success.
    if (r || r.error().what != core::AppError::What::wallet ||
        r.error().wallet.kind != WalletErrorKind::invalidArgument)
        return QStringLiteral("(no refused argument)");
    return r.error().wallet.message;
}

// Milliseconds since the epoch, as are the services' clock and the records' times. 1,792,593,000
// seconds are 20,747 days and 52,200 seconds, and 52,200 seconds are 14 hours 30 minutes.
constexpr std::int64_t kStart = 1'792'593'000'000;  // 2026-10-21 14:30 UTC
constexpr std::int64_t kHour = 3'600'000;

// Holds two separate services, so that one can play the inviter and the other the invitee. Both
// read the same clock value and report into the same event list.
class FakePairingTest : public ::testing::Test {
  protected:
    // Runs once per suite, before its first test, and also for the suite derived from this
    // fixture. The settings are shared by the whole process, so a test that changes them has to
    // put the shipped ones back.
    static void SetUpTestSuite() { useShippedSettings(); }

    void SetUp() override {
        for (auto* p : {&a, &b}) {
            // The clock is a function that reads the member at each call, so a test moves time for
            // both services at once by assigning to now.
            p->setClock([this] { return now; });
            // Events of both services land in one list in the order they are sent. An index into
            // events, or its size, therefore counts what a and b announced together.
            QObject::connect(p, &PairingApi::pairingEvent, [this](const PairingEvent& e) { events.push_back(e); });
        }
    }

    std::int64_t now{kStart};
    // The two relays differ, so a record or a preview shows from which service its relay came.
    FakePairing a{QStringLiteral("relay.a.example")};
    FakePairing b{QStringLiteral("relay.b.example")};
    std::vector<PairingEvent> events;
};

}  // namespace

// Pins the derivations to literal results, because the other tests compute their expected words
// and addresses with these same functions and would not notice a changed recipe.
TEST_F(FakePairingTest, WordsAddressesAndLinksFollowTheirFixedRecipes) {
    const std::vector<SasWord> abc = fakeSasWords(QStringLiteral("abc"), 5);
    const std::vector<SasWord> expected{sasWordAt(228), sasWordAt(132), sasWordAt(247), sasWordAt(71), sasWordAt(164)};
    EXPECT_EQ(abc, expected);
    // Without a count four words are made, and they are the first four of the longer list: asking
    // for more words from the same text only adds to the end.
    EXPECT_EQ(fakeSasWords(QStringLiteral("abc")), std::vector<SasWord>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(fakePairedAddress(QStringLiteral("abc"), QStringLiteral("relay.example")),
              QStringLiteral("espFVS8FRG4sardTgg1H4Uk59ENB9EvVzrKMA6RyJ825X8tTfSco@relay.example"));
    // The part before the sign has 52 characters here, as in the literal above, although the seed
    // text is longer and the relay shorter.
    EXPECT_EQ(fakePairedAddress(QStringLiteral("pairing-7"), QStringLiteral("h")).indexOf(QLatin1Char('@')), 52);

    // The table is the core's: it begins with the kitty, and finds words and emoji.
    EXPECT_EQ(sasWordAt(0).word, QStringLiteral("kitty"));
    // One code point is passed, hence the length 1, although the resulting QString holds two
    // UTF-16 units for it.
    EXPECT_EQ(sasWordAt(0).emoji, QString::fromUcs4(U"\U0001F431", 1));
    // The lookup ignores capitals and the spaces around the word, so what a person types need not
    // match the table exactly.
    EXPECT_EQ(sasWordNamed(QStringLiteral(" BEAR ")), sasWordAt(3));
    EXPECT_EQ(sasWordOfEmoji(QString::fromUcs4(U"\U0001F98A", 1)), sasWordAt(2));
    EXPECT_FALSE(sasWordNamed(QStringLiteral("nonsense")));

    // An ordered object keeps the fields in the order they were added. The comparison below is
    // byte for byte, so "t" has to stay before "n".
    nlohmann::ordered_json fields;
    fields["t"] = "x";
    fields["n"] = "Ana";
    const QString link = fakePairingLink(QStringLiteral("pair-reply"), fields);
    EXPECT_TRUE(link.startsWith(QStringLiteral("ravideri://pair-reply/1/")));
    // The body is 19 bytes long, one more than a multiple of three, so ordinary base64 would end
    // in two padding signs. The check proves that they are left off.
    EXPECT_FALSE(link.contains(QLatin1Char('=')));
    // The prefix takes 24 characters: 11 for the scheme with its slashes, 10 for the kind and 3
    // for "/1/". What follows is the encoded body.
    EXPECT_EQ(QByteArray::fromBase64(link.mid(24).toLatin1(), QByteArray::Base64UrlEncoding),
              QByteArray(R"({"t":"x","n":"Ana"})"));
    // The link is found inside other text whatever its capitals, ends at the space, and comes back
    // as it was written, not in lower case.
    EXPECT_EQ(pairingLinkIn(QStringLiteral("see RAVIDERI://Pair/1/abc_- here")),
              QStringLiteral("RAVIDERI://Pair/1/abc_-"));
}

TEST_F(FakePairingTest, AnInviteIsRepliedConfirmedAndItsWordsMatched) {
    auto invite =
        await(a.makeInvite(QStringLiteral("c3"), std::chrono::hours(24), QStringLiteral("Bo"), QStringLiteral(" Me ")));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->id, QStringLiteral("invite-1"));
    EXPECT_EQ(invite->state, PairingState::pendingInvite);
    EXPECT_TRUE(invite->inviter);
    // Time is measured from the service's clock: 24 times 3,600,000 ms after kStart, exactly,
    // since the test does not move now.
    EXPECT_EQ(invite->expiresAtMs, kStart + 24 * kHour);
    EXPECT_EQ(invite->homeRelay, QStringLiteral("relay.a.example"));
    ASSERT_TRUE(invite->inviteLink);
    EXPECT_EQ(failureOf(a.confirmLinkText(invite->id)), PairingFailure::notFound) << "no reply opened yet";

    // The other wallet opens the link and answers it.
    auto preview = await(b.openInvite(QStringLiteral("Pair with me: ") + *invite->inviteLink));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->link, invite->id);
    // The inviter's name was given as " Me " with spaces; the link already carries it trimmed.
    EXPECT_EQ(preview->name, QStringLiteral("Me"));
    EXPECT_EQ(preview->relay, QStringLiteral("relay.a.example"));
    // The last argument is the link value of the preview, not the link text: openInvite has to
    // come first, and the answer refers to the invite it remembered.
    auto answer = await(b.acceptInvite(true, false, QStringLiteral("c9"), QStringLiteral("Bo"), preview->link));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->state, PairingState::pendingReply);
    // The waiting reply has an hour of its own, 3,600,000 ms from now, and does not take over the
    // 24 hours of the invite.
    EXPECT_EQ(answer->expiresAtMs, kStart + kHour);
    EXPECT_FALSE(answer->invoicesOnVerify) << "the invite offered no invoices";
    EXPECT_EQ(failureOf(await(b.acceptInvite(true, false, std::nullopt, QString(), preview->link))),
              PairingFailure::invalid)
        << "an invite is answered once";

    // The inviter opens the reply: paired, with the check words of its id.
    auto reply = a.replyLinkText(invite->id);
    ASSERT_TRUE(reply);
    auto paired = await(a.openReply(*reply));
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->state, PairingState::paired);
    EXPECT_EQ(paired->name, FakePairing::kReplyName);
    // The check words come from the pairing's id alone, so the test can compute them without
    // looking into the service.
    EXPECT_EQ(paired->sas, fakeSasWords(invite->id));
    // The payments address is on the relay in use, not on the invite's home relay.
    EXPECT_EQ(paired->paymentsAddress, fakePairedAddress(invite->id, settings::hostSettings()->muraboxUse()));
    // This is the first event of either service: making, previewing and answering an invite
    // announce nothing. Its name is the one the inviter gave to makeInvite for the other side.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PairingEventKind::replied);
    EXPECT_EQ(events[0].name, QStringLiteral("Bo"));
    auto again = await(a.openReply(*reply));
    ASSERT_TRUE(again);
    // The second opening sends no event either, since the list holds only one more after the
    // confirm below.
    EXPECT_EQ(*again, *paired) << "a reply opened again changes nothing";

    // The invitee opens the inviter's confirm and completes its waiting reply.
    auto confirm = a.confirmLinkText(invite->id);
    ASSERT_TRUE(confirm);
    auto done = await(b.openConfirm(*confirm));
    ASSERT_TRUE(done);
    // The confirm completes the record that acceptInvite made and keeps its id, so an id held by a
    // screen from the time of waiting stays valid.
    EXPECT_EQ(done->id, answer->id);
    EXPECT_EQ(done->state, PairingState::paired);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, PairingEventKind::confirmed);

    // The result has two layers: the outer one says whether the call worked, the inner one holds
    // the record that is left. Both have to be tested before the record is read.
    auto verified = await(b.checkWords(answer->id, PairingCheck::match));
    ASSERT_TRUE(verified && *verified);
    EXPECT_EQ((*verified)->state, PairingState::verified);
    EXPECT_EQ((*verified)->verifiedAtMs, now);
    // The log holds the steps that took effect. The second openReply, the previews, the refused
    // second answer and the plain link texts leave no entry.
    EXPECT_EQ(a.calls(), (QStringList{QStringLiteral("makeInvite"), QStringLiteral("openReply")}));
    EXPECT_EQ(b.calls(),
              (QStringList{QStringLiteral("accept"), QStringLiteral("openConfirm"), QStringLiteral("check:match")}));
}

// A relay changed in the settings after the service started: the next
// pairing's payments address is on the relay now in use.
TEST_F(FakePairingTest, APairingMadeAfterARelayChangeIsOnTheRelayInUse) {
    // Only the relay's name is swapped in the shipped settings text. If that name were not found,
    // nothing would change and the address check at the end would fail.
    QString text = demoAsset("settings.default.toml");
    text.replace(QStringLiteral("\"murabox.murarazo.example\""), QStringLiteral("\"relay.moved.example\""));
    // The service a was built before this point, so the new relay can reach the address only if
    // the service reads the settings at the time of pairing.
    settings::setHostSettings(demoHostOf(text));
    auto card = await(b.showCard(QStringLiteral("Bo")));
    ASSERT_TRUE(card);
    auto scanned = await(a.scanCard(QStringLiteral("Me"), card->card));
    // The shipped settings come back before the next assertion, because a failed ASSERT leaves the
    // test at once and later tests in this process would run with the moved relay.
    useShippedSettings();
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->paymentsAddress, fakePairedAddress(card->id, QStringLiteral("relay.moved.example")));
}

// The screens know the service only as a pairing API: every step of a
// pairing by link, by card and by words answers through it (a step the
// service did not take over would be refused by the interface's body).
TEST_F(FakePairingTest, EveryStepAnswersThroughThePairingInterface) {
    // The references have the interface's type, so each call below goes through PairingApi. Calls
    // on a and b themselves could reach members that only the fake has.
    PairingApi& inviter = a;
    PairingApi& invitee = b;
    auto invite = await(inviter.makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QStringLiteral("Ann")));
    ASSERT_TRUE(invite && invite->inviteLink);
    auto preview = await(invitee.openInvite(*invite->inviteLink));
    ASSERT_TRUE(preview);
    auto answer = await(invitee.acceptInvite(false, false, std::nullopt, QStringLiteral("Bea"), preview->link));
    ASSERT_TRUE(answer);
    auto reply = await(inviter.replyLink(invite->id));
    ASSERT_TRUE(reply);
    auto replied = await(inviter.openReply(*reply));
    ASSERT_TRUE(replied);
    auto confirm = await(inviter.confirmLink(invite->id));
    ASSERT_TRUE(confirm);
    auto confirmed = await(invitee.openConfirm(*confirm));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->state, PairingState::paired);

    auto verified = await(invitee.checkWords(confirmed->id, PairingCheck::match));
    ASSERT_TRUE(verified && *verified);
    EXPECT_EQ((*verified)->state, PairingState::verified);
    // These changes come after the match on purpose: invoices are refused while the words are
    // unchecked. The removal stands last because the calls before it need the record.
    EXPECT_TRUE(await(invitee.setAllowInvoices(confirmed->id, true)));
    EXPECT_TRUE(await(invitee.setSeal(confirmed->id, false)));
    EXPECT_TRUE(await(invitee.attach(confirmed->id, QStringLiteral("c1"))));
    EXPECT_TRUE(await(invitee.useImportedPairings()));
    EXPECT_TRUE(await(invitee.removePairing(confirmed->id)));

    auto card = await(invitee.showCard(QStringLiteral("Bea")));
    ASSERT_TRUE(card);
    // The other side's card is written by hand: "c" is the card's id and "n" the name shown with
    // it. A card shown by the scanning service itself would be refused as its own.
    const auto theirs = fakePairingLink(QStringLiteral("contact"), {{"c", "their-card"}, {"n", "Ann"}});
    auto scanned = await(invitee.scanCard(card->id, theirs));
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->way, PairingWay::inPerson);
    // The call itself succeeds on a mismatch; only the inner value is empty. A caller that looks
    // at the outer result alone would take a dropped pairing for a kept one.
    auto dropped = await(invitee.checkWords(scanned->id, PairingCheck::mismatch));
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(*dropped) << "a mismatch leaves no record";

    // The last argument turns the invite into one found by words instead of one passed on as a
    // link.
    auto words =
        await(inviter.makeInvite(std::nullopt, std::chrono::minutes(10), std::nullopt, QStringLiteral("Ann"), true));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->way, PairingWay::words);
    EXPECT_TRUE(await(inviter.cancelInvite(words->id)));
    EXPECT_EQ(failureOf(await(invitee.openWords({QStringLiteral("apple")}))), PairingFailure::notFound);
}

TEST_F(FakePairingTest, OwnBrokenAndExpiredTextsAreRefused) {
    auto invite = await(a.makeInvite(std::nullopt, std::chrono::minutes(30), std::nullopt, QStringLiteral("Me")));
    ASSERT_TRUE(invite);
    auto card = await(a.showCard(QStringLiteral("Me")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id, QStringLiteral("card-2")) << "one counter for every kind of id";

    auto link = [](const char* kind, nlohmann::ordered_json fields) {
        return fakePairingLink(QString::fromLatin1(kind), fields);
    };
    // Each row is opened at kStart. An expiry equal to now counts as past, and so does a missing
    // one, while an expiry of the wrong type makes the whole link invalid.
    const struct {
        const char* what;
        QString text;
        PairingFailure failure;
    } opened[] = {
        {"this wallet's own invite", *invite->inviteLink, PairingFailure::ownCard},
        {"an invite without an expiry", link("pair", {{"t", "x1"}, {"n", "Z"}}), PairingFailure::expired},
        {"an invite at its expiry", link("pair", {{"t", "x2"}, {"e", kStart}}), PairingFailure::expired},
        {"an expiry that is no number", link("pair", {{"t", "x3"}, {"e", "soon"}}), PairingFailure::invalid},
        {"a private invite", link("pair", {{"t", "x4"}, {"e", kStart + kHour}, {"class", "private"}}),
         PairingFailure::invalid},
        {"a reply where an invite is wanted", link("pair-reply", {{"t", "x5"}}), PairingFailure::invalid},
        {"no link at all", QStringLiteral("hello"), PairingFailure::invalid},
        {"a body that is no base64url", QStringLiteral("ravideri://pair/1/@@@"), PairingFailure::invalid},
        {"a body that is no object",
         QStringLiteral("ravideri://pair/1/") + QString::fromLatin1(QByteArray("[1]").toBase64()),
         PairingFailure::invalid},
    };
    // The row's description is printed on failure, which tells the cases apart although they share
    // one line of code.
    for (const auto& c : opened) EXPECT_EQ(failureOf(await(a.openInvite(c.text))), c.failure) << c.what;
    EXPECT_EQ(failureOf(await(a.scanCard(QStringLiteral("Me"), card->card))), PairingFailure::ownCard);
    EXPECT_EQ(failureOf(await(a.openReply(link("pair-reply", {{"t", "nobody"}})))), PairingFailure::notFound);
    EXPECT_EQ(failureOf(await(a.openConfirm(link("pair-confirm", {{"t", "x"}})))), PairingFailure::notFound)
        << "no reply waits for a confirm";

    // A pending reply may no longer be opened as a reply to an own invite.
    auto preview =
        await(a.openInvite(link("pair", {{"t", "theirs"}, {"e", kStart + kHour}, {"k", "exchange"}, {"i", true}})));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->party, core::PairingParty::exchange);
    auto answered = await(a.acceptInvite(true, true, std::nullopt, QStringLiteral("Me"), preview->link));
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->invoicesOnVerify);
    EXPECT_TRUE(answered->caps.caps[2] && answered->caps.caps[4]);
    // The token is the id of a pairing this service has, but one it answered itself. So the
    // failure is alreadyUsed, where the unknown token "nobody" above gave notFound.
    EXPECT_EQ(failureOf(await(a.openReply(link("pair-reply", {{"t", answered->id.toStdString()}})))),
              PairingFailure::alreadyUsed);

    // Names: 1 to 48 bytes of UTF-8 after trimming.
    EXPECT_TRUE(await(a.makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, QString(24, QChar(0xe4)))));
    const QString tooLong = QString(24, QChar(0xe4)) + QLatin1Char('x');
    // The second name is all spaces: trimming leaves 0 bytes, so the lower limit refuses it with
    // the same message as the one that is too long.
    for (const QString& name : {tooLong, QStringLiteral("   ")})
        EXPECT_EQ(refusalOf(await(a.makeInvite(std::nullopt, std::chrono::hours(1), std::nullopt, name))),
                  QStringLiteral("the name must be 1 to 48 bytes"));
}

TEST_F(FakePairingTest, FiveWordsFindOnlyAnInviteOfferedUnderThem) {
    a.setConnectionServers(QStringList{QStringLiteral("meet.example")});
    // A whole day is asked for, so that the shortened time below can be told from the one
    // requested.
    auto words = await(a.makeInvite(std::nullopt, std::chrono::hours(24), std::nullopt, QStringLiteral("Me"), true));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->way, PairingWay::words);
    EXPECT_EQ(words->expiresAtMs, kStart + 600'000) << "ten minutes, whatever was asked";
    // The seed is the id with "words:" before it. The words that find an invite thus have a seed
    // other than the check words, which come from the id alone.
    EXPECT_EQ(words->words, fakeSasWords(QStringLiteral("words:") + words->id, 5));

    QStringList four;
    for (int i = 0; i < 4; ++i) four << sasWordAt(i).word;
    // Four words are one too few and find nothing, yet the search is still logged as a call to the
    // server, as the list below shows.
    EXPECT_EQ(failureOf(await(a.openWords(four))), PairingFailure::notFound);
    const std::vector<FakePairing::ServerCall> logged{
        {QStringLiteral("invite"), QStringList{QStringLiteral("meet.example")}},
        {QStringLiteral("find"), QStringList{QStringLiteral("meet.example")}}};
    EXPECT_EQ(a.serverCalls(), logged);

    PairingInvitePreview offered;
    offered.link = QStringLiteral("worded");
    offered.expiresAtMs = kStart + kHour;
    // The fifth word is added to a copy, so four keeps its length and is used again below to build
    // what the user types.
    a.offerWords(QStringList{four} << sasWordAt(4).word, offered);
    // Emoji and capitals name the same words.
    QStringList typed{sasWordAt(0).emoji, QStringLiteral(" BUNNY "), four[2], four[3], sasWordAt(4).word};
    // The first entry is an emoji, the second has capitals and spaces. Both have to be turned into
    // table words before the list is compared with the offered one.
    auto found = await(a.openWords(typed));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->link, QStringLiteral("worded"));
    EXPECT_TRUE(await(a.acceptInvite(false, false, std::nullopt, QStringLiteral("Me"), found->link)));
    EXPECT_EQ(failureOf(await(a.openWords(typed))), PairingFailure::notFound) << "words are used once";
}

TEST_F(FakePairingTest, ChecksCollectAndKeyChoices) {
    // A mismatch drops the pairing, a skip marks it, invoices follow a match only when asked for.
    const PairingRecord skipped = a.seedPaired(QStringLiteral("c1"), QStringLiteral("p1"), QStringLiteral("Ana"),
                                               FakePairing::Seed::in(PairingState::paired));
    EXPECT_FALSE(skipped.verifiedAtMs);
    // Without a seed the pairing counts as verified, its check dated one day before the service's
    // clock.
    EXPECT_EQ(a.seedPaired(QStringLiteral("c2"), QStringLiteral("p2"), QStringLiteral("Bo")).verifiedAtMs,
              kStart - 24 * kHour);
    // A skip only sets a mark. The state stays paired, so the rule that invoices need a verified
    // pairing still refuses them in the next check.
    auto skip = await(a.checkWords(QStringLiteral("p1"), PairingCheck::skip));
    ASSERT_TRUE(skip && *skip);
    EXPECT_TRUE((*skip)->checkSkipped);
    EXPECT_EQ((*skip)->state, PairingState::paired);
    EXPECT_EQ(refusalOf(await(a.setAllowInvoices(QStringLiteral("p1"), true))),
              QStringLiteral("check the words first"));
    auto mismatch = await(a.checkWords(QStringLiteral("p1"), PairingCheck::mismatch));
    ASSERT_TRUE(mismatch);
    EXPECT_FALSE(*mismatch);
    EXPECT_FALSE(a.record(QStringLiteral("p1")));
    EXPECT_EQ(refusalOf(await(a.checkWords(QStringLiteral("p1"), PairingCheck::match))),
              QStringLiteral("no pairing with that id"));

    // A reply that is never confirmed fails at the instant its time is up.
    auto preview = await(
        a.openInvite(fakePairingLink(QStringLiteral("pair"), {{"t", "t1"}, {"n", "Cy"}, {"e", kStart + 2 * kHour}})));
    ASSERT_TRUE(preview);
    auto waiting = await(a.acceptInvite(false, false, std::nullopt, QStringLiteral("Me"), preview->link));
    ASSERT_TRUE(waiting);
    // One millisecond before the limit nothing is due; at the limit itself the reply fails. The
    // collect returns how many pairings changed.
    now = kStart + kHour - 1;
    EXPECT_EQ(await(a.collect()), 0);
    now = kStart + kHour;
    EXPECT_EQ(await(a.collect(PairingCollectTrigger::open)), 1);
    EXPECT_FALSE(a.record(waiting->id));
    // This is the only event so far: seeding, skipping and dropping on a mismatch announced
    // nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PairingEventKind::failed);
    EXPECT_EQ(events[0].failure, PairingFailure::notCompleted);
    EXPECT_EQ(events[0].name, QStringLiteral("Cy"));

    // A new pairing attached to a contact that is paired already: the known keys come back.
    auto scanned = await(
        a.scanCard(QStringLiteral("Me"), fakePairingLink(QStringLiteral("contact"), {{"c", "their"}, {"n", "Bo"}})));
    ASSERT_TRUE(scanned);
    // The seed joins the own card's id and the id in the scanned link, here "Me" and "their", with
    // a colon between them.
    EXPECT_EQ(scanned->sas, fakeSasWords(QStringLiteral("Me:their")));
    auto restored = await(a.attach(scanned->id, QStringLiteral("c2")));
    ASSERT_TRUE(restored);
    // The caller gets back another id than the one it attached: the older record p2 stays and the
    // new one is gone. Whoever holds the new id has to switch to the returned one.
    EXPECT_EQ(restored->id, QStringLiteral("p2"));
    EXPECT_FALSE(a.record(scanned->id));
    EXPECT_EQ(events.back().kind, PairingEventKind::keysRestored);
    EXPECT_EQ(events.back().pairingId, QStringLiteral("p2"));

    // Changed keys: refused until resolved; the new keys start unverified, the old ones come back as they were.
    EXPECT_EQ(refusalOf(await(a.resolveKeysChanged(QStringLiteral("p2"), KeysChoice::useNew))),
              QStringLiteral("the keys of this pairing did not change"));
    // Invoices are allowed in the seed so that the check below shows them being switched off. With
    // the default the test could not tell.
    FakePairing::Seed invoicing = FakePairing::Seed::in(PairingState::keysChanged);
    invoicing.allowInvoices = true;
    a.seedPaired(QStringLiteral("c5"), QStringLiteral("p5"), QStringLiteral("Shop"), invoicing);
    EXPECT_EQ(refusalOf(await(a.setSeal(QStringLiteral("p5"), false))),
              QStringLiteral("keys changed: check the words first"));
    auto fresh = await(a.resolveKeysChanged(QStringLiteral("p5"), KeysChoice::useNew));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->state, PairingState::paired);
    EXPECT_FALSE(fresh->verifiedAtMs);
    EXPECT_FALSE(fresh->allowInvoices);

    FakePairing::Seed earlier;
    // A time unlike the default of the seed, so that a restored record can be told from one that
    // was merely verified anew.
    earlier.verifiedAtMs = kStart - 99;
    PairingRecord before = a.seedPaired(QStringLiteral("c6"), QStringLiteral("p6"), QStringLiteral("Mira"), earlier);
    // The old record has to be kept before the next seeding, which puts the changed state under
    // the same id p6.
    a.keepBeforeKeyChange(before);
    a.seedPaired(QStringLiteral("c6"), QStringLiteral("p6"), QStringLiteral("Mira"),
                 FakePairing::Seed::in(PairingState::keysChanged));
    auto kept = await(a.resolveKeysChanged(QStringLiteral("p6"), KeysChoice::keepOld));
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, before);
    a.seedPaired(QStringLiteral("c7"), QStringLiteral("p7"), QStringLiteral("Tom"),
                 FakePairing::Seed::in(PairingState::keysChanged));
    auto unsaved = await(a.resolveKeysChanged(QStringLiteral("p7"), KeysChoice::keepOld));
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(unsaved->state, PairingState::verified);
    // The clock stands at kStart + kHour since the expiry step above, so this time differs from
    // the seed's default of one day before.
    EXPECT_EQ(unsaved->verifiedAtMs, now) << "without a kept record the keys count as checked now";
    auto allowed = await(a.setAllowInvoices(QStringLiteral("p7"), true));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(*allowed, 0);
    EXPECT_TRUE(a.record(QStringLiteral("p7"))->allowInvoices);
}

// ---------------------------------------------------------------- private pairings between two installations

namespace {

// Reads the current state of one pairing from the service's list, since a record returned earlier
// is a copy and does not follow later changes.
PairingRecord privateOf(FakePairing& p, const QString& id) {
    auto listed = await(p.privatePairings());
    if (listed)
        for (const auto& r : *listed)
            if (r.id == id) return r;
    // Reached both when the list could not be read and when the id is missing. A function that
    // returns a value cannot use ASSERT, so it records the failure and hands back an empty record.
    ADD_FAILURE() << "no private pairing " << id.toStdString();
    return {};
}

}  // namespace

// Two services on one net: the invite is accepted, the answer and the
// confirm travel as mail and wait until collected, both sides end with the
// same words, payloads are carried and acknowledged, and a removal reaches
// the other side, whose pairing then carries nothing.
TEST_F(FakePairingTest, TwoInstallationsPairPrivatelyAndCarryMail) {
    // The services have to share one net before the invite is made and accepted. With a net of its
    // own, b would not know the invite's token.
    b.usePrivateNet(a.privateNet());
    auto invite = await(a.makePrivateInvite(QStringLiteral("relay.a.example"), QStringLiteral("Laptop")));
    ASSERT_TRUE(invite && invite->inviteLink);
    EXPECT_EQ(invite->state, PairingState::pendingInvite);
    EXPECT_TRUE(invite->inviter);
    // 900,000 ms are a quarter of an hour, fixed by the service, as the call takes no duration.
    EXPECT_EQ(invite->expiresAtMs, kStart + 900'000);
    EXPECT_EQ(failureOf(await(b.openInvite(*invite->inviteLink))), PairingFailure::invalid)
        << "a private invite is no contact invite";

    auto accepted =
        await(b.acceptPrivateInvite(QStringLiteral("code: ") + *invite->inviteLink, QStringLiteral("Desk")));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->state, PairingState::pendingReply);
    EXPECT_EQ(accepted->name, QStringLiteral("Laptop"));
    // The relay is empty until the confirm has been collected; only then does the record name it,
    // with the port added.
    EXPECT_EQ(accepted->homeRelay, QString());
    EXPECT_EQ(accepted->expiresAtMs, kStart + kHour);

    // The answer waits for a collect that names its pairing.
    EXPECT_EQ(await(a.collectPrivate({QStringLiteral("another")})), 0);
    EXPECT_EQ(privateOf(a, invite->id).state, PairingState::pendingInvite);
    // Collecting the answer pairs a's side and also puts the confirm into b's inbox. The order
    // matters: b has nothing to collect before a has done this.
    EXPECT_EQ(await(a.collectPrivate({invite->id})), 1);
    const PairingRecord atA = privateOf(a, invite->id);
    EXPECT_EQ(atA.state, PairingState::paired);
    EXPECT_EQ(atA.name, QStringLiteral("Desk"));
    EXPECT_EQ(privateOf(b, accepted->id).state, PairingState::pendingReply) << "the confirm waits in B's inbox";
    EXPECT_EQ(await(b.collectPrivate({accepted->id})), 1);
    const PairingRecord atB = privateOf(b, accepted->id);
    EXPECT_EQ(atB.state, PairingState::paired);
    EXPECT_EQ(atB.homeRelay, QStringLiteral("relay.a.example:443"));
    // Each side has an id of its own for the pairing, yet the words have to be equal, or two
    // people comparing them would see a mismatch.
    EXPECT_EQ(atA.sas, atB.sas);
    EXPECT_EQ(atA.sas.size(), 4u);
    EXPECT_TRUE(events.empty()) << "private pairings announce nothing";

    // Payloads up to 32 KiB; collecting them counts nothing, yet they are listed until acknowledged.
    EXPECT_TRUE(await(a.postPayload(QByteArray(32768, 'x'), invite->id)));
    EXPECT_EQ(refusalOf(await(a.postPayload(QByteArray(32769, 'x'), invite->id))), QStringLiteral("payload too large"));
    EXPECT_EQ(a.postedPayloads().size(), 1u);
    // The collect returns 0 because no pairing changed, not because nothing came. A caller may not
    // take 0 as a reason to skip reading the payloads.
    EXPECT_EQ(await(b.collectPrivate({accepted->id})), 0);
    auto got = await(b.payloads());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    // The payload names the pairing by the receiver's own id, not by the id under which the sender
    // posted it.
    EXPECT_EQ(got->front().contactId, accepted->id);
    EXPECT_EQ(got->front().bytes, QByteArray(32768, 'x'));
    EXPECT_TRUE(await(b.ackPayloads({got->front().id})));
    EXPECT_TRUE(await(b.payloads())->empty());

    // The words: a match verifies; a skip is refused on a private pairing.
    EXPECT_EQ(failureOf(await(a.checkWords(invite->id, PairingCheck::skip))), PairingFailure::invalid);
    auto verified = await(a.checkWords(invite->id, PairingCheck::match));
    ASSERT_TRUE(verified && *verified);
    EXPECT_EQ((*verified)->state, PairingState::verified);
    EXPECT_EQ((*verified)->verifiedAtMs, now);

    // A removes it: B learns at its next collect and can post nothing more.
    EXPECT_TRUE(await(a.removePairing(invite->id)));
    // On the side that removed it the record is gone, so posting is refused as an unknown id. On
    // the other side the record stays, marked, and posting fails as a pairing failure instead.
    EXPECT_EQ(refusalOf(await(a.postPayload("x", invite->id))), QStringLiteral("no private pairing with that id"));
    EXPECT_TRUE(await(b.postPayload("before it knows", accepted->id))) << "not told yet";
    EXPECT_EQ(await(b.collectPrivate({accepted->id})), 1);
    EXPECT_TRUE(privateOf(b, accepted->id).removedByPeer);
    EXPECT_EQ(failureOf(await(b.postPayload("x", accepted->id))), PairingFailure::invalid);
    EXPECT_EQ(a.calls().mid(0, 2),
              (QStringList{QStringLiteral("makePrivateInvite"), QStringLiteral("collectPrivate")}));
}

TEST_F(FakePairingTest, PrivateInvitesAreAcceptedOnceByAnotherServiceBeforeTheyExpire) {
    FakePairing c{QStringLiteral("relay.c.example")};
    // The fixture sets the clock only for a and b, so this local service needs it too, or the
    // expiry below would not follow now.
    c.setClock([this] { return now; });
    b.usePrivateNet(a.privateNet());
    c.usePrivateNet(a.privateNet());
    auto invite = await(a.makePrivateInvite(QStringLiteral("relay.a.example"), QStringLiteral("Laptop")));
    ASSERT_TRUE(invite && invite->inviteLink);
    const QString link = *invite->inviteLink;
    EXPECT_EQ(failureOf(await(a.acceptPrivateInvite(link, QStringLiteral("Me")))), PairingFailure::ownCard);
    FakePairing apart{QStringLiteral("relay.d.example")};
    EXPECT_EQ(failureOf(await(apart.acceptPrivateInvite(link, QStringLiteral("Me")))), PairingFailure::notFound)
        << "a service with a net of its own does not know the token";
    // The link has no "class" field, and the private way refuses it. A contact invite and a
    // private one cannot stand in for each other in either direction.
    EXPECT_EQ(failureOf(await(b.acceptPrivateInvite(
                  fakePairingLink(QStringLiteral("pair"), {{"t", "t-1"}, {"n", "Laptop"}}), QStringLiteral("Me")))),
              PairingFailure::invalid)
        << "a contact invite is no private one";
    ASSERT_TRUE(await(b.acceptPrivateInvite(link, QStringLiteral("Desk"))));
    EXPECT_EQ(failureOf(await(c.acceptPrivateInvite(link, QStringLiteral("Other")))), PairingFailure::alreadyUsed);

    // Past its quarter of an hour an invite is expired; once its pairing is removed it is gone.
    auto late = await(a.makePrivateInvite(QStringLiteral("relay.a.example"), QStringLiteral("Laptop")));
    auto removed = await(a.makePrivateInvite(QStringLiteral("relay.a.example"), QStringLiteral("Laptop")));
    ASSERT_TRUE(late && removed);
    ASSERT_TRUE(await(a.removePairing(removed->id)));
    // Tested while the clock still stands at kStart, so the failure comes from the removal and not
    // from the time.
    EXPECT_EQ(failureOf(await(c.acceptPrivateInvite(*removed->inviteLink, QStringLiteral("Other")))),
              PairingFailure::notFound);
    // Exactly the invite's expiry, which already counts as past, as it does for contact invites.
    now = kStart + 900'000;
    EXPECT_EQ(failureOf(await(c.acceptPrivateInvite(*late->inviteLink, QStringLiteral("Other")))),
              PairingFailure::expired);

    // A mismatch drops that side's pairing only; the other is not told.
    auto accepted = await(b.privatePairings());
    ASSERT_TRUE(accepted && accepted->size() == 1u);
    const QString atB = accepted->front().id;
    // The clock is now at the expiry of this invite too, but it was accepted in time, so its
    // answer can still be collected and pairs both sides.
    EXPECT_EQ(await(a.collectPrivate({invite->id})), 1);
    EXPECT_EQ(await(b.collectPrivate({atB})), 1);
    auto dropped = await(b.checkWords(atB, PairingCheck::mismatch));
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(*dropped);
    EXPECT_TRUE(await(b.privatePairings())->empty());
    // A dropped pairing sends no mail, so there is nothing to collect and a's record stays
    // unmarked. Only removePairing tells the other side.
    EXPECT_EQ(await(a.collectPrivate({invite->id})), 0);
    EXPECT_FALSE(privateOf(a, invite->id).removedByPeer);
}

// ---------------------------------------------------------------- the pairing state on the demonstration wallet

namespace {

// Puts the pairing state on top of the demonstration wallet and its own service. The services a
// and b of the base are built as well, but these tests use the wallet's.
class DemoPairingState : public FakePairingTest {
  protected:
    void SetUp() override {
        FakePairingTest::SetUp();
        auto made = MockDeskWallet::create(
            std::make_shared<ManualDeskClock>(QDateTime(QDate(2026, 10, 22), QTime(9, 0))), Millis(0));
        ASSERT_TRUE(made);
        wallet = std::move(*made);
        api = MockDeskWallet::port(wallet);
        state.account = WalletAccount{};
        state.session = 1;
        // Pairing is an experimental feature and has to be switched on in the state, as do the
        // account and the session, before the pairing state follows it.
        state.settings.advanced = state.settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        auto contacts = await(api->contacts.contacts());
        ASSERT_TRUE(contacts);
        state.contacts = *contacts;
        // The pairing state gets a function instead of a service, and the function looks the
        // service up in the wallet whenever it is called.
        pairing = std::make_unique<DeskPairing>([this](const DeskState&) { return wallet->pairing(); });
        pairing->follow(state);
        // follow() starts loading the list but the records arrive through the event loop. Without
        // this the tests would begin with an empty list.
        settle();
    }
    static void settle() {
        // One finished step can queue the next, so a single pass may not be enough. The count is
        // fixed, so a step that does not come fails the test instead of hanging it.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    static QStringList ids(const std::vector<PairingRecord>& records) {
        QStringList out;
        for (const auto& r : records) out << r.id;
        return out;
    }
    FakePairing& service() { return wallet->pairingService(); }

    std::shared_ptr<MockDeskWallet> wallet;
    DeskWalletApiPtr api;
    DeskState state;
    // Declared last and therefore destroyed first, while the wallet and the state it works with
    // still exist.
    std::unique_ptr<DeskPairing> pairing;
};

}  // namespace

TEST_F(DemoPairingState, TheFiveSeededPairingsShowEveryFinishedState) {
    ASSERT_TRUE(pairing->pairs());
    ASSERT_EQ(pairing->records().size(), 5u);
    // Finished here includes a pairing whose check was skipped and one whose keys changed, so
    // paired() is wider than verified.
    EXPECT_EQ(pairing->paired().size(), 5u);
    EXPECT_TRUE(pairing->pending().empty()) << "the unverified one skipped its check";
    EXPECT_TRUE(pairing->orphans().empty());
    const auto ana = pairing->contactPairing(QStringLiteral("c1"));
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->state, PairingState::verified);
    EXPECT_EQ(pairing->name(ana->id), QStringLiteral("Ana Lindqvist"));
    const auto shop = pairing->contactPairing(QStringLiteral("c5"));
    ASSERT_TRUE(shop);
    EXPECT_TRUE(shop->allowInvoices);
    EXPECT_EQ(shop->kind, core::PairingParty::shop);
    // The whole set is compared, so the test also fails if one of the last two were switched on.
    const core::PairingCaps firstThree{{true, true, true, false, false}};
    EXPECT_EQ(shop->caps, firstThree);
    const auto jonas = pairing->contactPairing(QStringLiteral("c4"));
    ASSERT_TRUE(jonas);
    EXPECT_EQ(jonas->seal, core::SealMode::degraded);
    EXPECT_FALSE(jonas->verifiedAtMs);
    const auto leo = pairing->contactPairing(QStringLiteral("c9"));
    ASSERT_TRUE(leo);
    EXPECT_EQ(leo->state, PairingState::keysChanged);
    EXPECT_TRUE(leo->paymentsAddress->startsWith(QStringLiteral("es")));

    // The pairings are stamped on the demonstration's clock: its reference moment.
    const auto created = QDateTime::fromMSecsSinceEpoch(ana->createdAtMs);
    // Both times are built in local time, so the comparison holds in any time zone.
    EXPECT_EQ(created, QDateTime(QDate(2026, 10, 18), QTime(14, 30))) << created.toString().toStdString();

    // Requests go only to verified contacts, found among the service's records.
    auto refused = await(api->invoices->requestPayment(PaymentRequestDraft{jonas->id, QStringLiteral("Jonas"), 5, {}}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().logText(), QStringLiteral("The contact cannot be sent requests."));
    auto issued = await(api->invoices->requestPayment(PaymentRequestDraft{ana->id, QStringLiteral("Ana"), 5, {}}));
    ASSERT_TRUE(issued);
    EXPECT_EQ(issued->payerAddress, ana->paymentsAddress.value_or(QString()));
}

TEST_F(DemoPairingState, AnInviteAnsweredThroughTheWrapperReloadsTheList) {
    // The wrapper passes the service to the function as the interface. The cast holds because
    // SetUp takes the service from the demonstration wallet, which has a FakePairing.
    auto invite = await(pairing->call<PairingRecord>([](PairingApi& api) {
        return static_cast<FakePairing&>(api).makeInvite(QStringLiteral("c7"), std::chrono::hours(1), std::nullopt,
                                                         QStringLiteral("Main wallet"));
    }));
    ASSERT_TRUE(invite);
    settle();
    // The five seeded pairings and the new invite. The test did not ask for the reload: the
    // wrapper did so after the command.
    ASSERT_EQ(pairing->records().size(), 6u);
    EXPECT_EQ(ids(pairing->pending()), QStringList{invite->id});

    // The peer's reply arrives as an event: the list is read again and the words are there to compare.
    ASSERT_TRUE(await(service().openReply(*service().replyLinkText(invite->id))));
    settle();
    const auto replied = pairing->byId(invite->id);
    ASSERT_TRUE(replied);
    EXPECT_EQ(replied->state, PairingState::paired);
    EXPECT_EQ(replied->sas.size(), 4u);
    EXPECT_EQ(ids(pairing->pending()), QStringList{invite->id}) << "the words are neither compared nor skipped";

    auto checked = await(pairing->call<std::optional<PairingRecord>>([&](PairingApi& api) {
        return static_cast<FakePairing&>(api).checkWords(invite->id, PairingCheck::mismatch);
    }));
    ASSERT_TRUE(checked);
    settle();
    EXPECT_FALSE(pairing->byId(invite->id)) << "a mismatch drops the pairing";

    // A failing command reaches the caller unchanged, and the list is read again all the same.
    auto broken = await(pairing->call<PairingRecord>(
        [](PairingApi& api) { return static_cast<FakePairing&>(api).openReply(QStringLiteral("no link")); }));
    EXPECT_EQ(failureOf(broken), PairingFailure::invalid);
    settle();
    // Six records less the dropped one. The failed command neither added a record nor removed one.
    EXPECT_EQ(pairing->records().size(), 5u);
}

TEST_F(DemoPairingState, APaymentToAPairedContactIsKnownByItsSlate) {
    const auto ana = pairing->contactPairing(QStringLiteral("c1"));
    ASSERT_TRUE(ana);
    SendRequest request;
    request.amount = 100'000'000;
    request.method = TxMethod::murabox;
    request.address = ana->paymentsAddress;
    request.pairingId = ana->id;
    auto sent = await(api->payments.send(request));
    ASSERT_TRUE(sent);
    // A send can end in more than one way, and std::get throws on the wrong one, so the
    // alternative is checked before the transaction is read.
    ASSERT_TRUE(std::holds_alternative<SendDone>(*sent));
    const QString slateId = std::get<SendDone>(*sent).tx.slateId;
    auto slate = await(pairing->slateOf(slateId));
    // The result says whether the lookup worked, the value inside whether the slate belongs to a
    // pairing.
    ASSERT_TRUE(slate && *slate);
    EXPECT_EQ((*slate)->contactId, ana->id);
    EXPECT_EQ((*slate)->purpose, core::PairingSlatePurpose::payment);
    // An unknown slate is a successful lookup with an empty value, not an error: the star opens
    // the result and the negation tests the inner value.
    EXPECT_FALSE(*await(pairing->slateOf(QStringLiteral("elsewhere"))));
}

TEST_F(DemoPairingState, APaymentToAPairingTheWalletDoesNotHaveIsRefusedAndKeepsNothing) {
    auto before = await(api->payments.transactions());
    ASSERT_TRUE(before);
    SendRequest request;
    request.amount = 100'000'000;
    request.method = TxMethod::murabox;
    // Thirty-two sevens, an id that no pairing of the wallet has.
    request.pairingId = QString(32, QLatin1Char('7'));
    auto refused = await(api->payments.send(request));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DeskErrorKind::sendFailed) << "nothing waits in Activity";
    EXPECT_EQ(refused.error().logText(), QStringLiteral("Not accepted: no such contact")) << "as the core words it";
    auto after = await(api->payments.transactions());
    ASSERT_TRUE(after);
    // The count is compared with the one before the send, which proves that the refusal left no
    // row behind.
    EXPECT_EQ(after->size(), before->size());

    // A known pairing is paid with no address at all, and the row names no relay address.
    const auto ana = pairing->contactPairing(QStringLiteral("c1"));
    ASSERT_TRUE(ana);
    // The same request is used again with only the id changed, so the different outcome comes from
    // the pairing alone. Its address was not set at any point.
    request.pairingId = ana->id;
    auto sent = await(api->payments.send(request));
    ASSERT_TRUE(sent);
    const auto* done = std::get_if<SendDone>(&*sent);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->tx.pairingId, ana->id);
    EXPECT_FALSE(done->tx.counterparty);
}
