// Answers and replies that travel by relay: the resend of an invoice
// payment's reply, the check that an answer comes from the mailbox its slate
// was delivered to, and the block header version a receipt answers with.
#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>

#include "fixtures.hpp"
#include "korvo/store/extra_links.hpp"
#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/transport/slate_json.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet/scan.hpp"
#include "ops_fixture.hpp"
#include "sync_fixture.hpp"

namespace korvo::wallet {
namespace {

using ops_testing::Env;
using ops_testing::Folder;
namespace addr = transport::address;

/// A delivering transport that keeps what it was given.
class CapturingRelay final : public transport::Transport, public SlateDeliverer {
  public:
    // The name is what a SlateTarget selects this transport by: the tests register one instance as
    // "murabox" and another as "relay".
    explicit CapturingRelay(std::string name) : name_(std::move(name)) {}
    // While set, each post fails, yet it is still added to `delivered`, because deliver() stores
    // its arguments before it looks at this flag.
    bool refuse{false};
    /// A refusal the relay gives for a post it will never take.
    bool for_good{false};
    // Destination and payload of every call to deliver(), in call order and with refused posts
    // included. An empty list therefore proves that no delivery was attempted, not merely that
    // none succeeded.
    std::vector<std::pair<std::string, transport::SlatePayload>> delivered;
    std::string_view name() const override { return name_; }
    // Both arguments are taken by value, so they live in the coroutine's frame and stay valid
    // however late it is resumed.
    boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(
        std::string destination, transport::SlatePayload payload) override {
        delivered.emplace_back(std::move(destination), std::move(payload));
        if (refuse) {
            // `for_good` has an effect only together with `refuse`. It picks the error text and is
            // passed as the last field of the error, which tells a permanent refusal from one
            // worth retrying.
            co_return std::unexpected(
                transport::TransportError{transport::TransportError::Kind::Backend, name_, nullptr,
                                          for_good ? "destination refused" : "mailbox full", for_good});
        }
        co_return std::expected<void, transport::TransportError>{};
    }

