// Store steps of chain sync on a real wallet database: accepting node tips
// into the chain reference, applying the node's output answers, and the
// scan's account and checkpoint bookkeeping.
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/wallet/chain_accept.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::OutputStatus;
using store::TxStatus;
using testing::output;
using testing::WalletFixture;

template <typename Body>
auto write(WalletFixture& f, Body&& body) {
    return write_transaction(*f.env->store, std::forward<Body>(body));
}
template <typename Body>
auto read(WalletFixture& f, Body&& body) {
    return read_transaction(*f.env->store, std::forward<Body>(body));
}

std::optional<std::string> setting(WalletFixture& f, std::string_view key) {
    auto v = read(f, [&](store::StoreTx& s) { return s.get_setting(key); });
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
}

TEST(ChainAccept, TipsAreHeldUntilALaterAnswerAgrees) {
    WalletFixture f;
    const std::int64_t t = 1'800'000'000;
    struct Step {
        std::uint64_t tip;
        std::int64_t at;
        std::optional<std::uint64_t> accepted;
        std::optional<std::string> reference, pending;
    };
    // A fresh wallet holds its first answer, takes an agreeing second one,
    // holds a far jump, and ignores a lower tip.
    const std::vector<Step> steps = {
        {1000, t, std::nullopt, std::nullopt, fmt::format("1000 {}", t)},
        {1030, t + 600, 1030, fmt::format("1030 {}", t + 600), std::nullopt},
        {1200, t + 660, std::nullopt, fmt::format("1030 {}", t + 600), fmt::format("1200 {}", t + 660)},
        {1020, t + 700, std::nullopt, fmt::format("1030 {}", t + 600), std::nullopt},
        {1050, t + 720, 1050, fmt::format("1050 {}", t + 720), std::nullopt},
    };
    for (const auto& st : steps) {
        auto r = write(f, [&](store::StoreTx& s) { return chain_accept::record_node_tip(s, st.tip, st.at); });
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(setting(f, chain::kReferenceKey), st.reference) << st.tip;
        EXPECT_EQ(setting(f, chain::kPendingKey), st.pending) << st.tip;
        if (st.accepted) {
            EXPECT_EQ(setting(f, chain::kLastConfirmedKey), std::to_string(*st.accepted)) << st.tip;
        }
    }
    EXPECT_EQ(setting(f, chain::kFirstKey), fmt::format("1030 {}", t + 600));
}

TEST(ChainAccept, AnAgreeingPendingPointBecomesTheReference) {
    WalletFixture f;
    const std::int64_t t = 1'800'000'000;
    auto r = write(f, [&](store::StoreTx& s) -> store::StoreResult<std::optional<std::uint64_t>> {
        if (auto w = s.set_setting(chain::kPendingKey, fmt::format("1000 {}", t)); !w)
            return std::unexpected(w.error());
        return chain_accept::accept_tip(s, std::nullopt, 1100, t + 3600);
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, 1000u);
    EXPECT_EQ(setting(f, chain::kReferenceKey), fmt::format("1000 {}", t));
    EXPECT_EQ(setting(f, chain::kPendingKey), fmt::format("1100 {}", t + 3600));
}

/// A wallet with account 0 and one transaction per output that needs one.
struct Answers : WalletFixture {
    TxId send{0};
    Answers() {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            store::TxRecord tx;
            tx.direction = store::TxDirection::Incoming;
            tx.state = TxStatus::Received;
            tx.amount_credited = 700;
            send = *s.create_transaction(tx);
        });
    }
    /// Answers as the last of a run that has agreed long enough: with a
    /// reorg's depth of 0 an output they leave out is taken at once.
    refresh::AnswerResult apply(const std::vector<store::WalletOutputRecord>& outs,
                                const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers,
                                std::uint64_t tip) {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            for (const auto& o : outs) ASSERT_TRUE(s.insert_output(o));
        });
        std::vector<store::CommitmentBytes> list;
        for (const auto& o : outs) list.push_back(o.commitment);
        auto r = write(*this, [&](store::StoreTx& s) {
            return refresh::apply_node_answers(s, list, answers, {std::nullopt, tip, 1440, 0}, {1'800'000'000, 0});
        });
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : refresh::AnswerResult{};
    }
    /// One answer for outputs already stored, with a reorg's depth of 1440,
    /// taken at `at` (seconds).
    refresh::AnswerResult again(const std::vector<store::WalletOutputRecord>& outs,
                                const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers, std::uint64_t tip,
                                std::int64_t at = 1'800'000'000) {
        std::vector<store::CommitmentBytes> list;
        for (const auto& o : outs) list.push_back(o.commitment);
        auto r = write(*this, [&](store::StoreTx& s) {
            return refresh::apply_node_answers(s, list, answers, {std::nullopt, tip, 1440, 1440}, {at, 0});
        });
        EXPECT_TRUE(r) << r.error().message();
        return r ? *r : refresh::AnswerResult{};
    }
    store::WalletOutputRecord stored(const store::WalletOutputRecord& o) {
        return **read(*this, [&](store::StoreTx& s) { return s.get_output(o.commitment); });
    }
    std::vector<store::TxRecord> transactions() {
        return *read(*this, [&](store::StoreTx& s) { return s.list_transactions(0); });
    }
};

TEST(RefreshAnswers, ConfirmedOutputsAndTheirTransaction) {
    Answers f;
    auto o = output(1, 700, OutputStatus::Unconfirmed, 0, 0, 0, f.send);
    auto r = f.apply({o}, {{o.commitment, {500, 77}}}, 510);
    EXPECT_EQ(r.outputs_confirmed, 1u);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0], (tx_state::StateChange{f.send, TxStatus::Received, TxStatus::Confirmed}));
    auto s = f.stored(o);
    EXPECT_EQ(s.status, OutputStatus::Unspent);
    EXPECT_EQ(s.height, 500u);
    EXPECT_EQ(s.mmr_index, 77u);
}

