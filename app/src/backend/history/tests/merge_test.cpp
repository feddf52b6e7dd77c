// The merge of the core's rows with the sidecar: records joining rows,
// absorbed restored rows, keys and aliases, notes and the user's values,
// times and order, and what the projected rows keep of the core's.
#include <gtest/gtest.h>

#include <algorithm>

#include "history/merge.hpp"
#include "tx_rows.hpp"

using namespace korvo::app::history;
using korvo::app::core::ManualField;
using korvo::app::core::TxEntry;
using korvo::app::core::TxFoundDuring;
using korvo::app::core::TxKind;
using korvo::app::core::TxSource;
using korvo::app::core::TxStatus;

namespace {

// Builds small sets of core rows and a Meta by hand, runs them through mergeHistory or
// mergedEntries, and checks the rows that come back. The helpers here make the inputs: live and
// restored stand for rows the core reports, record for an entry kept in the sidecar, and a test
// then changes just the fields it is about. Results come back newest first, so a test either
// relies on that order when it indexes a row or looks the row up by key. Keys carry a prefix for
// what they were made from: "s:" a slate id, "c:" an output commitment, "k:" a kernel excess, "l:"
// a transaction id.
TxEntry live(std::int64_t id, TxKind kind, std::int64_t time, std::optional<QString> slate = {},
             QStringList commits = {}, TxSource source = TxSource::wallet) {
    return confirmedRow(id, kind, time, std::move(slate), std::move(commits), source);
}

// No slate id is passed on, so a record can join such a row here only through a shared commitment.
// foundConfirmed starts out false, which lets a test see the merge turn it on.
TxEntry restored(std::int64_t id, std::int64_t time, QStringList commits) {
    TxEntry e = live(id, TxKind::received, time, {}, std::move(commits), TxSource::restored);
    e.foundDuring = TxFoundDuring::rescan;
    e.foundConfirmed = false;
    return e;
}

// The amounts 7 and 3 and the counts 2 and 1 are fixed so that a test can tell a record's values
// from the row's own, such as the 100 credited on a received live row. With no slate and no
// commitments given, the caller has to set something else to identify the record.
Record record(const char* kind, std::int64_t created, std::optional<QString> slate = {},
              std::vector<QString> commits = {}) {
    Record r;
    r.kind = QString::fromLatin1(kind);
    r.status = QStringLiteral("Confirmed");
    r.confirmed = true;
    r.createdAtUnix = created;
    r.slateId = std::move(slate);
    r.outputCommits = std::move(commits);
    r.amountCredited = 7;
    r.amountDebited = 3;
    r.numInputs = 2;
    r.numOutputs = 1;
    return r;
}

// Gives the first row with that key, or null when there is none. The pointer leads into the
// caller's vector, so it holds only while that vector lives and is not changed; pass a named
// vector, not the direct result of a merge.
const MergedTx* byKey(const std::vector<MergedTx>& rows, const QString& key) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const MergedTx& m) { return m.key() == key; });
    return it == rows.end() ? nullptr : &*it;
}

QStringList keys(const std::vector<MergedTx>& rows) {
    QStringList out;
    for (const MergedTx& m : rows) out.append(m.key());
    return out;
}

}  // namespace

TEST(HistoryMerge, NothingGivesNothing) { EXPECT_TRUE(mergeHistory({}, Meta{}).empty()); }

TEST(HistoryMerge, UnmatchedRecordBecomesAnImportedRowAtItsCreationTime) {
    Meta meta;
    Record r = record("Sent", 500, QStringLiteral("s1"));
    // This status text together with confirmed switched off has to come out as
    // awaitingConfirmation, not as confirmed.
    r.status = QStringLiteral("Pending?");
    r.confirmed = false;
    // The blanks around the word are there to show that the merge trims a note before it is shown.
    r.note = QStringLiteral("  rent  ");
    meta.records.push_back(r);
    const auto rows = mergeHistory({}, meta);
    ASSERT_EQ(rows.size(), 1u);
    const TxEntry& t = rows[0].row;
    EXPECT_EQ(t.key, QStringLiteral("s:s1"));
    EXPECT_EQ(t.source, TxSource::imported);
    EXPECT_FALSE(t.txId.has_value());
    EXPECT_EQ(t.shownAt, 500);
    EXPECT_EQ(t.kind, TxKind::sent);
    EXPECT_EQ(t.status, TxStatus::awaitingConfirmation);
    EXPECT_EQ(t.note, QStringLiteral("rent"));
}

