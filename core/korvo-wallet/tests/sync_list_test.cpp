// The transaction list: one row per stored transaction with what its
// slates, marks, import record, scan record and spend record say, and an
// unreadable stored slate that marks its own row and hides nothing else.
// What it shows of each slate comes from the facts kept with the stored row:
// the same list as from the slates themselves, also for a file written before
// the facts were kept (which keeps them once listed); the relay deliveries
// still pending are read once for all rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "slates_fixture.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::OutputStatus;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using tx_list::SlateMessage;
using tx_list::SlateRole;
using tx_list::TxFlow;
using tx_list::TxOrigin;
using namespace slates_testing;

// Seeds wallet files with transactions, slates, outputs and side records, lists them and compares
// the rows with what the seeds imply. Seeding goes through a `StoreTx`; imported history, damaged
// values and an older schema are written afterwards as raw SQL on a second connection. `read_list`
// then reads a whole account, and some tests read the same rows again with `read_details`. The
// slate facts cache in the environment counts decoded slates, so a test puts in a new one before
// each read whose count it checks. Ages of marks are measured back from `kNow`.
constexpr std::int64_t kNow = 1'800'000'000;

// Makes an output row whose commitment is the caller's, so that it can be matched with the
// commitment in a slate or record. The child counter is static: outputs get different key ids
// across all wallets and tests of one process, so a key id depends on which tests ran before and
// should not be asserted.
store::WalletOutputRecord held(const crypto::Commitment& c, OutputStatus st, std::optional<TxId> tx) {
    static std::uint32_t child = 1;
    auto o = testing::output(0, 1000, st, 10, 10, 0, tx);
    o.commitment = c.bytes();
    o.key_id = keychain::Identifier::from_path(3, {0, 0, child++, 0});
    return o;
}

/// What one row must show; fields not named are checked by their own test.
struct Expect {
    // The loop in the test compares every member of this struct, so a member that an entry leaves
    // out is still asserted: an unset optional expects no value, an empty list expects no entries.
    // The defaults describe an outgoing payment of this wallet in state Sent, and entries name
    // what differs from that.
    const char* what{};
    TxId id{0};
    TxStatus status{TxStatus::Sent};
    TxDirection direction{TxDirection::Outgoing};
    TxFlow flow{TxFlow::Payment};
    TxOrigin origin{TxOrigin::Wallet};
    // The entries are built with designated initializers, which C++ accepts only in declaration
    // order, so moving a member here means reordering the entries too.
    std::optional<std::string> kernel{};
    std::optional<std::uint64_t> cutoff{};
    std::optional<std::int64_t> confirmed_at{};
    std::optional<std::uint64_t> release_height{};
    bool releasable{false};
    bool delivery_pending{false};
    std::vector<SlateMessage> messages{};
    std::vector<std::string> own{};
    std::vector<std::string> spent{};
    std::optional<std::int64_t> sender_posted_at{};
    std::optional<std::int64_t> sender_cancelled_at{};
    bool other_wallet_open{false};
    std::optional<std::string> problem{};
};

