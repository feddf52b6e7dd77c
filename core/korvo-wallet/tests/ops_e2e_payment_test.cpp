// One payment from wallet A to wallet B by slate files, checked for real by
// the node stand-in: A's coinbase outputs come from the node's chain, B
// answers (twice, with one stored receipt), tampered answers are refused
// with their exact errors, and the finalized transaction is mined.
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <set>

#include "korvo/node/http.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/invoices.hpp"
#include "korvo/wallet/labels.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/staged_files.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "ops/common.hpp"
#include "ops_fixture.hpp"
#include "span_capture.hpp"
#include "sync_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::ops_testing;

#ifdef KORVO_MURA_BIN

namespace {

std::string read_text(const fs::path& p) { return mura_test::slurp(p); }

/// The node stand-in on a free loopback port, its coinbases paid to the
/// phrase, stopped with the test.
class Node {
  public:
    Node(const fs::path& dir, const std::string& phrase) {
        mura_test::NodeOptions o;
        o.phrase = phrase;
        mura_test::write_config(dir, o);
        process_.emplace(dir, o.chain_flag);
        process_->wait_listening(std::chrono::seconds(20));
    }
    ~Node() { process_->stop(); }
    int port() const { return process_->port(); }
    std::string url() const { return process_->url(); }
    std::string stderr_text() const { return process_->stderr_text(); }

    nlohmann::json call(const std::string& method, nlohmann::json params) const {
        return mura_test::owner_call(*process_, method, std::move(params));
    }
    nlohmann::json foreign_call(const std::string& method, nlohmann::json params) const {
        nlohmann::json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
        auto a = mura_test::http_call(process_->port(), "POST", "/v2/foreign", req.dump(), std::nullopt);
        return nlohmann::json::parse(a.body);
    }
    std::uint64_t mine(int n) const { return call("mine_blocks", {n})["result"]["Ok"]["height"]; }

  private:
    std::optional<mura_test::MuraProcess> process_;
};

std::shared_ptr<node::NodeClient> client_for(const std::string& url) {
    auto t = node::http::new_transport(url, {}, nullptr, nullptr);
    if (!t) std::abort();
    return std::make_shared<node::NodeClient>(node::ClientSettings{}, *t);
}

/// A delivering transport whose outcome the test decides.
class FakeRelay final : public transport::Transport, public SlateDeliverer {
  public:
    std::function<std::expected<void, transport::TransportError>()> outcome;
    std::vector<std::string> delivered_to;
    std::string_view name() const override { return "relay"; }
    boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(std::string destination,
                                                                                   transport::SlatePayload) override {
        delivered_to.push_back(destination);
        co_return outcome();
    }
};

std::vector<store::OutboxRecord> pending_outbox(Wallet& w) {
    auto rows =
        read_transaction(*w.open_state().value()->env->store, [](store::StoreTx& s) { return s.list_outbox(false); });
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<store::OutboxRecord>{};
}

/// 64 bytes that parse as a signature but sign nothing.
const std::string kRandomSignature = "01" + std::string(62, '1') + "02" + std::string(62, '2');

std::string text_of(const crypto::SecretVec& v) { return std::string(v.view().begin(), v.view().end()); }

store::TxStatus status_of(Wallet& w, TxId id) {
    auto d = db_tasks::read_transaction_details(*w.open_state().value()->env, id);
    EXPECT_TRUE(d) << d.error().message();
    return d ? d->tx.state : store::TxStatus::Expired;
}

int failing_folder_sync(int) {
    errno = EIO;
    return -1;
}

/// Slate files whose folder never syncs: each file is in place, but its
/// name may not be durable.
class UndurableFiles final : public transport::Transport, public transport::SlateFiles {
  public:
    std::string_view name() const override { return "file-undurable"; }
    std::expected<void, transport::TransportError> write(const fs::path& path, std::string_view text,
                                                         transport::ExistingFile existing) const override {
        return transport::file::write_slate_file_syncing(path, text, existing, failing_folder_sync);
    }
    std::expected<transport::SlatePayload, transport::TransportError> read(const fs::path& path) const override {
        return transport::file::read_slate_file(path);
    }
};

/// The node's coinbase outputs of heights 1 to 5 recorded in the wallet's
/// store, as a restore scan would record them, and its scan done.
void seed_coinbases(Wallet& a) {
    auto open = a.open_state().value();
    auto w = write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        for (std::uint64_t h = 1; h <= 5; ++h) {
            const auto id = keychain::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(h), 0});
            store::WalletOutputRecord o;
            o.commitment = open->keys->commit(6'000'000'000, id, keychain::SwitchType::Regular)->bytes();
            o.features = 1;
            o.key_id = id;
            o.account = 0;
            o.amount = 6'000'000'000;
            o.status = store::OutputStatus::Unspent;
            o.height = h;
            o.lock_height = h + 3;
            if (auto r = s.insert_output(o); !r) return r;
        }
        return s.delete_setting(db_tasks::kRestoreScanRequiredKey);
    });
    ASSERT_TRUE(w) << w.error().message();
}

