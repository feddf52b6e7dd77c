// Relay notices after cancel and release: when one is due and to whom, that
// only a peer proven to run this wallet gets it, that it is recorded once
// sent, and that cancel and release succeed whatever the notice does.
#include <gtest/gtest.h>

#include <mutex>

#include "fixtures.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/payments.hpp"
#include "ops_fixture.hpp"
#include "slates_fixture.hpp"
#include "sync_fixture.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using murabox_notice::NoticeDue;
using murabox_notice::NoticeOutcome;
using murabox_notice::RelayNotice;
using murabox_notice::RelayNoticeKind;
using store::SlateStage;
using store::TxDirection;
using store::TxStatus;
using namespace slates_testing;

/// The relay side as tests see it: destinations "relay:<name>" are relay
/// addresses with the peer key "key:<name>"; every post is recorded.
class RecordingRelay final : public murabox_notice::NoticeRelay {
  public:
    // Defaulted equality lets a test compare the whole of posted() with an expected list, which
    // checks the number and order of posts as well as their contents.
    struct Posted {
        std::string destination;
        RelayNotice notice;
        bool operator==(const Posted&) const = default;
    };
    std::optional<std::string> peer_key(std::string_view destination, Network) const override {
        // The six characters of "relay:" are cut off and the rest becomes the key, so "relay:bob"
        // gives "key:bob". A destination such as "bob@example" gives nothing, which the notice
        // code reads as no address. The network plays no part here.
        if (!destination.starts_with("relay:")) return std::nullopt;
        return "key:" + std::string(destination.substr(6));
    }
    boost::asio::awaitable<std::expected<void, transport::TransportError>> post(std::string destination,
                                                                                RelayNotice notice) override {
        // The coroutine body has no co_await, so the lock is taken and released within one run and
        // is never held across a suspension. Keep it that way if a wait is ever added.
        std::lock_guard lock(mu_);
        // The failure is checked before anything is stored, so a refused post leaves no trace and
        // posted() lists only what the relay accepted.
        if (failure_) {
            co_return std::unexpected(transport::TransportError{transport::TransportError::Kind::Backend, "murabox",
                                                                nullptr, *failure_, for_good_});
        }
        posted_.push_back({std::move(destination), notice});
        co_return std::expected<void, transport::TransportError>{};
    }
    /// Posts fail with `text` from now on (none: they succeed); `for_good`
    /// says the relay will never take them.
    void fail_with(std::optional<std::string> text, bool for_good = false) {
        // Both fields change under one lock, so a post sees either the old pair or the new one. A
        // call that leaves out `for_good` also resets it to false.
        std::lock_guard lock(mu_);
        failure_ = std::move(text);
        for_good_ = for_good;
    }
    // Returns a copy made under the lock, so a test can compare it while later posts go on
    // changing the original.
    std::vector<Posted> posted() const {
        std::lock_guard lock(mu_);
        return posted_;
    }

  private:
    mutable std::mutex mu_;
    std::optional<std::string> failure_;
    // Handed on in the transport error, where it separates a post worth trying again (NotSent)
    // from one refused for good (Refused). It has no effect while failure_ is empty.
    bool for_good_{false};
    std::vector<Posted> posted_;
};

/// One stored transaction with the slates, link and marks a rule looks at.
struct Row {
    // The defaults describe a cancelled outgoing relay send to relay:bob without slates, so a case
    // names only what differs. Cases use designated initializers, which must follow the order of
    // these members.
    TxDirection direction{TxDirection::Outgoing};
    TxStatus state{TxStatus::Cancelled};
    std::string transport{"murabox"};
    std::optional<std::string> counterparty{"relay:bob"};
    std::vector<SlateStage> stages;
    bool linked{false};
    bool answered{false};
};

