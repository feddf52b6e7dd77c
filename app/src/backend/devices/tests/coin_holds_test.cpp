// Coins held for the linked installation: which coins a send notice holds,
// and every rule that ends a hold, with its time and height limits. A hold
// ends by these rules only, and one whose outcome never comes times out.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "devices/coin_holds.hpp"

using namespace korvo::app::devices;

namespace {

const QString kDev = QStringLiteral("fedcba9876543210fedcba9876543210");
// Sums such as 400 * kDay come to 34,560,000,000 ms, more than 32 bits can hold, so the day has to
// be a 64-bit value.
constexpr Millis kDay = 24LL * 3600 * 1000;
constexpr Millis kT0 = 1'700'000'000'000;

QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

// The counterparty carries blanks, a zero-width space, a direction override and a tab, to show
// that the name is cleaned. createdAt is in seconds here, while a hold keeps milliseconds.
Json sendBody(QStringList inputs) {
    Json in = Json::array();
    for (const auto& c : inputs) in.push_back(c.toStdString());
    return Json{{"slateId", "s1"},
                {"txId", 9},
                {"inputs", in},
                {"amount", "700"},
                {"fee", "20"},
                {"method", "relay"},
                {"counterparty", "  A\u200bnn\u202e\t"},
                {"cutoffHeight", 100},
                {"createdAt", 1'700'000'000}};
}

// changedAt stays unset, so the tests can tell a hold that a rule has changed from one that was
// left alone.
HeldPayment hold(HoldState state, QStringList commits = {commit(1)}, Millis locked = kT0) {
    HeldPayment h;
    h.deviceId = kDev;
    h.slateId = QStringLiteral("s1");
    h.commits = std::move(commits);
    h.amount = 700;
    h.lockedAt = locked;
    h.state = state;
    return h;
}

}  // namespace

TEST(CoinHolds, ASendNoticeHoldsOnlyCoinsThisWalletCanSpend) {
    const QSet<QString> spendable{commit(1), commit(2)};
    // Of the coins 2, 7, 2, 1 the unknown 7 and the second 2 fall out, and the others keep the
    // order of the notice: 2, 1.
    const auto h = holdFromSend(sendBody({commit(2), commit(7), commit(2), commit(1)}), kDev, QStringLiteral("Laptop"),
                                kT0, spendable);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->commits, (QStringList{commit(2), commit(1)}));
    EXPECT_EQ(h->state, HoldState::held);
    EXPECT_EQ(h->amount, 700U);
    EXPECT_EQ(h->fee, 20U);
    EXPECT_EQ(h->recipient, QStringLiteral("Ann"));
    // The notice's 1,700,000,000 seconds become milliseconds, times 1000.
    EXPECT_EQ(h->createdAt, 1'700'000'000'000);
    EXPECT_EQ(h->lockedAt, kT0);
    EXPECT_EQ(heldCommitments({*h}), spendable);

    // When none of the named coins can be spent here there is no hold at all, rather than one
    // without coins.
    EXPECT_EQ(holdFromSend(sendBody({commit(7)}), kDev, std::nullopt, kT0, spendable), std::nullopt);
    Json blank = sendBody({commit(1)});
    // Only a direction mark and white space: nothing is left after cleaning, so the recipient is
    // absent and not an empty text.
    blank["counterparty"] = "\u2066 \r\n";
    EXPECT_EQ(holdFromSend(blank, kDev, std::nullopt, kT0, spendable)->recipient, std::nullopt);
}

TEST(CoinHolds, ASweepEndsHoldsByHeightAndTime) {
    struct Case {
        const char* what;
        HeldPayment hold;
        Millis now;
        std::optional<std::int64_t> tip;
        HoldState want;
    };
    // The cutoff at 100 has a margin of 10 blocks that must be passed, not just reached: a tip of
    // 110 keeps the hold and 111 ends it.
    HeldPayment cut = hold(HoldState::held);
    cut.cutoffHeight = 100;
    // Posted at 1000, the hold ends once 1440 blocks have gone by: 2439 is one short and 2440 is
    // enough. Here reaching the limit counts, unlike the cutoff.
    HeldPayment posted = hold(HoldState::posted);
    posted.postedHeight = 1000;
    // The time limit runs from lockedAt and ends a hold at exactly 7 days. It needs no tip, and it
    // also ends a posted hold that is only one block old by height.
    const std::vector<Case> cases{
        {"tip 10 past the cutoff", cut, kT0, 110, HoldState::held},
        {"tip 11 past the cutoff", cut, kT0, 111, HoldState::expired},
        {"no tip known", cut, kT0, std::nullopt, HoldState::held},
        {"1439 blocks after posting", posted, kT0, 2439, HoldState::posted},
        {"1440 blocks after posting", posted, kT0, 2440, HoldState::timedOut},
        {"held 6 days 23 hours", hold(HoldState::held), kT0 + 7 * kDay - 3600 * 1000, std::nullopt, HoldState::held},
        {"held 7 days: its outcome never came", hold(HoldState::held), kT0 + 7 * kDay, std::nullopt,
         HoldState::timedOut},
        {"posted 7 days", posted, kT0 + 7 * kDay, 1001, HoldState::timedOut},
        {"an ended hold stays ended", hold(HoldState::released), kT0 + 30 * kDay, 5000, HoldState::released},
    };
    for (const auto& c : cases) {
        const auto swept = sweepHolds({c.hold}, c.now, {}, c.tip);
        ASSERT_EQ(swept.size(), 1U);
        EXPECT_EQ(swept[0].state, c.want) << c.what;
        // changedAt takes the time of the pass exactly when the state changes, so sweeping an
        // ended hold again does not make it look newer.
        EXPECT_EQ(swept[0].changedAt == c.now, c.want != c.hold.state) << c.what;
    }
}

TEST(CoinHolds, ASpentCoinCountsForTheNewestHoldOfIt) {
    const HeldPayment older = hold(HoldState::held, {commit(1)}, kT0);
    // Locked one second later than `older` and sharing commit(1) with it, so the sweep has to
    // decide which of the two payments spent the coin.
    HeldPayment newer = hold(HoldState::held, {commit(1), commit(2)}, kT0 + 1000);
    newer.slateId = QStringLiteral("s2");
    const auto swept = sweepHolds({older, newer}, kT0 + 2000, {commit(1)}, std::nullopt);
    EXPECT_EQ(swept[0].state, HoldState::expired);
    // One spent coin out of two is enough to mark the whole hold spent. commit(2) is then no
    // longer held either, which is why the set of held coins is empty.
    EXPECT_EQ(swept[1].state, HoldState::spent);
    EXPECT_TRUE(heldCommitments(swept).isEmpty());
    // A spent hold is final: nothing later changes it.
    const auto again = sweepHolds(swept, kT0 + 400 * kDay, {}, 1'000'000);
    EXPECT_EQ(again[1].state, HoldState::spent);
    // The expired hold has been over for almost 400 days and is dropped, while the spent one is
    // kept whatever its age.
    EXPECT_EQ(pruneHolds(again, kT0 + 400 * kDay).size(), 1U);
}

TEST(CoinHolds, StatusNotices) {
    // `word`, `height`, `spent` and `why` are what the notice and the wallet bring; the last three
    // fields are what the hold must read afterwards.
    struct Case {
        const char* what;
        HeldPayment hold;
        QString word;
        std::optional<std::int64_t> height;
        QSet<QString> spent;
        std::optional<QString> why;
        HoldState state;
        std::optional<std::int64_t> postedHeight;
        std::optional<DeviceEnding> ending;
    };
    HeldPayment postedAt700 = hold(HoldState::posted);
    postedAt700.postedHeight = 700;
    // "finalized" changes no state, and "posted" without a height leaves a known height alone.
    // Words that end a payment free its coins unless one of them is known spent, in which case the
    // hold becomes spent. An ended hold is never reopened, though an expired one still records the
    // posted height 500, while a spent one ignores even the height.
    const std::vector<Case> cases{
        {"finalized keeps it held",
         hold(HoldState::held),
         "finalized",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::held,
         std::nullopt,
         std::nullopt},
        {"posted without a height",
         hold(HoldState::held),
         "posted",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::posted,
         std::nullopt,
         std::nullopt},
        {"posted again keeps the height",
         postedAt700,
         "posted",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::posted,
         700,
         std::nullopt},
        {"cancelled frees the coins",
         hold(HoldState::held),
         "cancelled",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::released,
         std::nullopt,
         DeviceEnding::cancelled},
        {"released with its coin spent",
         hold(HoldState::held),
         "released",
         std::nullopt,
         {commit(1)},
         std::nullopt,
         HoldState::spent,
         std::nullopt,
         std::nullopt},
        {"failed and refused",
         hold(HoldState::posted),
         "failed",
         std::nullopt,
         {},
         QStringLiteral("refused"),
         HoldState::released,
         std::nullopt,
         DeviceEnding::failed},
        {"expired",
         hold(HoldState::held),
         "expired",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::released,
         std::nullopt,
         DeviceEnding::expired},
        {"an expired hold is not reopened by posted",
         hold(HoldState::expired),
         "posted",
         500,
         {},
         std::nullopt,
         HoldState::expired,
         500,
         DeviceEnding::expired},
        {"a released hold is not reopened by finalized",
         hold(HoldState::byHand),
         "finalized",
         std::nullopt,
         {},
         std::nullopt,
         HoldState::byHand,
         std::nullopt,
         DeviceEnding::releasedHere},
        {"a spent hold ignores everything",
         hold(HoldState::spent),
         "cancelled",
         9,
         {},
         std::nullopt,
         HoldState::spent,
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto h = applyStatus(c.hold, c.word, c.height, QStringLiteral("k1"), kT0 + 5, c.spent, c.why);
        EXPECT_EQ(h.state, c.state) << c.what;
        EXPECT_EQ(h.postedHeight, c.postedHeight) << c.what;
        // ending() is worked out from the hold: held, posted and spent holds have none. The word
        // "expired" leaves the state released yet still reads as expired.
        EXPECT_EQ(h.ending(), c.ending) << c.what;
    }
    const auto refused =
        applyStatus(hold(HoldState::held), "failed", std::nullopt, std::nullopt, kT0, {}, QStringLiteral("refused"));
    // The state's word and its explanation are stored apart, so `reason` still says "failed" when
    // `why` says "refused".
    EXPECT_EQ(refused.reason, QStringLiteral("failed"));
    EXPECT_EQ(refused.why, QStringLiteral("refused"));
}

TEST(CoinHolds, EndedHoldsGoAfter30Days) {
    HeldPayment recent = hold(HoldState::released);
    recent.changedAt = kT0 - 29 * kDay;
    // Exactly 30 days after its change the hold goes, while `recent`, at 29 days, stays.
    HeldPayment old = hold(HoldState::timedOut);
    old.changedAt = kT0 - 30 * kDay;
    // Has no changedAt and was locked 31 days ago. It must go too, or an ended hold without that
    // time could stay forever.
    HeldPayment neverChanged = hold(HoldState::expired, {commit(3)}, kT0 - 31 * kDay);
    // Neither an open hold nor a spent one is dropped for its age, even at 400 days.
    const HeldPayment open = hold(HoldState::held, {commit(4)}, kT0 - 400 * kDay);
    const HeldPayment spent = hold(HoldState::spent, {commit(5)}, kT0 - 400 * kDay);
    EXPECT_EQ(pruneHolds({recent, old, neverChanged, open, spent}, kT0),
              (std::vector<HeldPayment>{recent, open, spent}));
}

TEST(CoinHolds, RemovingADeviceEndsItsOpenHolds) {
    HeldPayment otherDevice = hold(HoldState::held, {commit(8)});
    otherDevice.deviceId = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Four holds, four outcomes: the open one is unlinked, the posted one is spent because
    // commit(2) is known spent, the released one is already over, and the other device's is not
    // touched. The results keep the order of the input.
    const auto out = unlinkHolds({hold(HoldState::held, {commit(1)}), hold(HoldState::posted, {commit(2)}),
                                  hold(HoldState::released, {commit(3)}), otherDevice},
                                 kDev, kT0, {commit(2)});
    EXPECT_EQ(out[0].state, HoldState::unlinked);
    EXPECT_EQ(out[1].state, HoldState::spent);
    EXPECT_EQ(out[2].state, HoldState::released);
    EXPECT_EQ(out[3].state, HoldState::held);
    EXPECT_EQ(heldCommitments(out), QSet<QString>{commit(8)});
}

TEST(CoinHolds, StoredHolds) {
    HeldPayment full = hold(HoldState::posted, {commit(1), commit(2)});
    full.txId = 4;
    full.fee = 12;
    full.kernel = QStringLiteral("k");
    full.createdAt = 77;
    full.changedAt = 88;
    full.why = QStringLiteral("refused");
    auto back = HeldPayment::fromJson(Json::parse(full.toJson().dump()));
    // Two checks, as the read can fail outright or succeed and still drop the entry.
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, full);

    Json unknownState = full.toJson();
    unknownState["state"] = "lost";
    // A state this code does not know reads as released, so such a hold keeps no coins from the
    // wallet.
    EXPECT_EQ(HeldPayment::fromJson(unknownState).value()->state, HoldState::released);
    Json numberAmount = full.toJson();
    numberAmount["amount"] = 700;
    EXPECT_EQ(HeldPayment::fromJson(numberAmount).value()->amount, 700U);
    // A fraction, a negative number, null and a value above the 64-bit limit of
    // 18,446,744,073,709,551,615 each drop the hold, but the read itself still succeeds.
    for (Json amount : {Json("7.5"), Json("-1"), Json(nullptr), Json("99999999999999999999")}) {
        Json j = full.toJson();
        j["amount"] = amount;
        EXPECT_EQ(HeldPayment::fromJson(j).value(), std::nullopt) << amount.dump();
    }
}