TEST(RefreshAnswers, VanishedOutputsAndSpendsByAnotherWallet) {
    struct Case {
        const char* what;
        store::WalletOutputRecord out;
        std::uint64_t tip;
        bool recorded;  // a spend by another wallet
    };
    const std::vector<Case> cases = {
        {"unspent", output(2, 900, OutputStatus::Unspent, 100, 100), 200, true},
        {"locked by a send of ours", output(3, 900, OutputStatus::Locked, 100, 100), 200, false},
        {"immature coinbase", output(4, 900, OutputStatus::Unspent, 1000, 2440, 1), 2000, false},
        {"mature coinbase", output(5, 900, OutputStatus::Unspent, 1000, 2440, 1), 2440, true},
    };
    for (const auto& c : cases) {
        Answers f;
        auto r = f.apply({c.out}, {}, c.tip);
        EXPECT_EQ(r.outputs_spent, 1u) << c.what;
        EXPECT_EQ(f.stored(c.out).status, OutputStatus::Spent) << c.what;
        auto txs = f.transactions();
        EXPECT_EQ(txs.size(), c.recorded ? 2u : 1u) << c.what;
        if (c.recorded && txs.size() == 2) {
            const auto& spend = txs.back();
            EXPECT_EQ(spend.direction, store::TxDirection::Outgoing) << c.what;
            EXPECT_EQ(spend.state, TxStatus::Confirmed) << c.what;
            EXPECT_EQ(spend.amount_debited, 900u) << c.what;
            auto rec = *read(f, [&](store::StoreTx& s) { return s.get_other_wallet_spend(spend.id); });
            ASSERT_TRUE(rec) << c.what;
            EXPECT_TRUE(rec->open);
            EXPECT_EQ(rec->to_height, c.tip);
            EXPECT_EQ(rec->spent, std::vector<store::CommitmentBytes>{c.out.commitment});
        }
    }
}

// An unspent output the answers leave out, at any depth and alone, stays
// unspent until they have left it out without a break for a reorg's depth,
// in their tips and in the time the chain takes to make that many blocks;
// one answer that holds it starts its run again.
TEST(RefreshAnswers, AnOutputLeftOutIsTakenOnlyOnceTheAnswersAgreeForAReorgsDepth) {
    Answers f;
    auto deep = output(7, 900, OutputStatus::Unspent, 100, 100);
    auto young = output(8, 800, OutputStatus::Unspent, 5000, 5000);
    const std::vector<store::WalletOutputRecord> outs{deep, young};
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        for (const auto& o : outs) ASSERT_TRUE(s.insert_output(o));
    });
    const std::map<store::CommitmentBytes, refresh::NodeAnswer> all{{deep.commitment, {100, 1}},
                                                                    {young.commitment, {5000, 2}}};
    const std::map<store::CommitmentBytes, refresh::NodeAnswer> no_deep{{young.commitment, {5000, 2}}};
    struct Step {
        std::uint64_t tip;
        std::int64_t secs;  // after the first answer
        bool show_deep;
        std::uint64_t held;
        OutputStatus deep_after;
    };
    const std::int64_t start = 1'800'000'000;
    const Step steps[] = {
        {5010, 0, false, 1, OutputStatus::Unspent},                // first answer without it
        {5011, 60, true, 0, OutputStatus::Unspent},                // shown again: the run ends
        {5012, 120, false, 1, OutputStatus::Unspent},              // a new run
        {6451, 120 + 1439 * 60, false, 1, OutputStatus::Unspent},  // one block short of the depth
        // The depth in tips, 22.5 hours after the run began: by the clock the
        // chain can have made 1,434 blocks since (one a minute, one more
        // every 16 minutes), so the tips are not taken for it.
        {6452, 120 + 81'000, false, 1, OutputStatus::Unspent},
        {6452, 120 + 1440 * 60, false, 0, OutputStatus::Spent},  // agreed for 1440 blocks and a day
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.secs);
        auto r = f.again(outs, st.show_deep ? all : no_deep, st.tip, start + st.secs);
        EXPECT_EQ(r.outputs_held, st.held);
        EXPECT_EQ(r.outputs_spent, st.deep_after == OutputStatus::Spent ? 1u : 0u);
        EXPECT_EQ(f.stored(deep).status, st.deep_after);
        EXPECT_EQ(f.stored(young).status, OutputStatus::Unspent);
    }
    EXPECT_EQ(f.transactions().size(), 2u);  // the spend by another wallet
    // Hiding the young one alone holds it just the same.
    auto r = f.again(outs, {}, 6453);
    EXPECT_EQ(r.outputs_held, 1u);
    EXPECT_EQ(f.stored(young).status, OutputStatus::Unspent);
}