/// A and B on the node stand-in: A restored from the phrase the node's
/// coinbases pay, with those of heights 1 to 5 recorded and 8 blocks mined,
/// and B new.
struct PayerAndPayee {
    Env& env;
    Folder node_dir, dir_a, dir_b;
    std::unique_ptr<Node> node;
    std::shared_ptr<korvo::node::NodeClient> client;
    std::shared_ptr<MemorySecretStorage> secrets_a = std::make_shared<MemorySecretStorage>();
    std::shared_ptr<Wallet> a, b;

    explicit PayerAndPayee(Env& e) : env(e) {}
    void start() {
        std::string phrase;
        {
            Folder probe_dir;
            auto probe = env.wallet(probe_dir.path, std::make_shared<MemorySecretStorage>());
            auto made = env.run(create(*probe, korvo::crypto::Secret("pa"), WordCount::Words12));
            ASSERT_TRUE(made);
            probe->lock();
            phrase = text_of(*made);
        }
        node = std::make_unique<Node>(node_dir.path, phrase);
        ASSERT_NE(node->port(), 0) << node->stderr_text();
        client = client_for(node->url());
        a = env.wallet(dir_a.path, secrets_a, client);
        ASSERT_TRUE(env.run(restore(*a, korvo::crypto::Secret("pa"), korvo::crypto::Secret(phrase))));
        b = env.wallet(dir_b.path, std::make_shared<MemorySecretStorage>(), client);
        ASSERT_TRUE(env.run(create(*b, korvo::crypto::Secret("pb"), WordCount::Words12)));
        ASSERT_EQ(node->mine(8), 8u);
        seed_coinbases(*a);
    }
};

}  // namespace

