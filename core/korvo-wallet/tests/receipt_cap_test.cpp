// The open-receipt cap over stored receipts: 10 per sender, 100 of
// verified senders and 20 without a sender per transport, the refusals,
// and which receipt gives way at each cap. Then unasked slates on the node
// stand-in, as the onion listener hands them on with no sender: a
// stranger's flood of slates that never end, a genuine payment after it,
// one real slate sent again under new ids, and the end of unasked receipts
// by height and by wallet time.
// The tip was refreshed a moment ago, so the cap decides on the stored state.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "korvo/node/http.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/time_text.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "ops_fixture.hpp"
#include "span_capture.hpp"
#include "sync_wallets_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace ops_testing;
using sync_testing::ShiftedClock;
using Kind = receipt_cap::CapRefusal::Kind;
namespace tp = korvo::transport;

class ReceiptCapTable : public ::testing::Test {
  protected:
    Env env;
    Folder folder;
    std::shared_ptr<Wallet> w;
    std::uint8_t next_slate{0};

    void SetUp() override {
        w = env.wallet(folder.path, std::make_shared<MemorySecretStorage>());
        ASSERT_TRUE(env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12)));
        auto r = write_transaction(store(), [&](store::StoreTx& s) {
            return s.set_setting(db_tasks::kTipRefreshedKey, db_tasks::rfc3339(w->context().clock->now()));
        });
        ASSERT_TRUE(r);
    }
    store::WalletStore& store() { return *w->open_state().value()->env->store; }

    static store::SlateId slate(std::uint8_t a, std::uint8_t b) {
        store::SlateId id{};
        id[0] = a;
        id[1] = b;
        return id;
    }
    /// An open receipt: received, answered with an S2, from `sender`.
    TxId receipt(const std::optional<std::string>& sender, std::string transport = "murabox") {
        const auto id = slate(1, next_slate++);
        auto r = write_transaction(store(), [&](store::StoreTx& s) -> store::StoreResult<TxId> {
            store::TxRecord t;
            t.direction = store::TxDirection::Incoming;
            t.state = store::TxStatus::Received;
            t.slate_id = id;
            t.transport = transport;
            t.amount_credited = 1000;
            auto tx = s.create_transaction(t);
            if (!tx) return tx;
            if (sender) {
                if (auto c = s.set_counterparty(*tx, *sender); !c) return std::unexpected(c.error());
            }
            if (auto p = s.put_slate({id, store::SlateStage::S2, "legacy-v3", crypto::Bytes{'{', '}'}}); !p) {
                return std::unexpected(p.error());
            }
            return tx;
        });
        EXPECT_TRUE(r);
        return r ? *r : 0;
    }
    /// The relay inbox's check: its verified sender may make room.
    std::expected<void, receipt_cap::CapRefusal> check(std::optional<std::string> sender,
                                                       std::string transport = "murabox") {
        return env.run(receipt_cap::enforce_cap(*w, std::move(transport), slate(9, next_slate++), std::move(sender),
                                                receipt_cap::GiveWay::NewestFirst));
    }
};

TEST_F(ReceiptCapTable, TenPerSenderAndAHundredPerTransport) {
    for (int i = 0; i < 9; ++i) receipt("alice");
    for (int i = 0; i < 20; ++i) receipt("other-" + std::to_string(i), "http");  // another transport
    EXPECT_TRUE(check("alice"));                                                 // the tenth
    receipt("alice");
    auto eleventh = check("alice");
    ASSERT_FALSE(eleventh);
    EXPECT_EQ(eleventh.error().kind, Kind::FromSender);
    EXPECT_EQ(eleventh.error().message(), "sender already has the most open receipts allowed");
    EXPECT_TRUE(check("bob"));
    EXPECT_TRUE(check(std::nullopt));

    for (int i = 0; i < 89; ++i) receipt("fresh-" + std::to_string(i));
    EXPECT_TRUE(check("carol"));  // 99 open
    const TxId newest = receipt("fresh-last");
    // Without a verified sender a slate counts in a cap of its own: let in,
    // nothing cancelled.
    EXPECT_TRUE(check(std::nullopt));
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Received);
    // A slate whose sender may not make room is refused at the cap.
    auto refused = env.run(receipt_cap::enforce_cap(*w, "murabox", slate(9, next_slate++), std::string("mallory"),
                                                    receipt_cap::GiveWay::Never));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::AtCap);
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Received);
    // With a verified relay sender: the newest receipt gives way, never an older one.
    EXPECT_TRUE(check("mallory"));
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Cancelled);
    EXPECT_EQ(state_of(*w, newest - 1), store::TxStatus::Received);
    EXPECT_EQ(state_of(*w, 1), store::TxStatus::Received);
}