  private:
    std::string name_;
};

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up in the caller as text not found or as JSON that does not parse.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Needs an open wallet, since the open state is taken with value(). The reference points into the
// wallet's environment and must not be used after that store is gone.
store::WalletStore& store_of(const Wallet& w) { return *w.open_state().value()->env->store; }

// Lists the entries still waiting when `delivered` is false and the completed ones when it is
// true. A failed read returns an empty list, but it has already failed the test by then, so a
// following check for emptiness cannot hide it.
std::vector<store::OutboxRecord> outbox(const Wallet& w, bool delivered) {
    auto rows = read_transaction(store_of(w), [&](store::StoreTx& s) { return s.list_outbox(delivered); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<store::OutboxRecord>{};
}

// A store failure throws from value() and ends the test, so an empty result means that no
// counterparty is recorded.
std::optional<std::string> counterparty(const Wallet& w, TxId id) {
    return db_tasks::read_counterparty(*w.open_state().value()->env, id).value();
}

// Derives the wallet's own mailbox at index 0 on relay.example and returns it as text of the form
// key@host. Tests cut that text at the '@' to put the same key on another host.
std::string relay_text(const Wallet& w) {
    auto id = murabox_identity(w, RelayConfig{w.config().network, "relay.example", std::nullopt}, 0);
    EXPECT_TRUE(id) << id.error().chain();
    return addr::format_address(id.value().address());
}

// ------------------------------------------------------------ resend of I2

class InvoiceReplyResend : public ::testing::Test {
  protected:
    // Declared first so that it is destroyed last: members go in reverse order, and the wallet
    // below must be gone before its environment and folder.
    Env env;
    Folder dir, files;
    std::shared_ptr<Wallet> w;
    std::shared_ptr<CapturingRelay> relay = std::make_shared<CapturingRelay>("murabox");
    // The id, amount and fee of this slate are copied into the transaction in SetUp(), which is
    // what links the stored reply to `tx_id` and lets the tests compare the results of a resend
    // with it.
    transport::Slate reply = transport::testing::fixture_slate(transport::SlateStage::I2);
    // The issuer's mailbox the payment recorded as its counterparty.
    const std::string issuer =
        addr::key_text(transport::testing::point_key(5), transport::RelayNetwork::Zevadev) + "@relay.example";
    TxId tx_id{0};

    // An ASSERT that fails here makes the framework skip the test body, so the tests may use `w`
    // and `tx_id` without checking them.
    void SetUp() override {
        w = env.wallet(dir.path, std::make_shared<MemorySecretStorage>());
        ASSERT_TRUE(env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12)));
        env.registry->register_transport(relay);
        // The payment of an invoice as the payer's store step leaves it:
        // a sent transaction with its stored I2 reply and no S1 slate.
        auto id = write_transaction(store_of(*w), [&](store::StoreTx& s) -> store::StoreResult<TxId> {
            store::TxRecord tx;
            tx.slate_id = reply.id;
            tx.transport = "murabox";
            tx.amount_debited = reply.amount;
            tx.fee = reply.fee;
            auto made = s.create_transaction(tx);
            if (!made) return made;
            // The reply is stored under stage I2 and nothing under S1, so a resend has only the I2
            // row to work from.
            if (auto r = s.put_slate(payments::stored_row(reply, store::SlateStage::I2, Network::Zevadev)); !r)
                return std::unexpected(r.error());
            // The counterparty is written by its own call and needs the id that
            // create_transaction() has just returned, so it has to come after it.
            if (auto r = s.set_counterparty(*made, issuer); !r) return std::unexpected(r.error());
            return made;
        });
        ASSERT_TRUE(id) << id.error().message();
        tx_id = *id;
    }

    // Adds the parked invoice that binds the payment to its issuer. The row is tied to the
    // transaction by the slate id, written as a hex blob, and its sender address is the same text
    // as the recorded counterparty. Tests that skip this call get a payment without such a
    // binding.
    void park_invoice() {
        auto r = write_transaction(store_of(*w), [&](store::StoreTx& s) {
            const std::string sql =
                "INSERT INTO pending_invoices (slate_id, sender_key, sender_address, received_at, "
                "status, codec, sealed) VALUES (x'" +
                crypto::to_hex(reply.id) + "', 'key', '" + issuer + "', 0, 'paid', 'legacy-v3', x'00')";
            return store::testing::exec_sql(s, sql.c_str());
        });
        ASSERT_TRUE(r) << r.error().message();
    }
};

// A payment whose invoice is parked may have its reply sent to the invoice's address and nowhere
// else. The bad targets are tried first on the same payment, so the success at the end also shows
// that a refusal leaves it resendable.
TEST_F(InvoiceReplyResend, ReplyToAParkedInvoiceGoesOnlyToItsIssuer) {
    park_invoice();
    const std::string issuer_key = issuer.substr(0, issuer.find('@'));
    struct Refused {
        const char* what;
        SlateTarget target;
    };
    // The cases differ from the issuer's address in one way at a time: another key, the right key
    // on another host, text that does not parse, and a file, which has no mailbox to compare.
    const std::vector<Refused> refused = {
        {"another mailbox", SlateTarget::deliver("murabox", relay_text(*w))},
        {"the issuer's key on another relay", SlateTarget::deliver("murabox", issuer_key + "@other.example")},
        {"not an address", SlateTarget::deliver("murabox", "issuer")},
        {"an export", SlateTarget::export_to("file", files.path / "reply.slate")},
    };
    for (const auto& r : refused) {
        auto out = env.run(resend(*w, r.target, tx_id));
        ASSERT_FALSE(out) << r.what;
        EXPECT_EQ(out.error().message(),
                  "payment " + std::to_string(tx_id) + " goes only to the allowed address of its invoice")
            << r.what;
        // The kind is checked beside the text because callers branch on it, and the four causes
        // must all look the same to them.
        EXPECT_EQ(out.error().kind, SendError::Kind::PayeeMismatch) << r.what;
    }
    // The refusal comes before any side effect: no post, no waiting entry, no changed counterparty
    // and no file. An entry left in the outbox here could later be sent to the wrong mailbox.
    EXPECT_TRUE(relay->delivered.empty());
    EXPECT_TRUE(outbox(*w, false).empty());
    EXPECT_EQ(counterparty(*w, tx_id), issuer);
    EXPECT_FALSE(std::filesystem::exists(files.path / "reply.slate"));

    // The issuer's mailbox written another way: delivered to the stored
    // address, and its entry is an I2 entry.
    auto sent =
        env.run(resend(*w, SlateTarget::deliver("murabox", "murabox://" + issuer_key + "@RELAY.example:443"), tx_id));
    ASSERT_TRUE(sent) << sent.error().chain();
    EXPECT_EQ(sent->tx_id, tx_id);
    EXPECT_EQ(sent->slate_id, reply.id);
    EXPECT_EQ(sent->amount, reply.amount);
    ASSERT_EQ(relay->delivered.size(), 1u);
    // The post carries the stored form of the address, not the spelling with scheme, capitals and
    // port that the caller gave.
    EXPECT_EQ(relay->delivered[0].first, issuer);
    // The payload is decoded again through the transport's own policy, which proves that the I2
    // reply itself went out and not some other stage of the slate.
    auto decoded =
        payments::policy_for("murabox").inspect(payments::transport_codecs("murabox"), relay->delivered[0].second);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->stage, transport::SlateStage::I2);
    EXPECT_EQ(decoded->id, reply.id);
    auto done = outbox(*w, true);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].stage, store::SlateStage::I2);
    EXPECT_EQ(done[0].destination, issuer);
    // One attempt on one entry: the four refused targets before it left no trace in the count.
    EXPECT_EQ(done[0].attempts, 1u);
    EXPECT_EQ(counterparty(*w, tx_id), issuer);
}