// One wallet row with a slate, two restored rows holding the record's
// commitments: the wallet row absorbs the record and both restored rows.
TEST(HistoryMerge, RecordAbsorbsRestoredRowsIntoTheWalletRow) {
    Meta meta;
    meta.records.push_back(record("Received", 50, QStringLiteral("s1"), {QStringLiteral("c1"), QStringLiteral("c2")}));
    // Row 1 meets the record through slate s1, rows 2 and 3 through c1 and c2. Row 1 has no
    // commitments itself, so the two checked further down must have come from the record or the
    // absorbed rows.
    const std::vector<TxEntry> rows{live(1, TxKind::received, 100, QStringLiteral("s1")),
                                    restored(2, 90, {QStringLiteral("c1")}), restored(3, 80, {QStringLiteral("c2")})};
    const auto merged = mergeHistory(rows, meta);
    ASSERT_EQ(merged.size(), 1u);
    const TxEntry& t = merged[0].row;
    EXPECT_EQ(t.txId, 1);
    EXPECT_EQ(t.source, TxSource::wallet);
    EXPECT_EQ(t.outputCommitments, (QStringList{QStringLiteral("c1"), QStringLiteral("c2")}));
    // Four times compete here: 100 from the wallet row, 90 and 80 from the restored rows, 50 from
    // the record. The wallet row's time wins.
    EXPECT_EQ(t.shownAt, 100);
    EXPECT_EQ(t.amountCredited, 100u);  // a wallet row keeps its own amounts
    // The order matters as well: slate first, then the commitments, then the transaction id. The
    // ids of the absorbed rows, l:2 and l:3, are not carried over.
    EXPECT_EQ(merged[0].aliases, (QStringList{QStringLiteral("s:s1"), QStringLiteral("c:c1"), QStringLiteral("c:c2"),
                                              QStringLiteral("l:1")}));
}

// A restored row knows little beyond its coins, so here the record's values replace the row's: 7
// credited, 3 debited, 2 inputs, and the time 40 instead of 90. This is the opposite of a wallet
// row, which keeps its own amounts when a record joins it.
TEST(HistoryMerge, ReceivedRecordTurnsARestoredRowImported) {
    Meta meta;
    Record r = record("Received", 40, {}, {QStringLiteral("c9")});
    // The record is deliberately behind the core, still waiting while the row is confirmed, so the
    // checks at the end can show which side decides the status.
    r.status = QStringLiteral("AwaitingConfirmation");
    r.confirmed = false;
    r.fee = 4;
    r.flow = QStringLiteral("invoice");
    meta.records.push_back(r);
    const auto merged = mergeHistory({restored(5, 90, {QStringLiteral("c9")})}, meta);
    ASSERT_EQ(merged.size(), 1u);
    const TxEntry& t = merged[0].row;
    EXPECT_EQ(t.source, TxSource::imported);
    EXPECT_EQ(t.amountCredited, 7u);
    EXPECT_EQ(t.amountDebited, 3u);
    EXPECT_EQ(t.inputCount, 2);
    EXPECT_EQ(t.createdAt, 40);
    EXPECT_EQ(t.shownAt, 40);
    EXPECT_EQ(t.fee, 4u);
    EXPECT_EQ(t.flow, korvo::app::core::TxFlow::invoice);
    EXPECT_EQ(t.status, TxStatus::confirmed);  // status and confirmation stay the core's
    EXPECT_TRUE(t.confirmed);
}

