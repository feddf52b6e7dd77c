// The linked installation's payments in the history list: a hold laid over
// the chain row of its payment, holds without one, the linked device's name
// on its receives, and this wallet's answers that lost to the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "qt_print.hpp"

#include "devices/announcements.hpp"
#include "devices/device_history.hpp"
#include "history/merge.hpp"

using namespace korvo::app;
using namespace korvo::app::devices;
using core::TxEntry;
using core::TxKind;
using core::TxOrigin;
using core::TxStatus;

namespace {

const QString kDev = QStringLiteral("fedcba9876543210fedcba9876543210");
constexpr Millis kLinked = 1'700'000'000'000;

QString commit(int i) { return QStringLiteral("%1").arg(i, 66, 16, QLatin1Char('0')); }

HeldPayment hold(const char* slate, HoldState state, QStringList commits, Millis locked) {
    HeldPayment h;
    h.deviceId = kDev;
    h.slateId = QString::fromLatin1(slate);
    h.commits = std::move(commits);
    h.amount = 500;
    h.fee = 10;
    h.lockedAt = locked;
    h.state = state;
    h.recipient = QStringLiteral("Ann");
    h.method = QStringLiteral("relay");
    h.message = QStringLiteral("for lunch");
    h.deviceName = QStringLiteral("Old name");
    return h;
}

TxEntry otherWalletSend(const char* key, QStringList inputs, std::int64_t at) {
    TxEntry e;
    e.key = QString::fromLatin1(key);
    e.txId = 3;
    e.kind = TxKind::sent;
    e.status = TxStatus::confirmed;
    e.confirmed = true;
    e.shownAt = at;
    e.amountDebited = 510;
    e.inputCommitments = std::move(inputs);
    e.origin = TxOrigin::otherWallet;
    e.resendable = true;
    return e;
}

DeviceBook linkedBook() {
    DeviceBook b = DeviceBook::fresh(QStringLiteral("Desk"));
    LinkedDevice d;
    d.id = kDev;
    d.name = QStringLiteral("Laptop");
    d.linkedAt = kLinked;
    b.devices = {d};
    return b;
}

}  // namespace

TEST(DeviceHistory, AHoldTakesTheChainRowOfItsPayment) {
    DeviceBook b = linkedBook();
    b.holds = {hold("s1", HoldState::released, {commit(1)}, kLinked)};
    const auto rows = mergeDeviceHistory({otherWalletSend("l:3", {commit(1), commit(2)}, 2000)}, b);
    ASSERT_EQ(rows.size(), 1U);
    const TxEntry& r = rows[0];
    EXPECT_EQ(r.key, QStringLiteral("d:") + kDev + QStringLiteral(":s1"));
    EXPECT_EQ(r.counterparty, QStringLiteral("Ann"));
    EXPECT_EQ(r.transport, QStringLiteral("relay"));
    EXPECT_EQ(r.messages, (std::vector<core::SlateMessage>{{core::SlateRole::sender, QStringLiteral("for lunch")}}));
    EXPECT_EQ(r.status, TxStatus::confirmed);
    EXPECT_EQ(r.shownAt, 2000);
    EXPECT_EQ(r.origin, TxOrigin::linkedDevice);
    EXPECT_EQ(r.originName, QStringLiteral("Laptop"));
    EXPECT_EQ(r.deviceEnding, std::nullopt);
    EXPECT_EQ(r.kind, TxKind::sent);
    EXPECT_FALSE(r.resendable);
    EXPECT_EQ(r.txId, std::nullopt);
}

// The chain row of the linked device's payment debits every coin it spent
// and credits only the change found so far; the row reads what was paid,
// the fee apart, however much of the change this wallet has found.
TEST(DeviceHistory, AHoldOverItsChainRowReadsTheAmountPaid) {
    struct Case {
        const char* what;
        core::Amount debited;
        core::Amount credited;
        core::Amount shownDebited;
    };
    const std::vector<Case> cases{
        {"change not found yet", 4573, 0, 4573},
        {"change found", 4573, 4063, 4573},
        {"fewer coins known than it paid", 300, 0, 510},
    };
    DeviceBook b = linkedBook();
    b.holds = {hold("s1", HoldState::spent, {commit(1)}, kLinked)};
    for (const auto& c : cases) {
        TxEntry chain = otherWalletSend("l:3", {commit(1), commit(2)}, 2000);
        chain.amountDebited = c.debited;
        chain.amountCredited = c.credited;
        const auto rows = mergeDeviceHistory({chain}, b);
        ASSERT_EQ(rows.size(), 1U) << c.what;
        EXPECT_EQ(rows[0].amountDebited, c.shownDebited) << c.what;
        EXPECT_EQ(rows[0].amountDebited - rows[0].amountCredited - rows[0].fee.value_or(0), 500U) << c.what;
        EXPECT_EQ(rows[0].fee, 10U) << c.what;
    }
}