// Repeated failures do not pile up on one entry. Each resend adds its own, and the first success
// clears those that wait for the same reply.
TEST_F(InvoiceReplyResend, EachResendOfAReplyGetsItsOwnEntry) {
    park_invoice();
    relay->refuse = true;
    for (int i = 0; i < 2; ++i) {
        auto out = env.run(resend(*w, SlateTarget::deliver("murabox", issuer), tx_id));
        ASSERT_FALSE(out);
        // Undelivered differs from PayeeMismatch above: here the target was accepted and the
        // outbox entry written, and only the post failed.
        EXPECT_EQ(out.error().kind, SendError::Kind::Undelivered);
    }
    auto waiting = outbox(*w, false);
    ASSERT_EQ(waiting.size(), 2u);
    for (const auto& e : waiting) {
        EXPECT_EQ(e.stage, store::SlateStage::I2);
        // Two entries with one attempt each, not one entry with two attempts.
        EXPECT_EQ(e.attempts, 1u);
    }
    // The delivery that succeeds removes the reply's older waiting entries.
    relay->refuse = false;
    ASSERT_TRUE(env.run(resend(*w, SlateTarget::deliver("murabox", issuer), tx_id)));
    EXPECT_TRUE(outbox(*w, false).empty());
    // Of three resends one delivered entry remains. The two older ones were removed, not marked as
    // delivered.
    EXPECT_EQ(outbox(*w, true).size(), 1u);
}

// Without a parked invoice the recorded counterparty does not restrict the target. Sending
// elsewhere is allowed and replaces the counterparty with the new address.
TEST_F(InvoiceReplyResend, ReplyWithoutAParkedInvoiceGoesWhereItIsSent) {
    // The wallet's own mailbox serves as a valid address that differs from the issuer's.
    const std::string other = relay_text(*w);
    auto sent = env.run(resend(*w, SlateTarget::deliver("murabox", other), tx_id));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_EQ(relay->delivered.size(), 1u);
    EXPECT_EQ(relay->delivered[0].first, other);
    EXPECT_EQ(counterparty(*w, tx_id), other);
    // An export writes the reply and records no delivery.
    const auto path = files.path / "reply.slate";
    ASSERT_TRUE(env.run(resend(*w, SlateTarget::export_to("file", path), tx_id)));
    EXPECT_NE(read_text(path).find(transport::slate_id_text(reply.id)), std::string::npos);
    // Still the one entry from the delivery above, so the export added none.
    EXPECT_EQ(outbox(*w, true).size(), 1u);
}

// Two separate reasons give the same refusal: the slate is linked to a contact, or the transaction
// has no stored slate at all.
TEST_F(InvoiceReplyResend, NotResendableWithoutAStoredSlateOrForAContact) {
    auto linked = write_transaction(store_of(*w), [&](store::StoreTx& s) {
        return store::extra::link_slate_contact(s, reply.id, store::ContactId{0xc1});
    });
    ASSERT_TRUE(linked);
    const auto text = "transaction " + std::to_string(tx_id) + " is not waiting for its slate to be delivered";
    // The target is the issuer's own address and no invoice is parked, so the contact link is the
    // one thing that can cause this refusal.
    auto contact = env.run(resend(*w, SlateTarget::deliver("murabox", issuer), tx_id));
    ASSERT_FALSE(contact);
    EXPECT_EQ(contact.error().message(), text);

    auto bare = write_transaction(store_of(*w), [&](store::StoreTx& s) -> store::StoreResult<TxId> {
        store::TxRecord tx;
        // A slate id under which nothing was stored, so the transaction exists but there is
        // nothing to send again.
        tx.slate_id = store::SlateId{0x77};
        return s.create_transaction(tx);
    });
    ASSERT_TRUE(bare);
    auto none = env.run(resend(*w, SlateTarget::deliver("murabox", issuer), *bare));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "transaction " + std::to_string(*bare) + " is not waiting for its slate to be delivered");
    // Neither refusal reached the relay or left an entry that a later retry could pick up.
    EXPECT_TRUE(relay->delivered.empty());
    EXPECT_TRUE(outbox(*w, false).empty());
}