TEST(RefreshAnswers, AnOutputFoundAgainUndoesTheOtherWalletsSpend) {
    Answers f;
    auto o = output(6, 900, OutputStatus::Unspent, 100, 100);
    f.apply({o}, {}, 200);
    ASSERT_EQ(f.transactions().size(), 2u);
    // The next refresh looks the spent output up again and the node has it.
    auto in = read(f, [&](store::StoreTx& s) { return refresh::load_inputs(s, 201, {1'800'000'100, 0}); });
    ASSERT_TRUE(in);
    ASSERT_EQ(in->items.size(), 1u);
    EXPECT_EQ(in->items[0].status, OutputStatus::Spent);
    std::vector<store::CommitmentBytes> list{o.commitment};
    std::map<store::CommitmentBytes, refresh::NodeAnswer> answers{{o.commitment, {100, 5}}};
    auto r = write(f, [&](store::StoreTx& s) {
        return refresh::apply_node_answers(s, list, answers, {std::nullopt, 201, 1440}, {1'800'000'100, 0});
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(f.stored(o).status, OutputStatus::Unspent);
    EXPECT_EQ(f.transactions().size(), 1u);  // the spend's transaction is gone
}

TEST(RefreshInputs, SpentInputsOfASendThatEndedLatelyAreAskedAgain) {
    constexpr std::int64_t kDay = 24 * 3600;
    const std::int64_t now = 1'800'000'000;
    struct Case {
        const char* what;
        std::optional<store::TxDirection> direction;  // none: the output has no transaction
        TxStatus state;
        std::int64_t ended_ago;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"cancelled a day ago", store::TxDirection::Outgoing, TxStatus::Cancelled, kDay, true},
        {"expired six days ago", store::TxDirection::Outgoing, TxStatus::Expired, 6 * kDay, true},
        {"cancelled seven days ago", store::TxDirection::Outgoing, TxStatus::Cancelled, 7 * kDay, true},
        {"cancelled eight days ago", store::TxDirection::Outgoing, TxStatus::Cancelled, 8 * kDay, false},
        {"confirmed send", store::TxDirection::Outgoing, TxStatus::Confirmed, kDay, false},
        {"posted send", store::TxDirection::Outgoing, TxStatus::Posted, kDay, false},
        {"cancelled receipt", store::TxDirection::Incoming, TxStatus::Cancelled, kDay, false},
        {"no transaction", std::nullopt, TxStatus::Cancelled, kDay, false},
    };
    for (const auto& c : cases) {
        WalletFixture f;
        auto o = output(1, 900, OutputStatus::Spent, 100, 100);
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            if (c.direction) {
                store::TxRecord t;
                t.direction = *c.direction;
                t.state = c.state;
                t.updated_at = {now - c.ended_ago, 0};
                o.tx_id = *s.create_transaction(t);
            }
            ASSERT_TRUE(s.insert_output(o));
        });
        auto in = read(f, [&](store::StoreTx& s) { return refresh::load_inputs(s, 500, {now, 0}); });
        ASSERT_TRUE(in) << in.error().message();
        EXPECT_EQ(in->items.size(), c.asked ? 1u : 0u) << c.what;
    }
}

TEST(RefreshAnswers, ALockedInputTheNodeMissedComesBackAfterItsSendIsCancelled) {
    WalletFixture f;
    const store::Timestamp now{1'800'000'000, 0};
    auto input = output(1, 900, OutputStatus::Unspent, 100, 100);
    TxId send = 0;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        store::TxRecord t;
        t.direction = store::TxDirection::Outgoing;
        t.state = TxStatus::Sent;
        t.amount_debited = 900;
        send = *s.create_transaction(t);
        input.status = OutputStatus::Locked;
        input.tx_id = send;
        ASSERT_TRUE(s.insert_output(input));
    });
    auto inputs = [&](store::Timestamp at, std::uint64_t tip = 200) {
        auto in = read(f, [&](store::StoreTx& s) { return refresh::load_inputs(s, tip, at); });
        EXPECT_TRUE(in) << in.error().message();
        std::vector<store::CommitmentBytes> list;
        if (in)
            for (const auto& it : in->items) list.push_back(it.commitment);
        return list;
    };
    auto apply = [&](const std::vector<store::CommitmentBytes>& list,
                     const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers,
                     std::uint64_t final_depth = 1440) {
        auto r = write(f, [&](store::StoreTx& s) {
            return refresh::apply_node_answers(s, list, answers, {std::nullopt, 200, 1440, final_depth}, now);
        });
        EXPECT_TRUE(r) << r.error().message();
    };
    auto status = [&] { return (*read(f, [&](store::StoreTx& s) { return s.get_output(input.commitment); }))->status; };
    auto transactions = [&] { return read(f, [](store::StoreTx& s) { return s.list_transactions(0); })->size(); };

    // Missing from both answers while locked: spent, and no spend by another
    // wallet is booked for it.
    apply(inputs(now), {});
    EXPECT_EQ(status(), OutputStatus::Spent);
    EXPECT_EQ(transactions(), 1u);
    // While the send is pending its input is asked again: one missed
    // answer is not taken as the send's spend.
    EXPECT_EQ(inputs(now).size(), 1u);

    auto cancelled = write(
        f, [&](store::StoreTx& s) { return tx_state::cancel_records(s, send, TxStatus::Sent, std::nullopt, now); });
    ASSERT_TRUE(cancelled) << cancelled.error().message();
    EXPECT_EQ(status(), OutputStatus::Spent);

    // A node that still misses it changes nothing.
    auto asked = inputs(now);
    ASSERT_EQ(asked, std::vector<store::CommitmentBytes>{input.commitment});
    apply(asked, {});
    EXPECT_EQ(status(), OutputStatus::Spent);
    // The node has it again: unspent, at the node's height.
    apply(asked, {{input.commitment, {104, 9}}});
    auto back = *read(f, [&](store::StoreTx& s) { return s.get_output(input.commitment); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, OutputStatus::Unspent);
    EXPECT_EQ(back->height, 104u);
    EXPECT_EQ(back->mmr_index, 9u);
    EXPECT_EQ(transactions(), 1u);
    // Missed once more: unspent now, it stays so until the answers have
    // agreed for a reorg's depth; then spent again, still not booked as
    // spent elsewhere, and asked about again next time.
    apply(inputs(now), {});
    EXPECT_EQ(status(), OutputStatus::Unspent);
    EXPECT_EQ(transactions(), 1u);
    apply(inputs(now), {}, 0);
    EXPECT_EQ(status(), OutputStatus::Spent);
    EXPECT_EQ(transactions(), 1u);
    EXPECT_EQ(inputs(now).size(), 1u);
    EXPECT_EQ(inputs({now.secs + refresh::kEndedSendLookupSecs + 1, 0}).size(), 1u);
    EXPECT_TRUE(inputs({now.secs + refresh::kEndedSendLookupSecs + 1, 0}, 200 + refresh::kRecheckWindow).empty());
}

/// One refresh's answers step at `tip` on what the wallet asks there, with
/// a reorg's depth of 1440.
refresh::AnswerResult refresh_at(WalletFixture& f, std::uint64_t tip,
                                 const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers,
                                 const store::Timestamp& now) {
    auto r = write(f, [&](store::StoreTx& s) -> std::expected<refresh::AnswerResult, errors::WalletError> {
        auto in = refresh::load_inputs(s, tip, now);
        if (!in) return std::unexpected(in.error());
        std::vector<store::CommitmentBytes> list;
        for (const auto& it : in->items) list.push_back(it.commitment);
        return refresh::apply_node_answers(s, list, answers, {std::nullopt, tip, 1440, 1440}, now);
    });
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(refresh::AnswerResult{});
}

// An unspent output the answers leave out is taken at once only where the
// chain shows its spend: it is an input of a send of this wallet, or an
// output of the wallet no payment of its own explains (the change of a spend
// by another copy) was mined after the answers last held it and this answer
// holds that output too. Everything else a node could arrange by hiding
// outputs keeps it for a reorg's depth.
TEST(RefreshAnswers, AHeldOutputIsTakenAtOnceOnlyWhereTheChainShowsItsSpend) {
    enum class Tx { None, OwnPosted, OwnConfirmed };
    enum class Change { None, Unexplained, Reward, Received };
    struct Case {
        const char* what;
        Tx tx;
        Change change;
        std::uint64_t change_height;
        bool change_answered;
        bool taken;
    };
    const Case cases[] = {
        {"an input of this wallet's posted send", Tx::OwnPosted, Change::None, 0, false, true},
        {"the change of this wallet's confirmed send", Tx::OwnConfirmed, Change::None, 0, false, false},
        {"nothing shows a spend", Tx::None, Change::None, 0, false, false},
        {"another copy's change mined after the last answer", Tx::None, Change::Unexplained, 205, true, true},
        {"another copy's change the answer hides too", Tx::None, Change::Unexplained, 205, false, false},
        {"an unexplained output mined before the last answer", Tx::None, Change::Unexplained, 195, true, false},
        {"a block reward mined after the last answer", Tx::None, Change::Reward, 205, true, false},
        {"a payment this wallet took, mined after the last answer", Tx::None, Change::Received, 205, true, false},
    };
    const store::Timestamp now{1'800'000'000, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletFixture f;
        auto held = output(1, 900, OutputStatus::Unspent, 150, 150);
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            if (c.tx != Tx::None) {
                store::TxRecord t;
                t.direction = store::TxDirection::Outgoing;
                t.state = c.tx == Tx::OwnPosted ? TxStatus::Posted : TxStatus::Confirmed;
                t.slate_id = store::SlateId{1};
                held.tx_id = *s.create_transaction(t);
                if (c.tx == Tx::OwnConfirmed) {
                    ASSERT_TRUE(s.set_confirmed_height(*held.tx_id, 150));
                }
            }
            ASSERT_TRUE(s.insert_output(held));
        });
        auto apply = [&](std::uint64_t tip, const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers) {
            return refresh_at(f, tip, answers, now);
        };
        // The answers at tip 200 hold the output; then the scan stores what
        // the chain paid the wallet since.
        EXPECT_EQ(apply(200, {{held.commitment, {150, 1}}}).outputs_held, 0u);
        auto change =
            output(2, 300, OutputStatus::Unspent, c.change_height, c.change_height, c.change == Change::Reward ? 1 : 0);
        if (c.change != Change::None) {
            testing::seed(*f.env->store, [&](store::StoreTx& s) {
                store::TxRecord t;
                t.direction = store::TxDirection::Incoming;
                t.state = TxStatus::Confirmed;
                if (c.change == Change::Received) t.slate_id = store::SlateId{2};
                change.tx_id = *s.create_transaction(t);
                ASSERT_TRUE(s.insert_output(change));
            });
        }
        std::map<store::CommitmentBytes, refresh::NodeAnswer> answers;
        if (c.change != Change::None && c.change_answered) answers[change.commitment] = {c.change_height, 2};
        auto r = apply(210, answers);
        auto stored = *read(f, [&](store::StoreTx& s) { return s.get_output(held.commitment); });
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, c.taken ? OutputStatus::Spent : OutputStatus::Unspent);
        // A hidden change is held as well.
        const std::uint64_t hidden_change = c.change != Change::None && !c.change_answered ? 1 : 0;
        EXPECT_EQ(r.outputs_held, (c.taken ? 0u : 1u) + hidden_change);
    }
}

// Another copy's payment: the scan finds its change (a receipt of its own)
// before the answers show its inputs gone. Once they do, the change is the
// spend's: one payment of the coins spent less the change, not a spend of
// every coin beside a receipt. A receipt mined before the answers last held
// the inputs is no change of it and stays.
TEST(RefreshAnswers, ChangeTheScanFoundFirstJoinsTheSpendOfAnotherCopy) {
    const store::Timestamp now{1'800'000'000, 0};
    WalletFixture f;
    auto input = output(1, 900, OutputStatus::Unspent, 150, 150);
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        ASSERT_TRUE(s.insert_output(input));
    });
    auto apply = [&](std::uint64_t tip, const std::map<store::CommitmentBytes, refresh::NodeAnswer>& answers) {
        return refresh_at(f, tip, answers, now);
    };
    ASSERT_EQ(apply(200, {{input.commitment, {150, 1}}}).outputs_held, 0u);
    // What the scan found since: the change at 205, and a receipt at 190.
    auto found = [&](int seed, std::uint64_t value, std::uint64_t height) {
        auto o = output(seed, value, OutputStatus::Unspent, height, height);
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            store::TxRecord t;
            t.direction = store::TxDirection::Incoming;
            t.state = TxStatus::Confirmed;
            t.amount_credited = value;
            o.tx_id = *s.create_transaction(t);
            ASSERT_TRUE(s.set_confirmed_height(*o.tx_id, height));
            ASSERT_TRUE(s.insert_output(o));
            ASSERT_TRUE(s.put_scan_found(*o.tx_id, {o.commitment, store::ScanDuring::Rescan, true}));
        });
        return o;
    };
    const auto change = found(2, 300, 205);
    const auto earlier = found(3, 40, 190);
    apply(210, {{change.commitment, {205, 2}}, {earlier.commitment, {190, 3}}});

    auto txs = *read(f, [](store::StoreTx& s) { return s.list_transactions(0); });
    ASSERT_EQ(txs.size(), 2u);
    const auto& spend = txs.back();
    EXPECT_EQ(spend.direction, store::TxDirection::Outgoing);
    EXPECT_EQ(spend.amount_debited, 900u);
    EXPECT_EQ(spend.amount_credited, 300u);
    EXPECT_EQ(txs.front().id, *earlier.tx_id);
    // Dated by the block of its change, not the tip it was noticed at: its
    // confirmations count from there.
    EXPECT_EQ(*read(f, [&](store::StoreTx& s) { return s.confirmed_height(spend.id); }),
              std::optional<std::uint64_t>(205));
    auto moved = **read(f, [&](store::StoreTx& s) { return s.get_output(change.commitment); });
    EXPECT_EQ(moved.tx_id, spend.id);
    EXPECT_EQ(moved.status, OutputStatus::Unspent);
    auto rec = *read(f, [&](store::StoreTx& s) { return s.get_other_wallet_spend(spend.id); });
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->spent, std::vector<store::CommitmentBytes>{input.commitment});
    EXPECT_EQ(rec->change, std::vector<store::CommitmentBytes>{change.commitment});
    EXPECT_FALSE(*read(f, [&](store::StoreTx& s) { return s.get_scan_found(*change.tx_id); }));
}

