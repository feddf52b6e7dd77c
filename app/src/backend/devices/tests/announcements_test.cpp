// What this installation tells the linked one of its payments: each step of
// a send once, in notices the other side's checks take, and receipts once.
#include <gtest/gtest.h>

#include "devices/announcements.hpp"
#include "qt_print.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;
using core::TxEntry;
using core::TxKind;
using core::TxStatus;
using core::WalletOutput;
using core::WalletOutputStatus;

namespace {

// Pads i in lowercase hex to 66 digits, so different small numbers give different commitments of
// equal length: commit(10) is 65 zeros and an "a".
QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

// A send whose figures make the amount paid 700: 1000 debited, less 290 credited, less the fee of
// 10. The slate id follows the txId, so sent(7) is told under "s7".
TxEntry sent(std::int64_t txId, TxStatus status = TxStatus::awaitingRecipient) {
    TxEntry e;
    e.key = QStringLiteral("l:%1").arg(txId);
    e.txId = txId;
    e.slateId = QStringLiteral("s%1").arg(txId);
    e.kind = TxKind::sent;
    e.status = status;
    e.amountDebited = 1000;
    e.amountCredited = 290;
    e.fee = 10;
    e.counterparty = QStringLiteral("Ann");
    e.transport = QStringLiteral("relay");
    // The receiver's message comes first, so a notice that simply took the first one would carry
    // "theirs" instead of "rent".
    e.messages = {{core::SlateRole::receiver, QStringLiteral("theirs")},
                  {core::SlateRole::sender, QStringLiteral("rent")}};
    e.ttlCutoffHeight = 500;
    e.createdAt = 1'700'000'000;
    return e;
}

WalletOutput output(int i, std::int64_t txId, WalletOutputStatus status) {
    WalletOutput o;
    o.commitment = commit(i);
    o.value = 1000;
    o.status = status;
    o.txId = txId;
    return o;
}

std::vector<NoticeType> typesOf(const Announcements& a) {
    std::vector<NoticeType> out;
    for (const auto& [t, body] : a.notices) out.push_back(t);
    return out;
}

// Transaction 7 has one locked output and one unconfirmed output, and only the locked one may be
// named as an input. Output 3 belongs to transaction 8, the receipt used further down.
const std::vector<WalletOutput> kLocked{output(1, 7, WalletOutputStatus::locked),
                                        output(2, 7, WalletOutputStatus::unconfirmed),
                                        output(3, 8, WalletOutputStatus::locked)};

}  // namespace

TEST(Announcements, ASendIsToldWithItsLockedInputsInANoticeTheOtherSideTakes) {
    const auto a = announce({sent(7)}, kLocked, {}, 900);
    ASSERT_EQ(typesOf(a), std::vector<NoticeType>{NoticeType::send});
    const Json& body = a.notices[0].second;
    // commit(2) has the same txId but is not locked, and commit(3) is locked for another
    // transaction, so neither is listed.
    EXPECT_EQ(body["inputs"], Json::array({commit(1).toStdString()}));
    EXPECT_EQ(body["amount"], "700");
    EXPECT_EQ(body["fee"], "10");
    EXPECT_EQ(body["message"], "rent");
    EXPECT_EQ(body["cutoffHeight"], 500);
    EXPECT_TRUE(noticeBodyValid(NoticeType::send, body, 2));
    EXPECT_TRUE(a.changed);
    // The returned map is the only memory of what was told. A caller has to keep it and hand it to
    // the next call, or the same send would be told again.
    EXPECT_EQ(a.announced, (AnnouncedMap{{"s7", AnnouncedState::sent}}));
    // Told once.
    const auto again = announce({sent(7)}, kLocked, a.announced, 900);
    EXPECT_TRUE(again.notices.empty());
    EXPECT_FALSE(again.changed);
}