// Each kind of operation on the node stand-in: every event it sends, those
// of its store steps on the blocking pool and of its node calls included,
// is in the operation's span with the operation's fields, in the default
// line too.
TEST(PaymentEndToEnd, EveryEventOfEachOperationIsInItsSpan) {
    Env env;
    Folder files;
    PayerAndPayee p(env);
    p.start();
    if (HasFatalFailure()) return;
    auto& a = p.a;
    auto& b = p.b;
    const std::vector<log::Field> of_a = {{"wallet", a->config().name}};
    const std::vector<log::Field> of_b = {{"wallet", b->config().name}};
    SpanCapture capture;
    SpanCheck check;

    ASSERT_TRUE(env.run(scan::scan(*a, {}, scan::new_cancel_flag())));
    check.operation(capture.take(), "scan", of_a);
    ASSERT_TRUE(env.run(refresh::refresh(*a)));
    check.operation(capture.take(), "refresh", of_a);

    const auto s1 = files.path / "spans.slate";
    SendParams params;
    params.amount = 120'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    const std::string slate_id = ops::slate_id_text(sent->slate_id);
    auto seen = capture.take();
    check.operation(seen, "send", with(of_a, {{"transport", "file"}, {"stage", "S1"}}),
                    {{"tx_id", std::to_string(sent->tx_id)}, {"slate_id", slate_id}});
    EXPECT_NE(log::line_of(seen.back().event).find("korvo_wallet::send: send{wallet=" + a->config().name),
              std::string::npos)
        << log::line_of(seen.back().event);

    auto again = env.run(resend(*a, SlateTarget::export_to("file", files.path / "spans-again.slate"), sent->tx_id));
    ASSERT_TRUE(again) << again.error().chain();
    check.operation(capture.take(), "resend",
                    with(of_a, {{"transport", "file"}, {"stage", "S1"}, {"tx_id", std::to_string(sent->tx_id)}}),
                    {{"slate_id", slate_id}});

    auto got = env.run(receive_file(*b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    check.operation(capture.take(), "receive", with(of_b, {{"transport", "file"}}),
                    {{"slate_id", slate_id}, {"stage", "S1"}});

    auto done = env.run(finalize(*a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    check.operation(capture.take(), "finalize", with(of_a, {{"transport", "file"}}),
                    {{"slate_id", slate_id}, {"stage", "S2"}, {"tx_id", std::to_string(sent->tx_id)}});

    ASSERT_TRUE(env.run(post(*a, sent->tx_id, true)));
    check.operation(capture.take(), "post", with(of_a, {{"tx_id", std::to_string(sent->tx_id)}}));

    InvoiceRequest req;
    req.amount = 80'000'000;
    req.time_to_live = 1440;
    req.target = SlateTarget::export_to("file", files.path / "spans.invoice");
    auto issued = env.run(issue_invoice(*b, req));
    ASSERT_TRUE(issued) << issued.error().chain();
    auto issuing = capture.take();
    check.operation(issuing, "issue_invoice", with(of_b, {{"transport", "file"}, {"stage", "I1"}}),
                    {{"tx_id", std::to_string(issued->tx_id)}, {"slate_id", ops::slate_id_text(issued->slate_id)}});
    // The invoice's own lines, its delivery's included, are the invoice module's.
    std::vector<std::string> said;
    for (const auto& [e, thread] : issuing)
        if (e.target == "korvo_wallet::invoice") said.push_back(e.message);
    EXPECT_EQ(said, (std::vector<std::string>{"issue_invoice", "invoice issued", "slate sent"}));

    EXPECT_GT(check.node_events, 0u);
    EXPECT_GT(check.pool_events, 0u);
}

// A send's file is written before its send is stored, under a first name the
// desktop renames once it is. A stop in between leaves a file of no send:
// the next open moves it aside under a marked name, and no coin stays locked
// for it. A file of a stored send left under its first name (a stop before
// the rename) is the send's own: it stays, and the payee's answer to it
// finalizes.
TEST(PaymentEndToEnd, AStopBeforeASendIsStoredLeavesNoUnmarkedFileAndAStoredSendKeepsItsFile) {
    Env env;
    Folder files;
    PayerAndPayee p(env);
    p.start();
    if (HasFatalFailure()) return;
    auto& a = p.a;
    auto& b = p.b;
    SendParams params;
    params.amount = 150'000'000;
    params.time_to_live = 1440;
    const auto all = env.run(estimate_max(*a, params));
    ASSERT_TRUE(all) << all.error().chain();
    auto restart = [&] {
        a->lock();
        a = env.wallet(p.dir_a.path, p.secrets_a, p.client);
        auto opened = env.run(open(*a, korvo::crypto::Secret("pa")));
        ASSERT_TRUE(opened) << opened.error().chain();
    };
    auto sends = [&] {
        auto rows = read_transaction(*a->open_state().value()->env->store,
                                     [](store::StoreTx& s) { return s.list_transactions(0); });
        EXPECT_TRUE(rows);
        return rows ? rows->size() : 0u;
    };

    ASSERT_FALSE(env.registry->register_transport(std::make_shared<StoppingFiles>()));
    const auto staged = files.path / "send-0badc0de.tx";
    EXPECT_FALSE(env.run(send(*a, params, SlateTarget::export_to("file-stop", staged))));
    ASSERT_TRUE(fs::exists(staged)) << "the stop leaves the whole file";
    restart();
    EXPECT_FALSE(fs::exists(staged));
    auto unsent = staged;
    unsent += ".unsent";
    EXPECT_TRUE(fs::exists(unsent));
    EXPECT_EQ(sends(), 0u);
    auto whole = env.run(estimate_max(*a, params));
    ASSERT_TRUE(whole) << whole.error().chain();
    EXPECT_EQ(whole->amount, all->amount) << "no coin is locked for the file of no send";
    // A second file of no send under the same name is moved beside the first, never over it.
    EXPECT_FALSE(env.run(send(*a, params, SlateTarget::export_to("file-stop", staged))));
    restart();
    auto second = unsent;
    second += ".2";
    EXPECT_TRUE(fs::exists(unsent));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_FALSE(fs::exists(staged));

    // A stop while the file is written leaves the whole slate under the
    // writer's temporary name, not yet under its own: the next open moves it
    // aside under the file's marked name, as it does the file.
    ASSERT_FALSE(env.registry->register_transport(std::make_shared<FaultyFiles>("file-cut", stop_while_written)));
    const auto cut = files.path / "send-0c0ffee0.tx";
    EXPECT_FALSE(env.run(send(*a, params, SlateTarget::export_to("file-cut", cut))));
    const auto temp = transport::file::temp_path(cut);
    ASSERT_TRUE(fs::exists(temp)) << "the stop leaves the whole slate in the temporary file";
    ASSERT_FALSE(fs::exists(cut));
    restart();
    auto cut_unsent = cut;
    cut_unsent += ".unsent";
    EXPECT_FALSE(fs::exists(temp));
    ASSERT_TRUE(fs::exists(cut_unsent));
    EXPECT_TRUE(transport::file::read_slate_file(cut_unsent)) << "the slate moved aside whole";
    EXPECT_EQ(sends(), 0u);
    auto after_cut = env.run(estimate_max(*a, params));
    ASSERT_TRUE(after_cut) << after_cut.error().chain();
    EXPECT_EQ(after_cut->amount, all->amount) << "no coin is locked for the slate of no send";

    const auto kept = files.path / "send-00c0ffee.tx";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", kept)));
    ASSERT_TRUE(sent) << sent.error().chain();
    // Even a record of the path left behind does not take the file of a stored send.
    ASSERT_TRUE(staged_files::record(*a->open_state().value()->env, kept));
    restart();
    ASSERT_TRUE(fs::exists(kept));
    auto kept_unsent = kept;
    kept_unsent += ".unsent";
    EXPECT_FALSE(fs::exists(kept_unsent));
    auto got = env.run(receive_file(*b, kept));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = env.run(finalize(*a, "file", transport::file::response_path(kept).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(status_of(*a, sent->tx_id), store::TxStatus::Posted);
}

TEST(PaymentEndToEnd, FileSlatesFromAToBPostedAndMined) {
    Env env;
    Folder files;
    // A's phrase pays the node's coinbase; A learns its coinbase outputs of
    // heights 1 to 5 through its store, as a restore scan would record them.
    PayerAndPayee p(env);
    p.start();
    if (HasFatalFailure()) return;
    const Node& node = *p.node;
    auto client = p.client;
    auto& a = p.a;
    auto& b = p.b;

    SendParams params;
    params.amount = 150'000'000;  // 1.5 coins
    params.time_to_live = 1440;
    auto est = env.run(estimate_fee(*a, params));
    ASSERT_TRUE(est) << est.error().chain();
    EXPECT_EQ(est->fee, 800'000u);  // 1 input, 2 outputs, 1 kernel
    EXPECT_EQ(est->inputs, 1u);
    EXPECT_EQ(est->locked, 6'000'000'000u);
    EXPECT_EQ(est->amount + est->fee + est->change, est->locked);

    auto max = env.run(estimate_max(*a, params));
    ASSERT_TRUE(max) << max.error().chain();
    EXPECT_EQ(max->amount, 29'999'900'000u);  // five coinbase outputs, weight floor of 1
    EXPECT_EQ(max->fee, 100'000u);
    EXPECT_EQ(max->inputs, 5u);
    auto merge = env.run(estimate_self_send(*a, params, 0));
    ASSERT_TRUE(merge) << merge.error().chain();
    EXPECT_EQ(merge->amount, 29'999'900'000u);
    EXPECT_EQ(merge->change_outputs, 0u);
    auto too_much = params;
    too_much.amount = 40'000'000'000;
    auto short_of = env.run(estimate_fee(*a, too_much));
    ASSERT_FALSE(short_of);
    EXPECT_EQ(short_of.error().chain(), "output selection failed: not enough funds");

    // A file in place whose folder could not be synced is no send: the send
    // fails, and neither its file nor a record of it stays.
    {
        ASSERT_FALSE(env.registry->register_transport(std::make_shared<UndurableFiles>()));
        const auto undurable = files.path / "undurable.slate";
        auto failed = env.run(send(*a, params, SlateTarget::export_to("file-undurable", undurable)));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, SendError::Kind::NotWritten);
        EXPECT_FALSE(fs::exists(undurable));
        auto whole = env.run(estimate_max(*a, params));
        ASSERT_TRUE(whole) << whole.error().chain();
        EXPECT_EQ(whole->amount, max->amount) << "no coin is locked by the send that failed";
    }

    const auto s1 = files.path / "payment.slate";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    EXPECT_EQ(sent->fee, est->fee);
    EXPECT_EQ(status_of(*a, sent->tx_id), store::TxStatus::Sent);
    // A's own slate given back to A is refused as its own, and answered with nothing.
    {
        auto own = env.run(receive_file(*a, s1));
        ASSERT_FALSE(own);
        EXPECT_EQ(own.error().message(), "slate " + transport::slate_id_text(sent->slate_id) +
                                             " was sent by this wallet as transaction " + std::to_string(sent->tx_id));
        EXPECT_FALSE(fs::exists(transport::file::response_path(s1)));
    }

    auto b_events = b->subscribe();
    auto got = env.run(receive_file(*b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    EXPECT_FALSE(got->repeated);
    const auto s2 = transport::file::response_path(s1);
    const auto answer_text = read_text(s2);
    // The reply file is there: it is never replaced, and the caller is told.
    auto kept = env.run(receive_file(*b, s1));
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().chain(), "slate file failed: a slate file already exists at this path");
    EXPECT_EQ(kept.error().kind, ReceiveError::Kind::File);
    EXPECT_EQ(read_text(s2), answer_text);
    fs::remove(s2);
    auto again = env.run(receive_file(*b, s1));
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_TRUE(again->repeated);
    EXPECT_EQ(again->tx_id, got->tx_id);
    EXPECT_EQ(read_text(s2), answer_text);
    // A file that is not there is a file failure with its cause, for receive and finalize.
    {
        const auto gone = files.path / "gone.slate";
        const std::string cause = "slate file failed: could not inspect the slate file: " +
                                  std::make_error_code(std::errc::no_such_file_or_directory).message();
        auto r = env.run(receive_file(*b, gone));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().chain(), cause);
        EXPECT_EQ(r.error().kind, ReceiveError::Kind::File);
        auto f = env.run(finalize(*a, "file", gone.string(), true));
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().chain(), cause);
        EXPECT_EQ(f.error().kind, FinalizeTxError::Kind::File);
    }
    auto b_txs = db_tasks::read_transactions(*b->open_state().value()->env, 0);
    ASSERT_TRUE(b_txs);
    EXPECT_EQ(b_txs->size(), 1u);
    {
        auto seen = drain(b_events);
        std::size_t visible = 0;
        for (const auto& e : seen) visible += to_bridge(e).has_value();
        EXPECT_EQ(seen.size(), 3u);  // the receipt, then the internal repeats
        EXPECT_EQ(visible, 1u);
    }

    // Tampered answers: each is refused with its own error and changes nothing.
    struct Tamper {
        const char* what;
        std::function<void(nlohmann::ordered_json&)> edit;
        const char* error;
    };
    const std::vector<Tamper> tampers = {
        {"amount",
         [](auto& j) { j["amount"] = std::to_string(std::stoull(j["amount"].template get<std::string>()) + 1); },
         "reply changed the amount of the slate"},
        {"fee",
         [](auto& j) {
             const auto fee = std::to_string(std::stoull(j["fee"].template get<std::string>()) + 100000);
             j["fee"] = fee;
             j["tx"]["body"]["kernels"][0]["fee"] = fee;
         },
         "reply changed the fee of the slate"},
        {"participant data",
         [](auto& j) {
             auto& parts = j["participant_data"];
             parts[1]["public_nonce"] = parts[0]["public_nonce"];
         },
         "receiver partial signature does not verify"},
        {"proof",
         [&](auto& j) {
             // The receiver's own output: the one the sent slate did not hold.
             const auto sent_slate = nlohmann::ordered_json::parse(read_text(s1));
             std::set<std::string> sent_commits;
             for (const auto& o : sent_slate["tx"]["body"]["outputs"])
                 sent_commits.insert(o["commit"].template get<std::string>());
             for (auto& o : j["tx"]["body"]["outputs"]) {
                 if (sent_commits.count(o["commit"].template get<std::string>())) continue;
                 auto p = o["proof"].template get<std::string>();
                 p[200] = p[200] == '0' ? '1' : '0';
                 o["proof"] = p;
             }
         },
         "final transaction is invalid"},
        {"receiver partial signature", [](auto& j) { j["participant_data"][1]["part_sig"] = kRandomSignature; },
         "receiver partial signature does not verify"},
        {"receiver message signature",
         [](auto& j) {
             j["participant_data"][1]["message"] = "thanks";
             j["participant_data"][1]["message_sig"] = kRandomSignature;
         },
         "receiver message signature does not verify"},
        {"all-zero proof",
         [&](auto& j) {
             const auto sent_slate = nlohmann::ordered_json::parse(read_text(s1));
             std::set<std::string> sent_commits;
             for (const auto& o : sent_slate["tx"]["body"]["outputs"])
                 sent_commits.insert(o["commit"].template get<std::string>());
             for (auto& o : j["tx"]["body"]["outputs"]) {
                 if (!sent_commits.count(o["commit"].template get<std::string>())) o["proof"] = std::string(1350, '0');
             }
         },
         "final transaction is invalid"},
    };
    for (const auto& t : tampers) {
        auto j = nlohmann::ordered_json::parse(answer_text);
        t.edit(j);
        const auto bad = files.path / (std::string("tampered-") + t.what + ".slate");
        std::ofstream(bad) << j.dump();
        auto r = env.run(finalize(*a, "file", bad.string(), true));
        ASSERT_FALSE(r) << t.what;
        EXPECT_EQ(r.error().message(), t.error) << t.what << ": " << r.error().chain();
        EXPECT_EQ(status_of(*a, sent->tx_id), store::TxStatus::Sent) << t.what;
    }

    auto a_events = a->subscribe();
    auto done = env.run(finalize(*a, "file", s2.string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_TRUE(done->posted);
    EXPECT_EQ(done->tx_id, sent->tx_id);
    EXPECT_EQ(status_of(*a, sent->tx_id), store::TxStatus::Posted);
    {
        // The sender's secret half of the slate is gone once it is finalized.
        auto ctx = read_transaction(*a->open_state().value()->env->store,
                                    [&](store::StoreTx& s) { return s.get_private_context(sent->slate_id, 0); });
        ASSERT_TRUE(ctx);
        EXPECT_FALSE(ctx->has_value());
    }
    {
        auto seen = drain(a_events);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].status, store::TxStatus::Finalized);
        EXPECT_EQ(seen[1].previous_status, store::TxStatus::Finalized);
        EXPECT_EQ(seen[1].status, store::TxStatus::Posted);
    }

    // Another answer for the finalized send, and an answer the wallet never
    // asked for, are refused.
    {
        const auto slate_text = transport::slate_id_text(sent->slate_id);
        auto other = files.path / "tampered-amount.slate";
        auto r = env.run(finalize(*a, "file", other.string(), true));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(),
                  "slate " + slate_text + " was already finalized as transaction " + std::to_string(sent->tx_id));
        auto u = env.run(finalize(*b, "file", s2.string(), true));
        ASSERT_FALSE(u);
        EXPECT_EQ(u.error().message(), "slate " + slate_text + " answers no transaction this wallet sent");
    }

    // Finalizing the same answer again changes nothing and posts nothing.
    auto twice = env.run(finalize(*a, "file", s2.string(), true));
    ASSERT_TRUE(twice) << twice.error().chain();
    EXPECT_FALSE(twice->posted);

    EXPECT_EQ(node.mine(1), 9u);
    ASSERT_TRUE(done->final_slate.kernel);
    auto kernel = env.run(node::client::get_kernel(*client, done->final_slate.kernel->excess, 1, std::nullopt));
    ASSERT_TRUE(kernel) << kernel.error().chain();
    ASSERT_TRUE(kernel->has_value());
    EXPECT_EQ((*kernel)->height, 9u);

    // Posting the mined transaction again: the node finds its kernel on
    // chain, so it counts as posted and nothing changes.
    auto reposted = env.run(post(*a, sent->tx_id, true));
    ASSERT_TRUE(reposted) << reposted.error().chain();
    EXPECT_TRUE(drain(a_events).empty());
    EXPECT_EQ(status_of(*a, sent->tx_id), store::TxStatus::Posted);
    auto not_postable = env.run(post(*b, got->tx_id, true));
    ASSERT_FALSE(not_postable);
    EXPECT_EQ(not_postable.error().message(),
              "transaction " + std::to_string(got->tx_id) + " is received and has nothing to post");

    // Slates at the wrong stage and unknown transports are refused before
    // anything is stored.
    auto wrong = env.run(receive_file(*b, s2));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "slate at stage S2 is not a payment to receive");
    auto wrong_fin = env.run(finalize(*a, "file", s1.string(), true));
    ASSERT_FALSE(wrong_fin);
    EXPECT_EQ(wrong_fin.error().message(), "slate at stage S1 is not a reply to finalize");
    auto unknown = env.run(finalize(*a, "pigeon", s2.string(), true));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "transport pigeon is not registered");
    auto cannot = env.run(send(*a, params, SlateTarget::deliver("file", "somewhere")));
    ASSERT_FALSE(cannot);
    EXPECT_EQ(cannot.error().message(), "transport file cannot deliver slates");

    // The input of the mined payment put back as unspent (as a second
    // install of the wallet would still see it): the node refuses the new
    // transaction and the input is found spent by another wallet.
    {
        auto open = a->open_state().value();
        std::vector<store::CommitmentBytes> others;
        auto w = write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            auto rows = s.list_outputs(0, std::nullopt);
            if (!rows) return std::unexpected(rows.error());
            for (auto o : *rows) {
                if (o.features != 1) continue;
                if (o.tx_id == sent->tx_id) {
                    o.status = store::OutputStatus::Unspent;
                    o.tx_id.reset();
                    if (auto r = s.save_output(o); !r) return r;
                } else {
                    others.push_back(o.commitment);
                }
            }
            return {};
        });
        ASSERT_TRUE(w);
        auto stale = params;
        stale.excluded = others;
        const auto s1b = files.path / "stale.slate";
        auto sent_b = env.run(send(*a, stale, SlateTarget::export_to("file", s1b)));
        ASSERT_TRUE(sent_b) << sent_b.error().chain();
        ASSERT_TRUE(env.run(receive_file(*b, s1b)));
        auto spent = env.run(finalize(*a, "file", transport::file::response_path(s1b).string(), true));
        ASSERT_FALSE(spent);
        EXPECT_EQ(spent.error().message(),
                  "inputs of transaction " + std::to_string(sent_b->tx_id) + " were spent by another wallet");
        EXPECT_EQ(spent.error().kind, FinalizeTxError::Kind::InputsSpentElsewhere);
        auto details = db_tasks::read_transaction_details(*open->env, sent_b->tx_id);
        ASSERT_TRUE(details);
        EXPECT_TRUE(details->marks.inputs_spent_elsewhere);
        // The follow-up cancelled it, so its change is not awaited for ever.
        EXPECT_EQ(details->tx.state, store::TxStatus::Cancelled);
    }

    // Slates B must not answer: each check refuses before anything is stored.
    {
        const std::uint64_t now_tip = node.foreign_call("get_tip", nlohmann::json::array())["result"]["Ok"]["height"];
        struct Bad {
            const char* what;
            std::function<void(nlohmann::ordered_json&)> edit;
            std::string error;
        };
        const std::vector<Bad> bad = {
            {"zero amount", [](auto& j) { j["amount"] = "0"; }, "slate pays an amount of zero"},
            {"expired", [&](auto& j) { j["ttl_cutoff_height"] = std::to_string(now_tip); },
             "slate expired at height " + std::to_string(now_tip) + ", the chain tip is at " + std::to_string(now_tip)},
            {"same id, other slate", [](auto& j) { j["amount"] = "150000001"; },
             "slate id was received before with another slate"},
            {"random sender message signature",
             [](auto& j) {
                 j["participant_data"][0]["message"] = "pay me";
                 j["participant_data"][0]["message_sig"] = kRandomSignature;
             },
             "sender message signature does not verify"},
            {"all-zero proof of the sender's change",
             [](auto& j) { j["tx"]["body"]["outputs"][0]["proof"] = std::string(1350, '0'); },
             "slate could not be decoded"},
            {"height above the plausible limit", [](auto& j) { j["height"] = "90000000"; },
             "slate height 90000000 is above the highest plausible height"},
            {"offset equal to the group order",
             [](auto& j) { j["tx"]["offset"] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"; },
             "slate could not be decoded"},
            {"fee below the minimum",
             [](auto& j) {
                 j["fee"] = "100000";
                 j["tx"]["body"]["kernels"][0]["fee"] = "100000";
             },
             "slate could not be decoded"},
        };
        int n = 0;
        for (const auto& x : bad) {
            auto j = nlohmann::ordered_json::parse(read_text(s1));
            if (std::string(x.what) != "same id, other slate") {
                // A fresh id for each case, never the sent slate's own.
                auto id = j["id"].template get<std::string>();
                const char own = id[0];
                id[0] = static_cast<char>('a' + n++);
                if (id[0] == own) id[0] = static_cast<char>('a' + n++);
                j["id"] = id;
            }
            x.edit(j);
            const auto path =
                files.path / (std::string("bad-") + std::to_string(n) + "-" + std::to_string(x.what[0]) + ".slate");
            std::ofstream(path) << j.dump();
            auto r = env.run(receive_file(*b, path));
            ASSERT_FALSE(r) << x.what;
            EXPECT_EQ(r.error().message().substr(0, x.error.size()), x.error) << x.what << ": " << r.error().chain();
        }
        auto b_after = db_tasks::read_transactions(*b->open_state().value()->env, 0);
        ASSERT_TRUE(b_after);
        EXPECT_EQ(b_after->size(), 2u);  // the payment and the stale send's answer
    }

    // A payment with a message: the signed message travels and verifies.
    {
        auto with_note = params;
        // A note with a right-to-left override: B shows it without.
        with_note.message =
            "for the \xe2\x80\xae"
            "bicycle";
        const auto s1m = files.path / "note.slate";
        auto noted = env.run(send(*a, with_note, SlateTarget::export_to("file", s1m)));
        ASSERT_TRUE(noted) << noted.error().chain();
        auto got_m = env.run(receive_file(*b, s1m));
        ASSERT_TRUE(got_m) << got_m.error().chain();
        auto shown = tx_list::read_details(*b->open_state().value()->env, got_m->tx_id);
        ASSERT_TRUE(shown) << shown.error().message();
        EXPECT_EQ(shown->messages,
                  (std::vector<tx_list::SlateMessage>{{tx_list::SlateRole::Sender, "for the bicycle"}}));
    }

    // A payment with a payment proof for B's address: B signs it, A checks it.
    {
        auto b_keys = b->open_state().value()->keys;
        auto b_addr = payments::proof_address(*b_keys);
        ASSERT_TRUE(b_addr);
        auto proved = params;
        proved.proof_receiver = *b_addr;
        const auto s1p = files.path / "proof.slate";
        auto sent_p = env.run(send(*a, proved, SlateTarget::export_to("file", s1p)));
        ASSERT_TRUE(sent_p) << sent_p.error().chain();
        // A proof naming another receiver is refused by B.
        {
            auto j = nlohmann::ordered_json::parse(read_text(s1p));
            auto id = j["id"].template get<std::string>();
            id[1] = id[1] == 'f' ? 'e' : 'f';
            j["id"] = id;
            j["payment_proof"]["receiver_address"] = j["payment_proof"]["sender_address"];
            const auto other = files.path / "proof-other.slate";
            std::ofstream(other) << j.dump();
            auto r = env.run(receive_file(*b, other));
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "payment proof names a receiver address that is not this account's");
        }
        ASSERT_TRUE(env.run(receive_file(*b, s1p)));
        auto fin = env.run(finalize(*a, "file", transport::file::response_path(s1p).string(), true));
        ASSERT_TRUE(fin) << fin.error().chain();
        EXPECT_TRUE(fin->posted);
        ASSERT_TRUE(fin->final_slate.payment_proof && fin->final_slate.payment_proof->receiver_signature);
    }

    // A relay that refuses the slate: the send is stored, its entry waits.
    auto relay = std::make_shared<FakeRelay>();
    env.registry->register_transport(relay);
    relay->outcome = [] {
        return std::expected<void, transport::TransportError>(
            std::unexpect,
            transport::TransportError{transport::TransportError::Kind::Backend, "relay", nullptr, "mailbox full"});
    };
    auto refused = env.run(send(*a, params, SlateTarget::deliver("relay", "alice@relay")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SendError::Kind::Undelivered);
    auto waiting = pending_outbox(*a);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].attempts, 1u);
    EXPECT_EQ(waiting[0].destination, "alice@relay");
    auto who = db_tasks::read_counterparty(*a->open_state().value()->env, refused.error().f.tx_id);
    ASSERT_TRUE(who);
    EXPECT_EQ(*who, std::optional<std::string>("alice@relay"));
    EXPECT_EQ(status_of(*a, refused.error().f.tx_id), store::TxStatus::Sent);

    // Resent once the relay takes it: the same transaction and slate, the
    // waiting entry delivered with its second attempt.
    relay->outcome = [] { return std::expected<void, transport::TransportError>{}; };
    drain(a_events);
    auto resent = env.run(resend(*a, SlateTarget::deliver("relay", "alice@relay"), refused.error().f.tx_id));
    ASSERT_TRUE(resent) << resent.error().chain();
    EXPECT_EQ(resent->tx_id, refused.error().f.tx_id);
    EXPECT_EQ(ops_testing::drain(a_events).size(), 0u);
    EXPECT_TRUE(pending_outbox(*a).empty());
    {
        auto rows = read_transaction(*a->open_state().value()->env->store,
                                     [](store::StoreTx& s) { return s.list_outbox(true); });
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].attempts, 2u);
    }
    auto not_waiting = env.run(resend(*a, SlateTarget::deliver("relay", "alice@relay"), sent->tx_id));
    ASSERT_FALSE(not_waiting);
    EXPECT_EQ(not_waiting.error().message(),
              "transaction " + std::to_string(sent->tx_id) + " is not waiting for its slate to be delivered");

    // A slate that was delivered while the wallet was locked is reported as
    // delivered; only the bookkeeping after it is skipped.
    relay->outcome = [&] {
        a->lock();
        return std::expected<void, transport::TransportError>{};
    };
    auto delivered = env.run(send(*a, params, SlateTarget::deliver("relay", "bob@relay")));
    ASSERT_TRUE(delivered) << delivered.error().chain();
    EXPECT_FALSE(a->is_open());
    EXPECT_EQ(relay->delivered_to.size(), 3u);
    auto locked_send = env.run(send(*a, params, SlateTarget::deliver("relay", "bob@relay")));
    ASSERT_FALSE(locked_send);
    EXPECT_EQ(locked_send.error().chain(), "wallet operation failed: wallet is locked");
    EXPECT_EQ(relay->delivered_to.size(), 3u);
}

#endif