/// One output whose node answer goes missing once, on a wallet that knows
/// the transaction it belongs to.
struct Missed : WalletFixture {
    static constexpr store::Timestamp kNow{1'800'000'000, 0};
    TxId tx{0};
    store::WalletOutputRecord out;

    Missed(const store::WalletOutputRecord& o, std::optional<store::TxDirection> direction, TxStatus state,
           std::int64_t updated_ago)
        : out(o) {
        testing::seed(*env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            if (direction) {
                store::TxRecord t;
                t.direction = *direction;
                t.state = state;
                t.updated_at = {kNow.secs - updated_ago, 0};
                tx = *s.create_transaction(t);
                out.tx_id = tx;
            }
            ASSERT_TRUE(s.insert_output(out));
        });
    }
    std::vector<store::CommitmentBytes> asked(std::uint64_t tip) {
        auto in = read(*this, [&](store::StoreTx& s) { return refresh::load_inputs(s, tip, kNow); });
        EXPECT_TRUE(in) << in.error().message();
        std::vector<store::CommitmentBytes> list;
        if (in)
            for (const auto& it : in->items) list.push_back(it.commitment);
        return list;
    }
    /// One refresh's answers step at `tip`, the node holding the output or
    /// not (an absence the answers have agreed on for long enough).
    void refresh(std::uint64_t tip, bool node_has_it) {
        std::map<store::CommitmentBytes, refresh::NodeAnswer> answers;
        if (node_has_it) answers[out.commitment] = {out.height, 5};
        auto list = asked(tip);
        auto r = write(*this, [&](store::StoreTx& s) {
            return refresh::apply_node_answers(s, list, answers, {std::nullopt, tip, 1440, 0}, kNow);
        });
        ASSERT_TRUE(r) << r.error().message();
    }
    store::WalletOutputRecord stored() {
        return **read(*this, [&](store::StoreTx& s) { return s.get_output(out.commitment); });
    }
    std::size_t transactions() {
        return read(*this, [](store::StoreTx& s) { return s.list_transactions(0); })->size();
    }
};