// Stores the row under slate_id(tag) and returns its transaction id. Rows that share a store need
// different tags, because their slates are stored and linked by that slate id. A failing ASSERT
// inside the lambda leaves only the lambda, not this function.
TxId store_row(store::WalletStore& db, const Row& r, std::uint8_t tag) {
    TxId id = 0;
    testing::seed(db, [&](store::StoreTx& s) {
        // Several rows go into one store, and a created wallet may have its account already, so
        // account 0 is saved only when the lookup finds none.
        if (!*s.get_account(0)) {
            ASSERT_TRUE(s.save_account({0, "default", 0}));
        }
        store::TxRecord t;
        t.direction = r.direction;
        t.state = r.state;
        t.slate_id = slate_id(tag);
        t.transport = r.transport;
        id = *s.create_transaction(t);
        if (r.counterparty) {
            ASSERT_TRUE(s.set_counterparty(id, *r.counterparty));
        }
        // The slate body is just "{}". The due rules still give their answers on such rows, so
        // they go by which stages are stored and not by what the slates contain.
        for (auto st : r.stages) ASSERT_TRUE(s.put_slate({slate_id(tag), st, "legacy-v3", crypto::Bytes{'{', '}'}}));
        if (r.linked) {
            ASSERT_TRUE(store::extra::link_slate_contact(s, slate_id(tag), store::ContactId{}));
        }
        if (r.answered) {
            // The marks are written as a whole from a new record. That loses nothing here because
            // the transaction was created a few lines above and has no marks yet.
            store::TxMarks m;
            m.cancelled_answered = true;
            ASSERT_TRUE(s.put_tx_marks(id, m));
        }
    });
    return id;
}

template <typename Rule>
std::optional<NoticeDue> due(store::WalletStore& db, Rule rule) {
    // The rule runs inside one read transaction. If the read fails, the expectation below records
    // it and the function returns an empty optional, so "not due" in a comparison can be trusted
    // only when no such failure was reported.
    auto r = read_transaction(db, rule);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
}

TEST(RelayNotices, ACancelledNoticeIsDueForAnAnsweredRelaySendOnce) {
    const std::vector<SlateStage> both = {SlateStage::S1, SlateStage::S3};
    const std::vector<SlateStage> first = {SlateStage::S1};
    struct Case {
        const char* what;
        Row row;
        // When true, S3 must be stored too: a send with only S1 gives no notice. When false, S1
        // alone is enough, but S3 without S1 still gives none.
        bool needs_final_slate;
        std::optional<std::string> destination;  // none: not due
    };
    // The first row meets the conditions and the others change the slates, transport,
    // counterparty, marks, state or direction. A file send is not due by its counterparty alone,
    // while one linked to a contact is due even with no counterparty recorded.
    const std::vector<Case> cases = {
        {"relay send with its final slate", {.stages = both}, true, "relay:bob"},
        {"relay send never finalized", {.stages = first}, true, std::nullopt},
        {"relay send, final slate not needed", {.stages = first}, false, "relay:bob"},
        {"no first slate", {.stages = {SlateStage::S3}}, false, std::nullopt},
        {"file send", {.transport = "file", .stages = both}, true, std::nullopt},
        {"file send to a contact",
         {.transport = "file", .counterparty = std::nullopt, .stages = both, .linked = true},
         true,
         ""},
        {"relay send without counterparty", {.counterparty = std::nullopt, .stages = both}, true, std::nullopt},
        {"already answered", {.stages = both, .answered = true}, true, std::nullopt},
        {"still finalized", {.state = TxStatus::Finalized, .stages = both}, true, std::nullopt},
        {"incoming", {.direction = TxDirection::Incoming, .stages = both}, true, std::nullopt},
    };
    testing::WalletFixture f;
    std::uint8_t tag = 1;
    for (const auto& c : cases) {
        // All rows stay in the same store, so each later case also shows that the rule looks at
        // the given id and is not misled by rows stored before it.
        const auto id = store_row(*f.env->store, c.row, tag);
        auto got = due(*f.env->store, [&](store::StoreTx& s) {
            return murabox_notice::cancelled_notice_due(s, id, c.needs_final_slate);
        });
        // The expected slate id comes from the current tag, so this has to be built before the tag
        // is advanced at the end of the round.
        const auto want =
            c.destination ? std::optional<NoticeDue>(NoticeDue{slate_id(tag), *c.destination}) : std::nullopt;
        EXPECT_EQ(got, want) << c.what;
        ++tag;
    }
}