// The other installation received a payment while its spend was open: the
// scan counted the new coin as the spend's change. Every coin the balance
// counts stays on some row: the receipt gets a row of its own, named by the
// linked device and the payment it reported, and the spend reads what it paid.
TEST(DeviceHistory, AReceiptTakenInAsTheChangeOfASpendIsARowOfItsOwn) {
    DeviceBook b = linkedBook();
    b.holds = {hold("s1", HoldState::spent, {commit(1)}, kLinked)};
    b.theirReceives = {{QStringLiteral("r1"), {commit(8)}}};
    TxEntry chain = otherWalletSend("l:3", {commit(1)}, 2000);
    chain.amountDebited = 4573;
    // The change of the spend (4063) and a receipt of 200.
    chain.amountCredited = 4263;
    chain.outputCommitments = {commit(7), commit(8)};
    chain.confirmedHeight = 40;
    const auto rows = mergeDeviceHistory({chain}, b);
    ASSERT_EQ(rows.size(), 2U);
    const TxEntry& receipt = rows[0].kind == TxKind::received ? rows[0] : rows[1];
    const TxEntry& paid = rows[0].kind == TxKind::received ? rows[1] : rows[0];
    EXPECT_EQ(receipt.amountCredited - receipt.amountDebited, 200U);
    EXPECT_EQ(receipt.key, receiptRowKey(chain));
    EXPECT_EQ(receipt.origin, TxOrigin::otherWallet);
    EXPECT_EQ(receipt.originName, QStringLiteral("Laptop"));
    EXPECT_EQ(receipt.slateId, QStringLiteral("r1"));
    EXPECT_EQ(receipt.outputCommitments, QStringList{commit(8)});
    EXPECT_TRUE(receipt.inputCommitments.isEmpty());
    EXPECT_EQ(receipt.confirmedHeight, 40U);
    EXPECT_EQ(receipt.status, TxStatus::confirmed);
    EXPECT_EQ(paid.amountDebited - paid.amountCredited - paid.fee.value_or(0), 500U);
    EXPECT_EQ(paid.outputCommitments, QStringList{commit(7)});
    // Together the two rows credit and debit what the chain row did.
    EXPECT_EQ(receipt.amountCredited + paid.amountCredited, chain.amountCredited);
    EXPECT_EQ(paid.amountDebited, chain.amountDebited);
}