/// Writes raw rows into the wallet file through a connection of its own.
void raw_exec(const testing::WalletFixture& f, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves only this helper; the calling test runs on and fails later on rows
    // that were not changed.
    ASSERT_EQ(sqlite3_open(f.file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // EXPECT rather than ASSERT, so that the message is freed and the connection closed also when
    // the statement fails. `err` stays null on success, hence the guard before printing it.
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

std::expected<std::vector<tx_list::TransactionDetails>, errors::WalletError> list(testing::WalletFixture& f) {
    // Account 0 is the one the tests using this helper save; the test with two accounts calls
    // `read_list` itself.
    return tx_list::read_list(*f.env, 0);
}

// Each block below stores one transaction and pushes its expectation straight after, and the final
// loop pairs the two by position. A new block therefore has to push to `want` in the same order as
// it creates transactions.
TEST(TransactionList, EveryStateAndDirectionShowsItsFields) {
    testing::WalletFixture f;
    // The quarter second checks that the fraction survives: 250'000'000 ns must come out as 250 ms
    // in `created_at`.
    const store::Timestamp created{kNow - 7200, 250'000'000};
    // Differs from the creation time, so that a confirmation time taken from the last update can
    // be told from one taken from the creation.
    const store::Timestamp updated{kNow - 60, 0};
    std::vector<Expect> want;
    Payment sent_pay(slate_id(1)), final_pay(slate_id(2)), got_pay(slate_id(3)), cancelled_pay(slate_id(4));
    Invoice issued(slate_id(5)), paid(slate_id(6));
    Payment broken(slate_id(7)), self_pay(slate_id(8));
    const auto imported_excess = fresh();
    const auto imported_out = fresh(), scan_out = fresh(), scan_linked = fresh(), other_spent = fresh();
    // Declared outside the seed because the raw SQL after it needs the id that the store hands
    // out.
    TxId imported_id = 0;

    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        auto add = [&](TxDirection dir, TxStatus st, std::optional<store::SlateId> sid,
                       std::optional<std::string> transport) {
            store::TxRecord t;
            t.direction = dir;
            t.state = st;
            t.slate_id = sid;
            t.transport = std::move(transport);
            // Exactly one side gets 5000, depending on the direction, which is why the loop at the
            // end can check the sum of both for any row.
            t.amount_debited = dir == TxDirection::Outgoing ? 5000 : 0;
            t.amount_credited = dir == TxDirection::Incoming ? 5000 : 0;
            t.fee = 2'000'000;
            t.created_at = created;
            t.updated_at = updated;
            return *s.create_transaction(t);
        };
        auto put = [&](const tp::Slate& sl, SlateStage st) {
            // Builds the row with the wallet's own `stored_row`, so the test reads what the wallet
            // would have written instead of a hand-made encoding.
            ASSERT_TRUE(s.put_slate(payments::stored_row(sl, st, Network::Mainnet)));
        };

        // A payment sent by relay, waiting for delivery.
        auto a = add(TxDirection::Outgoing, TxStatus::Sent, slate_id(1), "murabox");
        put(sent_pay.s1, SlateStage::S1);
        // The input and the change are both linked to this transaction, yet one is expected under
        // spent and the other under own outputs: the link alone does not decide where a commitment
        // shows.
        ASSERT_TRUE(s.save_output(held(sent_pay.input, OutputStatus::Locked, a)));
        ASSERT_TRUE(s.insert_output(held(sent_pay.change, OutputStatus::Unconfirmed, a)));
        store::OutboxRecord e;
        e.transport = "murabox";
        e.destination = "peer";
        // The slate id is what ties the delivery to the transaction; the outbox entry holds no
        // transaction id.
        e.slate_id = slate_id(1);
        e.created_at = e.updated_at = created;
        ASSERT_TRUE(s.add_outbox_entry(e));
        // The cutoff and the message can only come from the stored S1, as the transaction record
        // written by `add` sets neither. No kernel is expected, since this payment has no S3 yet.
        want.push_back({.what = "sent payment",
                        .id = a,
                        .cutoff = 900,
                        .delivery_pending = true,
                        .messages = {{SlateRole::Sender, "for lunch"}},
                        .own = {hex(sent_pay.change)},
                        .spent = {hex(sent_pay.input)}});

        // Finalized: the kernel, messages of both sides, a release height.
        auto b = add(TxDirection::Outgoing, TxStatus::Finalized, slate_id(2), "file");
        put(final_pay.s1, SlateStage::S1);
        put(final_pay.s2, SlateStage::S2);
        put(final_pay.s3, SlateStage::S3);
        ASSERT_TRUE(s.save_output(held(final_pay.input, OutputStatus::Locked, b)));
        ASSERT_TRUE(s.insert_output(held(final_pay.change, OutputStatus::Unconfirmed, b)));
        // The release height is the finalizing height plus 1440: 1000 + 1440 = 2440. The kernel
        // was noted absent at exactly that height, which already makes the row releasable.
        store::TxMarks m;
        m.finalized_at = 1000;
        m.kernel_absent_at = 2440;
        ASSERT_TRUE(s.put_tx_marks(b, m));
        want.push_back({.what = "finalized payment",
                        .id = b,
                        .status = TxStatus::Finalized,
                        .kernel = hex(final_pay.excess),
                        .cutoff = 900,
                        .release_height = 2440,
                        .releasable = true,
                        .messages = {{SlateRole::Sender, "for lunch"}, {SlateRole::Receiver, "thanks"}},
                        .own = {hex(final_pay.change)},
                        .spent = {hex(final_pay.input)}});

        // Received by relay: only the receiver's own output is created; the
        // sender announced both posting (recently) and cancelling.
        auto c = add(TxDirection::Incoming, TxStatus::Received, slate_id(3), "murabox");
        put(got_pay.s1, SlateStage::S1);
        put(got_pay.s2, SlateStage::S2);
        ASSERT_TRUE(s.insert_output(held(got_pay.received, OutputStatus::Unconfirmed, c)));
        store::TxMarks gm;
        // One minute inside the hour for which a sender's posting is shown, so the mark must
        // appear; the test after this one covers the limits.
        gm.sender_posted_at = store::Timestamp{kNow - 59 * 60, 0};
        // Half a second past the full second, expected below as 500 ms on top of the seconds.
        gm.sender_cancelled_at = store::Timestamp{kNow - 30, 500'000'000};
        ASSERT_TRUE(s.put_tx_marks(c, gm));
        // Although both sides have answered, no kernel is expected: only S1 and S2 are stored
        // here, and the payments above and below that show one have an S3.
        want.push_back({.what = "received payment",
                        .id = c,
                        .status = TxStatus::Received,
                        .direction = TxDirection::Incoming,
                        .cutoff = 900,
                        .messages = {{SlateRole::Sender, "for lunch"}, {SlateRole::Receiver, "thanks"}},
                        .own = {hex(got_pay.received)},
                        .sender_posted_at = (kNow - 59 * 60) * 1000,
                        .sender_cancelled_at = (kNow - 30) * 1000 + 500});

        // A self-send: both halves share the slates and both outputs are the
        // wallet's, so each half shows only the output it creates itself.
        auto so = add(TxDirection::Outgoing, TxStatus::Finalized, slate_id(8), "self");
        auto si = add(TxDirection::Incoming, TxStatus::Received, slate_id(8), "self");
        // Slates are stored by slate id and stage, not by transaction, so putting them once serves
        // both halves.
        put(self_pay.s1, SlateStage::S1);
        put(self_pay.s2, SlateStage::S2);
        put(self_pay.s3, SlateStage::S3);
        // The outputs, unlike the slates, name a transaction: input and change are linked to the
        // sent half, the received output to the other. That link is what separates the own outputs
        // of the two rows.
        ASSERT_TRUE(s.save_output(held(self_pay.input, OutputStatus::Locked, so)));
        ASSERT_TRUE(s.insert_output(held(self_pay.change, OutputStatus::Unconfirmed, so)));
        ASSERT_TRUE(s.insert_output(held(self_pay.received, OutputStatus::Unconfirmed, si)));
        const std::vector<SlateMessage> both = {{SlateRole::Sender, "for lunch"}, {SlateRole::Receiver, "thanks"}};
        // No marks are stored for this half, so its release height is counted from 700 instead:
        // 700 + 1440 = 2140. With no absence of the kernel noted, the height is shown but the row
        // is not releasable.
        want.push_back({.what = "self-send, sent half",
                        .id = so,
                        .status = TxStatus::Finalized,
                        .kernel = hex(self_pay.excess),
                        .cutoff = 900,
                        .release_height = 700 + 1440,
                        .messages = both,
                        .own = {hex(self_pay.change)},
                        .spent = {hex(self_pay.input)}});
        // Shares kernel, cutoff and messages with the sent half, but expects neither a release
        // height nor a spent input, as those belong to the sending side.
        want.push_back({.what = "self-send, received half",
                        .id = si,
                        .status = TxStatus::Received,
                        .direction = TxDirection::Incoming,
                        .kernel = hex(self_pay.excess),
                        .cutoff = 900,
                        .messages = both,
                        .own = {hex(self_pay.received)}});

        // Cancelled: listed like any other; its inputs are unspent again.
        auto d = add(TxDirection::Outgoing, TxStatus::Cancelled, slate_id(4), "file");
        put(cancelled_pay.s1, SlateStage::S1);
        // The input is Unspent again, yet the expectation still lists it as spent by this row: the
        // list tells what the transaction used, not the output's present state.
        ASSERT_TRUE(s.save_output(held(cancelled_pay.input, OutputStatus::Unspent, d)));
        want.push_back({.what = "cancelled payment",
                        .id = d,
                        .status = TxStatus::Cancelled,
                        .cutoff = 900,
                        .messages = {{SlateRole::Sender, "for lunch"}},
                        .spent = {hex(cancelled_pay.input)}});

        // An issued invoice and a paid one.
        auto i = add(TxDirection::Incoming, TxStatus::Sent, slate_id(5), "file");
        put(issued.i1, SlateStage::I1);
        ASSERT_TRUE(s.insert_output(held(issued.issued, OutputStatus::Unconfirmed, i)));
        want.push_back({.what = "issued invoice",
                        .id = i,
                        .direction = TxDirection::Incoming,
                        .flow = TxFlow::Invoice,
                        .messages = {{SlateRole::Receiver, "invoice 7"}},
                        .own = {hex(issued.issued)}});
        auto p = add(TxDirection::Outgoing, TxStatus::Sent, slate_id(6), "file");
        put(paid.i1, SlateStage::I1);
        put(paid.i2, SlateStage::I2);
        ASSERT_TRUE(s.save_output(held(paid.input, OutputStatus::Locked, p)));
        ASSERT_TRUE(s.insert_output(held(paid.change, OutputStatus::Unconfirmed, p)));
        // The first slate in stage-text order decides the cutoff: I1 has none.
        want.push_back({.what = "paid invoice",
                        .id = p,
                        .flow = TxFlow::Invoice,
                        .messages = {{SlateRole::Receiver, "invoice 7"}},
                        .own = {hex(paid.change)},
                        .spent = {hex(paid.input)}});

        // An S1 that does not decode: the row shows what its own row holds.
        auto x = add(TxDirection::Outgoing, TxStatus::Sent, slate_id(7), "file");
        // Bytes that start like JSON but do not parse, under a real stage, so the failure lies in
        // decoding and not in finding the row.
        ASSERT_TRUE(s.put_slate({slate_id(7), SlateStage::S1, "legacy-v3", crypto::Bytes{'{', 'x'}}));
        // This locked input is linked to the transaction but is not expected in the row: without a
        // readable slate the list does not guess which side of the payment an output was on.
        ASSERT_TRUE(s.save_output(held(broken.input, OutputStatus::Locked, x)));
        // Apart from `problem`, the defaults of `Expect` apply, so cutoff, messages, kernel and
        // both output lists must be empty.
        want.push_back({.what = "unreadable slate", .id = x, .problem = "stored slate S1 cannot be read"});

        // Imported from the older wallet's history, also holding an
        // other-wallet spend: imported wins, its record gives the kernel, the
        // confirmation time, the cutoff and the messages.
        imported_id = add(TxDirection::Outgoing, TxStatus::Confirmed, std::nullopt, std::nullopt);
        // With no slate to consult, a linked output counts as the row's own even though it is
        // already Spent.
        ASSERT_TRUE(s.save_output(held(imported_out, OutputStatus::Spent, imported_id)));
        store::OtherWalletSpend sp;
        // Open in the store, but the expected row leaves `other_wallet_open` false, because the
        // imported origin wins. The spent commitments of this record are still shown.
        sp.open = true;
        sp.spent = {other_spent.bytes()};
        ASSERT_TRUE(s.put_other_wallet_spend(imported_id, sp));
        // The kernel, cutoff, time and messages expected here are not stored yet; the raw SQL
        // after the seed adds them.
        want.push_back({.what = "imported",
                        .id = imported_id,
                        .status = TxStatus::Confirmed,
                        .origin = TxOrigin::Imported,
                        .kernel = hex(imported_excess),
                        .cutoff = 321,
                        .confirmed_at = 1'700'000'000'007,
                        .messages = {{SlateRole::Receiver, "old one"}, {SlateRole::Sender, "older"}},
                        .own = {hex(imported_out)},
                        .spent = {hex(other_spent)}});

        // Found by a restore scan.
        auto r = add(TxDirection::Incoming, TxStatus::Confirmed, std::nullopt, std::nullopt);
        // The find names one output, while two are linked to the transaction below; the row must
        // list both, in the order they were saved.
        ASSERT_TRUE(s.put_scan_found(r, store::ScanFindRecord{scan_out.bytes(), store::ScanDuring::Restore, true}));
        ASSERT_TRUE(s.save_output(held(scan_out, OutputStatus::Unspent, r)));
        ASSERT_TRUE(s.save_output(held(scan_linked, OutputStatus::Unspent, r)));
        std::vector<std::string> found_outs = {hex(scan_out)};
        found_outs.push_back(hex(scan_linked));
        // Nothing recorded a confirmation time for this row, so the time of its last update stands
        // in for it. The row of the other wallet below works the same way.
        want.push_back({.what = "found by scan",
                        .id = r,
                        .status = TxStatus::Confirmed,
                        .direction = TxDirection::Incoming,
                        .origin = TxOrigin::FoundByScan,
                        .confirmed_at = updated.secs * 1000,
                        .own = found_outs});

        // Spent by another installation: a malformed commitment in the
        // record is left out.
        auto o = add(TxDirection::Outgoing, TxStatus::Confirmed, std::nullopt, std::nullopt);
        store::OtherWalletSpend osp;
        osp.open = true;
        osp.spent = {other_spent.bytes(), store::CommitmentBytes{}};
        osp.spent.back().fill(7);
        ASSERT_TRUE(s.put_other_wallet_spend(o, osp));
        want.push_back({.what = "other wallet",
                        .id = o,
                        .status = TxStatus::Confirmed,
                        .origin = TxOrigin::OtherWallet,
                        .confirmed_at = updated.secs * 1000,
                        .spent = {hex(other_spent)},
                        .other_wallet_open = true});
    });
    // Kept in a named variable because the view passed to `to_hex` only points at these bytes and
    // does not own them.
    const auto ex = imported_excess.bytes();
    // The time is stored in nanoseconds and listed in milliseconds: 1700000000007000000 becomes
    // 1'700'000'000'007. Position 0 belongs to participant 1 and position 1 to participant 0, so
    // the expected messages start with the receiver, which shows that they are ordered by position
    // and not by participant.
    raw_exec(f,
             "INSERT INTO imported_transactions (tx_id, source_id, kind, confirmed_at, input_count, output_count, "
             "kernel_excess, ttl_cutoff_height, chain_check) VALUES (" +
                 std::to_string(imported_id) + ", 4, 'sent', 1700000000007000000, 1, 2, x'" +
                 crypto::to_hex(crypto::ByteView(ex.data(), ex.size())) +
                 "', 321, 'on-chain');"
                 "INSERT INTO imported_messages (tx_id, position, participant, text) VALUES (" +
                 std::to_string(imported_id) + ", 0, 1, 'old one'), (" + std::to_string(imported_id) +
                 ", 1, 0, 'older');");

    auto rows = list(f);
    ASSERT_TRUE(rows) << rows.error().message();
    // Has to stop the test on a mismatch, since the loop indexes both lists with the same counter.
    ASSERT_EQ(rows->size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const auto& w = want[k];
        const auto& d = (*rows)[k];
        SCOPED_TRACE(w.what);
        EXPECT_EQ(d.id, w.id);
        EXPECT_EQ(d.status, w.status);
        EXPECT_EQ(d.direction, w.direction);
        EXPECT_EQ(d.flow, w.flow);
        EXPECT_EQ(d.origin, w.origin);
        EXPECT_EQ(d.kernel_excess, w.kernel);
        EXPECT_EQ(d.cutoff_height, w.cutoff);
        EXPECT_EQ(d.confirmed_at, w.confirmed_at);
        EXPECT_EQ(d.release_height, w.release_height);
        EXPECT_EQ(d.releasable, w.releasable);
        EXPECT_EQ(d.delivery_pending, w.delivery_pending);
        EXPECT_EQ(d.messages, w.messages);
        EXPECT_EQ(d.own_outputs, w.own);
        EXPECT_EQ(d.spent_outputs, w.spent);
        EXPECT_EQ(d.sender_posted_at, w.sender_posted_at);
        EXPECT_EQ(d.sender_cancelled_at, w.sender_cancelled_at);
        EXPECT_EQ(d.other_wallet_open, w.other_wallet_open);
        EXPECT_EQ(d.problem, w.problem);
        // Seconds and nanoseconds joined into milliseconds: 7200 s before now, plus the 250 ms of
        // `created`.
        EXPECT_EQ(d.created_at, (kNow - 7200) * 1000 + 250);
        EXPECT_EQ(d.amount_debited + d.amount_credited, 5000u);
        // Rows with an origin other than Wallet were added without a slate id, so having one and
        // being the wallet's own go together here.
        EXPECT_EQ(d.slate_id.has_value(), d.origin == TxOrigin::Wallet);
    }
    // Counted from the end: the last three entries pushed are imported, found by scan and other
    // wallet. A block added after them shifts these indexes.
    const auto& imp = (*rows)[want.size() - 3];
    ASSERT_TRUE(imp.imported);
    // Source 4, one input and two outputs, as in the raw INSERT; the texts 'sent' and 'on-chain'
    // must come back as their enum values.
    EXPECT_EQ(*imp.imported, (tx_list::ImportedTx{4, store::ImportedTxKind::Sent, 1, 2, store::ChainCheck::OnChain}));
    EXPECT_FALSE(imp.found);
    const auto& found = (*rows)[want.size() - 2];
    EXPECT_EQ(found.found, (tx_list::ScanFound{store::ScanDuring::Restore, true}));
    EXPECT_FALSE(found.imported);
    // `slate_id(1)` is sixteen bytes of 01, shown in the 8-4-4-4-12 grouping of a UUID.
    EXPECT_EQ((*rows)[0].slate_id, std::optional<std::string>("01010101-0101-0101-0101-010101010101"));
}

// The mark is stored in every case; what varies is whether the list shows it. That takes a relay
// transport, a payment still in state Received, and an age inside the window, so each case that
// hides it breaks one of these conditions.
TEST(TransactionList, ASendersPostingShowsForLessThanAnHour) {
    struct Case {
        const char* what;
        // A negative value lies ahead of the clock: -60 stores the mark at `kNow` + 60.
        std::int64_t ago;  // seconds before now
        TxStatus status;
        std::string transport;
        bool shown;
    };
    // The ages sit on both sides of the limit: 3540 s is shown, 3600 s and 3660 s are not, so the
    // hour itself is already outside.
    const std::vector<Case> cases = {
        {"59 minutes ago", 59 * 60, TxStatus::Received, "murabox", true},
        {"61 minutes ago", 61 * 60, TxStatus::Received, "murabox", false},
        {"exactly an hour ago", 3600, TxStatus::Received, "murabox", false},
        {"in the future", -60, TxStatus::Received, "murabox", false},
        {"by file", 60, TxStatus::Received, "file", false},
        {"already confirmed", 60, TxStatus::Confirmed, "murabox", false},
    };
    for (const auto& c : cases) {
        // A new wallet for each case keeps the list at one row, which is why index 0 below is the
        // row under test.
        testing::WalletFixture f;
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            store::TxRecord t;
            t.direction = TxDirection::Incoming;
            t.state = c.status;
            t.slate_id = slate_id(9);
            t.transport = c.transport;
            auto id = *s.create_transaction(t);
            store::TxMarks m;
            m.sender_posted_at = store::Timestamp{kNow - c.ago, 0};
            ASSERT_TRUE(s.put_tx_marks(id, m));
        });
        auto rows = list(f);
        ASSERT_TRUE(rows) << rows.error().message();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].sender_posted_at.has_value(), c.shown) << c.what;
    }
}

