// Store steps of the refresh's kernel passes on a real wallet database:
// expiry heights and the expiry step with its recorded tip, overdue sends,
// received payments and superseded receipts, and the watch of ended
// transactions with its restores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "korvo/store/extra_links.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/refresh_passes.hpp"
#include "wallet_env_fixture.hpp"

#ifndef KORVO_TEST_DATA_DIR
// Stands before the include of fixtures.hpp, so that the macro is defined by the time that header
// is read even if the build sets none.
#define KORVO_TEST_DATA_DIR ""
#endif
#include "fixtures.hpp"

namespace korvo::wallet {
namespace {

namespace tt = transport::testing;
using store::OutputStatus;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using testing::WalletFixture;

// A fixed clock. The reference settings in the tests below, such as "6500 1800000000", carry the
// same seconds, so the reference height is exactly as old as "now".
const store::Timestamp kNow{1'800'000'000, 0};

transport::SlateStage wire_stage(SlateStage s) {
    // There is no default branch, so a compiler can warn when a stage is added to the store's enum
    // and not here. The return after the switch is reached only by a value outside the
    // enumerators.
    switch (s) {
        case SlateStage::S1: return transport::SlateStage::S1;
        case SlateStage::S2: return transport::SlateStage::S2;
        case SlateStage::S3: return transport::SlateStage::S3;
        case SlateStage::I1: return transport::SlateStage::I1;
        case SlateStage::I2: return transport::SlateStage::I2;
        case SlateStage::I3: return transport::SlateStage::I3;
    }
    return transport::SlateStage::S1;
}

/// A wallet with account 0 and helpers to seed transactions, their slates
/// and marks.
struct Passes : WalletFixture {
    // Becomes the first byte of each new slate id. It is one byte wide, so ids repeat after 256
    // transactions; tests that add more must do without slates or build their own ids.
    std::uint8_t next_slate{1};

    Passes() {
        testing::seed(*env->store, [](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0})); });
    }

    // Runs a step in a write transaction on the fixture's store, as `read` does in a read
    // transaction. Both hand back the step's result still wrapped, so callers check it or
    // dereference it themselves.
    template <typename Body>
    auto write(Body&& body) {
        return write_transaction(*env->store, std::forward<Body>(body));
    }
    template <typename Body>
    auto read(Body&& body) {
        return read_transaction(*env->store, std::forward<Body>(body));
    }

    /// A transaction with a fresh slate id.
    TxId add(TxDirection dir, TxStatus state, std::optional<std::string> transport = "file", std::uint64_t credited = 0,
             std::uint64_t debited = 0, bool with_slate = true) {
        // The id is filled in by the seeding lambda. The slate counter moves only when a slate id
        // is wanted, and both timestamps are kNow, so a transaction added here counts as recent.
        TxId id = 0;
        testing::seed(*env->store, [&](store::StoreTx& s) {
            store::TxRecord t;
            t.direction = dir;
            t.state = state;
            if (with_slate) t.slate_id = store::SlateId{next_slate++};
            t.transport = std::move(transport);
            t.amount_credited = credited;
            t.amount_debited = debited;
            t.created_at = kNow;
            t.updated_at = kNow;
            id = *s.create_transaction(t);
        });
        return id;
    }
    store::TxRecord tx(TxId id) {
        // The first star takes the value out of the transaction's result and the second out of the
        // optional record, so the id must exist.
        return **read([&](store::StoreTx& s) { return s.get_transaction(id); });
    }
    /// Stores the fixture slate of a stage under the transaction's slate id.
    void slate(TxId id, SlateStage stage, std::optional<std::uint64_t> ttl = std::nullopt,
               std::optional<std::uint64_t> height = std::nullopt,
               const std::function<void(transport::Slate&)>& edit = {}) {
        auto sl = tt::fixture_slate(wire_stage(stage));
        // Requires a transaction that was added with a slate id. The fixture's own id is replaced
        // so that the stored slate belongs to this transaction.
        sl.id = *tx(id).slate_id;
        // The cutoff is always overwritten, so leaving it out clears whatever the fixture had. The
        // height below is different: without an argument the fixture's height stays.
        sl.ttl_cutoff_height = ttl;
        if (height) sl.height = *height;
        // The edit runs last, so it sees the final id, cutoff and height and can override each of
        // them before the slate is encoded.
        if (edit) edit(sl);
        auto row = payments::stored_row(sl, stage, Network::Mainnet);
        testing::seed(*env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.put_slate(row)); });
    }
    /// A sent payment of an invoice with cutoff 1000 (its I1 and I2 stored).
    TxId paid_invoice(std::string transport) {
        // Both slates carry the cutoff 1000, so a test sees the same limit whichever of the two
        // the expiry rule reads. Only the transport is left to the caller.
        auto id = add(TxDirection::Outgoing, TxStatus::Sent, std::move(transport));
        slate(id, SlateStage::I1, 1000);
        slate(id, SlateStage::I2, 1000);
        return id;
    }
    // Reads the marks, applies the edit and writes them back in one transaction, so marks set by
    // an earlier call survive.
    void marks(TxId id, const std::function<void(store::TxMarks&)>& edit) {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            auto m = *s.get_tx_marks(id);
            edit(m);
            ASSERT_TRUE(s.put_tx_marks(id, m));
        });
    }
    store::TxMarks marks_of(TxId id) {
        return *read([&](store::StoreTx& s) { return s.get_tx_marks(id); });
    }
    void setting(std::string_view key, std::string value) {
        testing::seed(*env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.set_setting(key, value)); });
    }
    std::optional<std::string> setting_of(std::string_view key) {
        return *read([&](store::StoreTx& s) { return s.get_setting(key); });
    }
    std::optional<std::uint64_t> expiry_height(TxId id) {
        auto t = tx(id);
        // Each call uses a new cache, so a slate stored since the last call is decoded again and
        // not answered from an old entry.
        tx_kernels::SlateCache cache;
        auto r = read([&](store::StoreTx& s) { return refresh::expiry_height(s, t, cache); });
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : std::nullopt;
    }
    // Gives the candidates' ids in the order the step lists them. A failed read is reported and
    // yields an empty list, so an empty result means "no candidates" only if no failure was
    // recorded.
    std::vector<TxId> expiry_ids(std::uint64_t tip) {
        auto r = read([&](store::StoreTx& s) { return refresh::expiry_candidates(s, tip); });
        EXPECT_TRUE(r) << r.error().message();
        std::vector<TxId> out;
        if (r)
            for (const auto& c : *r) out.push_back(c.tx_id);
        return out;
    }
    void watch(TxId id, const store::TxWatch& w) {
        testing::seed(*env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.put_tx_watch(id, w)); });
    }
    void output(const store::WalletOutputRecord& o) {
        testing::seed(*env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.save_output(o)); });
    }
    std::optional<store::WalletOutputRecord> output_of(const store::CommitmentBytes& c) {
        return *read([&](store::StoreTx& s) { return s.get_output(c); });
    }
};