// The user labels the receipt split off the spend, then imports the other
// installation's wallet data file, which brings the spend's record, the
// receipt's, or both: the receipt stays one row that says where it was
// received, with the label, whether or not the other installation reported it.
TEST(DeviceHistory, AReceiptKeepsItsLabelAndWhereItWasReceivedThroughAnImport) {
    const QString label = QStringLiteral("Rent from C");
    history::Record spent;
    spent.kind = QStringLiteral("Sent");
    spent.status = QStringLiteral("Confirmed");
    spent.confirmed = true;
    spent.slateId = QStringLiteral("s1");
    spent.createdAtUnix = kLinked / 1000 + 5;
    spent.outputCommits = {commit(7)};
    spent.amountDebited = 4573;
    spent.amountCredited = 4063;
    history::Record received = spent;
    received.kind = QStringLiteral("Received");
    received.slateId = QStringLiteral("r1");
    received.transport = QStringLiteral("http");
    received.outputCommits = {commit(8)};
    received.amountDebited = 0;
    received.amountCredited = 200;
    const struct {
        const char* what;
        std::vector<history::Record> imported;
        bool reported;
    } cases[] = {
        {"nothing imported yet", {}, true},
        {"the spend's record", {spent}, true},
        {"the receipt's record", {received}, true},
        {"both records", {spent, received}, true},
        {"both records of a receipt never reported", {spent, received}, false},
    };
    TxEntry chain = otherWalletSend("l:3", {commit(1)}, 2000);
    chain.amountDebited = 4573;
    chain.amountCredited = 4263;
    chain.outputCommitments = {commit(7), commit(8)};
    chain.confirmedHeight = 40;
    for (const auto& c : cases) {
        DeviceBook b = linkedBook();
        b.holds = {hold("s1", HoldState::spent, {commit(1)}, kLinked)};
        if (c.reported) b.theirReceives = {{QStringLiteral("r1"), {commit(8)}}};
        history::Meta meta;
        // The rows as the list makes them: the sidecar's merge, then the linked device's.
        auto shown = [&] {
            return mergeDeviceHistory(history::mergedEntries({chain}, meta), b,
                                      [&](TxEntry e) { return history::withOwnFields(std::move(e), meta); });
        };
        auto receipts = [](const std::vector<TxEntry>& rows) {
            std::vector<TxEntry> out;
            std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
                         [](const TxEntry& r) { return r.kind == TxKind::received; });
            return out;
        };
        const auto before = receipts(shown());
        ASSERT_EQ(before.size(), 1U) << c.what;
        meta.manual[before[0].key].label = label;
        meta.records = c.imported;
        const auto rows = shown();
        const auto after = receipts(rows);
        ASSERT_EQ(after.size(), 1U) << c.what;
        EXPECT_EQ(after[0].label, label) << c.what;
        EXPECT_EQ(after[0].origin, TxOrigin::otherWallet) << c.what;
        EXPECT_EQ(after[0].originName, QStringLiteral("Laptop")) << c.what;
        EXPECT_EQ(after[0].amountCredited - after[0].amountDebited, 200U) << c.what;
        ASSERT_EQ(rows.size(), 2U) << c.what;
        const TxEntry& paid = rows[0].kind == TxKind::received ? rows[1] : rows[0];
        EXPECT_EQ(paid.amountDebited - paid.amountCredited - paid.fee.value_or(0), 500U) << c.what;
        EXPECT_FALSE(paid.label) << c.what;
    }
}

TEST(DeviceHistory, TheSpentHoldThenTheNewestWinsAChainRow) {
    DeviceBook b = linkedBook();
    const HeldPayment oldOpen = hold("old", HoldState::held, {commit(1)}, kLinked);
    const HeldPayment newOpen = hold("new", HoldState::held, {commit(1)}, kLinked + 5000);
    const HeldPayment spent = hold("spent", HoldState::spent, {commit(1)}, kLinked - 5000);
    const std::int64_t later = kLinked / 1000;
    const std::vector<TxEntry> chain{otherWalletSend("l:3", {commit(1)}, later + 3000),
                                     otherWalletSend("l:4", {commit(1)}, later + 2000)};
    auto keysOf = [](const std::vector<TxEntry>& rows) {
        QStringList keys;
        for (const auto& r : rows) keys.append(r.key);
        return keys;
    };
    b.holds = {oldOpen, spent, newOpen};
    const auto rows = mergeDeviceHistory(chain, b);
    // Both chain rows share the coin: the spent hold takes the first, the newest open one the second.
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].key, deviceRowKey(spent));
    EXPECT_EQ(rows[1].key, deviceRowKey(newOpen));
    EXPECT_EQ(rows[2].key, deviceRowKey(oldOpen));
    EXPECT_EQ(rows[2].status, TxStatus::awaitingRecipient);

    b.holds = {oldOpen};
    EXPECT_EQ(keysOf(mergeDeviceHistory(chain, b)), (QStringList{deviceRowKey(oldOpen), "l:4"}));
}