// ------------------------------------------- answers by relay, on the node

#ifdef KORVO_MURA_BIN

store::TxStatus state_of(const Wallet& w, TxId id) {
    auto d = db_tasks::read_transaction_details(*w.open_state().value()->env, id);
    EXPECT_TRUE(d) << d.error().message();
    // On a failed read the result is Expired. The callers expect Sent or Posted, so their own
    // check fails as well instead of passing by accident.
    return d ? d->tx.state : store::TxStatus::Expired;
}

// Tells whether a finalized slate was stored. The outer result says whether the read worked and
// the inner optional whether there is an S3 row, so both have to be tested.
bool has_final_slate(const Wallet& w, const store::SlateId& id) {
    auto row = read_transaction(store_of(w), [&](store::StoreTx& s) { return s.get_slate(id, store::SlateStage::S3); });
    EXPECT_TRUE(row);
    return row && row->has_value();
}

// A pays and B answers. A is restored from the phrase the node mines to, so it owns the coinbases,
// while B is a new wallet without funds, which is enough to receive.
class RelayAnswers : public ::testing::Test {
  protected:
    // Declared before the wallets, so it outlives them and the clients they were given.
    sync_testing::StandIn node{sync_testing::kPhraseP};
    Env env;
    Folder fa, fb, files;
    std::shared_ptr<Wallet> a, b;
    std::shared_ptr<CapturingRelay> relay = std::make_shared<CapturingRelay>("relay");
    SendParams params;

    // The order matters: blocks are mined first, then A is restored and scans them. With 34 blocks
    // and a maturity of 30, the first few coinbases can be spent.
    void SetUp() override {
        // The wallet holds coinbases to the network's maturity of 30 blocks.
        ASSERT_EQ(node.mine(34), 34u);
        a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
        b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
        ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(sync_testing::kPhraseP))));
        ASSERT_TRUE(env.run(create(*b, crypto::Secret("pass-word-b"), WordCount::Words12)));
        auto o = scan::default_options(Network::Zevadev);
        // The coinbases are older than the restored wallet's record of the chain, so the scan has
        // to start at the first block to find them.
        o.start = scan::ScanStart::Genesis;
        auto scanned = env.run(scan::scan(*a, o, scan::new_cancel_flag()));
        ASSERT_TRUE(scanned) << scanned.error().message();
        env.registry->register_transport(relay);
        params.amount = 100'000'000;
        params.time_to_live = 1440;
    }

    /// B's answer to the last slate the relay carried, as a file.
    std::filesystem::path answer_of_delivered() {
        // The number of deliveries so far is part of the name, so an answer to a later slate does
        // not overwrite an earlier one.
        const auto path = files.path / ("relay-" + std::to_string(relay->delivered.size()) + ".slate");
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before receive_file() reads it.
        std::ofstream(path) << std::string(*transport::payload_text(relay->delivered.back().second));
        auto got = env.run(receive_file(*b, path));
        EXPECT_TRUE(got) << got.error().chain();
        // receive_file() writes its answer beside the slate it read, and this gives the path of
        // that answer.
        return transport::file::response_path(path);
    }
};