// A listener's receipts at the cap give way oldest first: a hundred
// receipts from a flood of addresses never keep a genuine payer out, and
// each newcomer only takes the place of the one that waited longest.
TEST_F(ReceiptCapTable, AListenersReceiptsAtTheCapGiveWayOldestFirst) {
    std::vector<TxId> flood;
    for (int i = 0; i < 100; ++i) flood.push_back(receipt("203.0.113." + std::to_string(i % 10), "http"));
    const TxId other_transport = receipt("alice", "murabox");
    auto listener = [&](std::string sender) {
        return env.run(receipt_cap::enforce_cap(*w, "http", slate(9, next_slate++), std::move(sender),
                                                receipt_cap::GiveWay::OldestFirst));
    };
    EXPECT_TRUE(listener("198.51.100.7"));
    EXPECT_EQ(state_of(*w, flood[0]), store::TxStatus::Cancelled);
    for (std::size_t i = 1; i < flood.size(); ++i) EXPECT_EQ(state_of(*w, flood[i]), store::TxStatus::Received);
    EXPECT_EQ(state_of(*w, other_transport), store::TxStatus::Received);
    receipt("198.51.100.7", "http");
    EXPECT_TRUE(listener("198.51.100.8"));
    EXPECT_EQ(state_of(*w, flood[1]), store::TxStatus::Cancelled);
    // A flooding address at its own limit is still refused.
    auto own = listener("203.0.113.3");
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().kind, Kind::FromSender);
}

// A refresh that fails at the cap is logged with the whole of its error,
// the node's own words included, and the check goes on with the stored state.
TEST_F(ReceiptCapTable, ARefreshThatFailsAtTheCapIsLoggedWithItsCause) {
    Folder other;
    auto transport = node::http::new_transport("http://127.0.0.1:9", {}, nullptr, nullptr);
    ASSERT_TRUE(transport);
    w = env.wallet(other.path, std::make_shared<MemorySecretStorage>(),
                   std::make_shared<node::NodeClient>(node::ClientSettings{}, *transport));
    ASSERT_TRUE(env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12)));
    for (int i = 0; i < 100; ++i) receipt("sender-" + std::to_string(i));
    SpanCapture capture;
    auto refused = env.run(receipt_cap::enforce_cap(*w, "murabox", slate(9, next_slate++), std::string("late"),
                                                    receipt_cap::GiveWay::Never));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::AtCap);
    std::optional<std::string> error;
    for (const auto& [e, thread] : capture.take())
        if (e.message == "tip not refreshed")
            for (const auto& f : e.fields)
                if (f.name == "error") error = f.value;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("node request failed: ")) << *error;
    EXPECT_GT(error->size(), std::string_view("node request failed: ").size()) << *error;
}

TEST_F(ReceiptCapTable, ASlateAlreadyReceivedPassesEvenAtTheCap) {
    for (int i = 0; i < 100; ++i) receipt("s-" + std::to_string(i % 50));
    auto known = env.run(
        receipt_cap::enforce_cap(*w, "murabox", slate(1, 0), std::string("s-0"), receipt_cap::GiveWay::NewestFirst));
    EXPECT_TRUE(known);
    auto at_cap = env.run(
        receipt_cap::enforce_cap(*w, "murabox", slate(9, 0), std::string("s-new"), receipt_cap::GiveWay::Never));
    ASSERT_FALSE(at_cap);
    EXPECT_EQ(at_cap.error().kind, Kind::AtCap);
}

// Receipts without a sender have their own cap, at which the oldest of
// them gives way to the newcomer; the receipts of verified senders, even a
// full cap of them, neither count there nor give way.
TEST_F(ReceiptCapTable, ReceiptsWithoutASenderHaveACapOfTheirOwnWhoseOldestGivesWay) {
    const TxId first_named = receipt("alice");
    std::vector<TxId> anonymous;
    for (std::size_t i = 0; i < receipt_cap::kAnonymous; ++i) anonymous.push_back(receipt(std::nullopt));
    for (int i = 1; i < 100; ++i) receipt("fresh-" + std::to_string(i));
    EXPECT_TRUE(check(std::nullopt));
    EXPECT_EQ(state_of(*w, anonymous[0]), store::TxStatus::Cancelled);
    for (std::size_t i = 1; i < anonymous.size(); ++i) EXPECT_EQ(state_of(*w, anonymous[i]), store::TxStatus::Received);
    EXPECT_EQ(state_of(*w, first_named), store::TxStatus::Received);
    // Once the newcomer is stored, the next one takes the place of the next oldest.
    receipt(std::nullopt);
    EXPECT_TRUE(env.run(receipt_cap::enforce_cap(*w, "murabox", slate(9, next_slate++), std::nullopt)));
    EXPECT_EQ(state_of(*w, anonymous[1]), store::TxStatus::Cancelled);
}

