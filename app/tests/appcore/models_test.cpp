// The application's models and the conversion of core records into them.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "records/models.hpp"
#include "session/convert.hpp"

using namespace korvo::app::core;
namespace w = korvo::bridge;

// Amounts are parsed into units of 1e-8, so "1,5" becomes 150'000'000 and a comma works as the
// decimal sign. Either side of the separator may be missing, but not both.
TEST(Models, ParseMuraReadsPlainAmounts) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> units;
    };
    // Two kinds of failure are kept apart: text that is no usable amount gives nullopt, while a
    // ninth decimal gives -1, so a caller has to check for both. The two long rows sit on the
    // int64 limit: 92233720368 whole coins are 9'223'372'036'800'000'000 units and still fit, one
    // coin more would overflow and gives nullopt.
    const Case cases[] = {{"1,5", 150'000'000},
                          {".5", 50'000'000},
                          {"5.", 500'000'000},
                          {".", std::nullopt},
                          {"0.123456789", -1},
                          {"1 000", std::nullopt},
                          {"", std::nullopt},
                          {"  2  ", 200'000'000},
                          {"0.00000001", 1},
                          {"-1", std::nullopt},
                          {"92233720368", 9'223'372'036'800'000'000},
                          {"92233720369", std::nullopt},
                          {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(parseMura(QString::fromUtf8(c.text)), c.units) << c.text;
}

TEST(Models, CutMessageKeepsWholeCharactersWithin256Bytes) {
    // The limit counts UTF-8 bytes. Here each letter is one byte, so 300 letters are cut to 256.
    EXPECT_EQ(cutMessage(QString(300, QLatin1Char('a')))->size(), 256);
    QString emoji;
    // Each of these characters takes four bytes in UTF-8 and two QChars in the string, so 100 of
    // them are 400 bytes and a limit counted in QChars would give another result.
    for (int i = 0; i < 100; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(cutMessage(emoji)->toUtf8().size(), 256);  // 64 of them
    // A message of blanks counts as no message, the same answer as for nullopt.
    EXPECT_EQ(cutMessage(QStringLiteral("    ")), std::nullopt);
    EXPECT_EQ(cutMessage(std::nullopt), std::nullopt);
    // The key is what stands before the "@", with outer blanks removed; text without an "@" is
    // already the key.
    EXPECT_EQ(muraboxKey(QStringLiteral(" key@relay ")), QStringLiteral("key"));
    EXPECT_EQ(muraboxKey(QStringLiteral("key")), QStringLiteral("key"));
}

namespace {
// Base record for the conversion tests, which then change single fields. The time is in
// milliseconds and ends in 999 so that rounding up instead of cutting to seconds would show.
w::TransactionDetails details(w::TxDirection dir, w::TxStatus status) {
    w::TransactionDetails d;
    d.tx_id = 12;
    d.direction = dir;
    d.status = status;
    d.created_at = 1'700'000'123'999;
    d.transport = "tor";
    return d;
}
}  // namespace

TEST(Conversion, TransactionKindsStatusesAndCancelReasons) {
    struct Case {
        w::TxDirection dir;
        w::TxStatus status;
        TxKind kind;
        TxStatus app;
        std::optional<CancelReason> reason;
        bool unfinalized;
        bool unposted;
    };
    using D = w::TxDirection;
    using S = w::TxStatus;
    // Direction picks sent or received, and a cancelled or expired record turns that into the
    // matching cancelled kind. Several core statuses share one application status, so the two
    // flags carry the difference: finalized and posted both await confirmation, but only finalized
    // is unposted. Expiry is shown as cancelled with a reason, a plain cancel has none.
    const Case cases[] = {
        {D::outgoing, S::sent, TxKind::sent, TxStatus::awaitingRecipient, {}, true, false},
        {D::incoming, S::received, TxKind::received, TxStatus::awaitingConfirmation, {}, true, false},
        {D::outgoing, S::finalized, TxKind::sent, TxStatus::awaitingConfirmation, {}, false, true},
        {D::outgoing, S::posted, TxKind::sent, TxStatus::awaitingConfirmation, {}, false, false},
        {D::incoming, S::confirmed, TxKind::received, TxStatus::confirmed, {}, false, false},
        {D::outgoing, S::cancelled, TxKind::sentCancelled, TxStatus::cancelled, {}, false, false},
        {D::incoming, S::expired, TxKind::receivedCancelled, TxStatus::cancelled, CancelReason::expiry, false, false},
    };
    for (const auto& c : cases) {
        const auto e = korvoTxEntry(details(c.dir, c.status), false);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.status, c.app);
        EXPECT_EQ(e.cancelReason, c.reason);
        EXPECT_EQ(e.unfinalized, c.unfinalized);
        EXPECT_EQ(e.unposted, c.unposted);
        EXPECT_EQ(e.confirmed, c.app == TxStatus::confirmed);
    }
}

TEST(Conversion, RowFieldsTimesAndTheResendFlag) {
    auto d = details(w::TxDirection::outgoing, w::TxStatus::sent);
    // With this flag set, a Tor send is resendable. The second argument (a send in flight) and the
    // file transport below each turn that off by themselves.
    d.resend_blocked = true;  // the record's resend flag
    auto e = korvoTxEntry(d, false);
    // The key is "l:" and the record's id; korvoTxId reads the same form back.
    EXPECT_EQ(e.key, QStringLiteral("l:12"));
    EXPECT_EQ(e.createdAt, 1'700'000'123);
    EXPECT_EQ(e.shownAt, e.createdAt);  // no confirmation time: the creation time
    EXPECT_TRUE(e.resendable);
    EXPECT_FALSE(korvoTxEntry(d, true).resendable) << "not while a send is in flight";
    d.transport = "file";
    EXPECT_FALSE(korvoTxEntry(d, false).resendable);

    // Once a confirmation time exists it replaces the creation time in shownAt, again cut from
    // milliseconds to seconds.
    d.confirmed_at = 1'700'000'999'500;
    EXPECT_EQ(korvoTxEntry(d, false).shownAt, 1'700'000'999);

    // An imported coinbase is a coinbase whatever its direction.
    auto cb = details(w::TxDirection::outgoing, w::TxStatus::confirmed);
    // The leading 7 is the number that comes back in the status text below.
    cb.imported = w::ImportedTx{7, w::ImportedTxKind::coinbase, 0, 1, w::ChainCheck::unchecked};
    const auto c = korvoTxEntry(cb, false);
    EXPECT_EQ(c.kind, TxKind::coinbase);
    EXPECT_EQ(c.outputCount, 1);
    EXPECT_EQ(c.statusDetail, QStringLiteral("Imported from the older wallet, where it was transaction 7."));

    auto found = details(w::TxDirection::incoming, w::TxStatus::confirmed);
    found.origin = w::TxOrigin::foundByScan;
    // The found details hold their own confirmed flag: it stays false in the row although the
    // record's status is confirmed.
    found.found = w::ScanFound{w::FoundDuring::rescan, false};
    const auto f = korvoTxEntry(found, false);
    EXPECT_EQ(f.source, TxSource::restored);
    EXPECT_EQ(f.foundDuring, TxFoundDuring::rescan);
    EXPECT_FALSE(f.foundConfirmed);
    EXPECT_EQ(f.kind, TxKind::received);

    // A reward a restore scan found is marked by the core: a coinbase, so the rows say "Immature" until it matures.
    found.coinbase = true;
    EXPECT_EQ(korvoTxEntry(found, false).kind, TxKind::coinbase);
}

TEST(Conversion, TransactionKeysAndSendOptions) {
    EXPECT_EQ(korvoTxId(QStringLiteral("l:12")), 12u);
    // Letters for the number, another prefix, no number and a negative number are all refused, and
    // the message repeats the key as given.
    for (const char* bad : {"l:x", "x:12", "l:", "l:-1"}) {
        auto r = korvoTxId(QString::fromUtf8(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().kind, WalletErrorKind::invalidArgument);
        EXPECT_EQ(r.error().message, QStringLiteral("not a KORVO transaction key: ") + QString::fromUtf8(bad));
    }
    // A QSet has no fixed order, yet the expected list is sorted, so the conversion has to sort
    // the held outputs.
    const QSet<QString> held{QStringLiteral("08bb"), QStringLiteral("09aa")};
    // Spending everything asks for five change outputs here but gets one; the smallest strategy
    // below keeps its three.
    const auto all = korvoSendOptions(SendOptions{SelectionStrategy::all, 5}, held);
    EXPECT_EQ(all.strategy, w::SelectionStrategy::all);
    EXPECT_EQ(all.change_outputs, 1u);
    EXPECT_EQ(all.excluded, (std::vector<std::string>{"08bb", "09aa"}));
    const auto small = korvoSendOptions(SendOptions{SelectionStrategy::smallest, 3}, {});
    EXPECT_EQ(small.change_outputs, 3u);
    EXPECT_TRUE(small.excluded.empty());
    EXPECT_EQ((SendOptions{SelectionStrategy::smallest, 3}.text()), QStringLiteral("SendOptions(smallest, 3)"));
}

TEST(Conversion, SlateStagesAndTheSummary) {
    EXPECT_EQ(korvoSlateStage(w::SlateStage::s1), SlateStage::send);
    EXPECT_EQ(korvoSlateStage(w::SlateStage::s3), SlateStage::response);
    EXPECT_EQ(korvoSlateStage(w::SlateStage::i1), SlateStage::request);
    EXPECT_EQ(korvoSlateStage(w::SlateStage::i2), SlateStage::requestAnswer);
    // Filled by position, with eight different numbers, so a figure read from the wrong member
    // fails the checks below: 10 is the total, 6 the spendable part, the last 4 the locked part.
    w::WalletSummary s{40, 38, 10, 6, 1, 2, 3, 4, true};
    const auto a = korvoSummary(s);
    EXPECT_EQ(a.lastConfirmedHeight, 40u);
    EXPECT_EQ(a.total, 10u);
    EXPECT_EQ(a.currentlySpendable, 6u);
    EXPECT_EQ(a.locked, 4u);
    // The core's last flag says a restore scan is due, never that the figures are stale.
    EXPECT_TRUE(a.refreshed);
}