TEST(DeviceHistory, HoldsWithoutAChainRow) {
    struct Case {
        const char* what;
        HeldPayment hold;
        TxKind kind;
        TxStatus status;
        std::optional<QString> ending;
        std::optional<QString> why;
    };
    HeldPayment kernel = hold("k", HoldState::held, {commit(1)}, kLinked);
    kernel.kernel = QStringLiteral("08ab");
    HeldPayment refused = hold("f", HoldState::released, {commit(1)}, kLinked);
    refused.reason = QStringLiteral("failed");
    refused.why = QStringLiteral("refused");
    const std::vector<Case> cases{
        {"held", hold("h", HoldState::held, {commit(1)}, kLinked), TxKind::sent, TxStatus::awaitingRecipient,
         std::nullopt, std::nullopt},
        {"posted", hold("p", HoldState::posted, {commit(1)}, kLinked), TxKind::sent, TxStatus::awaitingConfirmation,
         std::nullopt, std::nullopt},
        {"held with a kernel", kernel, TxKind::sent, TxStatus::awaitingConfirmation, std::nullopt, std::nullopt},
        {"released by hand", hold("b", HoldState::byHand, {commit(1)}, kLinked), TxKind::sentCancelled,
         TxStatus::cancelled, QStringLiteral("releasedHere"), std::nullopt},
        {"failed, refused", refused, TxKind::sentCancelled, TxStatus::cancelled, QStringLiteral("failed"),
         QStringLiteral("refused")},
    };
    for (const auto& c : cases) {
        const TxEntry r = deviceRow(c.hold, QStringLiteral("Laptop"));
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.deviceEnding, c.ending) << c.what;
        EXPECT_EQ(r.deviceWhy, c.why) << c.what;
        EXPECT_EQ(r.amountDebited, 510U) << c.what;
        EXPECT_EQ(r.inputCommitments, c.hold.commits) << c.what;
        EXPECT_EQ(r.shownAt, kLinked / 1000) << c.what;
    }
}

// An invoice paid on the other installation is an invoice payment here too,
// from its send notice through the stored book to its row, with the chain
// row of its payment and without one: both copies count it alike (their
// lists count invoice payments apart from the others). A plain payment, and
// a notice of an installation that does not tell the flow, stay payments.
TEST(DeviceHistory, AnInvoicePaidOnTheOtherInstallationIsAnInvoicePaymentHere) {
    for (const bool invoice : {true, false}) {
        TxEntry paid;
        paid.key = QStringLiteral("l:7");
        paid.txId = 7;
        paid.slateId = QStringLiteral("s7");
        paid.kind = TxKind::sent;
        paid.status = TxStatus::awaitingConfirmation;
        paid.finalizedAt = 5;
        paid.amountDebited = 510;
        paid.fee = 10;
        paid.createdAt = kLinked / 1000;
        paid.flow = invoice ? core::TxFlow::invoice : core::TxFlow::payment;
        core::WalletOutput input;
        input.commitment = commit(1);
        input.value = 510;
        input.status = core::WalletOutputStatus::locked;
        input.txId = 7;
        const auto told = announce({paid}, {input}, {}, 900);
        ASSERT_EQ(told.notices.size(), 2u) << invoice;
        const Json& body = told.notices[0].second;
        ASSERT_TRUE(noticeBodyValid(NoticeType::send, body, 2)) << invoice;
        const auto held = holdFromSend(body, kDev, QStringLiteral("Laptop"), kLinked, {commit(1)});
        ASSERT_TRUE(held) << invoice;
        const auto kept = HeldPayment::fromJson(held->toJson());
        ASSERT_TRUE(kept && *kept) << invoice;
        const auto flow = invoice ? core::TxFlow::invoice : core::TxFlow::payment;
        EXPECT_EQ(deviceRow(**kept, QStringLiteral("Laptop")).flow, flow) << invoice;
        const TxEntry chain = otherWalletSend("l:3", {commit(1)}, kLinked / 1000 + 60);
        EXPECT_EQ(deviceRow(**kept, QStringLiteral("Laptop"), &chain).flow, flow) << invoice;

        Json older = body;
        older.erase("flow");
        const auto plain = holdFromSend(older, kDev, QStringLiteral("Laptop"), kLinked, {commit(1)});
        ASSERT_TRUE(plain);
        EXPECT_EQ(deviceRow(*plain, QStringLiteral("Laptop")).flow, core::TxFlow::payment);
        EXPECT_FALSE(plain->toJson().contains("flow"));
    }
}