// Another installation of the wallet received a payment while one of its
// spends was open here: the scan counted the receipt as that spend's change.
// Its record, imported from that installation's file, is a row of its own,
// and the spend gives up the receipt's coin and value; a sent record of the
// spend still joins it.
TEST(HistoryMerge, AReceiptTakenInAsAnotherWalletsChangeIsARowOfItsOwn) {
    // c8 is the receipt's coin, wrongly counted among the spend's outputs, and c7 is the real
    // change. The credited 4263 therefore includes the receipt's 200.
    TxEntry spend = live(4, TxKind::sent, 100, {}, {QStringLiteral("c7"), QStringLiteral("c8")});
    spend.origin = korvo::app::core::TxOrigin::otherWallet;
    spend.inputCommitments = {QStringLiteral("c1")};
    spend.amountDebited = 4573;
    spend.amountCredited = 4263;
    Meta meta;
    Record receipt = record("Received", 90, QStringLiteral("r1"), {QStringLiteral("c8")});
    receipt.amountCredited = 200;
    receipt.amountDebited = 0;
    receipt.transport = QStringLiteral("http");
    meta.records.push_back(receipt);
    // This record shares only c7 with the spend. It has to join what is left after c8 is split
    // off, and it gives that row its slate key s:s1.
    meta.records.push_back(record("Sent", 80, QStringLiteral("s1"), {QStringLiteral("c7")}));
    const auto merged = mergeHistory({spend}, meta);
    ASSERT_EQ(merged.size(), 2u) << keys(merged).join(u' ').toStdString();
    const MergedTx* own = byKey(merged, QStringLiteral("s:r1"));
    ASSERT_NE(own, nullptr) << keys(merged).join(u' ').toStdString();
    EXPECT_EQ(own->row.kind, TxKind::received);
    EXPECT_EQ(own->row.amountCredited, 200u);
    EXPECT_EQ(own->row.transport, QStringLiteral("http"));
    // Its coins came to the other installation, and it answers to the key it had while split off the spend.
    EXPECT_EQ(own->row.origin, korvo::app::core::TxOrigin::otherWallet);
    // The receipt key is worked out from the spend as it was before the merge, with c8 still in
    // it.
    EXPECT_TRUE(own->aliases.contains(receiptKeyOf(spend))) << own->aliases.join(u' ').toStdString();
    const MergedTx* sent = byKey(merged, QStringLiteral("s:s1"));
    ASSERT_NE(sent, nullptr) << keys(merged).join(u' ').toStdString();
    EXPECT_EQ(sent->row.txId, 4);
    // 4263 less the receipt's 200 leaves 4063. Without the subtraction the 200 would be counted in
    // both rows.
    EXPECT_EQ(sent->row.amountCredited, 4063u);
    EXPECT_EQ(sent->row.outputCommitments, QStringList{QStringLiteral("c7")});
}

