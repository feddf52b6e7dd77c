// The restore scan against the node stand-in: a phrase whose coinbases and
// a few hundred fanned-out outputs lie over many heights and accounts is
// restored, scanned batch by batch, cancelled and resumed, and matched
// against the imported history of an older wallet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "delay_proxy.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/imported_history.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "ops_fixture.hpp"
#include "sync_fixture.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::Env;
using ops_testing::Folder;
using store::TxStatus;

struct Expected {
    std::map<std::uint32_t, std::uint64_t> total;  // per account
    std::map<std::uint32_t, std::size_t> count;
    std::size_t outputs() const {
        std::size_t n = 0;
        for (const auto& [a, c] : count) n += c;
        return n;
    }
    void add(std::uint32_t account, std::uint64_t amount) {
        total[account] += amount;
        count[account] += 1;
    }
};

/// The fan-out output `i` of the coinbase at height `h` (1 to 6).
Planned planned(std::uint32_t h, std::uint32_t i) {
    return {i % 4, 0x100000u + h * 100 + i, 1'000'000ull * (i + 1) + h};
}

/// Mines 12 coinbases to P, then fans the first six out into 50 outputs
/// each over accounts 0 to 3, one block per fan-out.
struct Chain {
    StandIn node{kPhraseP};
    Expected expected;
    std::uint64_t tip{0};
    std::vector<std::uint64_t> indices;  // output index of every unspent output

    Chain() {
        auto keys = Keys::of(kPhraseP);
        tip = node.mine(12);
        std::map<std::uint64_t, std::uint64_t> fees;
        for (std::uint32_t h = 1; h <= 6; ++h) {
            std::vector<Planned> plan;
            for (std::uint32_t i = 0; i < 50; ++i) plan.push_back(planned(h, i));
            auto [t, change] = fan_out(keys, h, kReward, plan, 0x200000u + h);
            if (!node.push(t)) return;
            tip = node.mine(1);
            fees[tip] = kBaseFee * 4 * (plan.size() + 1);
            for (const auto& p : plan) expected.add(p.account, p.amount);
            expected.add(0, change);
        }
        for (std::uint64_t h = 7; h <= tip; ++h) expected.add(0, kReward + fees[h]);
        std::uint64_t start = 0;
        for (;;) {
            auto l = node.io.run(node::client::get_unspent_outputs(*node.client, start, std::nullopt, 1000));
            if (!l) break;
            for (const auto& o : l->outputs) indices.push_back(o.mmr_index);
            if (l->last_retrieved_index >= l->highest_index) break;
            start = l->last_retrieved_index + 1;
        }
    }
};

struct Restored {
    Folder folder;
    std::shared_ptr<MemorySecretStorage> secrets = std::make_shared<MemorySecretStorage>();
    std::shared_ptr<Wallet> wallet;
};

std::unique_ptr<Restored> restore_p(Env& env, const Chain& chain) {
    auto r = std::make_unique<Restored>();
    r->wallet = env.wallet(r->folder.path, r->secrets, chain.node.wallet_client(), Network::Zevadev);
    auto ok = env.run(restore(*r->wallet, crypto::Secret("pass-word-1"), crypto::Secret(kPhraseP)));
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message());
    return r;
}

/// A wallet restored from P whose node is reached through `url`.
std::unique_ptr<Restored> restore_through(Env& env, const std::string& url);
/// The start index of a listing request, or none for any other call.
std::optional<std::uint64_t> listing_start(const std::string& body);

scan::ScanOptions genesis(std::uint64_t batch) {
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    o.batch_size = batch;
    return o;
}

void expect_wallet_holds(const Wallet& w, const Expected& e) {
    auto open = w.open_state();
    ASSERT_TRUE(open);
    const auto& env = *(*open)->env;
    auto balances = db_tasks::read_summary(env);
    ASSERT_TRUE(balances) << balances.error().message();
    std::map<std::uint32_t, std::uint64_t> totals;
    for (const auto& b : *balances) totals[b.account] = b.total;
    EXPECT_EQ(totals, e.total);
    for (const auto& [account, count] : e.count) {
        auto outs = db_tasks::read_outputs(env, account);
        ASSERT_TRUE(outs) << outs.error().message();
        EXPECT_EQ(outs->size(), count) << "account " << account;
        for (const auto& o : *outs) EXPECT_EQ(o.output.status, store::OutputStatus::Unspent);
    }
}

