// The linked installation's payment notices on the book: which send notices
// make a hold and which are refused, a status moving its hold on by the hold
// rules only, receipts kept, a release by hand, and the round of a sync pass.
#include <gtest/gtest.h>

#include "devices/payment_notices.hpp"
#include "qt_print.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;
using core::WalletOutput;
using core::WalletOutputStatus;

namespace {

const QString kDev = QStringLiteral("fedcba9876543210fedcba9876543210");
const QString kOther = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr Millis kT0 = 1'700'000'000'000;

QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

WalletOutput output(int i, Amount value, WalletOutputStatus status = WalletOutputStatus::unspent) {
    WalletOutput o;
    o.commitment = commit(i);
    o.value = value;
    o.status = status;
    return o;
}

// Amount and fee travel as decimal strings, which lets a case carry values up to the end of the
// unsigned 64-bit range. Inputs are given by output number and turned into commitments here.
Json send(const char* slate, std::initializer_list<int> inputs, const char* amount, const char* fee = "10") {
    Json in = Json::array();
    for (int i : inputs) in.push_back(commit(i).toStdString());
    return Json{{"slateId", slate}, {"inputs", in}, {"amount", amount}, {"fee", fee}};
}

DeviceBook linked() {
    DeviceBook b = DeviceBook::fresh(QStringLiteral("Desk"));
    LinkedDevice d;
    d.id = kDev;
    d.name = QStringLiteral("Laptop");
    b.devices = {d};
    return b;
}

// One output for each status the tests need, numbered as in commit(). Outputs 1 and 2 together
// hold 1500, the sum the amount limits below are measured against.
const std::vector<WalletOutput> kOutputs{output(1, 1000), output(2, 500, WalletOutputStatus::locked),
                                         output(3, 700, WalletOutputStatus::spent),
                                         output(4, 900, WalletOutputStatus::unconfirmed)};

}  // namespace

TEST(PaymentNotices, ASendNoticeHoldsTheCoinsThisWalletHasOrIsRefused) {
    struct Case {
        const char* what;
        Json body;
        std::optional<const char*> dropped;
    };
    // The limit takes the fee in: 1490 and 10 make exactly the 1500 of coins 1 and 2, while 1491
    // goes one over. The spent and unconfirmed coins are asked for only 10, so their status and
    // not their value refuses them. In the last case amount plus fee would wrap to 0 in unsigned
    // 64-bit arithmetic and look affordable.
    const std::vector<Case> cases{
        {"an unspent and a locked coin", send("s1", {1, 2}, "1490"), std::nullopt},
        {"coins spent or unconfirmed here", send("s1", {3, 4}, "10"),
         "send notice for coins this wallet does not hold"},
        {"more than its coins hold", send("s1", {1, 2}, "1491"), "send notice for more than its coins hold"},
        {"an amount and fee past 64 bits", send("s1", {1}, "18446744073709551615", "1"),
         "send notice for more than its coins hold"},
    };
    for (const auto& c : cases) {
        const auto e = onSendNotice(linked(), kDev, c.body, kT0, kOutputs);
        EXPECT_EQ(e.dropped, c.dropped ? std::optional(QString::fromLatin1(*c.dropped)) : std::nullopt) << c.what;
        EXPECT_EQ(e.book.holds.size(), c.dropped ? 0U : 1U) << c.what;
    }
    const auto held = onSendNotice(linked(), kDev, send("s1", {1, 2}, "100"), kT0, kOutputs).book;
    EXPECT_EQ(held.heldCommitments(), (QSet<QString>{commit(1), commit(2)}));
    EXPECT_EQ(held.holds[0].deviceName, QStringLiteral("Laptop"));
    // The same payment again changes nothing and is no drop.
    const auto again = onSendNotice(held, kDev, send("s1", {1}, "1"), kT0 + 1, kOutputs);
    // The second notice named fewer coins, a smaller amount and a later time. The hold stays as
    // first made, because the slate id decides that it is the same payment.
    EXPECT_EQ(again.book, held);
    EXPECT_EQ(again.dropped, std::nullopt);
}

TEST(PaymentNotices, ADeviceMayHoldSixteenOpenPaymentsAndNoCoinReleasedByHand) {
    std::vector<WalletOutput> many;
    for (int i = 0; i < 20; ++i) many.push_back(output(i, 1000));
    DeviceBook b = linked();
    // Each payment takes a coin of its own, so neither a shared coin nor a short sum can refuse
    // one, and the count alone is put to the test.
    for (int i = 0; i < 16; ++i) {
        const QString slate = QStringLiteral("s%1").arg(i);
        auto e = onSendNotice(b, kDev, send(slate.toLatin1().constData(), {i}, "1"), kT0, many);
        ASSERT_EQ(e.dropped, std::nullopt);
        b = e.book;
    }
    // Only the refusal is read here and the returned book is dropped, so b still has its sixteen
    // holds for the checks that follow.
    EXPECT_EQ(onSendNotice(b, kDev, send("s16", {16}, "1"), kT0, many).dropped,
              QStringLiteral("send notice past the open holds a device may have"));
    // Another device's payments count apart.
    EXPECT_EQ(onSendNotice(b, kOther, send("t1", {16}, "1"), kT0, many).dropped, std::nullopt);

    // The hold stays in the book under its new state, which is what lets later notices for its
    // coin be recognised. It no longer counts as open, leaving fifteen.
    b = releaseByHand(b, kDev, QStringLiteral("s0"), kT0 + 5);
    EXPECT_EQ(b.holds[0].state, HoldState::byHand);
    EXPECT_EQ(b.holds[0].changedAt, kT0 + 5);
    EXPECT_FALSE(b.heldCommitments().contains(commit(0)));
    // Coin 17 is free and so is a slot, yet one coin released by hand is enough to refuse the
    // whole notice.
    EXPECT_EQ(onSendNotice(b, kDev, send("s17", {0, 17}, "1"), kT0, many).dropped,
              QStringLiteral("send notice for coins released by hand"));
    EXPECT_EQ(onSendNotice(b, kDev, send("s18", {17}, "1"), kT0, many).dropped, std::nullopt)
        << "the slot freed by hand";
}

