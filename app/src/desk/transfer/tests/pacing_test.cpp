// Tip polling pace while payments are watched, and the stall retry.
#include <gtest/gtest.h>

#include "transfer_test_support.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <qcoro/qcorotask.h>

#include "stall_retry.hpp"
#include "watch_pace.hpp"

namespace korvo::app::desk::transfer {
namespace {

using core::TxEntry;
using core::TxFlow;
using core::TxKind;
using core::TxSource;
using core::TxStatus;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Fixed time in whole seconds, so that ages and limits in these tests come out exact and do not
// depend on the real clock.
constexpr std::int64_t kNow = 1'800'000'000;

// The age is subtracted from kNow: 10 means created ten seconds ago, and a negative value puts the
// creation in the future.
TxEntry tx(QString key, TxStatus status, std::int64_t createdAgo) {
    TxEntry t;
    t.key = std::move(key);
    t.status = status;
    t.createdAt = kNow - createdAgo;
    return t;
}

// The pace follows the age of the latest step: under the first limit it is fast, under the second
// slow, and at the second limit exactly (3600 s) it is already none. Status, source and a block
// height can override this.
TEST(WatchPace, OnePayment) {
    const WatchTimes times{seconds(120), seconds(3600)};
    // Stands for a payment with no separately recorded step, so only the times stored in the entry
    // count.
    const StepAt none = [](const QString&) { return std::optional<std::int64_t>(); };
    struct Case {
        const char* what;
        TxEntry t;
        WatchPace pace;
    };
    TxEntry inBlock = tx("b", TxStatus::awaitingConfirmation, 60);
    inBlock.confirmedHeight = 999;  // 2 deep at tip 1000
    // Differs from inBlock only in its age, 1800 s instead of 60 s. By age alone it would still be
    // slow, so the none expected below shows that a payment already in a block has a shorter
    // limit.
    TxEntry oldBlock = inBlock;
    oldBlock.createdAt = kNow - 1800;
    // A creation time 500 s ahead gives a negative age. It must not pass as fresh, or a wrong
    // clock would keep the fast pace going.
    TxEntry future = tx("f", TxStatus::awaitingRecipient, -500);
    TxEntry restored = tx("r", TxStatus::awaitingRecipient, 10);
    restored.source = TxSource::restored;
    // Created two hours ago, which alone would be past both limits, but finalized 30 s ago. The
    // later time counts, so the pace is fast.
    TxEntry stepped = tx("s", TxStatus::awaitingConfirmation, 7200);
    stepped.finalizedAt = kNow - 30;
    const Case cases[] = {
        {"fresh", tx("a", TxStatus::awaitingRecipient, 10), WatchPace::fast},
        {"a while", tx("a", TxStatus::awaitingRecipient, 600), WatchPace::slow},
        {"idle", tx("a", TxStatus::awaitingRecipient, 3600), WatchPace::none},
        {"cancelled", tx("a", TxStatus::cancelled, 10), WatchPace::none},
        {"confirmed without height", tx("a", TxStatus::confirmed, 10), WatchPace::none},
        {"in a block", inBlock, WatchPace::fast},
        {"in a block, quiet for 30 minutes", oldBlock, WatchPace::none},
        {"created in the future", future, WatchPace::none},
        {"restored", restored, WatchPace::none},
        {"finalized just now", stepped, WatchPace::fast},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(watchPace(c.t, 10, kNow, none, 1000, times), c.pace);
    }
    // The slow payment comes first, so returning the pace of the first entry would fail: the list
    // takes the fastest pace found in it. An empty list gives none.
    const std::vector<TxEntry> list{tx("a", TxStatus::awaitingRecipient, 600),
                                    tx("b", TxStatus::awaitingRecipient, 10)};
    EXPECT_EQ(listPace(list, 10, kNow, none, 1000, times), WatchPace::fast);
    EXPECT_EQ(listPace({}, 10, kNow, none, 1000, times), WatchPace::none);
    // An unposted transaction counts as being posted only for a short time after its last step:
    // still at 10 s, no longer at 30 s.
    TxEntry posting = tx("p", TxStatus::awaitingConfirmation, 10);
    posting.unposted = true;
    EXPECT_TRUE(postingNow(posting, kNow, none));
    posting.createdAt = kNow - 30;
    EXPECT_FALSE(postingNow(posting, kNow, none));
}

// A row the tip watch leaves out is one no later look would find paced,
// waiting for a block or posting, whatever the tip; rows that are watched now
// are never left out.
TEST(WatchPace, RowsLeftOutOfTheWatchStayUnwatchedLater) {
    const WatchTimes times{seconds(120), seconds(3600)};
    const StepAt none = [](const QString&) { return std::optional<std::int64_t>(); };
    // Puts the last step of each row 300 s into the future. A row that is quiet now can become
    // fresh when the clock reaches that time, so it must not be dropped early.
    const StepAt steppedAhead = [](const QString&) { return std::optional<std::int64_t>(kNow + 300); };
    // Takes the entry by value, so each row is changed on its own copy and can be built inside the
    // initializer list.
    auto with = [](TxEntry t, auto change) {
        change(t);
        return t;
    };
    const std::vector<TxEntry> rows{
        tx("fresh", TxStatus::awaitingRecipient, 10),
        tx("idle", TxStatus::awaitingRecipient, 3600),
        tx("cancelled", TxStatus::cancelled, 10),
        tx("confirmed", TxStatus::confirmed, 10),
        with(tx("deep", TxStatus::confirmed, 7200), [](TxEntry& t) { t.confirmedHeight = 10; }),
        with(tx("shallow", TxStatus::awaitingConfirmation, 60), [](TxEntry& t) { t.confirmedHeight = 999; }),
        with(tx("ahead of the tip", TxStatus::awaitingConfirmation, 60), [](TxEntry& t) { t.confirmedHeight = 1200; }),
        with(tx("settled block", TxStatus::confirmed, 1800), [](TxEntry& t) { t.confirmedHeight = 999; }),
        with(tx("restored", TxStatus::awaitingRecipient, 10), [](TxEntry& t) { t.source = TxSource::restored; }),
        with(tx("restored, unposted", TxStatus::awaitingConfirmation, 10000),
             [](TxEntry& t) {
                 t.source = TxSource::restored;
                 t.unposted = true;
             }),
        with(tx("sent, in no block", TxStatus::awaitingConfirmation, 86400),
             [](TxEntry& t) {
                 t.kind = TxKind::sent;
                 t.kernelExcess = QStringLiteral("08ab");
             }),
        with(tx("received, sender posted", TxStatus::awaitingConfirmation, 86400),
             [](TxEntry& t) {
                 // Paired with the next row: 4000 s since the sender posted is expected to be left
                 // out below, while no such claim is made for 3000 s.
                 t.kind = TxKind::received;
                 t.senderPostedAt = kNow - 3000;
             }),
        with(tx("received, posted long ago", TxStatus::awaitingConfirmation, 86400),
             [](TxEntry& t) {
                 t.kind = TxKind::received;
                 t.senderPostedAt = kNow - 4000;
             }),
        with(tx("finalized later", TxStatus::awaitingConfirmation, 86400),
             [](TxEntry& t) { t.finalizedAt = kNow + 600; }),
        tx("created later", TxStatus::awaitingRecipient, -900),
    };
    // Most values sit just before and after a limit: 119 and 121 around the fast limit, 3599 and
    // 3601 around the slow one, 1799 and 1801 around half an hour, 899 and 901 around the moment
    // the "created later" row comes into being.
    const std::vector<std::int64_t> laters{0, 1, 100, 119, 121, 600, 899, 901, 1799, 1801, 3599, 3601, 7200};
    // The heights lie below, near and above the rows' own block heights (10, 999 and 1200),
    // including tips that are behind a row's block.
    const std::vector<std::int64_t> tips{0, 998, 1000, 1005, 1300};
    for (const StepAt& steps : {none, steppedAhead})
        for (const auto& row : rows) {
            SCOPED_TRACE(row.key.toStdString());
            const bool watched = mayBeWatched(row, kNow, steps, times);
            for (std::int64_t tip : tips) {
                const bool activeNow = watchPace(row, 10, kNow, steps, tip, times) != WatchPace::none ||
                                       waitsForBlock(row, kNow) || postingNow(row, kNow, steps);
                if (activeNow) {
                    EXPECT_TRUE(watched);
                }
                // A watched row is read again at a later tick, so only rows left out need the look
                // ahead.
                if (watched) continue;
                for (std::int64_t later : laters) {
                    const std::int64_t at = kNow + later;
                    EXPECT_EQ(watchPace(row, 10, at, steps, tip, times), WatchPace::none) << later << " " << tip;
                    EXPECT_FALSE(waitsForBlock(row, at)) << later;
                    EXPECT_FALSE(postingNow(row, at, steps)) << later;
                }
            }
        }
    // The settled rows are left out, so a large wallet's old rows are not read at every tick.
    for (const char* settled :
         {"idle", "cancelled", "confirmed", "deep", "settled block", "restored", "received, posted long ago"}) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const TxEntry& t) { return t.key == settled; });
        EXPECT_FALSE(mayBeWatched(*it, kNow, none, times)) << settled;
    }
}