/// Reads a wallet's events on its own thread while an operation runs, so
/// that none is lost to a slow reader.
class EventLog {
  public:
    explicit EventLog(Wallet& w, std::function<void(const WalletEvent&)> on = {})
        : receiver_(w.subscribe()), on_(std::move(on)), thread_([this] { loop(); }) {}
    ~EventLog() { stop(); }
    std::vector<WalletEvent> stop() {
        if (!stopped_.exchange(true)) thread_.join();
        return events_;
    }

  private:
    void loop() {
        while (!stopped_) {
            auto e = receiver_.read(std::chrono::milliseconds(20));
            if (auto* ev = std::get_if<WalletEvent>(&e)) {
                if (on_) on_(*ev);
                events_.push_back(*ev);
            }
        }
        for (;;) {
            auto e = receiver_.try_read();
            auto* ev = std::get_if<WalletEvent>(&e);
            if (!ev) break;
            events_.push_back(*ev);
        }
    }
    EventReceiver receiver_;
    std::function<void(const WalletEvent&)> on_;
    std::atomic<bool> stopped_{false};
    std::vector<WalletEvent> events_;
    std::thread thread_;
};

bool is_kind(const WalletEvent& e, WalletEventKind k) {
    return e.kind == std::variant<WalletEventKind, InternalEvent>(k);
}

class ScanOnStandIn : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { chain_ = new Chain(); }
    static void TearDownTestSuite() {
        delete chain_;
        chain_ = nullptr;
    }
    static Chain* chain_;
    Env env;
};
Chain* ScanOnStandIn::chain_ = nullptr;

/// The node as a scan of windows of 40 from index 1 reaches it, paced to
/// a reader of the wallet's events: the windows from the one that halves
/// the chain's outputs on are held until the reader has counted the start
/// and the progress of every batch before it. The windows before that cut
/// are asked first, so they are answered and committed, and the commits
/// on either side send about half of the scan's events each: a reader that
/// runs late loses none as long as each half is well short of the
/// channel's slots.
class PacedNode {
  public:
    static constexpr std::uint64_t kWindow = 40;

    PacedNode(std::uint16_t upstream, const std::vector<std::uint64_t>& indices)
        : proxy_(upstream, [this](const std::string& body) {
              if (const auto start = listing_start(body); start && *start >= held_from_) syncs_.wait_for(held_after_);
              return std::chrono::milliseconds(0);
          }) {
        const auto before = [&](std::uint64_t from) {
            return static_cast<std::size_t>(std::ranges::count_if(indices, [&](auto i) { return i < from; }));
        };
        const std::uint64_t last = indices.empty() ? 1 : std::ranges::max(indices);
        for (std::uint64_t k = 1, from = 1 + kWindow; from <= last; ++k, from += kWindow) {
            const auto n = before(from);
            if (std::max(n, indices.size() - n) < larger_half_) {
                larger_half_ = std::max(n, indices.size() - n);
                held_from_ = from;
                held_after_ = k + 1;
            }
        }
    }
    std::string url() const { return proxy_.url(); }
    /// Counts what the reader is given.
    void seen(const WalletEvent& e) {
        if (is_kind(e, WalletEventKind::Sync)) syncs_.add();
    }
    /// True when each half, one event per output found beside a few
    /// progress and finishing events, stays short of the channel's slots.
    bool fits() const {
        constexpr std::size_t kBesideOutputs = 24;
        return larger_half_ + kBesideOutputs < EventChannel::kSlots;
    }
    std::size_t larger_half() const { return larger_half_; }

  private:
    // Set before the wallet that asks through the proxy is made.
    std::uint64_t held_from_{std::numeric_limits<std::uint64_t>::max()};
    std::size_t held_after_{0};
    std::size_t larger_half_{std::numeric_limits<std::size_t>::max()};
    Tally syncs_;  // progress events the reader counted
    DelayProxy proxy_;
    OpenOnExit<Tally> release_{syncs_};
};