// A stored time that is not a number (text, a fraction, nothing) marks its
// own row; the rows around it list as before and the list does not fail.
TEST(TransactionList, AStoredTimeThatIsNoNumberMarksOnlyItsRow) {
    // SQLite keeps a value of another type in an ordinary integer column when it cannot convert it
    // without loss, so text, 1.5 and blobs all stay as written. A text like '12' would be turned
    // into a number and damage nothing.
    const std::vector<std::pair<const char*, std::string>> damages = {
        {"created_at as text", "created_at = 'yesterday'"},
        {"updated_at as a fraction", "updated_at = 1.5"},
        {"both as blobs", "created_at = x'00', updated_at = x'01'"},
    };
    for (const auto& [what, set] : damages) {
        // A fresh file per damage, so that a row broken by one case is not still broken in the
        // next.
        testing::WalletFixture f;
        std::vector<TxId> ids;
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            for (int k = 0; k < 3; ++k) {
                store::TxRecord t;
                t.direction = TxDirection::Incoming;
                t.state = TxStatus::Confirmed;
                // One second apart, at `kNow` - 100, - 99 and - 98, so the neighbours can be
                // recognised by their own times.
                t.created_at = store::Timestamp{kNow - 100 + k, 0};
                t.updated_at = store::Timestamp{kNow, 0};
                ids.push_back(*s.create_transaction(t));
            }
        });
        // The middle row is damaged, leaving a good one on each side: reading must get past it,
        // and it must keep its place in the list.
        raw_exec(f, "UPDATE transactions SET " + set + " WHERE id = " + std::to_string(ids[1]));
        auto rows = list(f);
        ASSERT_TRUE(rows) << what << ": " << rows.error().message();
        ASSERT_EQ(rows->size(), 3u) << what;
        EXPECT_EQ((*rows)[0].problem, std::nullopt) << what;
        EXPECT_EQ((*rows)[0].created_at, (kNow - 100) * 1000) << what;
        EXPECT_EQ((*rows)[1].problem, std::optional<std::string>("stored time cannot be read")) << what;
        EXPECT_EQ((*rows)[2].problem, std::nullopt) << what;
        EXPECT_EQ((*rows)[2].created_at, (kNow - 98) * 1000) << what;
        // The single-row read has to report the same problem as a value in the row, not as an
        // error of the call.
        auto one = tx_list::read_details(*f.env, ids[1]);
        ASSERT_TRUE(one) << what;
        EXPECT_EQ(one->problem, std::optional<std::string>("stored time cannot be read")) << what;
        auto neighbour = tx_list::read_details(*f.env, ids[2]);
        ASSERT_TRUE(neighbour) << what;
        EXPECT_EQ(neighbour->problem, std::nullopt) << what;
    }
}