// Two rows may not share a key, since notes and the user's values are looked up by it. The first
// row keeps the plain key, and a later one gets "#" with either "l" and its transaction id or,
// lacking an id, a hash of its content.
TEST(HistoryMerge, DuplicateBaseKeysGetSuffixes) {
    Meta meta;
    meta.records.push_back(record("Sent", 10, QStringLiteral("dup"), {}));
    meta.records.back().status = QStringLiteral("Cancelled");
    // The record matches the first live row; a second record of another slate stands alone.
    const std::vector<TxEntry> rows{live(7, TxKind::sent, 300, QStringLiteral("dup")),
                                    live(8, TxKind::sent, 200, QStringLiteral("dup"))};
    const auto merged = mergeHistory(rows, meta);
    EXPECT_EQ(keys(merged), (QStringList{QStringLiteral("s:dup"), QStringLiteral("s:dup#l8")}));

    // Record rows without a transaction id take the identity hash.
    Meta two;
    two.records.push_back(record("Sent", 10, QStringLiteral("x")));
    two.records.push_back(record("Received", 20, {}, {}));
    two.records.back().kernelExcess = QStringLiteral("k1");
    // Same kernel excess as the record before it, so both start from the base key k:k1. The
    // different time and amount give the two different identity hashes.
    Record third = record("Received", 30, {}, {});
    third.kernelExcess = QStringLiteral("k1");
    third.amountCredited = 9;
    two.records.push_back(third);
    const auto m2 = mergeHistory({}, two);
    ASSERT_EQ(m2.size(), 3u);
    // Index 0 is the record made at 30, the newest. It was added last, and it is the one with the
    // suffix although it is shown first, so the plain key does not simply go to the newest row.
    const QString suffixed = m2[0].key();
    EXPECT_TRUE(suffixed.startsWith(QStringLiteral("k:k1#")));
    EXPECT_EQ(suffixed.size(), QStringLiteral("k:k1#").size() + 8);
    // "k:k1#" is five characters long, so mid(5) leaves just the eight characters of the hash.
    EXPECT_EQ(suffixed.mid(5), identityHash(m2[0]));
}