TEST(PaymentNotices, AStatusMovesItsHoldOnByTheHoldRules) {
    DeviceBook b = onSendNotice(linked(), kDev, send("s1", {1}, "100"), kT0, kOutputs).book;
    EXPECT_EQ(onStatusNotice(b, kDev, Json{{"slateId", "zz"}, {"state", "posted"}}, kT0, {}).dropped,
              QStringLiteral("status for a payment this device never held"));
    EXPECT_EQ(onStatusNotice(b, kOther, Json{{"slateId", "s1"}, {"state", "posted"}}, kT0, {}).dropped,
              QStringLiteral("status for a payment this device never held"))
        << "another device's status never moves this device's hold";
    b = onStatusNotice(b, kDev, Json{{"slateId", "s1"}, {"state", "posted"}, {"height", 900}, {"kernel", "08ab"}}, kT0,
                       {})
            .book;
    EXPECT_EQ(b.holds[0].state, HoldState::posted);
    EXPECT_EQ(b.holds[0].postedHeight, 900);
    EXPECT_EQ(b.holds[0].kernel, QStringLiteral("08ab"));
    // The last argument is the set of commitments known to be spent. With the hold's coin in it, a
    // reported failure ends as spent and not as released. The result is kept apart from b, so the
    // next check starts from the posted hold again.
    const auto failed =
        onStatusNotice(b, kDev, Json{{"slateId", "s1"}, {"state", "failed"}, {"why", "refused"}}, kT0, {commit(1)});
    EXPECT_EQ(failed.book.holds[0].state, HoldState::spent) << "its coin went on the chain after all";
    // The same posted hold with no coin known to be spent: here the status is taken at its word.
    // The hold is copied out, so it outlives the temporary book.
    const auto released =
        onStatusNotice(b, kDev, Json{{"slateId", "s1"}, {"state", "released"}}, kT0, {}).book.holds[0];
    EXPECT_EQ(released.state, HoldState::released);
}

TEST(PaymentNotices, ReceiptsKeepTheirPlaceAndTheLast200) {
    DeviceBook b = linked();
    // Receipts r0 to r200 are one more than fit, so r0 falls out and r1 moves to the front.
    for (int i = 0; i < 201; ++i)
        b = onRecvNotice(b, Json{{"slateId", QStringLiteral("r%1").arg(i).toStdString()}, {"outputs", Json::array()}});
    ASSERT_EQ(b.theirReceives.size(), 200U);
    EXPECT_EQ(b.theirReceives.front().first, QStringLiteral("r1"));
    b = onRecvNotice(b, Json{{"slateId", "r5"}, {"outputs", {commit(9).toStdString()}}});
    // With r1 at index 0, r5 sits at index 4. Its second notice replaced the outputs there and did
    // not move it to the end.
    EXPECT_EQ(b.theirReceives[4], (std::pair<QString, QStringList>{"r5", {commit(9)}}));
}

TEST(PaymentNotices, TheSyncRoundEndsHoldsAndForgetsOldOnes) {
    core::TxEntry theirs;
    theirs.origin = core::TxOrigin::otherWallet;
    theirs.inputCommitments = {commit(2)};
    // Two sources add up: coin 3 has the status spent, and coin 2, still locked here, is an input
    // of a transaction made by the other wallet.
    const QSet<QString> spent = spentCommitments(kOutputs, {theirs});
    EXPECT_EQ(spent, (QSet<QString>{commit(2), commit(3)}));

    DeviceBook b = onSendNotice(linked(), kDev, send("s1", {1}, "100"), kT0, kOutputs).book;
    b = onSendNotice(b, kDev, send("s2", {2}, "100"), kT0, kOutputs).book;
    // A second later the payment on coin 2 ends because its coin is in the spent set. The one on
    // coin 1 has no such sign and goes on being held.
    b = sweepBook(b, kT0 + 1000, spent, std::nullopt);
    EXPECT_EQ(b.holds[0].state, HoldState::held);
    EXPECT_EQ(b.holds[1].state, HoldState::spent);
    constexpr Millis kDay = 24LL * 3600 * 1000;
    // At seven days from its making the open hold runs out. Neither a timed out nor a spent hold
    // keeps its coins back.
    b = sweepBook(b, kT0 + 7 * kDay, spent, std::nullopt);
    EXPECT_EQ(b.holds[0].state, HoldState::timedOut) << "its outcome never came";
    EXPECT_TRUE(b.heldCommitments().isEmpty());
    // Thirty days after it timed out the first hold is gone from the book. The spent one, settled
    // even earlier, stays and has moved up to index 0.
    b = sweepBook(b, kT0 + 37 * kDay, spent, std::nullopt);
    ASSERT_EQ(b.holds.size(), 1U);
    EXPECT_EQ(b.holds[0].state, HoldState::spent);
}