TEST(TransactionList, MissingAccountAndTransactionAreNamed) {
    testing::WalletFixture f;
    testing::seed(*f.env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0})); });
    // An account that exists but has no transactions gives an empty list, while account 4, which
    // was never saved, gives an error of kind Account.
    auto empty = list(f);
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->empty());
    auto none = tx_list::read_list(*f.env, 4);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind(), errors::WalletErrorKind::Account);
    auto missing = tx_list::read_details(*f.env, 77);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "transaction 77 does not exist");
}

/// One value read from the wallet file through a connection of its own.
std::string sql_value(const testing::WalletFixture& f, const std::string& sql) {
    // The checks are EXPECTs because gtest's ASSERT macros return nothing and do not compile in a
    // function that returns a value.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(f.file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::string out;
    // The text belongs to the statement and is gone after `sqlite3_finalize`, so it is copied into
    // `out` first. A query without rows leaves the result empty; numbers come back as text, hence
    // comparisons with "0" and "1".
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Writes the rows that several tests share. It holds a reference to the store transaction of the
// seed callback, so it must not be kept beyond that callback.
struct RowSeeder {
    store::StoreTx& s;
    TxId add(TxDirection dir, TxStatus st, const store::SlateId& sid, const std::string& transport) {
        store::TxRecord t;
        t.direction = dir;
        t.state = st;
        t.slate_id = sid;
        t.transport = transport;
        t.amount_debited = dir == TxDirection::Outgoing ? 5000 : 0;
        t.amount_credited = dir == TxDirection::Incoming ? 5000 : 0;
        t.fee = 2'000'000;
        // Every row gets the same two times, so nothing in these tests can depend on telling rows
        // apart by time.
        t.created_at = t.updated_at = store::Timestamp{1'799'990'000, 0};
        return *s.create_transaction(t);
    }
    void put(const tp::Slate& sl, SlateStage st) {
        ASSERT_TRUE(s.put_slate(payments::stored_row(sl, st, Network::Mainnet)));
    }
    // Despite its name it writes a delivery in any status, Pending being the default. It does not
    // ask for a transaction, so an entry can be written for a slate that none holds.
    void pending(const store::SlateId& sid, store::OutboxStatus status = store::OutboxStatus::Pending) {
        store::OutboxRecord e;
        e.transport = "murabox";
        e.destination = "peer";
        e.slate_id = sid;
        e.status = status;
        e.created_at = e.updated_at = store::Timestamp{1'799'990'000, 0};
        ASSERT_TRUE(s.add_outbox_entry(e));
    }
};

// Reads the same data three times: with the facts stored beside the slates, after they are
// removed, and once more after that listing has written them again. The rows must be equal each
// time, and the decode counts tell where they came from: 1, then 14, then 1.
TEST(TransactionListKeptFacts, AnOlderFileListsTheSameAndKeepsTheFactsOnce) {
    testing::WalletFixture f;
    Payment sent(slate_id(1)), done(slate_id(2)), got(slate_id(3)), cancelled(slate_id(4));
    Payment silent(slate_id(5)), forged(slate_id(6));
    Invoice issued(slate_id(7)), paid(slate_id(8));
    // Removes the messages of both sides from both stages, so none is left to be found in either
    // slate. The inner check is needed because a stage may not hold both participants.
    for (auto* sl : {&silent.s1, &silent.s2}) {
        for (auto role : {tp::ParticipantRole::Sender, tp::ParticipantRole::Receiver})
            if (auto& p = sl->participant(role)) p->message.reset();
    }
    // Only the signature is replaced; the text stays readable, so the row loses its message only
    // if the signature is really checked.
    forged.s1.participant(tp::ParticipantRole::Sender)->message->signature = sig(0x40);
    TxId forged_id = 0, silent_id = 0;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        RowSeeder k{s};
        k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(1), "murabox");
        k.put(sent.s1, SlateStage::S1);
        k.pending(slate_id(1));
        k.add(TxDirection::Outgoing, TxStatus::Finalized, slate_id(2), "file");
        for (auto [sl, st] :
             {std::pair{&done.s1, SlateStage::S1}, {&done.s2, SlateStage::S2}, {&done.s3, SlateStage::S3}})
            k.put(*sl, st);
        k.add(TxDirection::Incoming, TxStatus::Received, slate_id(3), "file");
        k.put(got.s1, SlateStage::S1);
        k.put(got.s2, SlateStage::S2);
        k.add(TxDirection::Outgoing, TxStatus::Cancelled, slate_id(4), "file");
        k.put(cancelled.s1, SlateStage::S1);
        silent_id = k.add(TxDirection::Incoming, TxStatus::Received, slate_id(5), "file");
        k.put(silent.s1, SlateStage::S1);
        k.put(silent.s2, SlateStage::S2);
        forged_id = k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(6), "file");
        k.put(forged.s1, SlateStage::S1);
        k.add(TxDirection::Incoming, TxStatus::Sent, slate_id(7), "file");
        k.put(issued.i1, SlateStage::I1);
        k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(8), "file");
        k.put(paid.i1, SlateStage::I1);
        k.put(paid.i2, SlateStage::I2);
        k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(9), "file");
        // Cannot be decoded, so no facts can be kept for it. It is the one slate that each of the
        // three listings has to try again.
        ASSERT_TRUE(s.put_slate({slate_id(9), SlateStage::S1, "legacy-v3", crypto::Bytes{'{', 'x'}}));
    });

    // A new file's rows carry their facts: only the unreadable row decodes.
    f.env->slate_facts = tx_list::new_slate_facts_cache();
    auto kept = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(kept) << kept.error().message();
    // Thirteen of the fourteen slates are answered from their stored facts; the one decode is the
    // attempt on slate 9.
    EXPECT_EQ(f.env->slate_facts->decoded(), 1u);
    ASSERT_EQ(kept->size(), 9u);
    for (const auto& d : *kept) {
        // A message whose signature fails is not shown; neither is one never written.
        if (d.id == forged_id || d.id == silent_id) {
            EXPECT_TRUE(d.messages.empty());
        }
    }
    EXPECT_EQ((*kept)[0].messages, (std::vector<tx_list::SlateMessage>{{tx_list::SlateRole::Sender, "for lunch"}}));
    EXPECT_TRUE((*kept)[0].delivery_pending);

    // The same file as the version before kept facts wrote it.
    f.env->store.reset();
    // Besides the table, the two indexes are dropped and the version set back to 11, so that
    // opening the file runs the upgrade that creates them. The store was released first, so this
    // does not happen under an open connection.
    raw_exec(f,
             "DROP TABLE slate_facts; DROP INDEX transactions_open; DROP INDEX transactions_ended_sends; UPDATE "
             "schema_version SET version = 11;");
    f.reopen();
    // The upgrade creates the table but leaves it empty; filling it is left to the first listing.
    EXPECT_EQ(sql_value(f, "SELECT count(*) FROM slate_facts"), "0");

    // A new cache starts its count at zero and holds nothing from the earlier read, which would
    // otherwise answer without decoding.
    f.env->slate_facts = tx_list::new_slate_facts_cache();
    auto migrated = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(migrated) << migrated.error().message();
    EXPECT_EQ(*migrated, *kept);
    // Every stored slate once: 1 + 3 + 2 + 1 for the first four payments, 2 + 1 for the silent and
    // the forged one, 1 + 2 for the invoices and 1 unreadable make 14.
    EXPECT_EQ(f.env->slate_facts->decoded(), 14u);
    // Listing kept the facts of every row that reads.
    EXPECT_EQ(sql_value(f, "SELECT (SELECT count(*) FROM slates) - (SELECT count(*) FROM slate_facts)"), "1");

    // Another empty cache, so the low count below can only come from facts that the previous
    // listing wrote to the file.
    f.env->slate_facts = tx_list::new_slate_facts_cache();
    auto again = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *kept);
    EXPECT_EQ(f.env->slate_facts->decoded(), 1u);
}