// The hash becomes part of a row's key. If the hashed text changed in any detail, such as the
// escaping, the field order or the way a missing value is written, those keys would change and
// notes stored under the old ones would no longer be found.
TEST(HistoryMerge, IdentityHashIsPinned) {
    MergedTx m;
    m.row.slateId = QStringLiteral("a\"b");
    m.row.outputCommitments = {QStringLiteral("c\n1"), QStringLiteral("d\x01")};
    m.row.createdAt = 5;
    m.row.amountCredited = 6;
    m.row.amountDebited = 7;
    // SHA-256 of: Some("a\"b")|None|["c\n1", "d\u{1}"]|5|6|7
    EXPECT_EQ(identityHash(m),
              declinedHash(QStringLiteral("Some(\"a\\\"b\")|None|[\"c\\n1\", \"d\\u{1}\"]|5|6|7")).left(8));
    // The known SHA-256 digest of "abc" ties declinedHash to the standard. The check above
    // compares identityHash only with declinedHash, so it would not notice if both went wrong
    // together.
    EXPECT_EQ(declinedHash(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(HistoryMerge, NotesUnderSharedAliasesShowNowhere) {
    Meta meta;
    meta.notes[QStringLiteral("s:dup")] = QStringLiteral("shared");
    meta.notes[QStringLiteral("l:8")] = QStringLiteral("own alias");
    const std::vector<TxEntry> rows{live(7, TxKind::sent, 300, QStringLiteral("dup")),
                                    live(8, TxKind::sent, 200, QStringLiteral("dup"))};
    const auto merged = mergeHistory(rows, meta);
    // Row 7 owns the key "s:dup" itself: a note under a row's own key always shows.
    EXPECT_EQ(byKey(merged, QStringLiteral("s:dup"))->row.note, QStringLiteral("shared"));
    // Row 8 also has the alias s:dup but does not get the note stored there, because row 7 shares
    // it. l:8 belongs to row 8 alone, so that note shows even though the row's key is s:dup#l8.
    EXPECT_EQ(byKey(merged, QStringLiteral("s:dup#l8"))->row.note, QStringLiteral("own alias"));

    Meta other;
    other.notes[QStringLiteral("c:shared")] = QStringLiteral("hidden");
    // c:shared is an alias of both rows and the key of neither, so nothing tells which row the
    // note was meant for, and it is shown on neither.
    const auto m2 = mergeHistory({live(1, TxKind::sent, 2, {}, {QStringLiteral("a"), QStringLiteral("shared")}),
                                  live(2, TxKind::sent, 1, {}, {QStringLiteral("b"), QStringLiteral("shared")})},
                                 other);
    EXPECT_FALSE(m2[0].row.note.has_value());
    EXPECT_FALSE(m2[1].row.note.has_value());
}

// The user's counterparty is used when the wallet has none, or when the wallet's present value is
// the very one the user declined. A wallet value that has changed since then is shown again.
TEST(HistoryMerge, ManualCounterpartyShowsOnlyWhereTheWalletsValueIsDeclined) {
    struct Case {
        std::optional<QString> own;
        std::optional<QString> declinedValue;
        const char* shown;
        bool marked;
    };
    // In the last case the user declined "theirs" but the wallet now says "changed". The hashes
    // differ, so the decline no longer applies, "changed" is shown and the field is not marked as
    // the user's.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "mine", true},
        {QStringLiteral("theirs"), std::nullopt, "theirs", false},
        {QStringLiteral("theirs"), QStringLiteral("theirs"), "mine", true},
        {QStringLiteral("changed"), QStringLiteral("theirs"), "changed", false},
    };
    for (const Case& c : cases) {
        Meta meta;
        ManualRec m;
        m.counterparty = QStringLiteral(" mine ");
        m.label = QStringLiteral(" rent ");
        m.editedAtUnix = 77;
        // What is stored is the hash of the declined value, not the value, so the merge has to
        // hash the wallet's value the same way to compare them.
        if (c.declinedValue) m.declined[QStringLiteral("counterparty")] = declinedHash(*c.declinedValue);
        meta.manual[QStringLiteral("l:1")] = m;
        TxEntry e = live(1, TxKind::sent, 5);
        e.counterparty = c.own;
        const auto merged = mergeHistory({e}, meta);
        EXPECT_EQ(merged[0].row.counterparty, QString::fromLatin1(c.shown));
        EXPECT_EQ(merged[0].row.userFields.contains(static_cast<int>(ManualField::counterparty)), c.marked);
        // The label holds in all four cases: whether the counterparty is declined has no bearing
        // on the other fields.
        EXPECT_EQ(merged[0].row.label, QStringLiteral("rent"));
        EXPECT_EQ(merged[0].row.userEditedAt, 77);
    }
}

TEST(HistoryMerge, AnnotationFillsOnlyAMissingCounterparty) {
    Meta meta;
    Annotation a;
    a.counterparty = QStringLiteral(" bob ");
    a.finalized = true;
    a.kernelExcess = QStringLiteral("k7");
    a.cancelledBy = QStringLiteral("late_answer");
    // Annotations are filed under the bare slate id, without the "s:" that keys in notes and
    // manual carry.
    meta.annotations[QStringLiteral("s1")] = a;
    TxEntry mine = live(1, TxKind::sent, 5, QStringLiteral("s1"));
    mine.status = TxStatus::cancelled;
    TxEntry theirs = mine;
    theirs.counterparty = QStringLiteral("alice");
    EXPECT_EQ(mergeHistory({mine}, meta)[0].row.counterparty, QStringLiteral("bob"));
    EXPECT_EQ(mergeHistory({mine}, meta)[0].row.kernelExcess, QStringLiteral("k7"));
    EXPECT_EQ(mergeHistory({mine}, meta)[0].row.cancelReason, korvo::app::core::CancelReason::lateAnswer);
    EXPECT_EQ(mergeHistory({theirs}, meta)[0].row.counterparty, QStringLiteral("alice"));
}

// A payment found by a scan: the core's found-during marker survives the
// merge, and the row reads as dated by its block only when it is.
TEST(HistoryMerge, RestoredRowKeepsItsMarkerAndBlockTimeFlag) {
    Meta meta;
    // Block times are looked up by height written as decimal text. Row 1 at height 50 gets 4000 in
    // place of 900, and its foundConfirmed turns true.
    meta.blockTimes[QStringLiteral("50")] = 4000;
    meta.blockTimes[QStringLiteral("60")] = 0;  // a cached 0 counts as absent
    meta.notes[QStringLiteral("c:c")] = QStringLiteral("found it");
    TxEntry atCached = restored(1, 900, {QStringLiteral("a")});
    atCached.confirmedHeight = 50;
    TxEntry atZero = restored(2, 800, {QStringLiteral("b")});
    atZero.confirmedHeight = 60;
    TxEntry noHeight = restored(3, 700, {QStringLiteral("c")});
    noHeight.foundDuring = TxFoundDuring::restore;
    // The shown times 4000, 800 and 700 happen to keep the input order, so the indexes below match
    // the order in which the rows were passed in.
    const auto rows = mergedEntries({atCached, atZero, noHeight}, meta);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].shownAt, 4000);
    EXPECT_TRUE(rows[0].foundConfirmed);
    EXPECT_EQ(rows[0].foundDuring, TxFoundDuring::rescan);
    EXPECT_EQ(rows[1].shownAt, 800);
    EXPECT_FALSE(rows[1].foundConfirmed);
    EXPECT_EQ(rows[1].foundDuring, TxFoundDuring::rescan);
    EXPECT_EQ(rows[2].shownAt, 700);
    EXPECT_FALSE(rows[2].foundConfirmed);
    EXPECT_EQ(rows[2].foundDuring, TxFoundDuring::restore);
    // A note of its own marks note, with no edit time.
    EXPECT_TRUE(rows[2].userFields.contains(static_cast<int>(ManualField::note)));
    EXPECT_FALSE(rows[2].userEditedAt.has_value());
}