std::vector<store::LogEvent> capture(const std::function<void()>& body) {
    std::vector<store::LogEvent> events;
    // The sink writes to the local vector by reference, so it must be removed before the vector is
    // returned. A failing ASSERT in the body leaves only the body, and the sink is still removed.
    // Events are not filtered by module.
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    body();
    store::set_log_sink({});
    return events;
}
std::size_t count(const std::vector<store::LogEvent>& events, std::string_view message) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.message == message; }));
}

// ------------------------------------------------------------------ expiry

TEST(RefreshExpiry, ExpiryHeightsByKindOfTransaction) {
    struct Case {
        const char* what;
        // Each case builds its transaction in a wallet of its own, so the lists of candidates
        // below can be compared with exactly one id or with none.
        std::function<TxId(Passes&)> make;
        std::optional<std::uint64_t> expiry;
    };
    // Worked heights: the send takes the lower of TTL 1000 and cutoff 990; the file invoice gives
    // 1000 + 10 = 1010; the received payment seen at 5000 gives 5000 + 10080 = 15080. With neither
    // a TTL nor a seen mark there is no height to expire at.
    const std::vector<Case> cases = {
        {"a send: the local cutoff below the TTL decides",
         [](Passes& p) {
             auto id = p.add(TxDirection::Outgoing, TxStatus::Sent);
             p.slate(id, SlateStage::S1, 1000);
             p.marks(id, [](auto& m) { m.local_cutoff = 990; });
             return id;
         },
         990},
        {"a paid invoice by file waits 10 blocks more", [](Passes& p) { return p.paid_invoice("file"); }, 1010},
        {"a paid relay invoice is left to the invoice sweep", [](Passes& p) { return p.paid_invoice("murabox"); },
         std::nullopt},
        {"a paid invoice by file of a paired contact is left to the sweep too",
         [](Passes& p) {
             auto id = p.paid_invoice("file");
             const auto slate_id = *p.tx(id).slate_id;
             testing::seed(*p.env->store, [&](store::StoreTx& s) {
                 ASSERT_TRUE(store::extra::link_slate_contact(s, slate_id, store::ContactId{9}));
             });
             return id;
         },
         std::nullopt},
        {"a received payment without TTL, seen at 5000",
         [](Passes& p) {
             auto id = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
             p.slate(id, SlateStage::S1);
             p.slate(id, SlateStage::S2);
             p.marks(id, [](auto& m) { m.receive_seen_at = 5000; });
             return id;
         },
         15080},
        {"a received payment without TTL never seen",
         [](Passes& p) {
             auto id = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
             p.slate(id, SlateStage::S2);
             return id;
         },
         std::nullopt},
        {"a self-send half",
         [](Passes& p) {
             auto id = p.add(TxDirection::Outgoing, TxStatus::Sent, "self");
             p.slate(id, SlateStage::S1, 100);
             return id;
         },
         std::nullopt},
        {"an unreadable first slate: the cutoff mark alone",
         [](Passes& p) {
             auto id = p.add(TxDirection::Outgoing, TxStatus::Sent);
             const auto sid = *p.tx(id).slate_id;
             testing::seed(*p.env->store, [&](store::StoreTx& s) {
                 // The body "{x" cannot be parsed, so no TTL can be read from it. The rule does
                 // not fail on that but falls back to the local cutoff mark, here 700.
                 ASSERT_TRUE(s.put_slate({sid, SlateStage::S1, "legacy-v3", crypto::Bytes{'{', 'x'}}));
             });
             p.marks(id, [](auto& m) { m.local_cutoff = 700; });
             return id;
         },
         700},
    };
    for (const auto& c : cases) {
        Passes p;
        const TxId id = c.make(p);
        EXPECT_EQ(p.expiry_height(id), c.expiry) << c.what;
        if (c.expiry) {
            // The limit is inclusive: with an expiry of 990 the transaction is no candidate at tip
            // 989 and is one at tip 990.
            EXPECT_TRUE(p.expiry_ids(*c.expiry - 1).empty()) << c.what;
            EXPECT_EQ(p.expiry_ids(*c.expiry), std::vector<TxId>{id}) << c.what;
        } else {
            // The tip is far above the heights used in the cases, so an empty list means that the
            // transaction has no expiry, not that it is too early.
            EXPECT_TRUE(p.expiry_ids(100'000).empty()) << c.what;
        }
    }
}

TEST(RefreshExpiry, EndedAndConfirmedTransactionsNeverExpire) {
    // Finalized and Posted stand beside the ended states because their kernel may already be under
    // way. The overdue pass takes care of those two, so the TTL of 100 must not expire them even
    // at tip 5000.
    for (auto state :
         {TxStatus::Confirmed, TxStatus::Cancelled, TxStatus::Expired, TxStatus::Finalized, TxStatus::Posted}) {
        Passes p;
        auto id = p.add(TxDirection::Outgoing, state);
        p.slate(id, SlateStage::S1, 100);
        EXPECT_EQ(p.expiry_height(id), std::nullopt) << static_cast<int>(state);
        EXPECT_TRUE(p.expiry_ids(5000).empty()) << static_cast<int>(state);
    }
}

TEST(RefreshExpiry, ReceivedPaymentsWithoutTtlAreMarkedOnceAndExpireAWeekLater) {
    Passes p;
    auto plain = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    p.slate(plain, SlateStage::S1);
    p.slate(plain, SlateStage::S2);
    auto with_ttl = p.add(TxDirection::Incoming, TxStatus::Received, "file", 800);
    // A TTL of 20,000 lies above the tips tried below, so this payment is missing from the lists
    // because its own cutoff has not come and not because it was overlooked.
    p.slate(with_ttl, SlateStage::S1, 20'000);
    p.slate(with_ttl, SlateStage::S2, 20'000);
    auto no_answer = p.add(TxDirection::Incoming, TxStatus::Received, "file", 900);
    // Only S1 is stored, so this wallet's answer is missing. Such a payment gets no seen mark and,
    // having no TTL, no expiry either.
    p.slate(no_answer, SlateStage::S1);

    // Two refreshes at different tips. If the second replaced the mark, the expiry would move on
    // with each refresh and never be reached.
    for (std::uint64_t tip : {5000u, 5100u}) {
        auto r = p.write([&](store::StoreTx& s) { return refresh::mark_received_seen(s, tip); });
        ASSERT_TRUE(r) << r.error().message();
    }
    EXPECT_EQ(p.marks_of(plain).receive_seen_at, std::optional<std::int64_t>(5000));  // the first tip stays
    EXPECT_FALSE(p.marks_of(with_ttl).receive_seen_at);
    EXPECT_FALSE(p.marks_of(no_answer).receive_seen_at);
    EXPECT_TRUE(p.expiry_ids(15'079).empty());
    // The mark of 5000 plus 10080 blocks gives 15080, the first tip at which the payment is a
    // candidate.
    EXPECT_EQ(p.expiry_ids(15'080), std::vector<TxId>{plain});
}

/// A received payment past its TTL with a stored output, and a send whose
/// cutoff has passed too.
struct Expiring : Passes {
    // Both transactions have passed their cutoff of 1000 in the tests below, so which of them
    // expires is decided by the set of unseen ids alone.
    TxId receipt{0}, send{0};
    store::WalletOutputRecord received = testing::output(1, 700, OutputStatus::Unconfirmed);
    store::WalletOutputRecord input = testing::output(2, 900, OutputStatus::Locked);
    Expiring() {
        receipt = add(TxDirection::Incoming, TxStatus::Received, "file", 700);
        slate(receipt, SlateStage::S1, 1000, 5);
        slate(receipt, SlateStage::S2, 1000, 5);
        // The output must name its transaction before it is saved, because the expiry finds the
        // outputs to drop or release through that link.
        received.tx_id = receipt;
        output(received);
        send = add(TxDirection::Outgoing, TxStatus::Sent, "file", 0, 900);
        slate(send, SlateStage::S1, 1000);
        input.tx_id = send;
        output(input);
        setting(chain::kReferenceKey, "995 1800000000");
    }
    // `absent` holds the transactions whose kernel was not seen. The fixed `true` says that the
    // pass had expiry candidates at the tip it read.
    db_tasks::Result<refresh::StateChanges> settle(std::set<TxId> absent, std::uint64_t tip) {
        return db_tasks::settle_expiry(*env, true, absent, tip, kNow);
    }
};

TEST(RefreshExpiry, TheExpiryStepExpiresTheUnseenAndRecordsTheTipOnlyWhenNothingExpired) {
    Expiring p;
    // The send's kernel was seen (pooled or on chain): only the receipt expires.
    auto r = p.settle({p.receipt}, 1000);
    ASSERT_TRUE(r) << r.error().message();
    // Both are due at tip 1000, but the send is not in the set of unseen ids and therefore keeps
    // its state.
    EXPECT_EQ(*r, (refresh::StateChanges{{p.receipt, TxStatus::Received, TxStatus::Expired}}));
    EXPECT_EQ(p.tx(p.send).state, TxStatus::Sent);
    EXPECT_FALSE(p.output_of(p.received.commitment));  // its unconfirmed output is gone
    // The tip is not recorded while something has just expired. It appears only after a later step
    // that finds nothing more to expire.
    EXPECT_FALSE(p.setting_of(chain::kLastConfirmedKey));
    // Its watch starts from the lowest possible height (slate height 5).
    auto watch = *p.read([&](store::StoreTx& s) { return s.get_tx_watch(p.receipt); });
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->phase, store::WatchPhase::Kernel);
    EXPECT_EQ(watch->min_height, 1u);
    EXPECT_EQ(watch->ended_at, 1000u);
    ASSERT_EQ(watch->outputs.size(), 1u);
    EXPECT_EQ(watch->outputs[0].commitment, p.received.commitment);
    EXPECT_EQ(watch->outputs[0].amount, 700u);

    // The send has no known kernel: nothing to watch, its input is unspent again.
    r = p.settle({p.send}, 1001);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (refresh::StateChanges{{p.send, TxStatus::Sent, TxStatus::Expired}}));
    // Expiry treats the two kinds of output differently: an unconfirmed one that was to be
    // received is deleted, while a locked input is given back for spending.
    EXPECT_EQ(p.output_of(p.input.commitment)->status, OutputStatus::Unspent);
    EXPECT_FALSE(*p.read([&](store::StoreTx& s) { return s.get_tx_watch(p.send); }));
    EXPECT_FALSE(p.setting_of(chain::kLastConfirmedKey));

    // Nothing left to expire: the tip is recorded.
    r = p.settle({p.send, p.receipt}, 1002);
    ASSERT_TRUE(r) << r.error().message();
    // Both ids are passed as unseen again, but both are already Expired, so the step changes
    // nothing and the tip is stored as the text "1002".
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(p.setting_of(chain::kLastConfirmedKey), "1002");
}

TEST(RefreshExpiry, WithoutCandidatesTheStepStillMarksAndRecords) {
    Expiring p;
    // An answered payment without a TTL, the kind that gets a seen mark. It shows that marking
    // goes on even when the expiry part of the step is skipped.
    auto fresh = p.add(TxDirection::Incoming, TxStatus::Received, "file", 100);
    p.slate(fresh, SlateStage::S2);
    // Both expiry candidates are unseen, but the pass had no candidates at
    // the tip it read: nothing expires.
    auto r = db_tasks::settle_expiry(*p.env, false, {p.receipt, p.send}, 1000, kNow);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(p.tx(p.receipt).state, TxStatus::Received);
    EXPECT_EQ(p.marks_of(fresh).receive_seen_at, std::optional<std::int64_t>(1000));
    EXPECT_EQ(p.setting_of(chain::kLastConfirmedKey), "1000");
}

// -------------------------------------------------------- overdue kernels

TEST(RefreshOverdue, PendingKernelCandidatesByWindowAndAbsentMark) {
    struct Case {
        const char* what;
        TxStatus state;
        std::optional<std::int64_t> finalized_at;
        std::optional<std::int64_t> kernel_absent_at;
        bool candidate;
    };
    // The window is 1440 blocks: 5000 + 1440 = 6440 lies below the confirmed height 6500, while
    // 5100 + 1440 = 6540 does not. An absent mark at 6440 settles the question, but one at 6439
    // was taken before the window closed, so the kernel is looked up again.
    const std::vector<Case> cases = {
        {"window ended at 6440, never found absent", TxStatus::Finalized, 5000, std::nullopt, true},
        {"found absent at the window's end", TxStatus::Finalized, 5000, 6440, false},
        {"found absent just before the window's end", TxStatus::Posted, 5000, 6439, true},
        {"window ends after the confirmed height", TxStatus::Posted, 5100, std::nullopt, false},
        {"no finalized mark: the slate height (4900) counts", TxStatus::Posted, std::nullopt, std::nullopt, true},
        {"a sent transaction has no window", TxStatus::Sent, 5000, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Passes p;
        // The reference height 6500 is lower than the tip 6600 passed below, and it is the one
        // that limits which windows count as closed.
        p.setting(chain::kReferenceKey, "6500 1800000000");
        auto id = p.add(TxDirection::Outgoing, c.state, "file", 0, 900);
        // The final slate supplies both the kernel's excess and the height 4900, which starts the
        // window when no finalized mark exists.
        p.slate(id, SlateStage::S3, std::nullopt, 4900);
        p.marks(id, [&](auto& m) {
            m.finalized_at = c.finalized_at;
            m.kernel_absent_at = c.kernel_absent_at;
        });
        auto r = p.read([&](store::StoreTx& s) { return refresh::pending_kernel_candidates(s, 6600); });
        ASSERT_TRUE(r) << r.error().message();
        // The limit is the reference height and not the tip that was passed in.
        EXPECT_EQ(r->limit, 6500u) << c.what;
        ASSERT_EQ(r->entries.size(), c.candidate ? 1u : 0u) << c.what;
        if (c.candidate) {
            EXPECT_EQ(r->entries[0].tx_id, id);
            EXPECT_EQ(r->entries[0].height, 4900u);
            EXPECT_EQ(r->entries[0].excess, tt::point_commit(13).bytes());
            // With the mark the window ends at 5000 + 1440 = 6440, without it at 4900 + 1440 =
            // 6340. The height reported above is the slate's in both cases.
            EXPECT_EQ(r->entries[0].window_end, c.finalized_at ? 6440u : 6340u) << c.what;
        }
    }
}

TEST(RefreshOverdue, OneSlateCacheDecodesEachSlateOnceAcrossTheReads) {
    Passes p;
    p.setting(chain::kReferenceKey, "6500 1800000000");
    // A send without change (a kernel candidate) that is also overdue, and a
    // received payment past its TTL (received and expiry candidate).
    auto send = p.add(TxDirection::Outgoing, TxStatus::Finalized, "file", 0, 900);
    p.slate(send, SlateStage::S3, std::nullopt, 4900);
    auto receipt = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    p.slate(receipt, SlateStage::S2, 6000);
    tx_kernels::SlateCache cache;
    auto r = p.read([&](store::StoreTx& s) -> refresh::StepResult<bool> {
        // The second round repeats the four reads with the same cache. It must find the same
        // candidates without decoding a slate again.
        for (int round = 0; round < 2; ++round) {
            auto k = refresh::kernel_candidates(s, &cache);
            auto rc = refresh::received_candidates(s, &cache);
            auto e = refresh::expiry_candidates(s, 6600, &cache);
            auto o = refresh::pending_kernel_candidates(s, 6600, &cache);
            // The kind of error has no meaning here. It only makes the surrounding read fail, so
            // the test stops at the assertion after it.
            if (!k || !rc || !e || !o) return std::unexpected(errors::WalletError::locked());
            EXPECT_EQ(k->size(), 1u);
            EXPECT_EQ(rc->size(), 1u);
            EXPECT_EQ(e->size(), 1u);
            EXPECT_EQ(o->entries.size(), 1u);
        }
        return true;
    });
    ASSERT_TRUE(r) << r.error().message();
    // Eight reads touched two slates, and each slate was decoded once.
    EXPECT_EQ(cache.decoded(), 2u);  // the S3 and the S2
}

TEST(RefreshOverdue, TheOverdueStepMarksAbsentKernelsAndConfirmsFoundOnes) {
    Passes p;
    auto absent = p.add(TxDirection::Outgoing, TxStatus::Posted, "file", 0, 900);
    auto found = p.add(TxDirection::Outgoing, TxStatus::Finalized, "file", 0, 500);
    std::vector<store::LogEvent> events;
    db_tasks::Result<refresh::StateChanges> r;
    // The result is assigned inside the captured body because capture itself returns the log
    // events. The id 4242 belongs to no transaction stored here and must not make the step fail.
    events = capture([&] { r = db_tasks::settle_overdue(*p.env, {absent, 4242}, {{found, 6450}}, 6500, kNow); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (refresh::StateChanges{{found, TxStatus::Finalized, TxStatus::Confirmed}}));
    EXPECT_EQ(p.marks_of(absent).kernel_absent_at, std::optional<std::int64_t>(6500));
    // The message is logged for each id passed as absent, including 4242, for which there is no
    // row to mark.
    EXPECT_EQ(count(events, "kernel still not on chain"), 2u);
    // The confirmed height is the one at which the kernel was found, not the height 6500 of the
    // step.
    EXPECT_EQ(*p.read([&](store::StoreTx& s) { return s.confirmed_height(found); }), 6450u);
}

// ------------------------------------------------------- received payments

TEST(RefreshReceived, CandidatesCarryTheSendersInputsAndTheAnswersKernel) {
    Passes p;
    auto receipt = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    // Only S2 is stored, so the sender's inputs and the kernel of the candidate are both read from
    // this one answer.
    p.slate(receipt, SlateStage::S2, std::nullopt, 900);
    auto out = testing::output(3, 700, OutputStatus::Unconfirmed, 0, 0, 0, receipt);
    p.output(out);
    p.marks(receipt, [](auto& m) { m.receive_inputs_unspent = true; });
    // Two payments that must not be listed: the receiving half of a self-send, although it has an
    // answer, and a payment that has only S1 and thus no answer whose kernel could be looked for.
    auto self = p.add(TxDirection::Incoming, TxStatus::Received, "self", 700);
    p.slate(self, SlateStage::S2);
    auto unanswered = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    p.slate(unanswered, SlateStage::S1);

    auto r = p.read([&](store::StoreTx& s) { return refresh::received_candidates(s); });
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->size(), 1u);
    const auto& c = (*r)[0];
    EXPECT_EQ(c.tx_id, receipt);
    EXPECT_EQ(c.inputs, std::vector<store::CommitmentBytes>{tt::point_commit(10).bytes()});
    EXPECT_EQ(c.outputs, std::vector<store::CommitmentBytes>{out.commitment});
    EXPECT_TRUE(c.receive_inputs_unspent);
    ASSERT_TRUE(c.kernel);
    EXPECT_EQ(c.kernel->height, 900u);
    // The expected excess is computed from the same fixture with the same height, so the test
    // compares with the wallet's own slate arithmetic and not with a fixed value.
    auto s2 = tt::fixture_slate(transport::SlateStage::S2);
    s2.height = 900;
    EXPECT_EQ(c.kernel->excess, payments::slate_excess(s2)->bytes());
}

TEST(RefreshReceived, SettlingMarksConfirmsAndSupersedes) {
    Passes p;
    auto unspent = p.add(TxDirection::Incoming, TxStatus::Received, "file", 100);
    auto confirmed = p.add(TxDirection::Incoming, TxStatus::Received, "file", 200);
    auto superseded = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    auto out = testing::output(4, 700, OutputStatus::Unconfirmed, 0, 0, 0, superseded);
    p.output(out);
    p.marks(superseded, [](auto& m) {
        m.receive_inputs_unspent = true;
        m.receive_seen_at = 40;
    });
    // This payment was cancelled before the step runs. Its superseding record must be passed over,
    // since only a payment still in Received can be superseded.
    auto ended = p.add(TxDirection::Incoming, TxStatus::Cancelled, "file", 300);
    db_tasks::SupersedingRecord rec{*p.tx(superseded).slate_id, superseded, tt::point_commit(13).bytes(), 890};
    db_tasks::SupersedingRecord gone{*p.tx(ended).slate_id, ended, tt::point_commit(14).bytes(), 10};

    // The arguments are the payments whose inputs are still unspent, the confirmed ones with their
    // heights, the superseding records and the height of the step. The id 777 has no transaction
    // and is passed over.
    auto r = db_tasks::settle_received(*p.env, {unspent, 777}, {{confirmed, 905}}, {rec, gone}, 910, kNow);
    ASSERT_TRUE(r) << r.error().message();
    // The order is part of the result: confirmations come first, then superseded payments. The
    // payment that was only marked is no state change and does not appear.
    EXPECT_EQ(r->changes, (refresh::StateChanges{{confirmed, TxStatus::Received, TxStatus::Confirmed},
                                                 {superseded, TxStatus::Received, TxStatus::Cancelled}}));
    ASSERT_EQ(r->superseded.size(), 1u);
    EXPECT_EQ(r->superseded[0], std::make_pair(superseded, *p.tx(superseded).slate_id));
    EXPECT_TRUE(p.marks_of(unspent).receive_inputs_unspent);
    // The superseded payment: its output and marks are gone, its watch began.
    EXPECT_FALSE(p.output_of(out.commitment));
    // Both marks set above are cleared with the cancel, so a payment that has ended carries
    // nothing that the received pass would act on.
    EXPECT_TRUE(p.marks_of(superseded).empty());
    auto watch = *p.read([&](store::StoreTx& s) { return s.get_tx_watch(superseded); });
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->excess, rec.excess);
    // The two heights have different sources: the lower bound for the kernel search comes from the
    // superseding record (890), the end of the payment from the step itself (910).
    EXPECT_EQ(watch->min_height, 890u);
    EXPECT_EQ(watch->ended_at, 910u);
    EXPECT_EQ(watch->outputs.size(), 1u);
    EXPECT_FALSE(*p.read([&](store::StoreTx& s) { return s.get_tx_watch(ended); }));
}

// ------------------------------------------------------------------ watch

store::TxWatch watch_row(int excess, std::vector<store::WatchedOutput> outputs,
                         store::WatchPhase phase = store::WatchPhase::Kernel) {
    // The heights are fixed at 90 for the start of the search and 120 for the end of the
    // transaction. Tests vary only the excess, the outputs and the phase.
    store::TxWatch w;
    w.phase = phase;
    w.excess = tt::point_commit(excess).bytes();
    w.min_height = 90;
    w.ended_at = 120;
    w.outputs = std::move(outputs);
    return w;
}
store::WatchedOutput watched(int point, std::uint64_t amount, std::uint32_t child) {
    store::WatchedOutput o;
    o.commitment = tt::point_commit(point).bytes();
    // The key path differs only in `child`, so a restored output can be checked against the key
    // that its watch row named.
    o.key_id = keychain::Identifier::from_path(3, {0, 0, child, 0}).bytes();
    o.amount = amount;
    return o;
}

TEST(Watch, ListingTakesEndedTransactionsWithTheirWindows) {
    Passes p;
    auto incoming = p.add(TxDirection::Incoming, TxStatus::Expired);
    auto outgoing = p.add(TxDirection::Outgoing, TxStatus::Cancelled);
    auto confirmed = p.add(TxDirection::Outgoing, TxStatus::Confirmed);
    p.watch(incoming, watch_row(20, {watched(21, 500, 7)}));
    p.watch(outgoing, watch_row(22, {}));
    p.watch(confirmed, watch_row(23, {}));
    auto r = db_tasks::ended_watch(*p.env);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(r->entries[0].tx_id, incoming);
    // The window depends on the direction: 1440 blocks for an incoming transaction and 10080 for
    // an outgoing one.
    EXPECT_EQ(r->entries[0].window, 1440u);
    EXPECT_EQ(r->entries[0].excess, tt::point_commit(20));
    ASSERT_EQ(r->entries[0].outputs.size(), 1u);
    EXPECT_EQ(r->entries[0].outputs[0].commitment, tt::point_commit(21));
    EXPECT_EQ(r->entries[1].tx_id, outgoing);
    EXPECT_EQ(r->entries[1].window, 10080u);
    // The confirmed transaction's row is not listed, and not deleted either.
    EXPECT_TRUE(*p.read([&](store::StoreTx& s) { return s.get_tx_watch(confirmed); }));

    // A stored commitment that is not a curve point fails the listing.
    auto bad = watch_row(22, {});
    // This overwrites the outgoing row only. The incoming row is still good, yet the listing fails
    // as a whole, so a damaged row is reported and not silently left out.
    bad.excess.fill(0x07);
    p.watch(outgoing, bad);
    auto broken = db_tasks::ended_watch(*p.env);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().chain().find("watched commitment"), std::string::npos) << broken.error().chain();
}

TEST(Watch, TheKernelPhaseEndsByOutputsOrNotAtAll) {
    Passes p;
    auto with_outputs = p.add(TxDirection::Incoming, TxStatus::Expired);
    auto without = p.add(TxDirection::Outgoing, TxStatus::Cancelled);
    auto already = p.add(TxDirection::Outgoing, TxStatus::Cancelled);
    p.watch(with_outputs, watch_row(20, {watched(21, 500, 7)}));
    p.watch(without, watch_row(22, {}));
    p.watch(already, watch_row(23, {watched(24, 10, 8)}, store::WatchPhase::Outputs));
    auto entries = *db_tasks::ended_watch(*p.env);
    ASSERT_EQ(entries.entries.size(), 3u);
    db_tasks::Result<refresh::StateChanges> r;
    // The first list names entries whose kernel phase is over, and the empty second one says that
    // nothing was found. The step does not check the windows itself: the outgoing entry ended at
    // 120 with a window of 10080, yet its watch is dropped at 1600.
    auto events = capture([&] { r = db_tasks::settle_watch(*p.env, entries.entries, {}, 1600, kNow); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->empty());
    auto row = [&](TxId id) { return *p.read([&](store::StoreTx& s) { return s.get_tx_watch(id); }); };
    ASSERT_TRUE(row(with_outputs));
    // A row with outputs moves to the next phase and keeps them, because the coins can still turn
    // up on chain. A row without outputs has nothing left to look for, so it is deleted.
    EXPECT_EQ(row(with_outputs)->phase, store::WatchPhase::Outputs);
    EXPECT_EQ(row(with_outputs)->outputs.size(), 1u);
    EXPECT_FALSE(row(without));
    EXPECT_EQ(row(already)->phase, store::WatchPhase::Outputs);
    // One event, not two: the row that was in the output phase from the start is left as it is and
    // not reported again.
    EXPECT_EQ(count(events, "ended transaction now watched by its outputs"), 1u);
    EXPECT_EQ(count(events, "released send no longer watched"), 1u);
}

/// A released send with one watched change output, found on chain at 150.
struct Restore : Passes {
    TxId send{0};
    // The same value goes into the watch row and serves the tests as the expected output: 500
    // units at point 21 under key child 7.
    store::WatchedOutput change = watched(21, 500, 7);
    Restore() {
        send = add(TxDirection::Outgoing, TxStatus::Cancelled, "file", 500, 1400);
        watch(send, watch_row(20, {change}, store::WatchPhase::Outputs));
    }
    // Takes the entry from the real listing, so it matches the stored row in phase and excess. It
    // expects exactly one watched transaction and can be used only while the watch still exists.
    release::FoundWatchEntry found() {
        auto w = *db_tasks::ended_watch(*env);
        EXPECT_EQ(w.entries.size(), 1u);
        return {w.entries.at(0), 150};
    }
    db_tasks::Result<refresh::StateChanges> settle(const release::FoundWatchEntry& f) {
        // The empty list means that no kernel phase ends here. The found height is 150 and the
        // step runs at 200, so a test can tell which of the two was stored.
        return db_tasks::settle_watch(*env, {}, {f}, 200, kNow);
    }
};

TEST(Watch, ARestoreStoresTheOutputConfirmsAndEndsTheWatch) {
    Restore p;
    // The send's input was taken for a spend by another wallet meanwhile.
    auto input = testing::output(9, 900, OutputStatus::Spent, 40, 40);
    // The generated commitment is replaced by the one that the send's S1 names as its input below.
    // That match is how the restore connects the send with the recorded spend.
    input.commitment = tt::point_commit(30).bytes();
    p.slate(p.send, SlateStage::S1, std::nullopt, std::nullopt, [&](transport::Slate& sl) {
        sl.inputs = {transport::Input{transport::OutputFeatures::Plain, tt::point_commit(30)}};
    });
    TxId spend = 0;
    // While the send was cancelled, its input looked as if another wallet had spent it, so a
    // confirmed transaction of 900 stands for that spend. It is still open, and the restore has to
    // remove it or the same input would be counted twice.
    testing::seed(*p.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_output(input));
        store::TxRecord t;
        t.state = TxStatus::Confirmed;
        t.amount_debited = 900;
        spend = *s.create_transaction(t);
        store::OtherWalletSpend sp;
        sp.spent = {input.commitment};
        sp.open = true;
        ASSERT_TRUE(s.put_other_wallet_spend(spend, sp));
    });
    auto r = p.settle(p.found());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (refresh::StateChanges{{p.send, TxStatus::Cancelled, TxStatus::Confirmed}}));
    auto t = p.tx(p.send);
    EXPECT_EQ(t.state, TxStatus::Confirmed);
    EXPECT_EQ(t.updated_at, kNow);
    // The height stored is that of the found output, 150, and not the 200 at which the step ran.
    EXPECT_EQ(*p.read([&](store::StoreTx& s) { return s.confirmed_height(p.send); }), 150u);
    auto o = p.output_of(p.change.commitment);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->status, OutputStatus::Unspent);
    EXPECT_EQ(o->height, 150u);
    EXPECT_EQ(o->amount, 500u);
    EXPECT_EQ(o->tx_id, p.send);
    // The key comes from the watch row. Without it the restored output would be known but could
    // not be spent.
    EXPECT_EQ(o->key_id, keychain::Identifier::from_path(3, {0, 0, 7, 0}));
    EXPECT_FALSE(*p.read([&](store::StoreTx& s) { return s.get_tx_watch(p.send); }));
    EXPECT_FALSE(*p.read([&](store::StoreTx& s) { return s.get_transaction(spend); }));  // spend undone

    // The entry again: the watch is gone, nothing changes.
    auto again = p.settle(
        {release::WatchEntry{store::WatchPhase::Outputs, 10080, {}, 90, 120, tt::point_commit(20), p.send, 0}, 150});
    // The entry above is written out by hand because found() needs a watched row and none is left.
    // Success with no changes shows that a stale entry may arrive after the watch has ended.
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
}

TEST(Watch, AnOutputAlreadyStoredUnderTheSendIsKept) {
    Restore p;
    auto o = testing::output(0, 500, OutputStatus::Unspent, 140, 0, 0, p.send);
    // The commitment is set to the watched one, so the restore meets an output that is already
    // stored under this very send.
    o.commitment = p.change.commitment;
    p.output(o);
    auto r = p.settle(p.found());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), 1u);
    // The stored height stays 140 although the entry was found at 150. The send is confirmed all
    // the same.
    EXPECT_EQ(p.output_of(o.commitment)->height, 140u);  // not written again
    EXPECT_EQ(p.tx(p.send).state, TxStatus::Confirmed);
}