TEST_F(ScanOnStandIn, RestoredWalletShowsEveryOutputAndAccount) {
    ASSERT_EQ(chain_->expected.outputs(), 6u * 51u + 12u);
    PacedNode paced(chain_->node.process->port(), chain_->indices);
    ASSERT_TRUE(paced.fits()) << paced.larger_half() << " outputs on one side";
    auto r = restore_through(env, paced.url());
    ASSERT_TRUE(r->wallet);
    EventLog log(*r->wallet, [&](const WalletEvent& e) { paced.seen(e); });
    auto result = env.run(scan::scan(*r->wallet, genesis(40), scan::new_cancel_flag()));
    const auto events = log.stop();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->start_height, 0u);
    EXPECT_EQ(result->tip_height, chain_->tip);
    EXPECT_FALSE(result->resumed);
    EXPECT_EQ(result->counters.recognised, chain_->expected.outputs());
    EXPECT_EQ(result->counters.restored, chain_->expected.outputs());
    expect_wallet_holds(*r->wallet, chain_->expected);

    // Progress: the start, one event per batch, the end; heights never fall.
    std::vector<std::uint64_t> heights;
    std::size_t confirmed = 0;
    for (const auto& e : events) {
        if (is_kind(e, WalletEventKind::Sync)) {
            EXPECT_EQ(e.tip_height, chain_->tip);
            heights.push_back(*e.height);
        }
        if (is_kind(e, WalletEventKind::Transaction)) ++confirmed;
    }
    ASSERT_GE(heights.size(), 2u + (chain_->expected.outputs() + 39) / 40);
    EXPECT_EQ(heights.front(), 0u);
    EXPECT_EQ(heights.back(), chain_->tip);
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
    EXPECT_EQ(confirmed, chain_->expected.outputs());

    // The full scan cleared the restore flag, and accounts 1 to 3 exist.
    auto required = r->wallet->restore_scan_required();
    ASSERT_TRUE(required);
    EXPECT_FALSE(*required);
    auto open = r->wallet->open_state();
    auto accounts = (*open)->env->open_store();
    ASSERT_TRUE(accounts);
    auto listed = read_transaction(**accounts, [](store::StoreTx& s) { return s.list_accounts(); });
    ASSERT_TRUE(listed);
    std::vector<std::uint32_t> idx;
    for (const auto& a : *listed) idx.push_back(a.idx);
    EXPECT_EQ(idx, (std::vector<std::uint32_t>{0, 1, 2, 3}));

    // The twelve unspent mining rewards (heights 7 to 18, account 0) list as
    // rewards; the fan-out outputs beside them do not.
    auto rows = env.run(tx_list::transactions(*r->wallet, 0));
    ASSERT_TRUE(rows) << rows.error().message();
    std::size_t rewards = 0;
    for (const auto& t : *rows) {
        EXPECT_EQ(t.origin, tx_list::TxOrigin::FoundByScan);
        if (t.coinbase) ++rewards;
    }
    EXPECT_EQ(rewards, 12u);
    EXPECT_GT(rows->size(), rewards);

    // A second scan finds everything already stored.
    auto again = env.run(scan::scan(*r->wallet, genesis(1000), scan::new_cancel_flag()));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->counters.recognised, chain_->expected.outputs());
    EXPECT_EQ(again->counters.restored, 0u);
    expect_wallet_holds(*r->wallet, chain_->expected);
}

/// A wallet restored through a proxy that holds the windows past the first
/// two (starting at 61) until a scan's cancel is raised, so the scan cannot
/// run past its second batch before it sees the cancel however slowly the
/// event reader runs.
class HeldAfterTwoBatches {
  public:
    HeldAfterTwoBatches(Env& env, const Chain& chain)
        : proxy_(chain.node.process->port(),
                 [this](const std::string& body) {
                     const auto start = listing_start(body);
                     if (scanning_ && start && *start >= 61) cancelled_.wait();
                     return std::chrono::milliseconds(0);
                 }),
          release_(cancelled_),
          restored(restore_through(env, proxy_.url())) {}

    /// A scan of `options`, cancelled once it told its start and two batches.
    auto cancelled(Env& env, const scan::ScanOptions& options) {
        auto flag = scan::new_cancel_flag();
        flag->on_raise([this] { cancelled_.open(); });
        scanning_ = true;
        std::size_t syncs = 0;
        EventLog log(*restored->wallet, [&](const WalletEvent& e) {
            if (is_kind(e, WalletEventKind::Sync) && ++syncs == 3) flag->raise();
        });
        auto r = env.run(scan::scan(*restored->wallet, options, flag));
        log.stop();
        return r;
    }