TEST(RefreshRecheck, AnOutputTheNodeMissedOnceComesBackWithItsHistory) {
    constexpr std::int64_t kDay = 24 * 3600;
    struct Case {
        const char* what;
        store::WalletOutputRecord out;
        std::optional<store::TxDirection> direction;
        TxStatus state;
        std::int64_t updated_ago;
        OutputStatus back;  // its status once the node has it again
    };
    const std::vector<Case> cases = {
        {"input of a send cancelled eight days ago", output(1, 900, OutputStatus::Unspent, 100, 100),
         store::TxDirection::Outgoing, TxStatus::Cancelled, 8 * kDay, OutputStatus::Unspent},
        {"output of a cancelled receipt found on chain", output(2, 900, OutputStatus::Unspent, 100, 100),
         store::TxDirection::Incoming, TxStatus::Cancelled, kDay, OutputStatus::Unspent},
        {"output of an expired receipt", output(3, 900, OutputStatus::Unspent, 100, 100), store::TxDirection::Incoming,
         TxStatus::Expired, 30 * kDay, OutputStatus::Unspent},
        {"immature coinbase", output(4, 900, OutputStatus::Unspent, 150, 1590, 1), std::nullopt, TxStatus::Confirmed, 0,
         OutputStatus::Unspent},
        {"locked input of a posted send", output(5, 900, OutputStatus::Locked, 100, 100), store::TxDirection::Outgoing,
         TxStatus::Posted, 0, OutputStatus::Locked},
    };
    for (const auto& c : cases) {
        Missed f(c.out, c.direction, c.state, c.updated_ago);
        f.refresh(200, false);
        EXPECT_EQ(f.stored().status, OutputStatus::Spent) << c.what;
        const auto txs = f.transactions();
        // Still asked about on the next refreshes, and back once the node has it.
        EXPECT_EQ(f.asked(201), std::vector<store::CommitmentBytes>{c.out.commitment}) << c.what;
        f.refresh(300, false);
        EXPECT_EQ(f.asked(301), std::vector<store::CommitmentBytes>{c.out.commitment}) << c.what;
        f.refresh(301, true);
        const auto back = f.stored();
        EXPECT_EQ(back.status, c.back) << c.what;
        EXPECT_EQ(back.tx_id, f.out.tx_id) << c.what;
        EXPECT_EQ(f.transactions(), txs) << c.what;
        EXPECT_FALSE(setting(f, refresh::kRecheckKey)) << c.what;
    }
}

TEST(RefreshRecheck, OnlyAnAbsenceThroughTheWindowIsFinal) {
    Missed f(output(1, 900, OutputStatus::Unspent, 100, 100), store::TxDirection::Incoming, TxStatus::Cancelled, 0);
    f.refresh(200, false);
    // Missing again later does not restart the window.
    f.refresh(200 + refresh::kRecheckWindow - 1, false);
    EXPECT_EQ(f.asked(200 + refresh::kRecheckWindow - 1).size(), 1u);
    EXPECT_TRUE(f.asked(200 + refresh::kRecheckWindow).empty());
    f.refresh(200 + refresh::kRecheckWindow, false);
    EXPECT_FALSE(setting(f, refresh::kRecheckKey));
    EXPECT_EQ(f.stored().status, OutputStatus::Spent);
}