TEST(Watch, AFoundEntryOfAnotherPhaseChangesNothing) {
    Restore p;
    auto f = p.found();
    // The stored row is in the output phase, so this entry no longer matches it. The step compares
    // the two and ignores an entry that was listed before the row moved on.
    f.entry.phase = store::WatchPhase::Kernel;
    auto r = p.settle(f);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(p.tx(p.send).state, TxStatus::Cancelled);
    EXPECT_FALSE(p.output_of(p.change.commitment));
}

TEST(Watch, ARestoredEntryIsMergedOnlyWhenItStandsForTheSameCoin) {
    struct Case {
        const char* what;
        TxDirection dir;
        std::uint64_t credited;
        bool slate;
        bool imported;
        bool merged;
    };
    // The first row meets each condition for a merge: incoming, credited with exactly the output's
    // 500, without a slate and not imported. Each other row breaks one of them.
    const std::vector<Case> cases = {
        {"the scan's entry for the output", TxDirection::Incoming, 500, false, false, true},
        {"another amount", TxDirection::Incoming, 499, false, false, false},
        {"an outgoing transaction", TxDirection::Outgoing, 500, false, false, false},
        {"a transaction with a slate", TxDirection::Incoming, 500, true, false, false},
        {"an imported history transaction", TxDirection::Incoming, 500, false, true, false},
    };
    for (const auto& c : cases) {
        Restore p;
        // The entry has no transport and usually no slate, as a transaction made by a scan of the
        // chain would look. It already owns the output that the watch is waiting for.
        const TxId entry = p.add(c.dir, TxStatus::Confirmed, std::nullopt, c.credited, 0, c.slate);
        if (c.imported) {
            sqlite3* db = nullptr;
            // The import row is written through a second connection to the same database file,
            // past the store's own interface. It must be closed again before the restore writes.
            ASSERT_EQ(sqlite3_open(p.file.c_str(), &db), SQLITE_OK);
            const auto sql =
                "INSERT INTO imported_transactions (tx_id, source_id, kind, input_count, output_count, "
                "chain_check) VALUES (" +
                std::to_string(entry) + ", 1, 'received', 0, 1, 'unchecked')";
            // An EXPECT and not an ASSERT, so the connection is closed even when the insert fails.
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        auto o = testing::output(0, 500, OutputStatus::Unspent, 140, 0, 0, entry);
        o.commitment = p.change.commitment;
        p.output(o);
        db_tasks::Result<refresh::StateChanges> r;
        auto events = capture([&] { r = p.settle(p.found()); });
        ASSERT_TRUE(r) << c.what << ": " << r.error().message();
        // The send is confirmed in every case. Only the owner of the output and the fate of the
        // other entry depend on the merge.
        EXPECT_EQ(r->size(), 1u) << c.what;
        // After a merge the output belongs to the send and the entry is deleted. Otherwise the
        // output stays with the entry, so the coin is never listed twice.
        EXPECT_EQ(p.output_of(o.commitment)->tx_id, c.merged ? p.send : entry) << c.what;
        const bool entry_left = p.read([&](store::StoreTx& s) { return s.get_transaction(entry); })->has_value();
        EXPECT_EQ(entry_left, !c.merged) << c.what;
        EXPECT_EQ(count(events, "restored entry merged into the released send"), c.merged ? 1u : 0u) << c.what;
    }
}

// ------------------------------------------------------------------ reads

/// What the refresh's reads give, and the statement steps they took.
struct RefreshReadsSeen {
    std::vector<refresh::LookupItem> items;
    std::vector<refresh::KernelCandidate> kernels;
    std::vector<refresh::ReceivedCandidate> received;
    std::vector<refresh::ExpiryCandidate> expiring;
    refresh::OverdueCandidates overdue;
    std::vector<balance::AccountBalance> balances;
    std::int64_t steps{0};
};

// Does all reads of a refresh in one read transaction with one slate cache, so the results belong
// to the same state of the store and the step count covers them together.
RefreshReadsSeen refresh_reads(Passes& p, std::uint64_t tip) {
    RefreshReadsSeen seen;
    auto r = p.read([&](store::StoreTx& s) -> refresh::StepResult<bool> {
        // The counter runs on from earlier statements, so the cost of these reads is the
        // difference between its value now and after the last of them.
        const auto at = s.statement_steps();
        tx_kernels::SlateCache cache;
        auto in = refresh::load_inputs(s, tip, kNow);
        auto k = refresh::kernel_candidates(s, &cache);
        auto rc = refresh::received_candidates(s, &cache);
        auto e = refresh::expiry_candidates(s, tip, &cache, &kNow);
        auto o = refresh::pending_kernel_candidates(s, tip, &cache);
        auto b = balance::balances(s);
        if (!in || !k || !rc || !e || !o || !b) return std::unexpected(errors::WalletError::locked());
        // The values are assigned by position and must follow the order of the members of
        // RefreshReadsSeen. The steps are taken last, after all reads are done.
        seen = {in->items, *k, *rc, *e, *o, *b, s.statement_steps() - at};
        return true;
    });
    EXPECT_TRUE(r) << r.error().message();
    return seen;
}

// The refresh reads what is open, watched or may still change; a history of
// confirmed and ended transactions with their spent outputs adds nothing to
// what it reads, and changes nothing it finds.
TEST(RefreshReads, AnEndedConfirmedHistoryIsNotRead) {
    Passes p;
    p.setting(chain::kReferenceKey, "6500 1800000000");
    std::uint8_t next_output = 1;
    auto output_of_tx = [&](std::optional<TxId> tx, OutputStatus status, std::uint64_t amount) {
        store::WalletOutputRecord o;
        // The counter makes each commitment different, and the fixed first byte 0x08 keeps them
        // apart from the history below, which uses 0x09.
        o.commitment.fill(next_output++);
        o.commitment[0] = 0x08;
        o.key_id = keychain::Identifier::from_path(3, {0, 0, next_output, 0});
        o.amount = amount;
        o.status = status;
        o.height = 100;
        o.lock_height = 100;
        o.tx_id = tx;
        p.output(o);
        return o.commitment;
    };
    // What is open: a send awaiting its kernel and overdue, a receipt past
    // its TTL, a spendable and a locked output, and an input of a send that
    // ended lately (asked again).
    auto send = p.add(TxDirection::Outgoing, TxStatus::Finalized, "file", 0, 900);
    p.slate(send, SlateStage::S3, std::nullopt, 4900);
    auto receipt = p.add(TxDirection::Incoming, TxStatus::Received, "file", 700);
    p.slate(receipt, SlateStage::S2, 6000);
    output_of_tx(receipt, OutputStatus::Unconfirmed, 700);
    output_of_tx(std::nullopt, OutputStatus::Unspent, 5000);
    output_of_tx(send, OutputStatus::Locked, 900);
    // Its update time is kNow, which makes it recent. The cancelled sends of the history differ
    // from it mainly by their age.
    auto ended = p.add(TxDirection::Outgoing, TxStatus::Cancelled, "file", 0, 300);
    const auto ended_input = output_of_tx(ended, OutputStatus::Spent, 300);

    const auto first = refresh_reads(p, 6600);
    ASSERT_EQ(first.kernels.size(), 1u);
    ASSERT_EQ(first.received.size(), 1u);
    ASSERT_EQ(first.expiring.size(), 1u);
    ASSERT_EQ(first.overdue.entries.size(), 1u);
    // Four outputs have been stored and all four are looked up: unconfirmed, unspent, locked, and
    // the spent input of the send that has just ended.
    ASSERT_EQ(first.items.size(), 4u);
    EXPECT_TRUE(std::ranges::any_of(first.items, [&](const auto& i) { return i.commitment == ended_input; }));

    // Years of history: confirmed receipts whose outputs were spent,
    // confirmed sends, sends cancelled and receipts expired long ago.
    const store::Timestamp long_ago{kNow.secs - 400 * 24 * 3600, 0};
    testing::seed(*p.env->store, [&](store::StoreTx& s) {
        // 150 rounds of four kinds make 600 transactions with one spent output each, all written
        // in one transaction.
        for (int i = 0; i < 150; ++i) {
            for (auto [dir, state] : {std::pair{TxDirection::Incoming, TxStatus::Confirmed},
                                      std::pair{TxDirection::Outgoing, TxStatus::Confirmed},
                                      std::pair{TxDirection::Outgoing, TxStatus::Cancelled},
                                      std::pair{TxDirection::Incoming, TxStatus::Expired}}) {
                store::TxRecord t;
                t.direction = dir;
                t.state = state;
                // The second byte counts the rounds and the last two hold direction and state, so
                // the ids are unique within the history. A first byte of 200 or more keeps them
                // apart from the low ids that add() gave out.
                t.slate_id = store::SlateId{static_cast<std::uint8_t>(200 + i % 50), static_cast<std::uint8_t>(i),
                                            static_cast<std::uint8_t>(dir), static_cast<std::uint8_t>(state)};
                t.transport = "file";
                t.amount_credited = dir == TxDirection::Incoming ? 10 : 0;
                t.amount_debited = dir == TxDirection::Outgoing ? 10 : 0;
                t.created_at = long_ago;
                t.updated_at = long_ago;
                auto id = s.create_transaction(t);
                ASSERT_TRUE(id);
                store::WalletOutputRecord o;
                o.commitment.fill(0);
                o.commitment[0] = 0x09;
                // The transaction ids go beyond 255 here, so two bytes of the id are needed to
                // give each output a commitment of its own.
                o.commitment[1] = static_cast<std::uint8_t>(*id >> 8);
                o.commitment[2] = static_cast<std::uint8_t>(*id);
                o.key_id = keychain::Identifier::from_path(3, {0, 1, *id, 0});
                o.amount = 10;
                o.status = OutputStatus::Spent;
                o.height = 50;
                o.lock_height = 50;
                o.tx_id = *id;
                ASSERT_TRUE(s.save_output(o));
            }
        }
    });
    const auto later = refresh_reads(p, 6600);
    // Equality of the complete results, and not just of their sizes, shows that the history
    // neither adds a candidate nor changes one.
    EXPECT_EQ(later.items, first.items);
    EXPECT_EQ(later.kernels, first.kernels);
    EXPECT_EQ(later.received, first.received);
    EXPECT_EQ(later.expiring, first.expiring);
    EXPECT_EQ(later.overdue, first.overdue);
    EXPECT_EQ(later.balances, first.balances);
    // 600 transactions and 600 outputs more: a walk of them would take
    // thousands of steps more; a seek landing beside them takes one.
    EXPECT_LE(later.steps, first.steps + 5) << first.steps;
}

// A refresh's share of the watch reads the watch rows (a share of rows at a
// time) up to the first ended entry past its page, however many are
// watched; the listing goes on after the cursor and wraps to the start.
TEST(RefreshReads, TheWatchIsReadAShareAtATime) {
    Passes p;
    // Holds only the ended transactions, in the order they were added. This is the order in which
    // the pages are expected to list them.
    std::vector<TxId> ids;
    int added = 0;
    auto add_watched = [&](int n) {
        // `added` runs on across calls, so the second batch continues the pattern of the first:
        // one confirmed transaction in every ten.
        for (int i = 0; i < n; ++i, ++added) {
            // A confirmed transaction's row in between is passed over.
            const bool confirmed = added % 10 == 3;
            auto id = p.add(TxDirection::Outgoing, confirmed ? TxStatus::Confirmed : TxStatus::Cancelled, "file", 0, 0,
                            false);
            // The excesses repeat after five rows. The listing goes by transaction, so rows with
            // equal excess are still separate entries.
            p.watch(id, watch_row(20 + added % 5, {}));
            if (!confirmed) ids.push_back(id);
        }
    };
    auto page = [&](std::optional<TxId> after, std::int64_t* steps) {
        release::WatchPage out;
        auto r = p.read([&](store::StoreTx& s) -> refresh::StepResult<bool> {
            const auto at = s.statement_steps();
            auto w = release::ended_watch_page(s, after, 8);
            // A failure is passed on through the read, so the expectation below shows the page's
            // own message and the returned page stays empty.
            if (!w) return std::unexpected(w.error());
            out = std::move(*w);
            if (steps) *steps = s.statement_steps() - at;
            return true;
        });
        EXPECT_TRUE(r) << r.error().message();
        return out;
    };
    auto listed = [](const release::WatchPage& w) {
        std::vector<TxId> out;
        for (const auto& e : w.entries) out.push_back(e.tx_id);
        return out;
    };
    // Of these 100 rows 90 belong to ended transactions. The first page needs nine of them, so its
    // cost should not depend on how many follow.
    add_watched(100);
    std::int64_t few = 0, many = 0;
    const auto first = page(std::nullopt, &few);
    // The page holds the ended rows 0, 1, 2, 4, 5, 6, 7 and 8 by order of adding. Row 3 is
    // confirmed and takes no place in it.
    EXPECT_EQ(listed(first), std::vector<TxId>(ids.begin(), ids.begin() + 8));
    // The total is the eight entries listed plus the one that shows there are more. It is not the
    // number of all watched rows, which would be 90.
    EXPECT_EQ(first.total, 9u);  // more are left: the next refresh goes on after the last
    add_watched(400);
    EXPECT_EQ(listed(page(std::nullopt, &many)), listed(first));
    // The table is now five times as large, while the first page may cost only a handful of steps
    // more.
    EXPECT_LE(many, few + 5);

    // After the cursor, then from the start again.
    const auto wrapped = page(ids[ids.size() - 3], nullptr);
    // With 450 ended rows the cursor stands on index 447. Indexes 448 and 449 are left after it,
    // and the first six from the start fill the page of eight.
    std::vector<TxId> want(ids.end() - 2, ids.end());
    want.insert(want.end(), ids.begin(), ids.begin() + 6);
    EXPECT_EQ(listed(wrapped), want);
    EXPECT_EQ(wrapped.total, 9u);
    // Everything fits: nothing is left out.
    Passes small;
    // The cursor is the only entry itself. Nothing follows it, so the listing wraps and finds the
    // same entry once. A total equal to the number of entries says that the page is complete.
    auto only = small.add(TxDirection::Incoming, TxStatus::Expired);
    small.watch(only, watch_row(20, {}));
    auto r = small.read([&](store::StoreTx& s) { return release::ended_watch_page(s, only, 8); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->entries.size(), 1u);
    EXPECT_EQ(r->total, 1u);
}

}  // namespace
}  // namespace korvo::wallet