  private:
    Latch cancelled_;
    std::atomic<bool> scanning_{false};
    DelayProxy proxy_;
    OpenOnExit<Latch> release_;

  public:
    std::unique_ptr<Restored> restored;
};

TEST_F(ScanOnStandIn, CancelledAfterTwoBatchesResumesFromTheCheckpoint) {
    HeldAfterTwoBatches held(env, *chain_);
    auto& r = held.restored;
    ASSERT_TRUE(r->wallet);
    auto first = held.cancelled(env, genesis(30));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, scan::ScanError::Kind::Cancelled);

    auto env_of = (*r->wallet->open_state())->env;
    auto cp = db_tasks::read_scan_checkpoint(*env_of);
    ASSERT_TRUE(cp);
    ASSERT_TRUE(cp->checkpoint);
    EXPECT_EQ(cp->checkpoint->start_height, 0u);
    EXPECT_FALSE(cp->checkpoint->delete_unconfirmed);
    const auto stored_before = cp->checkpoint->next_index;
    EXPECT_GT(stored_before, cp->checkpoint->first_index);

    // What is committed is exactly the chain's outputs below the
    // checkpoint's next index: nothing fetched ahead of it was written.
    std::set<std::uint64_t> stored;
    for (std::uint32_t a = 0; a < 4; ++a) {
        auto outs = db_tasks::read_outputs(*env_of, a);
        ASSERT_TRUE(outs);
        for (const auto& o : *outs) stored.insert(*o.output.mmr_index);
    }
    ASSERT_EQ(chain_->indices.size(), chain_->expected.outputs());
    std::set<std::uint64_t> below;
    for (auto i : chain_->indices)
        if (i < stored_before) below.insert(i);
    EXPECT_EQ(stored, below);
    const std::size_t restored_first = stored.size();
    EXPECT_GE(restored_first, 1u);
    EXPECT_LT(restored_first, chain_->expected.outputs());

    auto second = env.run(scan::scan(*r->wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(second->resumed);
    EXPECT_EQ(second->counters.restored + restored_first, chain_->expected.outputs());
    expect_wallet_holds(*r->wallet, chain_->expected);
    auto after = db_tasks::read_scan_checkpoint(*env_of);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->checkpoint);
    EXPECT_TRUE(after->genesis_completed);
}