TEST(RefreshRecheck, ALockedInputOfAConfirmedSendIsNotAskedAgain) {
    Missed f(output(1, 900, OutputStatus::Locked, 100, 100), store::TxDirection::Outgoing, TxStatus::Posted, 0);
    f.refresh(200, false);
    ASSERT_EQ(f.asked(201).size(), 1u);
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        auto t = **s.get_transaction(f.tx);
        t.state = TxStatus::Confirmed;
        ASSERT_TRUE(s.update_transaction(f.tx, t));
    });
    EXPECT_TRUE(f.asked(201).empty());
}

TEST(RefreshRecheck, AnUnreadableSetIsLoggedAndTreatedAsEmpty) {
    Missed f(output(1, 900, OutputStatus::Spent, 100, 100), std::nullopt, TxStatus::Confirmed, 0);
    testing::seed(*f.env->store,
                  [&](store::StoreTx& s) { ASSERT_TRUE(s.set_setting(refresh::kRecheckKey, "zz 1 U\n")); });
    EXPECT_TRUE(f.asked(201).empty());
}

TEST(RefreshAnswers, UndoingAFalseSpendKeepsTheChangeAScanTookForIt) {
    Answers f;
    auto o = output(6, 900, OutputStatus::Unspent, 100, 100);
    f.apply({o}, {}, 200);
    auto txs = f.transactions();
    ASSERT_EQ(txs.size(), 2u);
    const TxId spend_id = txs.back().id;
    // A later scan stored a new output in the spend's window as its change.
    auto change = output(7, 450, OutputStatus::Unspent, 150, 150, 1, spend_id);
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.insert_output(change));
        auto spend = **s.get_other_wallet_spend(spend_id);
        spend.change.push_back(change.commitment);
        ASSERT_TRUE(s.put_other_wallet_spend(spend_id, spend));
    });
    // The node shows the output again: the spend is undone all the same.
    std::vector<store::CommitmentBytes> list{o.commitment};
    std::map<store::CommitmentBytes, refresh::NodeAnswer> answers{{o.commitment, {100, 5}}};
    auto r = write(f, [&](store::StoreTx& s) {
        return refresh::apply_node_answers(s, list, answers, {std::nullopt, 201, 1440}, {1'800'000'100, 0});
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(f.stored(o).status, OutputStatus::Unspent);
    auto kept = f.stored(change);
    EXPECT_EQ(kept.status, OutputStatus::Unspent);
    ASSERT_TRUE(kept.tx_id);
    EXPECT_NE(*kept.tx_id, spend_id);
    auto after = f.transactions();
    ASSERT_EQ(after.size(), 2u);  // the receipt and the kept change; the spend is gone
    const auto& found = after.back();
    EXPECT_EQ(found.id, *kept.tx_id);
    EXPECT_EQ(found.direction, store::TxDirection::Incoming);
    EXPECT_EQ(found.state, TxStatus::Confirmed);
    EXPECT_EQ(found.amount_credited, 450u);
    EXPECT_EQ(found.amount_debited, 0u);
    auto height = *read(f, [&](store::StoreTx& s) { return s.confirmed_height(found.id); });
    EXPECT_EQ(height, std::optional<std::uint64_t>(150));
    auto scan = *read(f, [&](store::StoreTx& s) { return s.get_scan_found(found.id); });
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->output, std::optional<store::CommitmentBytes>(change.commitment));
    EXPECT_FALSE(*read(f, [&](store::StoreTx& s) { return s.get_other_wallet_spend(spend_id); }));
}

/// An output a scan recognised on the account path: commitment, value and
/// height follow from the tag.
scan::ScannedOutput scanned(std::uint8_t tag, std::uint32_t account, std::uint32_t child) {
    scan::ScannedOutput o;
    o.commitment.fill(tag);
    o.commitment[0] = 0x09;
    o.account = account;
    o.child = child;
    o.on_account_path = true;
    o.key_id = keychain::Identifier::from_path(3, {account, 0, child, 0});
    o.value = 1000 + tag;
    o.height = 10 + tag;
    o.lock_height = o.height;
    return o;
}

// Another installation's payment and the block's reward land in one block:
// the payment's change goes to the spend, the reward stays a receipt of its
// own, so the spend still reads what left the wallet.
TEST(ScanSteps, TheRewardOfASpendsBlockIsNoChangeOfIt) {
    Answers f;
    auto spentOut = output(6, 900, OutputStatus::Unspent, 100, 100);
    f.apply({spentOut}, {}, 200);
    ASSERT_EQ(f.transactions().size(), 2u);
    const TxId spend_id = f.transactions().back().id;
    auto change = scanned(20, 0, 5);
    auto reward = scanned(21, 0, 6);
    reward.coinbase = true;
    reward.height = change.height = 150;
    scan::BatchInput in;
    in.now = {1'800'000'200, 0};
    in.checkpoint = {0, 1, 200, false};
    in.scanned = {reward, change};
    auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
    ASSERT_TRUE(r) << r.error().message();
    auto txs = f.transactions();
    ASSERT_EQ(txs.size(), 3u);
    auto spend = std::find_if(txs.begin(), txs.end(), [&](const auto& t) { return t.id == spend_id; });
    ASSERT_NE(spend, txs.end());
    EXPECT_EQ(spend->amount_debited, 900u);
    EXPECT_EQ(spend->amount_credited, change.value);
    // Dated by the block of its change, not the tip it was noticed at.
    EXPECT_EQ(*read(f, [&](store::StoreTx& s) { return s.confirmed_height(spend_id); }),
              std::optional<std::uint64_t>(150));
    auto rec = **read(f, [&](store::StoreTx& s) { return s.get_other_wallet_spend(spend_id); });
    EXPECT_EQ(rec.change, std::vector<store::CommitmentBytes>{change.commitment});
    auto stored = *read(f, [&](store::StoreTx& s) { return s.get_output(reward.commitment); });
    ASSERT_TRUE(stored && stored->tx_id);
    EXPECT_NE(*stored->tx_id, spend_id);
    auto own = std::find_if(txs.begin(), txs.end(), [&](const auto& t) { return t.id == *stored->tx_id; });
    ASSERT_NE(own, txs.end());
    EXPECT_EQ(own->direction, store::TxDirection::Incoming);
    EXPECT_EQ(own->amount_credited, reward.value);
}

// The checkpoint's text: a recheck's is the earlier text with " recheck"
// after it; the text of an earlier version reads as it did.
TEST(ScanSteps, TheCheckpointKeepsARecheck) {
    struct Case {
        const char* text;
        std::optional<chain::ScanCheckpoint> read;
    };
    const Case cases[] = {
        {"0 1 40 keep_unconfirmed", chain::ScanCheckpoint{0, 1, 40, false, false}},
        {"7 1 40 delete_unconfirmed", chain::ScanCheckpoint{7, 1, 40, true, false}},
        {"0 1 40 keep_unconfirmed recheck", chain::ScanCheckpoint{0, 1, 40, false, true}},
        {"0 1 40 keep_unconfirmed rechecked", std::nullopt},
        {"0 1 40 keep_unconfirmed recheck recheck", std::nullopt},
        {"0 1 40 recheck", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chain::parse_checkpoint(c.text), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(chain::format_checkpoint(*c.read), c.text);
        }
    }
}

// What a scan finds is marked by how it was found: while restoring, by a
// recheck the user asked for, or by the scans a refresh runs (no mark; their
// rows read as found by a scan, not by a recheck).
TEST(ScanSteps, AFoundTransactionIsMarkedByTheScanThatFoundIt) {
    struct Case {
        const char* name;
        bool restoring;
        bool recheck;
        std::optional<store::ScanDuring> during;
    };
    const std::vector<Case> cases = {{"refresh", false, false, std::nullopt},
                                     {"recheck", false, true, store::ScanDuring::Rescan},
                                     {"restore", true, false, store::ScanDuring::Restore},
                                     {"recheck of a restoring wallet", true, true, store::ScanDuring::Restore}};
    for (const auto& c : cases) {
        WalletFixture f;
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            if (c.restoring) {
                ASSERT_TRUE(s.set_setting(db_tasks::kRestoreScanRequiredKey, "true"));
            }
        });
        scan::BatchInput in;
        in.now = {1'800'000'000, 0};
        in.checkpoint = {0, 1, 40, false};
        in.recheck = c.recheck;
        in.scanned = {scanned(1, 0, 5)};
        auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
        ASSERT_TRUE(r) << c.name << ": " << r.error().message();
        auto txs = *read(f, [](store::StoreTx& s) { return s.list_transactions(0); });
        ASSERT_EQ(txs.size(), 1u) << c.name;
        auto found = *read(f, [&](store::StoreTx& s) { return s.get_scan_found(txs[0].id); });
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->during, c.during) << c.name;
    }
}

TEST(ScanSteps, NewAccountsLabelsNextChildAndCheckpoint) {
    WalletFixture f;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 100}));
        ASSERT_TRUE(s.set_setting("wallet.output_key_start", "1048676"));
    });
    auto found = [](std::uint8_t tag, std::uint32_t account, std::uint32_t child) {
        return scanned(tag, account, child);
    };
    scan::BatchInput in;
    // Two outputs of account 3 make one account; child 110 lifts next_child
    // of account 0.
    in.scanned = {found(1, 3, 5), found(2, 3, 6), found(3, 0, 110)};
    in.block_times = {{11, 1'700'000'000}};
    in.now = {1'800'000'000, 0};
    in.checkpoint = {0, 20, 30, false};
    auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->counters.recognised, 3u);
    EXPECT_EQ(r->counters.restored, 3u);
    EXPECT_EQ(r->events.size(), 3u);
    auto accounts = *read(f, [](store::StoreTx& s) { return s.list_accounts(); });
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].next_child, 111u);
    EXPECT_EQ(accounts[1].idx, 3u);
    EXPECT_EQ(accounts[1].label, "account_2");
    EXPECT_EQ(accounts[1].next_child, 1'048'676u);  // children 5 and 6 lie below the key start
    EXPECT_EQ(setting(f, chain::kCheckpointKey), "0 20 30 keep_unconfirmed");
    // The transaction of the output at height 11 is dated by its block.
    auto txs = *read(f, [](store::StoreTx& s) { return s.list_transactions(3); });
    ASSERT_EQ(txs.size(), 2u);
    EXPECT_EQ(txs[0].created_at.secs, 1'700'000'000);
    EXPECT_EQ(txs[1].created_at.secs, 1'800'000'000);

    // The same batch again restores nothing more; a child far ahead of
    // next_child (70,100) leaves it alone.
    in.scanned.push_back(found(4, 0, 70'100));
    auto again = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->counters.restored, 1u);
    EXPECT_EQ(again->events.size(), 1u);
    auto after = *read(f, [](store::StoreTx& s) { return s.list_accounts(); });
    EXPECT_EQ(after[0].next_child, 111u);
}

// A new account starts its output keys at the stored start only where that
// start is usable and the account's index lies below 2^31; otherwise at 0,
// from where its found children raise it.
TEST(ScanSteps, ANewAccountTakesTheKeyStartOnlyWhereItIsUsable) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::uint32_t account;
        std::uint32_t next_child;
    };
    const std::vector<Case> cases{
        {"usable start", "1048676", 3, 1'048'676},     {"start below the range", "100", 3, 6},
        {"start above the range", "2130706432", 3, 6}, {"no start", std::nullopt, 3, 6},
        {"index of 2^31", "1048676", 0x80000000u, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletFixture f;
        testing::seed(*f.env->store, [&](store::StoreTx& s) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
            if (c.stored) {
                ASSERT_TRUE(s.set_setting("wallet.output_key_start", *c.stored));
            }
        });
        scan::BatchInput in;
        in.scanned = {scanned(1, c.account, 5)};
        in.now = {1'800'000'000, 0};
        in.checkpoint = {0, 20, 30, false};
        auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
        ASSERT_TRUE(r) << r.error().message();
        auto account = *read(f, [&](store::StoreTx& s) { return s.get_account(c.account); });
        ASSERT_TRUE(account);
        EXPECT_EQ(account->next_child, c.next_child);
    }
}

TEST(ScanSteps, ACommitmentListedTwiceIsRestoredOnceAndAFailedBatchWritesNothing) {
    WalletFixture f;
    testing::seed(*f.env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0xFFFFFFF0u})); });
    auto found = [](std::uint8_t tag, std::uint32_t child, std::uint64_t mmr) {
        auto o = scanned(tag, 0, child);
        o.mmr_index = mmr;
        return o;
    };
    auto stored = [&](std::uint8_t tag) {
        store::CommitmentBytes c;
        c.fill(tag);
        c[0] = 0x09;
        return *read(f, [&](store::StoreTx& s) { return s.get_output(c); });
    };
    auto count = [&](const char* table) {
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        return *read(f, [&](store::StoreTx& s) { return store::testing::query_i64(s, sql.c_str()); });
    };
    scan::BatchInput in;
    in.now = {1'800'000'000, 0};
    in.checkpoint = {0, 1, 40, false};
    // The second listing of output 1 finds the row the first one made and
    // takes its index, as an output stored before the batch would.
    in.scanned = {found(1, 5, 11), found(2, 6, 12), found(1, 5, 13), found(3, 7, 14)};
    auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->counters.recognised, 4u);
    EXPECT_EQ(r->counters.restored, 3u);
    EXPECT_EQ(r->events.size(), 3u);
    EXPECT_EQ(count("transactions"), 3);
    EXPECT_EQ(count("scan_found"), 3);
    ASSERT_TRUE(stored(1));
    EXPECT_EQ(stored(1)->mmr_index, std::optional<std::uint64_t>(13));
    EXPECT_EQ(stored(1)->tx_id, std::optional<std::uint32_t>(1));
    EXPECT_EQ(stored(3)->tx_id, std::optional<std::uint32_t>(3));
    EXPECT_EQ(setting(f, "store.last_transaction_id"), "3");

    // A batch that fails after its outputs were written leaves the store as
    // it was: no output, transaction or checkpoint of it stays.
    in.scanned = {found(4, 8, 15), found(5, 0xFFFFFFFFu, 16)};
    in.checkpoint = {0, 1, 60, false};
    auto failed = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "account next child is out of range");
    EXPECT_FALSE(stored(4));
    EXPECT_EQ(count("transactions"), 3);
    EXPECT_EQ(count("outputs"), 3);
    EXPECT_EQ(setting(f, "store.last_transaction_id"), "3");
    EXPECT_EQ(setting(f, chain::kCheckpointKey), "0 1 40 keep_unconfirmed");
}