TEST(RelayNotices, AWithdrawnNoticeIsDueForAnUnpaidInvoiceWithACounterparty) {
    const std::vector<SlateStage> issued = {SlateStage::I1};
    struct Case {
        const char* what;
        Row row;
        bool due;
    };
    // The base case: an incoming, cancelled invoice with I1 stored, and by the defaults of Row a
    // relay transport and the counterparty relay:bob.
    const Row relay_invoice{.direction = TxDirection::Incoming, .state = TxStatus::Cancelled, .stages = issued};
    // The base is copied before it is edited, so one case's change cannot reach the next.
    auto with = [&](auto edit) {
        Row r = relay_invoice;
        edit(r);
        return r;
    };
    // The file invoice of nobody still has relay:bob as counterparty, so its transport is what
    // rules it out. Adding a contact link to the same row makes the notice due again. A stored I3
    // ends it, because the invoice was paid.
    const std::vector<Case> cases = {
        {"relay invoice", relay_invoice, true},
        {"paid invoice", with([](Row& r) { r.stages.push_back(SlateStage::I3); }), false},
        {"no counterparty", with([](Row& r) { r.counterparty.reset(); }), false},
        {"contact invoice by file", with([](Row& r) { r.transport = "file", r.linked = true; }), true},
        {"file invoice of nobody", with([](Row& r) { r.transport = "file"; }), false},
        {"no issued slate", with([](Row& r) { r.stages = {SlateStage::I2}; }), false},
        {"outgoing", with([](Row& r) { r.direction = TxDirection::Outgoing; }), false},
    };
    testing::WalletFixture f;
    std::uint8_t tag = 1;
    for (const auto& c : cases) {
        const auto id = store_row(*f.env->store, c.row, tag);
        auto got = due(*f.env->store, [&](store::StoreTx& s) { return murabox_notice::withdrawn_notice_due(s, id); });
        // Both due cases keep the default counterparty, so one fixed destination serves for the
        // relay invoice and for the contact's file invoice.
        const auto want = c.due ? std::optional<NoticeDue>(NoticeDue{slate_id(tag), "relay:bob"}) : std::nullopt;
        EXPECT_EQ(got, want) << c.what;
        ++tag;
    }
}

/// An open wallet with the recording relay; its log events are kept.
struct NoticeWallet {
    // Members are destroyed in reverse order, so the wallet goes before the folder that holds its
    // files and before the environment it was built from. Keep `w` declared after both.
    ops_testing::Env env;
    ops_testing::Folder folder;
    std::shared_ptr<RecordingRelay> relay = std::make_shared<RecordingRelay>();
    std::shared_ptr<Wallet> w;
    std::mutex log_mu;
    std::vector<store::LogEvent> log;

    explicit NoticeWallet(bool with_relay = true, std::shared_ptr<node::NodeClient> node = nullptr) {
        // The relay is set before env.wallet builds the wallet. Without it the member still exists
        // but is not attached, so posted() stays empty and tests can use the same checks in both
        // setups.
        if (with_relay) env.notice_relay = relay;
        w = env.wallet(folder.path, std::make_shared<MemorySecretStorage>(), std::move(node));
        auto made = env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12));
        EXPECT_TRUE(made) << made.error().message();
        // The sink is installed only after the wallet was created, so events of the creation are
        // not kept. It captures `this`, which ties it to the lifetime of this object.
        store::set_log_sink([this](const store::LogEvent& e) {
            // Other modules log through the same sink. Dropping their events is what makes the
            // last entry of messages() the notice module's own last word.
            if (e.target != "korvo_wallet::murabox_notice") return;
            std::lock_guard lock(log_mu);
            log.push_back(e);
        });
    }
    // The destructor body runs before the members are destroyed, so the sink that writes to log
    // and log_mu is gone before they are.
    ~NoticeWallet() { store::set_log_sink({}); }
    std::shared_ptr<const WalletEnv> wenv() const { return w->open_state().value()->env; }
    // The shared pointer from wenv() ends with this statement, so the reference relies on the
    // wallet's open state to keep the environment alive. Use it only while the wallet is open.
    store::WalletStore& db() const { return *wenv()->store; }
    store::TxMarks marks(TxId id) const {
        auto m = read_transaction(db(), [&](store::StoreTx& s) { return s.get_tx_marks(id); });
        EXPECT_TRUE(m);
        return m ? *m : store::TxMarks{};
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(log_mu);
        std::vector<std::string> out;
        for (const auto& e : log) out.push_back(e.message);
        return out;
    }
};