/// A transport known by name only, as the onion listener's.
class NamedTransport final : public tp::Transport {
  public:
    explicit NamedTransport(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }

  private:
    std::string name_;
};

struct Unasked : ::testing::Test {
    sync_testing::TwoWallets t;
    std::shared_ptr<ShiftedClock> clock = std::make_shared<ShiftedClock>();
    std::uint16_t next_id{0};

    void SetUp() override {
        t.env.registry->register_transport(std::make_shared<NamedTransport>("tor"));
        t.env.clock = clock;
        t.fund();
        t.open(t.node.process->url(), t.node.process->url());
    }
    std::shared_ptr<const WalletEnv> env_b() { return t.b->open_state().value()->env; }
    std::uint64_t tip() { return t.node.io.run(node::client::get_tip(*t.node.client))->height; }

    static tp::SlatePayload payload_of(const tp::Slate& s) {
        return tp::slate_v3::encode(s, chain::header_version_at(Network::Zevadev, s.height));
    }
    store::SlateId fresh_id() {
        store::SlateId id{};
        id[0] = 0xA5;
        id[1] = static_cast<std::uint8_t>(next_id >> 8);
        id[2] = static_cast<std::uint8_t>(next_id++);
        return id;
    }
    /// A plausible S1 of a stranger: no inputs, no outputs, a fresh sender
    /// key, the given time to live.
    tp::SlatePayload junk(std::optional<std::uint64_t> ttl = std::numeric_limits<std::uint64_t>::max()) {
        tp::slate_model::NewSlate n;
        n.flow = tp::SlateFlow::Standard;
        n.id = fresh_id();
        n.amount = 1'000'000'000;
        n.fee = 2'000'000;
        n.height = 5;
        n.initiator =
            tp::ParticipantEntry{*crypto::public_key_of(crypto::SecretKey::random()),
                                 *crypto::public_key_of(crypto::SecretKey::random()), std::nullopt, std::nullopt};
        n.ttl_cutoff_height = ttl;
        return payload_of(*tp::slate_model::new_slate(n));
    }
    /// A's send to B, its S1 left in a file.
    std::filesystem::path genuine_send(const std::string& name) {
        SendParams params;
        params.amount = 150'000'000;
        const auto path = t.files.path / name;
        auto s = t.env.run(send(*t.a, params, SlateTarget::export_to("file", path)));
        EXPECT_TRUE(s) << s.error().chain();
        return path;
    }
    std::expected<ReceiveOutcome, ReceiveError> unasked(tp::SlatePayload p) {
        return t.env.run(receipt_cap::receive_unsolicited(*t.b, "tor", std::move(p), std::nullopt));
    }
    std::size_t open_on_tor() {
        auto r = db_tasks::read_open_receipts(*env_b(), std::nullopt, "tor");
        EXPECT_TRUE(r && *r);
        return r && *r ? (*r)->size() : 0;
    }
    store::TxMarks marks_of(TxId id) {
        auto m = read_transaction(*env_b()->store, [&](store::StoreTx& s) { return s.get_tx_marks(id); });
        EXPECT_TRUE(m);
        return m ? *m : store::TxMarks{};
    }
};

TEST_F(Unasked, AFloodOfStrangersSlatesNeverKeepsOutAGenuinePayment) {
    // A hundred slates that would never end fill what the old cap held.
    for (int i = 0; i < 100; ++i) {
        auto r = unasked(junk());
        ASSERT_TRUE(r) << i << ": " << r.error().chain();
    }
    EXPECT_EQ(open_on_tor(), receipt_cap::kAnonymous);

    const auto s1 = genuine_send("genuine.slate");
    auto payload = tp::file::read_slate_file(s1);
    ASSERT_TRUE(payload);
    auto got = unasked(*payload);
    ASSERT_TRUE(got) << got.error().chain();
    EXPECT_EQ(open_on_tor(), receipt_cap::kAnonymous);
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Received);

    // The answer goes back; the payment confirms.
    const auto text = tp::payload_text(got->answer);
    ASSERT_TRUE(text);
    ASSERT_TRUE(tp::file::write_slate_file(tp::file::response_path(s1), std::string(*text), tp::ExistingFile::Refuse));
    auto done = t.env.run(finalize(*t.a, "file", tp::file::response_path(s1).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    t.node.mine(1);
    sync_testing::completed(t.env, *t.b);
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Confirmed);
}