// The claimed sender of an answer is compared with the address the slate was delivered to, by
// network, key and host. The answer itself is genuine throughout, so the sender is all that the
// refusals can depend on.
TEST_F(RelayAnswers, AnswerMustComeFromTheMailboxTheSlateWentTo) {
    const std::string b_addr = relay_text(*b);
    const std::string b_key = b_addr.substr(0, b_addr.find('@'));
    auto sent = env.run(send(*a, params, SlateTarget::deliver("relay", b_addr)));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_EQ(relay->delivered.size(), 1u);
    const auto answer = answer_of_delivered();

    // Subscribed after the send, so the queue holds nothing but what the finalize calls below
    // raise.
    auto events = a->subscribe();
    const std::string refused_text =
        "reply to transaction " + std::to_string(sent->tx_id) + " came from an address its slate was not sent to";
    // B's own key and host with the network changed, so this sender differs from the right one in
    // the network alone.
    auto mainnet_b = *addr::parse_address(b_addr, transport::RelayNetwork::Zevadev);
    mainnet_b.network = transport::RelayNetwork::Mainnet;
    // In order: a different key, the right key on another host, text that is no address, a key
    // without a host, and the right mailbox on another network.
    for (const std::string& sender :
         {relay_text(*a), b_key + "@other.example", std::string("somebody"), b_key, addr::format_address(mainnet_b)}) {
        auto r = env.run(finalize(*a, "file", answer.string(), true, sender));
        ASSERT_FALSE(r) << sender;
        EXPECT_EQ(r.error().message(), refused_text) << sender;
        EXPECT_EQ(r.error().kind, FinalizeTxError::Kind::UnexpectedAnswerer);
        // The transaction stays Sent after each refusal. Otherwise a false answer could block the
        // real one.
        EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Sent);
    }
    // A refused answer raises no event and stores no S3 slate, so it leaves nothing visible behind
    // in the wallet.
    EXPECT_TRUE(ops_testing::drain(events).empty());
    EXPECT_FALSE(has_final_slate(*a, sent->slate_id));

    // B's mailbox in another spelling is B's mailbox.
    auto done = env.run(finalize(*a, "file", answer.string(), true, "murabox://" + b_key + "@Relay.Example:443"));
    ASSERT_TRUE(done) << done.error().chain();
    // The file refused five times above now finalizes, which shows that a refusal does not use the
    // answer up.
    EXPECT_TRUE(done->posted);
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);
}

// An exported slate has no delivery address to compare with, so an answer that names a relay
// sender is refused even when it is B's real mailbox.
TEST_F(RelayAnswers, ExportedSlateTakesNoAnswerByRelay) {
    const auto s1 = files.path / "export.slate";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(env.run(receive_file(*b, s1)));
    const auto answer = transport::file::response_path(s1);
    auto r = env.run(finalize(*a, "file", answer.string(), true, relay_text(*b)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FinalizeTxError::Kind::UnexpectedAnswerer);
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Sent);
    // Read from the file it came in, the same answer finalizes.
    auto done = env.run(finalize(*a, "file", answer.string(), true));
    // The sender argument was left out this time, so no mailbox is compared and the identical
    // answer goes through.
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);

    // B answered with the block header version the slate stated.
    const auto v1 = nlohmann::json::parse(read_text(s1))["version_info"]["block_header_version"];
    const auto v2 = nlohmann::json::parse(read_text(answer))["version_info"]["block_header_version"];
    EXPECT_EQ(v1, v2);
}

// The slate's own version wins and the node is asked only when the slate carries none. If that
// question fails, the error is returned and no default takes its place.
TEST_F(RelayAnswers, HeaderVersionOfAReceiptIsTheSlatesElseTheNodes) {
    auto versioned = transport::testing::fixture_slate(transport::SlateStage::S1);
    // The last of the three numbers is the block header version, which is why 7 is expected back
    // below.
    versioned.kept_format = transport::KeptFormat{"legacy-v3", transport::VersionInfo{3, 3, 7}};
    // A node that cannot be reached shows that none is asked.
    auto unreachable = sync_testing::node_client("http://127.0.0.1:1");
    auto own = node.io.run(payments::receipt_header_version(*unreachable, versioned));
    ASSERT_TRUE(own) << own.error().chain();
    EXPECT_EQ(*own, 7u);

    auto bare = versioned;
    // Dropping the kept format removes the slate's version information, so the value can now come
    // only from the node.
    bare.kept_format.reset();
    auto asked = node.io.run(payments::receipt_header_version(*node.client, bare));
    ASSERT_TRUE(asked) << asked.error().chain();
    auto version = node.io.run(node::client::get_version(*node.client));
    ASSERT_TRUE(version);
    EXPECT_EQ(*asked, version->block_header_version);
    auto failed = node.io.run(payments::receipt_header_version(*unreachable, bare));
    EXPECT_FALSE(failed);
}

// ------------------------------------------- the relay inbox's handling