// A recheck the user asked for, cancelled after two batches, is resumed by
// a refresh's scan (which asks for no recheck): the checkpoint kept that it
// is a recheck, so what the rest of it finds reads as found by the recheck,
// as what it found before.
TEST_F(ScanOnStandIn, ARecheckResumedByARefreshStaysARecheck) {
    HeldAfterTwoBatches held(env, *chain_);
    auto& r = held.restored;
    ASSERT_TRUE(r->wallet);
    // No restore owed: the finds are marked by the scan that made them.
    auto env_of = (*r->wallet->open_state())->env;
    testing::seed(*env_of->store,
                  [](store::StoreTx& s) { ASSERT_TRUE(s.delete_setting(db_tasks::kRestoreScanRequiredKey)); });
    auto recheck = genesis(30);
    recheck.recheck = true;
    auto first = held.cancelled(env, recheck);
    ASSERT_FALSE(first);
    auto cp = db_tasks::read_scan_checkpoint(*env_of);
    ASSERT_TRUE(cp && cp->checkpoint);
    EXPECT_TRUE(cp->checkpoint->recheck);

    auto second = env.run(scan::scan(*r->wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(second->resumed);
    expect_wallet_holds(*r->wallet, chain_->expected);
    // Every payment the two parts found, before the cancel and after it.
    std::size_t finds = 0;
    testing::seed(*env_of->store, [&](store::StoreTx& s) {
        for (std::uint32_t a = 0; a < 4; ++a) {
            auto txs = s.list_transactions(a);
            ASSERT_TRUE(txs);
            for (const auto& t : *txs) {
                auto found = s.get_scan_found(t.id);
                ASSERT_TRUE(found && *found) << t.id;
                EXPECT_EQ((*found)->during, store::ScanDuring::Rescan) << t.id;
                ++finds;
            }
        }
    });
    EXPECT_GT(finds, 2u);
}

TEST_F(ScanOnStandIn, ScanFromAboveTheTipIsSkipped) {
    auto r = restore_p(env, *chain_);
    auto o = genesis(100);
    o.start = scan::ScanStart::FromHeight;
    o.start_height = chain_->tip + 1;
    auto result = env.run(scan::scan(*r->wallet, o, scan::new_cancel_flag()));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->start_height, chain_->tip + 1);
    EXPECT_EQ(result->counters, scan::ScanCounters{});
    auto env_of = (*r->wallet->open_state())->env;
    auto outs = db_tasks::read_outputs(*env_of, 0);
    ASSERT_TRUE(outs);
    EXPECT_TRUE(outs->empty());
}

store::CommitmentBytes commitment_of(const Planned& p) {
    auto keys = Keys::of(kPhraseP);
    return keys.keychain->commit(p.amount, Keys::id(p.account, p.child), kc::SwitchType::Regular)->bytes();
}

TEST_F(ScanOnStandIn, ImportedHistoryIsConfirmedByTheOutputsFound) {
    PacedNode paced(chain_->node.process->port(), chain_->indices);
    ASSERT_TRUE(paced.fits()) << paced.larger_half() << " outputs on one side";
    auto r = restore_through(env, paced.url());
    ASSERT_TRUE(r->wallet);
    auto env_of = (*r->wallet->open_state())->env;
    auto store = *env_of->open_store();
    // An older wallet's history: a received payment and a cancelled one
    // whose outputs are on chain, a payment whose output never reached the
    // chain, and one whose output the chain holds under another account.
    const auto paid = planned(1, 0), cancelled_paid = planned(2, 4), elsewhere = planned(3, 1);
    auto missing = planned(1, 0);
    missing.child = 0x7ffff;
    struct Legacy {
        TxStatus state;
        Planned output;
        TxId id{0};
    };
    std::vector<Legacy> legacy = {{TxStatus::Received, paid},
                                  {TxStatus::Cancelled, cancelled_paid},
                                  {TxStatus::Confirmed, missing},
                                  {TxStatus::Received, elsewhere}};
    auto seeded = write_transaction(*store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        for (auto& l : legacy) {
            store::TxRecord t;
            t.account = 0;
            t.direction = store::TxDirection::Incoming;
            t.state = l.state;
            t.amount_credited = l.output.amount;
            t.created_at = t.updated_at = {1'500'000'000, 0};
            auto id = s.create_transaction(t);
            if (!id) return std::unexpected(id.error());
            l.id = *id;
            store::extra::ImportedTransactionRow row;
            row.source_id = *id + 100;
            row.kind = l.state == TxStatus::Cancelled ? store::ImportedTxKind::ReceivedCancelled
                                                      : store::ImportedTxKind::Received;
            row.output_count = 1;
            if (auto w = store::extra::put_imported_transaction(s, *id, row); !w) return w;
            if (auto w = store::extra::put_imported_output(
                    s, {commitment_of(l.output), *id, store::ImportedOutputStatus::Unspent, 1, l.output.amount});
                !w)
                return w;
        }
        return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message();

    EventLog log(*r->wallet, [&](const WalletEvent& e) { paced.seen(e); });
    auto result = env.run(scan::scan(*r->wallet, genesis(40), scan::new_cancel_flag()));
    const auto events = log.stop();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->counters.restored, chain_->expected.outputs());
    expect_wallet_holds(*r->wallet, chain_->expected);

    struct Seen {
        TxStatus state;
        store::ChainCheck check;
        std::optional<std::uint64_t> confirmed;
        std::optional<std::uint32_t> output_tx;
        std::uint64_t output_height{0};
    };
    auto seen = [&](const Legacy& l) {
        auto v = read_transaction(*store, [&](store::StoreTx& s) -> store::StoreResult<Seen> {
            auto tx = s.get_transaction(l.id);
            auto rec = store::extra::get_imported_transaction(s, l.id);
            auto h = s.confirmed_height(l.id);
            auto out = s.get_output(commitment_of(l.output));
            if (!tx || !rec || !h || !out)
                return std::unexpected(store::StoreError::missing(store::RecordKind::Transaction));
            Seen v{(*tx)->state, (*rec)->chain_check, *h, std::nullopt, 0};
            if (*out) {
                v.output_tx = (*out)->tx_id;
                v.output_height = (*out)->height;
            }
            return v;
        });
        EXPECT_TRUE(v);
        return *v;
    };
    // The found outputs belong to their imported transactions, confirmed at
    // their block; the cancelled one stays cancelled and is marked on chain.
    const auto a = seen(legacy[0]);
    EXPECT_EQ(a.state, TxStatus::Confirmed);
    EXPECT_EQ(a.check, store::ChainCheck::OnChain);
    EXPECT_EQ(a.output_tx, legacy[0].id);
    EXPECT_EQ(a.confirmed, a.output_height);
    const auto b = seen(legacy[1]);
    EXPECT_EQ(b.state, TxStatus::Cancelled);
    EXPECT_EQ(b.check, store::ChainCheck::CancelledButOnChain);
    EXPECT_EQ(b.output_tx, legacy[1].id);
    // The full scan's legacy check: the output never found is not on chain.
    const auto c = seen(legacy[2]);
    EXPECT_EQ(c.check, store::ChainCheck::UnspentNotOnChain);
    EXPECT_EQ(c.output_tx, std::nullopt);
    // An imported transaction of another account takes no output.
    const auto d = seen(legacy[3]);
    EXPECT_EQ(d.state, TxStatus::Received);
    EXPECT_EQ(d.check, store::ChainCheck::Unchecked);
    ASSERT_TRUE(d.output_tx);
    EXPECT_NE(*d.output_tx, legacy[3].id);

    // No new transaction for the two matched outputs.
    std::size_t transactions = 0;
    for (std::uint32_t account = 0; account < 4; ++account) {
        auto listed = read_transaction(*store, [&](store::StoreTx& s) { return s.list_transactions(account); });
        ASSERT_TRUE(listed);
        transactions += listed->size();
    }
    EXPECT_EQ(transactions, chain_->expected.outputs() - 2 + legacy.size());
    std::size_t confirmed_events = 0;
    for (const auto& e : events) {
        if (is_kind(e, WalletEventKind::Transaction) && e.tx_id == legacy[0].id) {
            EXPECT_EQ(e.previous_status, TxStatus::Received);
            EXPECT_EQ(e.status, TxStatus::Confirmed);
            ++confirmed_events;
        }
    }
    EXPECT_EQ(confirmed_events, 1u);
}

std::optional<std::uint64_t> listing_start(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("method", "") != "get_unspent_outputs") return std::nullopt;
    return j["params"][0].get<std::uint64_t>();
}

// Windows of the index range are asked side by side and may answer in any
// order. With the first window held back until the second has answered,
// the later one answers first; what a scan cancelled after two batches
// committed is still exactly the chain's outputs below its checkpoint, and
// the resumed scan restores the rest. The windows past the second are held
// until the cancel, so the scan stops where the test says.
TEST_F(ScanOnStandIn, WindowsAnsweredOutOfOrderAreCommittedInOrder) {
    using namespace std::chrono_literals;
    Latch cancelled;
    std::atomic<bool> scanning{false};
    DelayProxy* self = nullptr;
    DelayProxy proxy(chain_->node.process->port(), [&](const std::string& body) {
        const auto start = listing_start(body);
        if (!scanning || !start) return 0ms;
        if (*start <= 1) self->wait_written([](const std::string& b) { return listing_start(b) == 31u; });
        if (*start >= 61) cancelled.wait();
        return 0ms;
    });
    self = &proxy;
    OpenOnExit release{cancelled};
    Folder folder;
    auto secrets = std::make_shared<MemorySecretStorage>();
    auto wallet = env.wallet(folder.path, secrets, node_client(proxy.url()), Network::Zevadev);
    auto restored = env.run(restore(*wallet, crypto::Secret("pass-word-1"), crypto::Secret(kPhraseP)));
    ASSERT_TRUE(restored) << restored.error().message();

    auto flag = scan::new_cancel_flag();
    flag->on_raise([&] { cancelled.open(); });
    scanning = true;
    std::size_t syncs = 0;
    EventLog log(*wallet, [&](const WalletEvent& e) {
        if (is_kind(e, WalletEventKind::Sync) && ++syncs == 3) flag->raise();  // the start and two batches
    });
    auto first = env.run(scan::scan(*wallet, genesis(30), flag));
    log.stop();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, scan::ScanError::Kind::Cancelled);

    std::vector<std::uint64_t> order;
    for (const auto& body : proxy.answered())
        if (auto s = listing_start(body)) order.push_back(*s);
    const auto first_window = std::ranges::find(order, 1u);
    const auto second_window = std::ranges::find(order, 31u);
    ASSERT_NE(first_window, order.end());
    ASSERT_NE(second_window, order.end());
    EXPECT_LT(second_window, first_window) << "the windows answered in index order";

    auto env_of = (*wallet->open_state())->env;
    auto cp = db_tasks::read_scan_checkpoint(*env_of);
    ASSERT_TRUE(cp);
    ASSERT_TRUE(cp->checkpoint);
    const auto next = cp->checkpoint->next_index;
    std::set<std::uint64_t> stored;
    for (std::uint32_t a = 0; a < 4; ++a) {
        auto outs = db_tasks::read_outputs(*env_of, a);
        ASSERT_TRUE(outs);
        for (const auto& o : *outs) stored.insert(*o.output.mmr_index);
    }
    std::set<std::uint64_t> below;
    for (auto i : chain_->indices)
        if (i < next) below.insert(i);
    EXPECT_EQ(stored, below);
    EXPECT_FALSE(stored.empty());

    auto second = env.run(scan::scan(*wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->counters.restored + stored.size(), chain_->expected.outputs());
    expect_wallet_holds(*wallet, chain_->expected);
}

std::unique_ptr<Restored> restore_through(Env& env, const std::string& url) {
    auto r = std::make_unique<Restored>();
    r->wallet = env.wallet(r->folder.path, r->secrets, node_client(url), Network::Zevadev);
    auto ok = env.run(restore(*r->wallet, crypto::Secret("pass-word-1"), crypto::Secret(kPhraseP)));
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message());
    return r;
}