// The apply takes the look-up's word that an output is absent only while
// the store stands where the look-up saw it: a row written in between, by
// this connection or another, is found and kept, not written over.
TEST(ScanSteps, AnOutputStoredAfterItsLookUpIsFoundByTheApply) {
    enum class Between { Nothing, ThisConnection, OtherConnection, ListedTwice };
    for (auto between : {Between::Nothing, Between::ThisConnection, Between::OtherConnection, Between::ListedTwice}) {
        SCOPED_TRACE(static_cast<int>(between));
        WalletFixture f;
        testing::seed(*f.env->store, [&](store::StoreTx& s) { ASSERT_TRUE(s.save_account({0, "default", 0})); });
        scan::BatchInput in;
        in.now = {1'800'000'000, 0};
        in.checkpoint = {0, 1, 40, false};
        in.scanned = {scanned(1, 0, 5), scanned(2, 0, 6)};
        if (between == Between::ListedTwice) in.scanned.push_back(scanned(1, 0, 5));
        auto looked = read(f, [&](store::StoreTx& s) { return scan::look_up_stored(s, in.scanned); });
        ASSERT_TRUE(looked) << looked.error().message();
        ASSERT_EQ(looked->absent, std::vector<bool>(in.scanned.size(), true));
        in.looked_up = std::move(*looked);

        auto spent = output(2, 5, OutputStatus::Spent, 12, 12);
        spent.commitment = in.scanned[1].commitment;
        auto put = [&](store::StoreTx& s) { ASSERT_TRUE(s.insert_output(spent)); };
        if (between == Between::ThisConnection) testing::seed(*f.env->store, put);
        if (between == Between::OtherConnection) testing::seed(*f.second_connection(), put);
        const bool written = between == Between::ThisConnection || between == Between::OtherConnection;

        auto r = write(f, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); });
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(r->counters.restored, written ? 1u : 2u);
        auto row = *read(f, [&](store::StoreTx& s) { return s.get_output(in.scanned[1].commitment); });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->amount, written ? 5u : 1002u);
        EXPECT_EQ(row->status, written ? OutputStatus::Spent : OutputStatus::Unspent);
        auto txs = *read(
            f, [](store::StoreTx& s) { return store::testing::query_i64(s, "SELECT count(*) FROM transactions"); });
        EXPECT_EQ(txs, written ? 1 : 2);
    }
}

TEST(ScanSteps, HeightsAndBounds) {
    EXPECT_EQ(scan::highest_possible_index(0), 3810u);
    EXPECT_EQ(scan::highest_possible_index(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(refresh::height_bound(5, 300), 1u);
    EXPECT_EQ(refresh::height_bound(500, 300), 300u);
    EXPECT_EQ(refresh::height_bound(11, 300), 1u);
    EXPECT_EQ(refresh::height_bound(100, 300), 90u);
    EXPECT_TRUE(refresh::check_tip_moved(10, 13));
    EXPECT_FALSE(refresh::check_tip_moved(10, 14));
    EXPECT_FALSE(refresh::check_tip_moved(10, 9));
}

}  // namespace
}  // namespace korvo::wallet