/// Both wallets' relay mailbox: what either posts is kept here.
class RelayInboxPaths : public RelayAnswers {
  protected:
    // Registered beside the "relay" transport of the base fixture. A's sends and B's answers both
    // pass through it, so the last delivered item is whichever of them was posted most recently.
    std::shared_ptr<CapturingRelay> mailbox = std::make_shared<CapturingRelay>("murabox");
    void SetUp() override {
        RelayAnswers::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone. Without this check
        // the code would go on with wallets that may be null.
        if (HasFatalFailure()) return;
        env.registry->register_transport(mailbox);
        params.time_to_live.reset();  // a relay slate goes out as version 2
    }
    // Feeds one message to the inbox handling as if it had arrived by relay. Without `msg_id` the
    // message gets the id "local" and no relay id. `marked` is set by the tests for messages from
    // a peer that runs this wallet.
    inbox::HandlerResult handle(Wallet& w, std::string payload, std::string sender,
                                std::optional<std::string> msg_id = std::nullopt, std::uint32_t attempt = 1,
                                bool marked = false) {
        const inbox::InboxMessage m{msg_id.value_or("local"), msg_id, std::move(sender), std::move(payload), marked};
        // `m` stays in scope until run() has finished the coroutine, so it is valid for the whole
        // handling even if a reference to it is kept.
        auto handling = inbox::handle_message(w, m, attempt);
        return env.run(std::move(handling));
    }
    // The optional text is dereferenced unchecked, so the payload has to be a text one.
    static std::string text_of(const transport::SlatePayload& p) { return std::string(*transport::payload_text(p)); }
};

// B's reply cannot be posted. If the relay will never take it, the message is settled and the
// failure reported as an event. If it may still succeed, the message is held so that it can be
// handled again.
TEST_F(RelayInboxPaths, AReplyTheRelayRefusesForGoodSettlesAtOnceAndOtherFailuresHold) {
    const std::string b_addr = relay_text(*b);
    for (const bool for_good : {false, true}) {
        SCOPED_TRACE(for_good ? "refused for good" : "refused for now");
        // Both directions share this mailbox, so the refusal left from the previous round has to
        // be lifted or A's send would fail before B is reached.
        mailbox->refuse = false;
        auto sent = env.run(send(*a, params, SlateTarget::deliver("murabox", b_addr)));
        ASSERT_TRUE(sent) << sent.error().chain();
        const auto s1 = text_of(mailbox->delivered.back().second);
        mailbox->refuse = true;
        mailbox->for_good = for_good;
        auto events = b->subscribe();
        // The flag turns into "0" or "1", which gives the two rounds different message ids.
        const auto r = handle(*b, s1, relay_text(*a), "s1-" + std::to_string(for_good));
        if (for_good) {
            ASSERT_TRUE(std::holds_alternative<inbox::Settled>(r));
            EXPECT_EQ(std::get<inbox::Settled>(r).outcome, 0u);
            const auto seen = ops_testing::drain(events);
            // The event kind can hold an internal or a public kind, so the value is wrapped in the
            // field's own type before it is compared.
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const WalletEvent& e) {
                return e.kind == decltype(e.kind){InternalEvent::TransportFailed};
            })) << "the undelivered reply is reported";
        } else {
            ASSERT_TRUE(std::holds_alternative<inbox::Held>(r));
            EXPECT_TRUE(std::get<inbox::Held>(r).error.starts_with("reply was not delivered: transport murabox failed"))
                << std::get<inbox::Held>(r).error;
        }
    }
}

// Three answers with different message ids arrive for one slate: the first finalizes, the same
// text again is recognised, and an altered one is rejected.
TEST_F(RelayInboxPaths, AConflictingAnswerToAFinalizedSlateIsRejected) {
    const std::string b_addr = relay_text(*b);
    auto sent = env.run(send(*a, params, SlateTarget::deliver("murabox", b_addr)));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(std::holds_alternative<inbox::Settled>(
        handle(*b, text_of(mailbox->delivered.back().second), relay_text(*a), std::string("s1"))));
    // Handling the S1 made B post its answer to the shared mailbox, so the last item is now the
    // S2.
    const auto s2 = text_of(mailbox->delivered.back().second);
    auto first = handle(*a, s2, b_addr, std::string("s2"));
    ASSERT_TRUE(std::holds_alternative<inbox::Settled>(first));
    EXPECT_EQ(std::get<inbox::Settled>(first).outcome, 1u);
    // The new message id rules out that the repeat is recognised by its id. What matches is the
    // answer's content.
    auto again = handle(*a, s2, b_addr, std::string("s2-again"));
    ASSERT_TRUE(std::holds_alternative<inbox::Settled>(again));
    EXPECT_EQ(std::get<inbox::Settled>(again).outcome, 2u) << "the same answer again is already dealt with";

    // Another answer under the same slate id is refused for good.
    const auto codecs = payments::transport_codecs("murabox");
    auto other = payments::policy_for("murabox").inspect(codecs, transport::SlatePayload::text(s2));
    ASSERT_TRUE(other);
    // Raising the amount by one makes a well-formed answer with the same slate id and different
    // content.
    other->amount += 1;
    auto forged = payments::policy_for("murabox").encode_answer(codecs, *other, 6);
    ASSERT_TRUE(forged);
    auto conflicting = handle(*a, text_of(*forged), b_addr, std::string("s2-forged"));
    ASSERT_TRUE(std::holds_alternative<inbox::Rejected>(conflicting));
    EXPECT_EQ(std::get<inbox::Rejected>(conflicting).reason,
              "slate was not finalized: slate " + transport::slate_id_text(sent->slate_id) +
                  " was already finalized as transaction " + std::to_string(sent->tx_id));
    // The rejected answer leaves the finished transaction as it was.
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);
}