TEST(HistoryMerge, NewestFirstThenHighestTransactionId) {
    Meta meta;
    meta.records.push_back(record("Sent", 100, QStringLiteral("rec")));
    const auto merged =
        mergeHistory({live(1, TxKind::sent, 100), live(3, TxKind::sent, 100), live(2, TxKind::sent, 200)}, meta);
    // Three rows tie at 100. Among them id 3 comes before id 1, and the record, which has no
    // transaction id, comes last.
    EXPECT_EQ(keys(merged), (QStringList{QStringLiteral("l:2"), QStringLiteral("l:3"), QStringLiteral("l:1"),
                                         QStringLiteral("s:rec")}));
}

// A record that goes through the merge and back keeps its kind, status, cancel reason and raw
// messages, and takes on the user's values with the time they were edited. One of the two slate
// messages is dropped on the way.
TEST(HistoryMerge, RecordRoundTripsThroughToRecord) {
    Meta meta;
    Record r = record("SentCancelled", 10, QStringLiteral("s"), {QStringLiteral("c")});
    r.status = QStringLiteral("Cancelled");
    r.confirmed = false;
    r.cancelReason = QStringLiteral("late_answer");
    r.slateMessages = {{QStringLiteral("sender"), QStringLiteral("hi")},
                       {QStringLiteral("other"), QStringLiteral("x")}};
    r.messages = Json::array({1, 2});
    meta.records.push_back(r);
    ManualRec m;
    m.label = QStringLiteral("L");
    m.transport = QStringLiteral("tor");
    m.editedAtUnix = 3;
    meta.manual[QStringLiteral("s:s")] = m;
    const Record back = toRecord(mergeHistory({}, meta)[0]);
    EXPECT_EQ(back.kind, QStringLiteral("SentCancelled"));
    EXPECT_EQ(back.status, QStringLiteral("Cancelled"));
    EXPECT_EQ(back.cancelReason, QStringLiteral("late_answer"));
    EXPECT_EQ(back.slateMessages.size(), 1u);
    EXPECT_EQ(back.messages, r.messages);
    // The transport field goes by the name "method" in this list, while the value itself is in
    // transport.
    EXPECT_EQ(back.userFields, (std::vector<QString>{QStringLiteral("label"), QStringLiteral("method")}));
    EXPECT_EQ(back.transport, QStringLiteral("tor"));
    EXPECT_EQ(back.userEditedAtUnix, 3);
    // The record as it was before the merge must still match its row although the row now has the
    // user's label and transport, so those edits must not count when the two are compared.
    EXPECT_TRUE(recordMatches(r, mergeHistory({}, meta)[0]));
}