/// What a stopped scan left: its checkpoint's next index and the output
/// indexes stored (an account is made when its first output is found).
struct Committed {
    std::optional<std::uint64_t> next;
    std::set<std::uint64_t> stored;
};
Committed committed(const Wallet& w) {
    Committed c;
    auto env_of = (*w.open_state())->env;
    if (auto cp = db_tasks::read_scan_checkpoint(*env_of); cp && cp->checkpoint) c.next = cp->checkpoint->next_index;
    for (std::uint32_t a = 0; a < 4; ++a)
        if (auto outs = db_tasks::read_outputs(*env_of, a))
            for (const auto& o : *outs) c.stored.insert(*o.output.mmr_index);
    return c;
}

std::set<std::uint64_t> indices_below(const std::vector<std::uint64_t>& indices, std::uint64_t next) {
    std::set<std::uint64_t> below;
    for (auto i : indices)
        if (i < next) below.insert(i);
    return below;
}

// With the first window held back, the windows behind it are answered and
// rewound by the time it comes: they go into the store with it, in one
// transaction. A scan cancelled at the first batch's progress stops with
// its checkpoint past the second window, exactly the outputs below it
// stored, and the resumed scan restores the rest.
// The first window waits until the next two have answered and the wallet
// has read them; the windows past those wait for the cancel, so the scan
// cannot finish before it.
TEST_F(ScanOnStandIn, WindowsRewoundBehindAHeldOneAreCommittedWithIt) {
    using namespace std::chrono_literals;
    // One thread on the blocking pool: answers are read there in the order
    // their reading was asked for and rewound in the order they were read.
    env.runtime = std::make_shared<TaskRuntime>(1);
    Latch cancelled;
    Tally listings;  // listing requests asked while scanning
    std::atomic<std::size_t> at_once{0};
    std::atomic<bool> scanning{false};
    DelayProxy* self = nullptr;
    DelayProxy proxy(chain_->node.process->port(), [&](const std::string& body) {
        const auto start = listing_start(body);
        if (!scanning || !start) return 0ms;
        listings.add();
        if (*start <= 1) {
            for (std::uint64_t behind : {31u, 61u})
                self->wait_written([behind](const std::string& b) { return listing_start(b) == behind; });
            // An answer that came in gives its request slot to the next
            // window, and the wallet puts the answer's reading on the pool
            // before that request goes: once both slots were taken again,
            // both answers wait on the pool ahead of this one.
            listings.wait_for(at_once + 2);
        }
        if (*start >= 91) cancelled.wait();
        return 0ms;
    });
    self = &proxy;
    OpenOnExit release{cancelled};
    OpenOnExit release_listings{listings};
    auto r = restore_through(env, proxy.url());
    ASSERT_TRUE(r->wallet);
    at_once = r->wallet->context().node->settings().concurrent_requests;
    auto& wallet = r->wallet;

    auto flag = scan::new_cancel_flag();
    flag->on_raise([&] { cancelled.open(); });
    scanning = true;
    std::size_t syncs = 0;
    EventLog log(*wallet, [&](const WalletEvent& e) {
        if (is_kind(e, WalletEventKind::Sync) && ++syncs == 2) flag->raise();  // the start and one batch
    });
    auto first = env.run(scan::scan(*wallet, genesis(30), flag));
    log.stop();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind, scan::ScanError::Kind::Cancelled);

    const auto left = committed(*wallet);
    ASSERT_TRUE(left.next);
    EXPECT_GT(*left.next, 61u) << "the first commit held the first window only";
    EXPECT_EQ(left.stored, indices_below(chain_->indices, *left.next));

    auto second = env.run(scan::scan(*wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->counters.restored + left.stored.size(), chain_->expected.outputs());
    expect_wallet_holds(*wallet, chain_->expected);
}