// An answer from a peer that runs this wallet, to a send that ended another
// way than by its cancel, is refused: no cancelled notice is due and nothing
// is recorded about the peer.
TEST_F(RelayInboxPaths, AnAnswerToAnExpiredSendIsRefusedWithoutRecordingThePeer) {
    const std::string b_addr = relay_text(*b);
    auto sent = env.run(send(*a, params, SlateTarget::deliver("murabox", b_addr)));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(std::holds_alternative<inbox::Settled>(
        handle(*b, text_of(mailbox->delivered.back().second), relay_text(*a), std::string("s1"))));
    const auto s2 = text_of(mailbox->delivered.back().second);
    // The state is written straight to the store, so the send ends without the cancel path being
    // run.
    auto expired = write_transaction(store_of(*a), [&](store::StoreTx& s) -> store::StoreResult<void> {
        auto tx = s.get_transaction(sent->tx_id);
        if (!tx) return std::unexpected(tx.error());
        auto rec = **tx;
        rec.state = store::TxStatus::Expired;
        return s.update_transaction(rec.id, rec);
    });
    ASSERT_TRUE(expired) << expired.error().message();

    // Marked as coming from a peer that runs this wallet, so the missing record below is due to
    // the refusal and not to a missing mark.
    auto r = handle(*a, s2, b_addr, std::string("s2-expired"), 1, true);
    ASSERT_TRUE(std::holds_alternative<inbox::Rejected>(r));
    EXPECT_TRUE(std::get<inbox::Rejected>(r).reason.starts_with("slate was not finalized: transaction "))
        << std::get<inbox::Rejected>(r).reason;
    // Capabilities are looked up by the address in its canonical form, so the text is parsed and
    // formatted again before the read.
    const auto key = addr::format_address(*addr::parse_address(b_addr, transport::RelayNetwork::Zevadev));
    auto proven = db_tasks::read_peer_capability(*a->open_state().value()->env, key);
    ASSERT_TRUE(proven) << proven.error().message();
    EXPECT_FALSE(*proven);
}

/// The relay side of notices, failing every post as the test says.
class FailingNotices final : public murabox_notice::NoticeRelay {
  public:
    bool for_good{false};
    std::atomic<int> posts{0};
    // Ignores the network it is given and parses for Zevadev, the one these tests use. The result
    // is the canonical address, or nothing when the text does not parse.
    std::optional<std::string> peer_key(std::string_view destination, Network) const override {
        auto a = addr::parse_address(destination, transport::RelayNetwork::Zevadev);
        if (!a) return std::nullopt;
        return addr::format_address(*a);
    }
    boost::asio::awaitable<std::expected<void, transport::TransportError>> post(std::string,
                                                                                murabox_notice::RelayNotice) override {
        // Counted before the failure is returned, so `posts` gives the attempts, none of which
        // succeeds.
        ++posts;
        co_return std::unexpected(transport::TransportError{transport::TransportError::Kind::Backend, "murabox",
                                                            nullptr, "relay answered with error", for_good});
    }
};

/// The sender's inbox, with notices that cannot be posted.
class RelayInboxNotices : public RelayInboxPaths {
  protected:
    std::shared_ptr<FailingNotices> notices = std::make_shared<FailingNotices>();
    void SetUp() override {
        // Set before the base SetUp() creates A and B through `env`, so the relay for notices is
        // in place when the wallets are made.
        env.notice_relay = notices;
        RelayInboxPaths::SetUp();
    }
};