// Each failure doubles the fast interval, up to the first constructor argument. After three
// failures 10 s would become 80 s, is held at 60 s, and takes 6 ticks of 10 s. An answer brings
// the fast pace back at once.
TEST(TipPacer, BacksOffWhileTheNodeFails) {
    TipPacer p(seconds(60), seconds(10), seconds(30));
    EXPECT_EQ(p.step(), seconds(10));
    auto ticksUntilCheck = [&](WatchPace pace) {
        // Starts at 1 because the tick that finally returns true counts as well; a check due on
        // the very next tick gives 1.
        int n = 1;
        while (!p.tick(pace)) ++n;
        return n;
    };
    EXPECT_EQ(ticksUntilCheck(WatchPace::fast), 1);
    p.failed();
    p.failed();
    p.failed();
    EXPECT_EQ(p.every(WatchPace::fast), seconds(60));  // 80 s, capped at the base
    EXPECT_EQ(ticksUntilCheck(WatchPace::fast), 6);
    // answered() reports true after the three failures but false after the single one below, so a
    // brief hiccup is not announced as a recovery.
    EXPECT_TRUE(p.answered());
    EXPECT_EQ(ticksUntilCheck(WatchPace::fast), 1);
    p.failed();
    EXPECT_FALSE(p.answered());
    // Zero and negative durations still give a step of one second, so a timer driven by it cannot
    // spin.
    EXPECT_EQ(TipPacer(milliseconds(0), milliseconds(0), milliseconds(-5)).step(), milliseconds(1000));
}