TEST(TransactionListKeptFacts, FactsOfAnotherFormAreDerivedFromTheSlateAgain) {
    testing::WalletFixture f;
    Payment p(slate_id(1));
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        RowSeeder k{s};
        k.add(TxDirection::Outgoing, TxStatus::Finalized, slate_id(1), "file");
        k.put(p.s1, SlateStage::S1);
        k.put(p.s2, SlateStage::S2);
        k.put(p.s3, SlateStage::S3);
    });
    // Read while the facts are still intact, as the measure for the read after they are damaged.
    auto want = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(want);
    // A later form (version byte 2), a cut one and an empty one.
    raw_exec(f,
             "UPDATE slate_facts SET facts = CAST(x'02' || substr(facts, 2) AS BLOB) WHERE stage = 'S1';"
             "UPDATE slate_facts SET facts = substr(facts, 1, length(facts) - 1) WHERE stage = 'S2';"
             "UPDATE slate_facts SET facts = x'' WHERE stage = 'S3';");
    // Without a new cache the facts could be served from memory and the damaged rows never looked
    // at.
    f.env->slate_facts = tx_list::new_slate_facts_cache();
    auto got = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, *want);
    // One decode per stage. A changed first byte, a missing last byte and an empty value must each
    // be noticed; facts accepted in spite of the damage would lower this count.
    EXPECT_EQ(f.env->slate_facts->decoded(), 3u);
}