TEST_F(Unasked, ReplaysOfOneSlateBodyUnderNewIdsCountAsOneSender) {
    // What a replay may change without breaking the slate: its id, and the
    // sender excess and offset that nothing signs at this stage. The
    // commitments of its inputs and outputs stay (its range proofs bind the
    // outputs), and so it is still one body.
    struct Case {
        const char* name;
        bool fresh_excess;
    };
    for (const auto& c : {Case{"same excess", false}, Case{"fresh excess and offset", true}}) {
        SCOPED_TRACE(c.name);
        const auto s1 = genuine_send(std::string("replayed-") + (c.fresh_excess ? "fresh" : "same") + ".slate");
        auto payload = tp::file::read_slate_file(s1);
        ASSERT_TRUE(payload);
        auto slate = payments::policy_for("file").inspect(payments::transport_codecs("file"), *payload);
        ASSERT_TRUE(slate);
        ASSERT_TRUE(slate->sender);
        ASSERT_FALSE(slate->inputs.empty());
        const auto before = open_on_tor();
        ASSERT_TRUE(unasked(*payload));
        for (std::size_t i = 1; i < receipt_cap::kPerSender + 2; ++i) {
            auto replay = *slate;
            replay.id = fresh_id();
            if (c.fresh_excess) {
                replay.sender->public_blind_excess = *crypto::public_key_of(crypto::SecretKey::random());
                replay.sender->message.reset();
                replay.offset = tp::BlindingOffset{};
                replay.offset[0] = static_cast<std::uint8_t>(i);
            }
            auto r = unasked(payload_of(replay));
            if (i < receipt_cap::kPerSender) {
                EXPECT_TRUE(r) << i << ": " << r.error().chain();
            } else {
                ASSERT_FALSE(r) << i;
                EXPECT_EQ(r.error().kind, ReceiveError::Kind::OpenReceipts);
            }
        }
        EXPECT_EQ(open_on_tor(), before + receipt_cap::kPerSender);
    }
    // Another sender's slate still comes in.
    EXPECT_TRUE(unasked(junk()));
}

TEST_F(Unasked, ReceiptsEndAFewDaysOnByHeightAndByWalletTime) {
    const auto at = tip();
    auto endless = unasked(junk());
    auto short_lived = unasked(junk(at + 5));
    ASSERT_TRUE(endless) << endless.error().chain();
    ASSERT_TRUE(short_lived) << short_lived.error().chain();
    // A slate the user receives on purpose keeps its own time to live.
    auto asked = t.env.run(receive_file(*t.b, genuine_send("asked.slate")));
    ASSERT_TRUE(asked) << asked.error().chain();

    EXPECT_EQ(marks_of(endless->tx_id).local_cutoff, static_cast<std::int64_t>(at + receipt_cap::kUnaskedTtlBlocks));
    EXPECT_EQ(marks_of(short_lived->tx_id).local_cutoff, static_cast<std::int64_t>(at + 5));
    EXPECT_FALSE(marks_of(asked->tx_id).local_cutoff);

    // No block comes; the wallet's clock alone moves on.
    clock->shift = receipt_cap::kUnaskedLifetimeSecs - 60;
    sync_testing::completed(t.env, *t.b);
    EXPECT_EQ(state_of(*t.b, endless->tx_id), store::TxStatus::Received);
    clock->shift = receipt_cap::kUnaskedLifetimeSecs + 1;
    sync_testing::completed(t.env, *t.b);
    EXPECT_EQ(state_of(*t.b, endless->tx_id), store::TxStatus::Expired);
    EXPECT_EQ(state_of(*t.b, short_lived->tx_id), store::TxStatus::Expired);
    EXPECT_EQ(state_of(*t.b, asked->tx_id), store::TxStatus::Received);
    EXPECT_EQ(open_on_tor(), 0u);
}

}  // namespace
}  // namespace korvo::wallet
