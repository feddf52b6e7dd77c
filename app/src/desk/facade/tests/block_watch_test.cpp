// The tip watch's memory of the rows: step times follow changes, vanished
// rows are forgotten, and a posted payment tells whether blocks came without
// it or none came, once it has been still for the watch window.
#include <gtest/gtest.h>

#include "block_watch.hpp"

namespace korvo::app::desk::facade {
namespace {

using core::TxEntry;
using core::TxKind;
using core::TxStatus;
using std::chrono::seconds;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr seconds kWindow{600};

/// A sent payment with its kernel, posted and waiting for a block.
TxEntry posted(QString key, std::int64_t createdAgo) {
    TxEntry t;
    t.key = std::move(key);
    t.kind = TxKind::sent;
    t.status = TxStatus::awaitingConfirmation;
    t.kernelExcess = QStringLiteral("08ab");
    t.createdAt = kNow - createdAgo;
    return t;
}

TEST(BlockWatch, StepTimesFollowChangesAndVanishedRowsAreForgotten) {
    BlockWatch w;
    TxEntry a = posted("a", 3600);
    w.saw({a}, 100, kNow);
    EXPECT_FALSE(w.stepAt("a")) << "a row seen once has not stepped";
    w.saw({a}, 101, kNow + 10);
    EXPECT_FALSE(w.stepAt("a")) << "the tip alone is no step of the row";
    a.confirmedHeight = 101;
    w.saw({a}, 101, kNow + 20);
    EXPECT_EQ(w.stepAt("a"), kNow + 20) << "its block height changed";
    w.saw({}, 101, kNow + 30);
    EXPECT_FALSE(w.stepAt("a")) << "a row that left the list loses its entries";
    w.saw({a}, 101, kNow + 40);
    EXPECT_FALSE(w.stepAt("a")) << "and comes back as new";
}

TEST(BlockWatch, APostedPaymentTellsWhyItIsNotInABlock) {
    struct Case {
        const char* what;
        TxEntry row;
        std::int64_t tipSeen, tipNow, now;
        BlockWait wait;
    };
    TxEntry fresh = posted("f", 30);
    TxEntry posting = posted("p", 3600);
    posting.unposted = true;
    TxEntry received = posted("r", 3600);
    received.kind = TxKind::received;
    received.kernelExcess.reset();
    const Case cases[] = {
        {"no block since it waits", posted("a", 3600), 100, 100, kNow, BlockWait::mining},
        {"blocks came without it", posted("a", 3600), 100, 101, kNow, BlockWait::posting},
        {"still within the window", fresh, 100, 101, kNow, BlockWait::none},
        {"still being posted", posting, 100, 101, kNow, BlockWait::none},
        {"a receipt the sender never reported posted", received, 100, 101, kNow, BlockWait::none},
        {"no tip known", posted("a", 3600), 0, 0, kNow, BlockWait::none},
    };
    for (const auto& c : cases) {
        BlockWatch w;
        w.saw({c.row}, c.tipSeen, c.now);
        EXPECT_EQ(w.waitOf(c.row, c.now, c.tipNow, kWindow), c.wait) << c.what;
    }
}

TEST(BlockWatch, TheWaitCountsFromTheTipAtWhichTheRowBeganToWait) {
    BlockWatch w;
    TxEntry a = posted("a", 3600);
    w.saw({a}, 100, kNow);
    w.saw({a}, 105, kNow + 60);
    EXPECT_EQ(w.waitOf(a, kNow + 60, 100, kWindow), BlockWait::mining) << "the tip it was first seen at is kept";
    EXPECT_EQ(w.waitOf(a, kNow + 60, 105, kWindow), BlockWait::posting);
    // A step restarts the window.
    a.senderPostedAt = kNow + 100;
    w.saw({a}, 105, kNow + 100);
    EXPECT_EQ(w.waitOf(a, kNow + 120, 105, kWindow), BlockWait::none);
}

TEST(BlockWatch, ALaterLookAtTheWatchedRowsAloneWaitsAsAWholeLook) {
    // A received payment the sender reported posted waits for a block only
    // within the hour after: it begins and ends waiting by time alone.
    TxEntry received = posted("r", 7200);
    received.kind = TxKind::received;
    received.kernelExcess.reset();
    received.senderPostedAt = kNow + 60;
    TxEntry done = posted("d", 7200);
    done.status = TxStatus::confirmed;
    done.confirmedHeight = 90;
    const std::vector<TxEntry> rows{posted("a", 3600), received, done};
    BlockWatch whole;
    BlockWatch again;
    whole.saw(rows, 100, kNow);
    again.saw(rows, 100, kNow);
    const std::vector<const TxEntry*> watched{&rows[0], &rows[1]};
    for (std::int64_t later : {30, 90, 700, 1800, 3700, 3800}) {
        const std::int64_t tip = 100 + later / 600;
        whole.saw(rows, tip, kNow + later);
        again.sawAgain(watched, tip, kNow + later);
        for (const auto& row : rows)
            EXPECT_EQ(again.waitOf(row, kNow + later, tip + 1, kWindow),
                      whole.waitOf(row, kNow + later, tip + 1, kWindow))
                << row.key.toStdString() << " at " << later;
    }
}

}  // namespace
}  // namespace korvo::app::desk::facade