// Relay sends, each waiting for its own delivery or delivered, beside the
// details of each: the list reads the outbox once and shows the same.
TEST(TransactionListKeptFacts, PendingDeliveriesShowOnTheirOwnSendsOnly) {
    testing::WalletFixture f;
    std::vector<Payment> pays;
    // Slate ids start at 1 while the vector starts at 0, hence `pays[i - 1]` in the seed.
    for (std::uint8_t i = 1; i <= 5; ++i) pays.emplace_back(slate_id(i));
    std::vector<TxId> ids;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        RowSeeder k{s};
        for (std::uint8_t i = 1; i <= 5; ++i) {
            // The fourth is finalized: a pending entry of its slate does not count.
            ids.push_back(
                k.add(TxDirection::Outgoing, i == 4 ? TxStatus::Finalized : TxStatus::Sent, slate_id(i), "murabox"));
            k.put(pays[i - 1].s1, SlateStage::S1);
        }
        k.pending(slate_id(1));
        // An entry exists, but it is already delivered, so this send must not show as waiting.
        k.pending(slate_id(2), store::OutboxStatus::Delivered);
        k.pending(slate_id(4));
        // The fifth send has a delivered and a pending entry. One that still waits is enough,
        // whatever was delivered before it.
        k.pending(slate_id(5), store::OutboxStatus::Delivered);
        k.pending(slate_id(5));
        k.pending(slate_id(0x77));  // a slate no transaction holds
    });
    auto rows = tx_list::read_list(*f.env, 0);
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_EQ(rows->size(), 5u);
    // By position: pending; delivered; no entry at all; pending but finalized; delivered and
    // pending.
    const std::vector<bool> want = {true, false, false, false, true};
    for (std::size_t i = 0; i < rows->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*rows)[i].delivery_pending, want[i]);
        auto one = tx_list::read_details(*f.env, ids[i]);
        ASSERT_TRUE(one);
        // Compares the whole row, so the list's single read of the outbox must agree with the
        // lookup made for one transaction.
        EXPECT_EQ(*one, (*rows)[i]);
    }
}