TEST(Announcements, EachStepOfASend) {
    TxEntry posted = sent(7, TxStatus::awaitingConfirmation);
    posted.kernelExcess = QStringLiteral("08ab");
    TxEntry failed = sent(7, TxStatus::cancelled);
    failed.kind = TxKind::sentCancelled;
    failed.cancelReason = core::CancelReason::failed;
    // Differs from `failed` in the cancel reason alone, which turns the told state from "failed"
    // with a `why` into "expired" without one.
    TxEntry expired = failed;
    expired.cancelReason = core::CancelReason::lateAnswer;
    // The status stays awaitingRecipient, so only finalizedAt and the unposted flag can make this
    // row count as finalized.
    TxEntry finalized = sent(7);
    finalized.finalizedAt = 5;
    finalized.unposted = true;
    TxEntry confirmed = posted;
    confirmed.confirmed = true;
    // `before` is the map handed in and `after` the whole map expected back. `status` is compared
    // with the last notice and is left empty where no status is told.
    struct Case {
        const char* what;
        TxEntry row;
        AnnouncedMap before;
        std::vector<NoticeType> told;
        std::optional<Json> status;
        AnnouncedMap after;
    };
    const AnnouncedMap wasSent{{"s7", AnnouncedState::sent}};
    // A send with no locked input stays out of the map, so a later pass can still tell it. A send
    // first seen posted gets both notices at once and its status has no height, while one told
    // earlier carries the tip, 900. Once the map says ended, no later change of the row is told.
    const std::vector<Case> cases{
        {"no locked input yet", sent(9), {}, {}, std::nullopt, {}},
        {"first seen posted",
         posted,
         {},
         {NoticeType::send, NoticeType::status},
         Json{{"slateId", "s7"}, {"state", "posted"}, {"kernel", "08ab"}},
         {{"s7", AnnouncedState::posted}}},
        {"posted later",
         posted,
         wasSent,
         {NoticeType::status},
         Json{{"slateId", "s7"}, {"state", "posted"}, {"kernel", "08ab"}, {"height", 900}},
         {{"s7", AnnouncedState::posted}}},
        {"finalized",
         finalized,
         wasSent,
         {NoticeType::status},
         Json{{"slateId", "s7"}, {"state", "finalized"}, {"kernel", nullptr}, {"height", 900}},
         {{"s7", AnnouncedState::finalized}}},
        {"not delivered",
         failed,
         wasSent,
         {NoticeType::status},
         Json{{"slateId", "s7"}, {"state", "failed"}, {"kernel", nullptr}, {"height", 900}, {"why", "notDelivered"}},
         {{"s7", AnnouncedState::ended}}},
        {"expired",
         expired,
         wasSent,
         {NoticeType::status},
         Json{{"slateId", "s7"}, {"state", "expired"}, {"kernel", nullptr}, {"height", 900}},
         {{"s7", AnnouncedState::ended}}},
        {"cancelled before it was told", failed, {}, {}, std::nullopt, {}},
        {"ended is told once",
         failed,
         {{"s7", AnnouncedState::ended}},
         {},
         std::nullopt,
         {{"s7", AnnouncedState::ended}}},
        {"an ended send is not told again when its row moves on",
         posted,
         {{"s7", AnnouncedState::ended}},
         {},
         std::nullopt,
         {{"s7", AnnouncedState::ended}}},
        {"confirmed leaves the map", confirmed, {{"s7", AnnouncedState::posted}}, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto a = announce({c.row}, kLocked, c.before, 900);
        EXPECT_EQ(typesOf(a), c.told) << c.what;
        if (c.status) {
            // Stops the test before back() is called on an empty list, which would be undefined
            // behaviour.
            ASSERT_FALSE(a.notices.empty()) << c.what;
            // When both notices are told the send comes first, so the last one is the status.
            EXPECT_EQ(a.notices.back().second, *c.status) << c.what;
            EXPECT_TRUE(noticeBodyValid(NoticeType::status, a.notices.back().second, 2)) << c.what;
        }
        EXPECT_EQ(a.announced, c.after) << c.what;
    }
}

TEST(Announcements, ReceiptsAreToldOnceWithTheirOutputs) {
    TxEntry recv;
    recv.key = QStringLiteral("l:8");
    recv.txId = 8;
    recv.slateId = QStringLiteral("r8");
    recv.kind = TxKind::received;
    // The row lists no outputs of its own, so they are found among the wallet's by txId 8, which
    // gives commit(3).
    const auto a = announce({recv}, kLocked, {}, std::nullopt);
    ASSERT_EQ(typesOf(a), std::vector<NoticeType>{NoticeType::recv});
    EXPECT_EQ(a.notices[0].second["outputs"], Json::array({commit(3).toStdString()})) << "the wallet's outputs of it";
    // The "recv:" prefix keeps a receipt's key apart from the key of a send with the same slate
    // id.
    EXPECT_EQ(a.announced, (AnnouncedMap{{"recv:r8", AnnouncedState::sent}}));
    EXPECT_TRUE(announce({recv}, kLocked, a.announced, std::nullopt).notices.empty());

    // With 20 outputs on the row itself, the notice takes them from there and stops at 16, which
    // still passes the body check.
    for (int i = 0; i < 20; ++i) recv.outputCommitments.append(commit(100 + i));
    const auto many = announce({recv}, kLocked, {}, std::nullopt);
    EXPECT_EQ(many.notices[0].second["outputs"].size(), 16U);
    EXPECT_TRUE(noticeBodyValid(NoticeType::recv, many.notices[0].second, 2));

    TxEntry invoice = recv;
    invoice.flow = core::TxFlow::invoice;
    EXPECT_TRUE(announce({invoice}, kLocked, {}, std::nullopt).notices.empty()) << "an invoice payment received";
    TxEntry other = recv;
    other.origin = core::TxOrigin::otherWallet;
    EXPECT_TRUE(announce({other}, kLocked, {}, std::nullopt).notices.empty()) << "the other installation's own";
    // Confirmation removes the receipt's key from the map, as it does for a send, so the map does
    // not keep finished payments.
    recv.confirmed = true;
    EXPECT_TRUE(announce({recv}, kLocked, a.announced, std::nullopt).announced.empty());
}