// The answer to a send cancelled meanwhile, from a peer that runs this
// wallet, is refused once the peer is told; a cancelled notice the relay
// refuses for good refuses the answer at once, one that failed otherwise
// holds it while its hold window lasts.
TEST_F(RelayInboxNotices, AnAnswerToACancelledSendWaitsOnlyForANoticeThatMayStillGoOut) {
    const std::string b_addr = relay_text(*b);
    for (const bool for_good : {true, false}) {
        SCOPED_TRACE(for_good ? "refused for good" : "failed for now");
        notices->for_good = for_good;
        auto sent = env.run(send(*a, params, SlateTarget::deliver("murabox", b_addr)));
        ASSERT_TRUE(sent) << sent.error().chain();
        ASSERT_TRUE(std::holds_alternative<inbox::Settled>(
            handle(*b, text_of(mailbox->delivered.back().second), relay_text(*a), "s1-" + std::to_string(for_good))));
        const auto s2 = text_of(mailbox->delivered.back().second);
        // The cancel comes after B has answered and before A handles that answer, which is the
        // crossing of messages this test is about.
        auto cancelled = env.run(cancel::cancel(*a, sent->tx_id));
        ASSERT_TRUE(cancelled) << cancelled.error().chain();

        // Read after the cancel, so a notice that the cancel itself may post is not counted as the
        // one the answer causes.
        const int before = notices->posts;
        auto r = handle(*a, s2, b_addr, "s2-" + std::to_string(for_good), 1, true);
        EXPECT_EQ(notices->posts, before + 1) << "the cancelled notice was tried";
        if (for_good) {
            ASSERT_TRUE(std::holds_alternative<inbox::Rejected>(r));
            EXPECT_TRUE(std::get<inbox::Rejected>(r).reason.starts_with("slate was not finalized: transaction "))
                << std::get<inbox::Rejected>(r).reason;
        } else {
            // Same answer and same error text as in the other round. Only the notice's chance of
            // still going out turns a rejection into a hold.
            ASSERT_TRUE(std::holds_alternative<inbox::Held>(r));
            EXPECT_TRUE(std::get<inbox::Held>(r).error.starts_with("slate was not finalized: transaction "))
                << std::get<inbox::Held>(r).error;
        }
    }
}

// Answers to slates A does not know are held for another install of the same wallet, but just four
// of them within the hour. The limit is shared by all senders, so changing the mailbox does not
// get a fifth one held.
TEST_F(RelayInboxPaths, AnswersForUnknownSlatesTakeFourNewRecordsAnHourWhoeverSendsThem) {
    auto events = a->subscribe();
    const auto env_a = a->open_state().value()->env;
    std::vector<inbox::HandlerResult> results;
    for (std::uint8_t n = 1; n <= 5; ++n) {
        // A fresh sender each time, and a message first received now.
        auto slate = transport::testing::fixture_slate(transport::SlateStage::S2);
        // The last byte of the id changes with each round, giving five different slates, none of
        // which A ever sent.
        slate.id[15] = n;
        const std::string msg = "unknown-" + std::to_string(n);
        // The receipt has to be recorded before the message is handled, since the new records of
        // the last hour are what is limited.
        ASSERT_TRUE(db_tasks::record_inbox_message(*env_a, msg));
        results.push_back(handle(
            *a, text_of(transport::slate_v3::encode(slate, 6)),
            addr::key_text(transport::testing::point_key(30 + n), transport::RelayNetwork::Zevadev) + "@relay.example",
            msg));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(std::holds_alternative<inbox::Held>(results[i])) << i;
        EXPECT_TRUE(std::get<inbox::Held>(results[i]).for_other_install) << i;
    }
    // The fifth comes from a mailbox not seen before and is rejected all the same, so the count
    // does not run per sender.
    ASSERT_TRUE(std::holds_alternative<inbox::Rejected>(results[4]));
    EXPECT_TRUE(std::get<inbox::Rejected>(results[4]).reason.starts_with("slate was not finalized: slate "));
    // Each answer held and the one refused is told, with the transport it came by.
    std::vector<WalletEvent> unknown;
    for (auto& e : ops_testing::drain(events))
        if (e.kind == decltype(e.kind){WalletEventKind::UnknownSlate}) unknown.push_back(std::move(e));
    // Five events for four held answers and one rejected: the limit restricts what is kept, not
    // what the user is told.
    ASSERT_EQ(unknown.size(), 5u);
    for (const auto& e : unknown) {
        EXPECT_EQ(e.via, "murabox");
        EXPECT_EQ(e.stage, "S2");
    }
}

#endif  // KORVO_MURA_BIN

}  // namespace
}  // namespace korvo::wallet