// Twice as many windows are fetched side by side as the node client may ask
// at once, so that one is read while the next is asked; the requests in
// flight still never pass the client's setting (4 here), and the scan
// restores everything.
TEST_F(ScanOnStandIn, ListingRequestsInFlightStayWithinTheClientsSetting) {
    using namespace std::chrono_literals;
    DelayProxy proxy(chain_->node.process->port(),
                     [](const std::string& body) { return listing_start(body) ? 80ms : 0ms; });
    auto r = restore_through(env, proxy.url());
    ASSERT_TRUE(r->wallet);
    auto scanned = env.run(scan::scan(*r->wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_TRUE(scanned) << scanned.error().message();
    EXPECT_EQ(proxy.most_listings_in_flight(), 4u);
    expect_wallet_holds(*r->wallet, chain_->expected);
}

// A window whose answer fails while windows before it wait to be applied:
// those are committed first, then the scan ends with the failure, its
// checkpoint at the failed window, and nothing of it or past it is stored.
TEST_F(ScanOnStandIn, AFailedWindowBehindReadyOnesLetsThemCommitFirst) {
    using namespace std::chrono_literals;
    std::optional<std::uint64_t> failed;
    std::mutex mu;
    DelayProxy proxy(
        chain_->node.process->port(),
        [](const std::string& body) {
            const auto start = listing_start(body);
            return start && *start <= 1 ? 600ms : 0ms;
        },
        [&](const std::string& request, const std::string& answer) -> std::optional<std::string> {
            const auto start = listing_start(request);
            if (!start || *start <= 1) return std::nullopt;
            std::lock_guard lock(mu);
            if (failed && *failed != *start) return std::nullopt;
            // One window after the held one (every answer to it): its first
            // commitment is no hex.
            const auto at = answer.find("\"commit\":\"");
            if (at == std::string::npos) return std::nullopt;
            failed = *start;
            std::string damaged = answer;
            damaged[at + 10] = 'z';
            return damaged;
        });
    auto r = restore_through(env, proxy.url());
    ASSERT_TRUE(r->wallet);
    auto& wallet = r->wallet;

    auto result = env.run(scan::scan(*wallet, genesis(30), scan::new_cancel_flag()));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().kind, scan::ScanError::Kind::Cancelled);
    ASSERT_TRUE(failed);

    const auto left = committed(*wallet);
    EXPECT_EQ(left.next, failed);
    EXPECT_FALSE(indices_below(chain_->indices, *failed).empty());
    EXPECT_EQ(left.stored, indices_below(chain_->indices, *failed));
}

}  // namespace
}  // namespace korvo::wallet