// A payment the other installation cancelled, imported from its wallet data
// file as well: one row, the linked device's, keeping the imported label.
TEST(DeviceHistory, AnImportedCopyOfAHeldPaymentIsOneRow) {
    DeviceBook b = linkedBook();
    HeldPayment cancelled = hold("s1", HoldState::released, {commit(1)}, kLinked);
    cancelled.reason = QStringLiteral("cancelled");
    b.holds = {cancelled};
    TxEntry imported;
    imported.key = QStringLiteral("s:s1");
    imported.slateId = QStringLiteral("s1");
    imported.kind = TxKind::sentCancelled;
    imported.status = TxStatus::cancelled;
    imported.source = core::TxSource::imported;
    imported.shownAt = kLinked / 1000;
    imported.label = QStringLiteral("rent");
    TxEntry other = imported;
    other.key = QStringLiteral("s:s2");
    other.slateId = QStringLiteral("s2");
    const auto rows = mergeDeviceHistory({imported, other}, b);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].key, deviceRowKey(cancelled));
    EXPECT_EQ(rows[0].deviceEnding, QStringLiteral("cancelled"));
    EXPECT_EQ(rows[0].originName, QStringLiteral("Laptop"));
    EXPECT_EQ(rows[0].label, QStringLiteral("rent"));
    EXPECT_EQ(rows[1].key, other.key) << "another payment's copy stays";
}

TEST(DeviceHistory, AHoldShowsTheLinkedNameAndAfterRemovalItsOwn) {
    DeviceBook b = linkedBook();
    b.holds = {hold("s1", HoldState::held, {commit(1)}, kLinked)};
    EXPECT_EQ(mergeDeviceHistory({}, b)[0].originName, QStringLiteral("Laptop"));
    b = b.withoutDevice(kDev);
    EXPECT_EQ(mergeDeviceHistory({}, b)[0].originName, QStringLiteral("Old name"));
}

TEST(DeviceHistory, ReceivesOfTheOtherInstallationGetTheLinkedName) {
    DeviceBook b = linkedBook();
    b.theirReceives = {{QStringLiteral("r1"), {commit(7)}}};
    auto receive = [](const char* key, std::int64_t at, QStringList outputs) {
        TxEntry e;
        e.key = QString::fromLatin1(key);
        e.kind = TxKind::received;
        e.origin = TxOrigin::otherWallet;
        e.amountCredited = 100;
        e.shownAt = at;
        e.outputCommitments = std::move(outputs);
        return e;
    };
    const auto rows = mergeDeviceHistory(
        {receive("l:1", kLinked / 1000, {commit(8)}), receive("l:2", kLinked / 1000 - 100, {commit(7)}),
         receive("l:3", kLinked / 1000 - 100, {commit(9)})},
        b);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].originName, QStringLiteral("Laptop")) << "after the link";
    EXPECT_EQ(rows[1].originName, QStringLiteral("Laptop")) << "reported by the other installation";
    EXPECT_EQ(rows[2].originName, std::nullopt) << "before the link and never reported";
}

TEST(DeviceHistory, AnAnswerThatLostToTheOtherInstallationsIsHidden) {
    DeviceBook b = linkedBook();
    b.theirReceives = {{QStringLiteral("s5"), {commit(7)}}};
    TxEntry mine;
    mine.key = QStringLiteral("l:9");
    mine.slateId = QStringLiteral("s5");
    mine.kind = TxKind::received;
    mine.status = TxStatus::awaitingConfirmation;
    mine.origin = TxOrigin::thisWallet;
    mine.shownAt = 10;
    TxEntry theirs;
    theirs.key = QStringLiteral("l:10");
    theirs.kind = TxKind::received;
    theirs.origin = TxOrigin::otherWallet;
    theirs.outputCommitments = {commit(7)};
    theirs.shownAt = 20;
    EXPECT_EQ(answersTakenThere({mine, theirs}, b), std::vector<TxEntry>{mine});
    const auto rows = mergeDeviceHistory({mine, theirs}, b);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].key, theirs.key);
    // Until the chain shows the other's answer, this one stays; once this one is confirmed it shows again.
    EXPECT_TRUE(answersTakenThere({mine}, b).empty());
    mine.confirmed = true;
    EXPECT_EQ(mergeDeviceHistory({mine, theirs}, b).size(), 2U);
}

TEST(DeviceHistory, AnEmptyBookLeavesTheRowsAlone) {
    const std::vector<TxEntry> rows{otherWalletSend("l:1", {commit(1)}, 5), otherWalletSend("l:2", {}, 9)};
    EXPECT_EQ(mergeDeviceHistory(rows, DeviceBook::fresh(QStringLiteral("Desk"))), rows);
}