// Records each call in order instead of reaching a node or a peer. The result follows the
// StallActions convention: std::nullopt is success and a string is the error text.
class FakeActions : public StallActions {
  public:
    QCoro::Task<std::optional<QString>> repost(QString key) override {
        // Recorded before the outcome is decided, so a refused repost still counts as an attempt
        // in `posts`.
        posts.push_back(key);
        // One branch has to name the optional type, since a string literal and std::nullopt have
        // no common type for the conditional.
        co_return fail ? std::optional<QString>("node refused") : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> resendAnswer(QString slateId) override {
        resends.push_back(slateId);
        co_return std::nullopt;
    }
    QStringList posts, resends;
    bool fail{false};
};

// Blocks until the coroutine is done, so the recorded calls can be checked right after it returns.
// The result is that of run(): false when a repost was refused.
bool runNow(StallRetry& r, FakeActions& a, const std::vector<TxEntry>& txs, std::int64_t now) {
    return QCoro::waitFor(r.run(a, txs, now));
}

// Created exactly at kNow, so offsets added to kNow in the tests are also the payment's age.
TxEntry waitingForChain(QString key, bool unposted) {
    TxEntry t = tx(std::move(key), TxStatus::awaitingConfirmation, 0);
    t.kind = TxKind::sent;
    t.unposted = unposted;
    t.kernelExcess = QStringLiteral("08ab");
    return t;
}

TEST(StallRetry, EmptyRepostWaitsAreRefusedWhenRead) {
    EXPECT_FALSE(stallWaits({}, {minutes(5)}));
    EXPECT_TRUE(stallWaits({minutes(2)}, {}));
    // Read from the shipped app configuration with the two lists replaced:
    // reposts need at least one wait; no answer waits means no resends.
    QFile shipped(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/app-config.toml"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString base = QString::fromUtf8(shipped.readAll());
    const struct {
        const char* repost;
        const char* answer;
        bool taken;
        std::vector<minutes> answerWaits;
    } cases[] = {
        {"[]", "[10]", false, {}},
        {"[3]", "[]", true, {}},
        {"[3]", "[5, 30]", true, {minutes(5), minutes(30)}},
    };
    for (const auto& c : cases) {
        QString text = base;
        // With (?m) the anchors match at line ends, so the whole setting is replaced. This relies
        // on each list being on a single line in the configuration.
        text.replace(QRegularExpression(QStringLiteral("(?m)^repost_waits_min = .*$")),
                     QStringLiteral("repost_waits_min = ") + QLatin1String(c.repost));
        text.replace(QRegularExpression(QStringLiteral("(?m)^answer_resend_waits_min = .*$")),
                     QStringLiteral("answer_resend_waits_min = ") + QLatin1String(c.answer));
        auto config = korvo::app::settings::AppConfig::fromText(text);
        // A configuration that cannot be read and waits that are refused both end up as an error
        // here. The two rows with taken = true show that the base text itself reads well.
        const auto waits = config ? stallWaitsOf(*config) : std::unexpected(QStringLiteral("not read"));
        EXPECT_EQ(waits.has_value(), c.taken) << c.repost << " " << c.answer;
        if (waits) {
            EXPECT_EQ(waits->repost, std::vector<minutes>{minutes(3)});
            EXPECT_EQ(waits->answer, c.answerWaits);
        }
    }
}

// Each wait runs from the previous post, and the last one repeats without end. With 2, 5 and 15
// minutes the posts fall at 120, 420, 1320, 2220 and 3120 s; one second before a wait is over
// nothing is sent.
TEST(StallRetry, RepostSchedule) {
    StallRetry r(*stallWaits({minutes(2), minutes(5), minutes(15)}, {}));
    FakeActions a;
    const std::vector<TxEntry> txs{waitingForChain("k", false)};
    const std::int64_t t0 = kNow;
    const std::pair<std::int64_t, int> steps[] = {{0, 0},          {119, 0},        {120, 1},
                                                  {120 + 299, 1},  {120 + 300, 2},  {420 + 900, 3},
                                                  {1320 + 899, 3}, {1320 + 900, 4}, {2220 + 900, 5}};
    for (const auto& [at, posts] : steps) {
        runNow(r, a, txs, t0 + at);
        EXPECT_EQ(a.posts.size(), posts) << "at +" << at << " s";
    }
}

// An unposted transaction does not sit out the first wait: it goes out on the first run, and the 5
// minutes only hold back the next try. nodeBack() lifts that hold, so the run at +61 posts again.
TEST(StallRetry, UnpostedGoesAtOnceAndAfterTheNodeIsBack) {
    StallRetry r(*stallWaits({minutes(5)}, {}));
    FakeActions a;
    const std::vector<TxEntry> txs{waitingForChain("k", true)};
    EXPECT_TRUE(runNow(r, a, txs, kNow));
    EXPECT_EQ(a.posts.size(), 1);
    runNow(r, a, txs, kNow + 60);
    EXPECT_EQ(a.posts.size(), 1);
    r.nodeBack();
    runNow(r, a, txs, kNow + 61);
    EXPECT_EQ(a.posts.size(), 2);
    // Gone from the list and back: counts start again.
    runNow(r, a, {}, kNow + 62);
    runNow(r, a, txs, kNow + 63);
    EXPECT_EQ(a.posts.size(), 3);
    // The refused post makes run() return false, yet the attempt is still made and recorded.
    a.fail = true;
    r.nodeBack();
    EXPECT_FALSE(runNow(r, a, txs, kNow + 64));
    EXPECT_EQ(a.posts.size(), 4);
}

TEST(StallRetry, ARepostNamesThePaymentByTheWalletsOwnId) {
    // The list keys a payment by its slate or kernel; the wallet knows it by its local id.
    StallRetry r(*stallWaits({minutes(5)}, {}));
    FakeActions a;
    TxEntry bySlate = waitingForChain(QStringLiteral("s:9f2c"), true);
    // With a local id set, the repost uses "l:" and that id instead of the slate key. The second
    // entry sets none, and its key is passed on unchanged.
    bySlate.txId = 1446;
    runNow(r, a, {bySlate, waitingForChain(QStringLiteral("l:7"), true)}, kNow);
    EXPECT_EQ(a.posts, (QStringList{QStringLiteral("l:1446"), QStringLiteral("l:7")}));
}

// Unlike reposts, answers stop when the list of waits is used up. With 5 and 30 minutes they go
// out at 300 s and 2100 s, and the runs at 10000 s and 100000 s add nothing.
TEST(StallRetry, InvoiceAnswersResendOncePerWait) {
    TxEntry inv = tx("i", TxStatus::awaitingRecipient, 0);
    inv.flow = TxFlow::invoice;
    inv.kind = TxKind::sent;
    inv.slateId = QStringLiteral("slate-1");
    const std::vector<TxEntry> txs{inv};
    const struct {
        std::vector<minutes> waits;
        QStringList resends;
    } cases[] = {
        {{minutes(5), minutes(30)}, {"slate-1", "slate-1"}}, {{}, {}},  // no waits: never resent
    };
    for (const auto& c : cases) {
        StallRetry r(*stallWaits({minutes(5)}, c.waits));
        FakeActions a;
        for (std::int64_t at : {0, 299, 300, 300 + 1799, 300 + 1800, 10000, 100000}) runNow(r, a, txs, kNow + at);
        EXPECT_EQ(a.resends, c.resends) << c.waits.size() << " waits";
    }
    // The time argument is in microseconds while entries hold seconds, hence the factor. The limit
    // is inclusive: 1199 s is not yet stalled, 1200 s is.
    EXPECT_FALSE(invoicePaymentStalled(inv, (kNow + 19 * 60 + 59) * 1'000'000LL));
    EXPECT_TRUE(invoicePaymentStalled(inv, (kNow + 20 * 60) * 1'000'000LL));
}

// The facade hands a run only the rows that may stall: over a timeline a run
// of those alone posts and resends just what a run of the whole list does.
TEST(StallRetry, TheRowsThatMayStallAloneGiveTheSameRetries) {
    TxEntry inv = tx("i", TxStatus::awaitingRecipient, 0);
    inv.flow = TxFlow::invoice;
    inv.kind = TxKind::sent;
    inv.slateId = QStringLiteral("slate-1");
    TxEntry paidInvoice = waitingForChain("r", false);
    paidInvoice.flow = TxFlow::invoice;
    paidInvoice.kind = TxKind::received;
    TxEntry confirmed = waitingForChain("c", false);
    confirmed.status = TxStatus::confirmed;
    // Unposted, which would normally send it at once, but a restored entry is never retried, so
    // mayStall leaves it out along with the confirmed one.
    TxEntry restored = waitingForChain("s", true);
    restored.source = TxSource::restored;
    const std::vector<TxEntry> all{waitingForChain("k", true), confirmed, inv, restored, paidInvoice,
                                   waitingForChain("p", false)};
    std::vector<TxEntry> may;
    // Keeps the order of the full list. The recorded calls are compared as ordered lists, so a
    // different order would fail even with the same retries.
    for (const auto& t : all)
        if (mayStall(t)) may.push_back(t);
    ASSERT_EQ(may.size(), 4u) << "k, i, r and p may stall";

    // A StallRetry remembers its earlier tries, so each list needs its own object with equal
    // waits, and nodeBack() has to reach both at the same point.
    StallRetry whole(*stallWaits({minutes(5), minutes(15)}, {minutes(5), minutes(30)}));
    StallRetry alone(*stallWaits({minutes(5), minutes(15)}, {minutes(5), minutes(30)}));
    FakeActions a, b;
    for (std::int64_t at : {0, 299, 300, 1200, 2100, 3000, 10000}) {
        if (at == 1200) {
            whole.nodeBack();
            alone.nodeBack();
        }
        runNow(whole, a, all, kNow + at);
        runNow(alone, b, may, kNow + at);
        EXPECT_EQ(b.posts, a.posts) << "at +" << at << " s";
        EXPECT_EQ(b.resends, a.resends) << "at +" << at << " s";
    }
    // Without these two checks the comparison would also pass if neither run had done anything.
    EXPECT_FALSE(a.posts.isEmpty());
    EXPECT_FALSE(a.resends.isEmpty());
}

}  // namespace
}  // namespace korvo::app::desk::transfer