TEST(RelayNotices, OnlyAPeerProvenToRunThisWalletIsTold) {
    struct Case {
        const char* what;
        // Three states matter: "korvo" is recorded as proof, "no-invoices" is recorded but proves
        // nothing for a notice, and an empty optional records nothing at all.
        std::optional<std::string> support;  // the peer's recorded capability
        std::string counterparty;
        bool linked;
        bool relay;
        std::optional<std::string> post_failure;
        bool for_good;  // the relay refuses the post for good
        NoticeOutcome outcome;
        std::string message;          // the notice module's last event
        std::string key = "key:bob";  // the peer key of the counterparty
    };
    // Without a relay the destination is read as a real relay address.
    const std::string real =
        transport::address::key_text(transport::testing::point_key(5), transport::RelayNetwork::Zevadev) +
        "@relay.example";
    // With no relay to supply a peer key, the key is the address parsed and formatted again. The
    // capability must be recorded under exactly this text or the lookup would miss it.
    const std::string real_key =
        transport::address::format_address(*transport::address::parse_address(real, transport::RelayNetwork::Zevadev));
    // The rows also fix the order of the checks. An unknown peer without a relay is Withheld and
    // not NotSent, so the proof is looked up before the relay is needed. A contact's slate is
    // Withheld even though its peer is proven.
    const std::vector<Case> cases = {
        {"proven peer", "korvo", "relay:bob", false, true, std::nullopt, false, NoticeOutcome::Sent, "notice sent"},
        {"peer refusing invoices", "no-invoices", "relay:bob", false, true, std::nullopt, false,
         NoticeOutcome::Withheld, "notice withheld from a peer not proven to run korvo"},
        {"unknown peer", std::nullopt, "relay:bob", false, true, std::nullopt, false, NoticeOutcome::Withheld,
         "notice withheld from a peer not proven to run korvo"},
        {"not an address", "korvo", "bob@example", false, true, std::nullopt, false, NoticeOutcome::NotSent,
         "notice not sent to a destination that is no address"},
        {"post failed", "korvo", "relay:bob", false, true, "relay sent nothing in time", false, NoticeOutcome::NotSent,
         "notice not sent"},
        {"post refused for good", "korvo", "relay:bob", false, true, "relay answered with error 3", true,
         NoticeOutcome::Refused, "notice not sent"},
        {"no relay", "korvo", real, false, false, std::nullopt, false, NoticeOutcome::NotSent, "notice not sent",
         real_key},
        {"no relay, unknown peer", std::nullopt, real, false, false, std::nullopt, false, NoticeOutcome::Withheld,
         "notice withheld from a peer not proven to run korvo", real_key},
        {"no relay, not an address", "korvo", "relay:bob", false, false, std::nullopt, false, NoticeOutcome::NotSent,
         "notice not sent to a destination that is no address"},
        {"a contact's slate", "korvo", "relay:bob", true, true, std::nullopt, false, NoticeOutcome::Withheld,
         "notice for a contact not queued, contacts are off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own wallet, so a capability or mark recorded for one peer cannot
        // decide the outcome of the next case.
        NoticeWallet n(c.relay);
        n.relay->fail_with(c.post_failure, c.for_good);
        Row row{.counterparty = c.counterparty, .stages = {SlateStage::S1, SlateStage::S3}, .linked = c.linked};
        const auto id = store_row(n.db(), row, 1);
        if (c.support == "korvo") {
            ASSERT_TRUE(db_tasks::record_peer_support(*n.wenv(), c.key));
        }
        if (c.support == "no-invoices") {
            ASSERT_TRUE(db_tasks::record_no_invoices(*n.wenv(), c.key));
        }

        // The last argument asks for the final slate. The row has S1 and S3 stored, so the slate
        // condition is met and the outcome depends on link, address, proof and relay.
        EXPECT_EQ(n.env.run(murabox_notice::notify_cancelled(*n.w, id, true)), c.outcome);
        auto messages = n.messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.message);
        const bool sent = c.outcome == NoticeOutcome::Sent;
        // The mark is set by a successful post alone. After NotSent, Withheld and even Refused it
        // stays unset.
        EXPECT_EQ(n.marks(id).cancelled_answered, sent);
        if (sent) {
            EXPECT_EQ(n.relay->posted(), (std::vector<RecordingRelay::Posted>{
                                             {"relay:bob", RelayNotice{RelayNoticeKind::Cancelled, slate_id(1), {}}}}));
            // Once recorded, the notice is not sent again.
            EXPECT_EQ(n.env.run(murabox_notice::notify_cancelled(*n.w, id, true)), NoticeOutcome::NotDue);
            EXPECT_EQ(n.relay->posted().size(), 1u);
        } else {
            EXPECT_TRUE(n.relay->posted().empty());
        }
    }
}

TEST(RelayNotices, ANoticeThatFailedGoesOutOnALaterCall) {
    NoticeWallet n;
    const auto id = store_row(n.db(), {.stages = {SlateStage::S1, SlateStage::S3}}, 1);
    ASSERT_TRUE(db_tasks::record_peer_support(*n.wenv(), "key:bob"));
    // The first call fails in the relay and leaves the transaction unmarked, so the second call
    // finds the notice due again. One entry in posted() at the end is the accepted retry.
    n.relay->fail_with("relay sent nothing in time while the client waited for the answer");
    EXPECT_EQ(n.env.run(murabox_notice::notify_cancelled(*n.w, id, true)), NoticeOutcome::NotSent);
    EXPECT_FALSE(n.marks(id).cancelled_answered);
    n.relay->fail_with(std::nullopt);
    EXPECT_EQ(n.env.run(murabox_notice::notify_cancelled(*n.w, id, true)), NoticeOutcome::Sent);
    EXPECT_TRUE(n.marks(id).cancelled_answered);
    EXPECT_EQ(n.relay->posted().size(), 1u);
}