/// An imported record of `id` with its messages (participant, text), written raw.
std::string imported_sql(TxId id, const char* kind, const std::vector<std::pair<int, std::string>>& messages) {
    // The source id and the cutoff are derived from the transaction id, so a record attached to
    // the wrong row shows: id 9 gives source 109 and cutoff 509. The values are pasted into the
    // SQL unescaped, so a message text must not contain a single quote.
    std::string sql =
        "INSERT INTO imported_transactions (tx_id, source_id, kind, input_count, output_count, "
        "ttl_cutoff_height, chain_check) VALUES (" +
        std::to_string(id) + ", " + std::to_string(id + 100) + ", '" + kind + "', 1, 1, " + std::to_string(id + 500) +
        ", 'on-chain');";
    // The index becomes the position, so the messages are expected back in the order given here.
    for (std::size_t i = 0; i < messages.size(); ++i)
        sql += "INSERT INTO imported_messages (tx_id, position, participant, text) VALUES (" + std::to_string(id) +
               ", " + std::to_string(i) + ", " + std::to_string(messages[i].first) + ", '" + messages[i].second + "');";
    return sql;
}

// The list reads each of the store's tables once for the whole account and
// looks every row up in what it read; the details of one transaction ask the
// store row by row. Two accounts whose transactions interleave, with rows of
// every kind, list exactly as each row reads alone, and nothing of the other
// account's rows shows on a row.
TEST(TransactionListOnePass, EveryRowOfTwoAccountsEqualsItsDetailsReadAlone) {
    // Comparing the two ways of reading finds a row that picked up something from a neighbour, but
    // not a mistake that both make alike. That is why the end of the test also names a few values
    // outright.
    testing::WalletFixture f;
    Payment sent_pay(slate_id(1)), final_pay(slate_id(2)), got_pay(slate_id(3)), self_pay(slate_id(4)),
        cancelled_pay(slate_id(5)), other_got(slate_id(9));
    Invoice issued(slate_id(6)), paid(slate_id(7));
    const auto coinbase_out = fresh(), scan_out = fresh(), other_spent = fresh(), other_scan = fresh();
    // Ids per account in the order of creation; the end of the test picks rows by these positions.
    std::map<std::uint32_t, std::vector<TxId>> ids;
    TxId imported_sent = 0, imported_coinbase = 0, other_imported = 0, found_coinbase = 0;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        ASSERT_TRUE(s.save_account({1, "second", 0}));
        RowSeeder k{s};
        // `RowSeeder::add` takes no account, so a transaction is moved after its creation: read,
        // given the account, written back and noted under it.
        auto in = [&](std::uint32_t account, TxId id) {
            auto t = *s.get_transaction(id);
            t->account = account;
            ASSERT_TRUE(s.update_transaction(id, *t));
            ids[account].push_back(id);
        };
        // An output carries an account of its own, apart from its transaction's, so it has to be
        // set here as well.
        auto out = [&](const crypto::Commitment& c, OutputStatus st, TxId tx, std::uint32_t account) {
            auto o = held(c, st, tx);
            o.account = account;
            ASSERT_TRUE(s.save_output(o));
        };

        auto a = k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(1), "murabox");
        in(0, a);
        k.put(sent_pay.s1, SlateStage::S1);
        out(sent_pay.input, OutputStatus::Locked, a, 0);
        out(sent_pay.change, OutputStatus::Unconfirmed, a, 0);
        k.pending(slate_id(1));
        ASSERT_TRUE(s.set_counterparty(a, "peer@relay"));

        // The other account's received payment between the first's rows.
        auto o1 = k.add(TxDirection::Incoming, TxStatus::Received, slate_id(9), "murabox");
        // Goes to account 1, so the ids of account 0 are no longer consecutive and a lookup by
        // position instead of id would hit the wrong row.
        in(1, o1);
        k.put(other_got.s1, SlateStage::S1);
        k.put(other_got.s2, SlateStage::S2);
        out(other_got.received, OutputStatus::Unconfirmed, o1, 1);
        store::TxMarks om;
        om.sender_cancelled_at = store::Timestamp{kNow - 10, 0};
        ASSERT_TRUE(s.put_tx_marks(o1, om));

        auto b = k.add(TxDirection::Outgoing, TxStatus::Confirmed, slate_id(2), "file");
        in(0, b);
        k.put(final_pay.s1, SlateStage::S1);
        k.put(final_pay.s2, SlateStage::S2);
        k.put(final_pay.s3, SlateStage::S3);
        out(final_pay.input, OutputStatus::Spent, b, 0);
        out(final_pay.change, OutputStatus::Unspent, b, 0);
        ASSERT_TRUE(s.set_confirmed_height(b, 812));
        store::TxMarks m;
        // This row is already Confirmed, so a finalizing mark is also read beside a confirmed
        // height.
        m.finalized_at = 1000;
        ASSERT_TRUE(s.put_tx_marks(b, m));

        auto c = k.add(TxDirection::Incoming, TxStatus::Received, slate_id(3), "murabox");
        in(0, c);
        k.put(got_pay.s1, SlateStage::S1);
        k.put(got_pay.s2, SlateStage::S2);
        out(got_pay.received, OutputStatus::Unconfirmed, c, 0);
        store::TxMarks gm;
        gm.sender_posted_at = store::Timestamp{kNow - 600, 0};
        ASSERT_TRUE(s.put_tx_marks(c, gm));

        // Two transactions of one account share slate 4, so a lookup keyed by slate id must serve
        // both and not stop at the first.
        auto so = k.add(TxDirection::Outgoing, TxStatus::Finalized, slate_id(4), "self");
        auto si = k.add(TxDirection::Incoming, TxStatus::Received, slate_id(4), "self");
        in(0, so);
        in(0, si);
        k.put(self_pay.s1, SlateStage::S1);
        k.put(self_pay.s2, SlateStage::S2);
        k.put(self_pay.s3, SlateStage::S3);
        out(self_pay.input, OutputStatus::Locked, so, 0);
        out(self_pay.change, OutputStatus::Unconfirmed, so, 0);
        out(self_pay.received, OutputStatus::Unconfirmed, si, 0);

        auto d = k.add(TxDirection::Outgoing, TxStatus::Cancelled, slate_id(5), "file");
        in(0, d);
        k.put(cancelled_pay.s1, SlateStage::S1);
        out(cancelled_pay.input, OutputStatus::Unspent, d, 0);

        auto i = k.add(TxDirection::Incoming, TxStatus::Sent, slate_id(6), "file");
        in(0, i);
        k.put(issued.i1, SlateStage::I1);
        out(issued.issued, OutputStatus::Unconfirmed, i, 0);
        auto p = k.add(TxDirection::Outgoing, TxStatus::Sent, slate_id(7), "file");
        in(0, p);
        k.put(paid.i1, SlateStage::I1);
        k.put(paid.i2, SlateStage::I2);
        out(paid.input, OutputStatus::Locked, p, 0);
        out(paid.change, OutputStatus::Unconfirmed, p, 0);

        // Imported rows of both accounts, interleaved, each with its own messages.
        auto no_slate = [&](TxDirection dir, std::uint32_t account) {
            // Sets the account at creation, so these rows do not go through `in`; the id is noted
            // here instead.
            store::TxRecord t;
            t.account = account;
            t.direction = dir;
            t.state = TxStatus::Confirmed;
            t.amount_credited = 5000;
            t.created_at = t.updated_at = store::Timestamp{1'799'990'000, 0};
            auto id = *s.create_transaction(t);
            ids[account].push_back(id);
            return id;
        };
        // Created in the order account 0, 1, 0, so the imported records and their messages
        // interleave between the accounts too.
        imported_sent = no_slate(TxDirection::Outgoing, 0);
        other_imported = no_slate(TxDirection::Incoming, 1);
        imported_coinbase = no_slate(TxDirection::Incoming, 0);

        // Found by scans: a held coinbase output, a plain one, and the other account's.
        found_coinbase = no_slate(TxDirection::Incoming, 0);
        auto reward = held(coinbase_out, OutputStatus::Unspent, found_coinbase);
        // Makes the held output a coinbase one. The row's `coinbase` flag has to be found through
        // this output, as the transaction record does not say it.
        reward.features = 1;
        ASSERT_TRUE(s.save_output(reward));
        ASSERT_TRUE(s.put_scan_found(found_coinbase, {coinbase_out.bytes(), store::ScanDuring::Restore, true}));
        auto found_plain = no_slate(TxDirection::Incoming, 0);
        out(scan_out, OutputStatus::Unspent, found_plain, 0);
        ASSERT_TRUE(s.put_scan_found(found_plain, {scan_out.bytes(), store::ScanDuring::Rescan, false}));
        auto other_found = no_slate(TxDirection::Incoming, 1);
        out(other_scan, OutputStatus::Unspent, other_found, 1);
        // A find without a stated scan kind, so the empty optional is read as well as the two
        // kinds above.
        ASSERT_TRUE(s.put_scan_found(other_found, {other_scan.bytes(), std::nullopt, false}));

        auto spent_elsewhere = no_slate(TxDirection::Outgoing, 0);
        store::OtherWalletSpend sp;
        sp.open = true;
        sp.spent = {other_spent.bytes()};
        ASSERT_TRUE(s.put_other_wallet_spend(spent_elsewhere, sp));
    });
    // Runs after the seed because the records refer to ids the store has handed out by then. One
    // message is written by participant 1 alone, so a role cannot be inferred from the position.
    raw_exec(f, imported_sql(imported_sent, "sent", {{0, "rent"}, {1, "got it"}}) +
                    imported_sql(other_imported, "received", {{0, "elsewhere"}}) +
                    imported_sql(imported_coinbase, "coinbase", {{1, "reward"}}));

    for (const std::uint32_t account : {0u, 1u}) {
        SCOPED_TRACE(account);
        auto rows = tx_list::read_list(*f.env, account);
        ASSERT_TRUE(rows) << rows.error().message();
        // Catches rows of the other account in the list, and rows that are missing, before the
        // contents are compared.
        ASSERT_EQ(rows->size(), ids[account].size());
        for (const auto& row : *rows) {
            SCOPED_TRACE(row.id);
            auto alone = tx_list::read_details(*f.env, row.id);
            ASSERT_TRUE(alone) << alone.error().message();
            EXPECT_EQ(row, *alone);
        }
    }
    // The rows that only the per-account reads fill, named.
    auto rows = *tx_list::read_list(*f.env, 0);
    // Returns a copy of the row. The id must be one of account 0, since the result of the search
    // is used without a check for not found.
    auto row = [&](TxId id) {
        return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    };
    EXPECT_EQ(row(imported_sent).messages,
              (std::vector<SlateMessage>{{SlateRole::Sender, "rent"}, {SlateRole::Receiver, "got it"}}));
    EXPECT_EQ(row(imported_coinbase).messages, (std::vector<SlateMessage>{{SlateRole::Receiver, "reward"}}));
    // Two ways to the same flag: here it comes from the kind of the imported record, in the next
    // check from the features of the held output.
    EXPECT_TRUE(row(imported_coinbase).coinbase);
    EXPECT_TRUE(row(found_coinbase).coinbase);
    EXPECT_EQ(row(ids[0][0]).counterparty, std::optional<std::string>("peer@relay"));
    EXPECT_TRUE(row(ids[0][0]).delivery_pending);
    // Index 1 is the confirmed payment, although it was created third: the received payment
    // between them is noted under account 1.
    EXPECT_EQ(row(ids[0][1]).confirmed_height, std::optional<std::uint64_t>(812));
}

}  // namespace
}  // namespace korvo::wallet