/// A relay invoice this wallet issued, cancelled without a node: the payer
/// hears it was withdrawn; a relay that fails changes nothing of the cancel.
TEST(RelayNotices, CancelTellsThePayerOfAWithdrawnInvoice) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "relay failing" : "relay working");
        NoticeWallet n;
        if (failing) n.relay->fail_with("relay answered with error 1");
        Row invoice{.direction = TxDirection::Incoming, .state = TxStatus::Received, .stages = {SlateStage::I1}};
        const auto id = store_row(n.db(), invoice, 1);
        ASSERT_TRUE(db_tasks::record_peer_support(*n.wenv(), "key:bob"));
        // The subscription starts after the row is seeded and before the cancel, so the single
        // event expected below belongs to the cancel. The count is the same whether or not the
        // relay works.
        auto events = n.w->subscribe();
        auto r = n.env.run(cancel::cancel(*n.w, id));
        ASSERT_TRUE(r) << r.error().chain();
        auto got = ops_testing::drain(events);
        ASSERT_EQ(got.size(), 1u);
        const auto posted = n.relay->posted();
        if (failing) {
            EXPECT_TRUE(posted.empty());
            // The cancel has succeeded, but the unset mark keeps the notice open for a later
            // attempt.
            EXPECT_FALSE(n.marks(id).withdrawn_answered);
        } else {
            EXPECT_EQ(posted, (std::vector<RecordingRelay::Posted>{
                                  {"relay:bob", RelayNotice{RelayNoticeKind::Withdrawn, slate_id(1), {}}}}));
            EXPECT_TRUE(n.marks(id).withdrawn_answered);
        }
    }
}

/// Cancel and release of relay sends whose final slate is stored: the node
/// stand-in has neither kernel, so both go ahead and tell the receiver.
TEST(RelayNotices, CancelAndReleaseTellTheReceiverOnTheStandIn) {
    sync_testing::StandIn node(sync_testing::kPhraseP);
    ASSERT_EQ(node.mine(3), 3u);
    NoticeWallet n(true, node.wallet_client());
    struct Case {
        const char* what;
        TxStatus state;
        bool release;
    };
    const std::vector<Case> cases = {
        {"cancel of a finalized send", TxStatus::Finalized, false},
        {"release of a posted send", TxStatus::Posted, true},
    };
    std::uint8_t tag = 1;
    std::vector<RecordingRelay::Posted> want;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These rows carry real S1 and S3 slates for this slate id, unlike the bare "{}" bodies of
        // store_row, because cancel and release with a node need the kernel that the slates
        // describe.
        Payment pay(slate_id(tag));
        TxId id = 0;
        testing::seed(n.db(), [&](store::StoreTx& s) {
            store::TxRecord t;
            t.direction = TxDirection::Outgoing;
            t.state = c.state;
            t.slate_id = slate_id(tag);
            t.transport = "murabox";
            id = *s.create_transaction(t);
            ASSERT_TRUE(s.set_counterparty(id, "relay:carol"));
            ASSERT_TRUE(s.put_slate(payments::stored_row(pay.s1, SlateStage::S1, Network::Zevadev)));
            ASSERT_TRUE(s.put_slate(payments::stored_row(pay.s3, SlateStage::S3, Network::Zevadev)));
            store::TxMarks m;
            m.kernel_absent_at = 700 + 1440;  // the release height of a slate made at 700
            ASSERT_TRUE(s.put_tx_marks(id, m));
        });
        ASSERT_TRUE(db_tasks::record_peer_support(*n.wenv(), "key:carol"));
        auto r = n.env.run(c.release ? cancel::release(*n.w, id) : cancel::cancel(*n.w, id));
        ASSERT_TRUE(r) << r.error().chain();
        // The expected list grows with the rounds: one post after the cancel, two after the
        // release, with slate ids 1 and 2. Comparing all of it also catches a notice sent twice.
        want.push_back({"relay:carol", RelayNotice{RelayNoticeKind::Cancelled, slate_id(tag), {}}});
        EXPECT_EQ(n.relay->posted(), want);
        EXPECT_TRUE(n.marks(id).cancelled_answered);
        ++tag;
    }
}

}  // namespace
}  // namespace korvo::wallet
