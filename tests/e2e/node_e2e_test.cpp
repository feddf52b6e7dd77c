// The node client against the real stand-in program on loopback: start,
// lock, stop and restart; a payment built from two key trees is accepted,
// mined and found; damaged copies are refused with the node's texts, and so
// is any transaction while the owner switch refuses them.
#include <gtest/gtest.h>

#include <future>

#include <boost/asio.hpp>

#include "korvo/crypto/tx.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"
#include "korvo/node/client.hpp"
#include "mura_process.hpp"

using namespace korvo;
using namespace mura_test;
using namespace std::chrono_literals;
namespace kc = korvo::keychain;
namespace tx = korvo::crypto::tx;
using node::NodeClient;
using node::NodeError;

namespace {

// The well-known BIP 39 test phrase. Tests give it both to the node, for its coinbases, and to the
// sender's Wallet, which is how the sender comes to own the mined rewards.
const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// What a coinbase pays in a block without fees. A block that takes a fee pays kReward plus that
// fee.
constexpr std::uint64_t kReward = 6'000'000'000;

template <class T>
using R = std::expected<T, NodeError>;

// One context for all calls of run(), so connections kept open by a client live on between two
// calls.
boost::asio::io_context& runtime() {
    static boost::asio::io_context io;
    return io;
}

// Turns a coroutine into a blocking call. Callers name T themselves, because it cannot be deduced
// from a lambda through std::function. The coroutine refers to f and out on this stack frame,
// which holds because io.run() blocks until the completion handler stops the context.
template <class T>
T run(std::function<boost::asio::awaitable<T>()> f) {
    auto& io = runtime();
    // The previous call left the context stopped. Without the restart, io.run() would return at
    // once and out would be empty.
    io.restart();
    std::optional<T> out;
    // Stops as soon as the coroutine is done: pooled connections keep idle
    // timers pending on the runtime.
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { out = co_await f(); }, [&io](std::exception_ptr) { io.stop(); });
    io.run();
    return std::move(*out);
}

// The client is bound to the port the node has now. With port 0 in the configuration a restarted
// node can get another one, so tests make a new client after each restart.
std::shared_ptr<NodeClient> client_for(const MuraProcess& p) {
    node::http::TransportSettings ts;
    ts.request_timeout = 20s;
    auto t = node::http::new_transport(p.url(), std::move(ts), nullptr, nullptr);
    node::ClientSettings cs;
    cs.retry_attempts = 2;
    cs.backoff_min = 50ms;
    // Lower than the 250 commitments that the batched lookup test asks for in one call.
    cs.outputs_per_request = 100;
    cs.concurrent_requests = 2;
    return std::make_shared<NodeClient>(cs, *t);
}

// The index is the one varying part of the path. For a coinbase it is the height of its block, so
// id(1) belongs to the reward of block 1.
kc::Identifier id(std::uint32_t index) { return kc::Identifier::from_path(3, {0, 0, index, 0}); }

// A key tree together with the proof builders made from it. The results are dereferenced
// unchecked, so inputs have to be ones for which derivation succeeds.
struct Wallet {
    std::shared_ptr<const kc::Keychain> keychain;
    kc::proof::Builders builders;
    static Wallet of(const kc::Seed& seed) {
        auto k = std::make_shared<const kc::Keychain>(*kc::Keychain::from_seed(seed, crypto::Chain::Zevadev));
        return Wallet{k, *kc::proof::builders(k)};
    }
    // The amount takes part in the derivation along with the index. The blinding factor matches an
    // output or a commitment only if both were made with the same amount, index and switch type.
    crypto::SecretKey blind(std::uint64_t amount, std::uint32_t index) const {
        return *keychain->derive_key(amount, id(index), kc::SwitchType::Regular);
    }
    tx::Output output(std::uint64_t amount, std::uint32_t index) const {
        auto b = *kc::proof::create(builders, amount, id(index), kc::SwitchType::Regular);
        return tx::Output{tx::OutputFeatures::Plain, b.commitment, b.proof};
    }
};

/// The coinbase of block `height` (held by `sender`) pays `amount` to the
/// receiver, the rest back to the sender, less the fee.
tx::Transaction payment(const Wallet& sender, const Wallet& receiver, std::uint32_t height, std::uint64_t amount,
                        std::uint64_t fee) {
    // Both values are unsigned, so amount plus fee must not exceed kReward. With 1,250,000,000 and
    // 800,000 the change is 4,749,200,000. The input is taken to be worth exactly kReward, which
    // rules out the coinbase of a block that collected fees.
    const std::uint64_t change = kReward - amount - fee;
    auto in_blind = sender.blind(kReward, height);
    auto change_blind = sender.blind(change, 1'048'577);
    auto offset = crypto::SecretKey::random();
    // The sender's share is the change key minus the input key minus the offset. Adding the
    // receiver's key gives the excess, and adding the offset back gives outputs minus input, which
    // is the balance a verifier checks.
    std::vector<crypto::SecretKey> pos{change_blind}, neg{in_blind, offset};
    auto sender_excess = *crypto::blind_sum(pos, neg);
    auto sender_nonce = crypto::SecretKey::random();
    auto recv_blind = receiver.blind(amount, 1'048'600);
    // Nonces and offset are random, so two calls with equal arguments give the same input and
    // outputs but a different excess and signature. The tests for a damaged signature and for a
    // second spend build on that.
    auto receiver_nonce = crypto::SecretKey::random();

    tx::Transaction t;
    // The commitment is computed here, not asked from the node. It matches the mined coinbase
    // because the node derives its keys from the same phrase with the block height as index.
    t.body.inputs.push_back(tx::Input{tx::OutputFeatures::Coinbase,
                                      *sender.keychain->commit(kReward, id(height), kc::SwitchType::Regular)});
    t.body.outputs.push_back(sender.output(change, 1'048'577));
    t.body.outputs.push_back(receiver.output(amount, 1'048'600));
    // The same three values go into the Kernel below. If they differed, the signature would be
    // over another message and would not verify.
    auto msg = tx::kernel_message(0, fee, 0);
    std::vector<crypto::PublicKey> nonces{*crypto::public_key_of(sender_nonce), *crypto::public_key_of(receiver_nonce)};
    std::vector<crypto::PublicKey> keys{*crypto::public_key_of(sender_excess), *crypto::public_key_of(recv_blind)};
    // Both parties sign against the sums of all nonces and all keys, not against their own.
    // Partial signatures made over different sums would not add up to a valid one.
    auto rs = *crypto::public_key_sum(nonces);
    auto ps = *crypto::public_key_sum(keys);
    std::vector<crypto::Signature> parts{*crypto::sign_partial(msg, sender_excess, sender_nonce, rs, ps),
                                         *crypto::sign_partial(msg, recv_blind, receiver_nonce, rs, ps)};
    auto sig = *crypto::add_signatures(parts, rs);
    std::vector<crypto::SecretKey> shares{sender_excess, recv_blind};
    // A commitment to the value zero under the summed shares, so it holds nothing but the excess
    // key. It must come from the same two shares that signed.
    auto excess = *crypto::commit(0, *crypto::blind_sum(shares, {}));
    t.body.kernels.push_back(tx::Kernel{0, fee, 0, excess, sig});
    // The offset was subtracted from the sender's share, so it has to travel with the transaction,
    // or the kernel sums would not balance.
    std::copy(offset.view().begin(), offset.view().end(), t.offset.begin());
    // Comes after everything has been added. Callers should not rely on outputs[0] being the
    // change, as the push order need not survive.
    tx::sort_body(t.body);
    return t;
}

// Members are destroyed in reverse order, so the process is killed and collected before the folder
// object goes away. Swapping the two would take the folder from under a running node.
struct Started {
    TempDir dir;
    std::unique_ptr<MuraProcess> node;
};

std::unique_ptr<Started> start(NodeOptions o = {}) {
    auto s = std::make_unique<Started>();
    write_config(s->dir.path, o);
    s->node = std::make_unique<MuraProcess>(s->dir.path, o.chain_flag);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one. A node that failed to start is therefore still handed to the
    // test.
    EXPECT_NE(s->node->wait_listening(), 0) << s->node->stderr_text();
    return s;
}

}  // namespace

// One folder serves three processes in turn: the first holds the lock, the second is turned away
// by it, and the third carries on with the chain of the first.
TEST(StandIn, LockStopAndRestartKeepTheChain) {
    TempDir dir;
    NodeOptions o;
    write_config(dir.path, o);
    MuraProcess first(dir.path, o.chain_flag, "first");
    ASSERT_NE(first.wait_listening(), 0) << first.stderr_text();

    // Started while the first still runs. The separate tag gives it its own stderr file, where the
    // reason for the refusal is looked up.
    MuraProcess second(dir.path, o.chain_flag, "second");
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.stderr_text().find("mura.lock is held"), std::string::npos) << second.stderr_text();

    // The braces make a JSON array with one element, so the params sent are [4].
    auto mined = owner_call(first, "mine_blocks", {4});
    ASSERT_EQ(mined["result"]["Ok"]["height"], 4) << mined.dump();
    auto c = client_for(first);
    auto tip = run<R<node::ChainTip>>([&] { return node::client::get_tip(*c); });
    // The streamed text is evaluated just when the assertion fails, which is why error() may be
    // named here although a successful result has none.
    ASSERT_TRUE(tip) << tip.error().chain();
    EXPECT_EQ(tip->height, 4u);
    EXPECT_EQ(first.stop(SIGINT), 0);

    MuraProcess again(dir.path, o.chain_flag, "again");
    ASSERT_NE(again.wait_listening(), 0) << again.stderr_text();
    auto c2 = client_for(again);
    auto tip2 = run<R<node::ChainTip>>([&] { return node::client::get_tip(*c2); });
    ASSERT_TRUE(tip2) << tip2.error().chain();
    EXPECT_EQ(tip2->height, 4u);
    // Equal heights could also come from four newly mined blocks. The equal hash shows that the
    // chain was read back from the folder.
    EXPECT_EQ(tip2->last_block_hash, tip->last_block_hash);
    auto header = run<R<std::optional<node::ChainHeader>>>([&] { return node::client::get_header(*c2, 4); });
    // Two layers are checked: the outer one says whether the call worked, the inner one whether
    // the node has such a header.
    ASSERT_TRUE(header && *header) << (header ? "none" : header.error().chain());
    EXPECT_GE((*header)->timestamp, node::kGenesisFloor);
    // Height 5 is one above the tip. That counts as a successful call with an empty result, not as
    // an error.
    auto missing = run<R<std::optional<node::ChainHeader>>>([&] { return node::client::get_header(*c2, 5); });
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // This run mined nothing. The line was written by the first process and is still there because
    // the configuration has log_file_append set to true.
    EXPECT_NE(slurp(dir.path / "mura-server.log").find("mined block 4"), std::string::npos);
    EXPECT_EQ(again.stop(SIGTERM), 0);
}

// Checks which paths ask for the secret and which do not, then how peer addresses are judged, and
// last the same node through the client.
TEST(StandIn, OwnerApiNeedsTheSecret) {
    auto s = start();
    auto& n = *s->node;
    auto status = http_call(n.port(), "POST", "/v2/owner",
                            R"({"jsonrpc":"2.0","id":1,"method":"get_status","params":[]})", basic(n.secret()));
    ASSERT_EQ(status.status, 200u);
    auto j = nlohmann::json::parse(status.body);
    EXPECT_EQ(j["result"]["Ok"]["tip"]["height"], 0);
    // These bodies lack the jsonrpc and id members, yet the expected answer is 401: the
    // credentials are judged before the request is.
    EXPECT_EQ(http_call(n.port(), "POST", "/v2/owner", R"({"method":"get_status"})", basic("wrong")).status, 401u);
    EXPECT_EQ(http_call(n.port(), "POST", "/v2/owner", R"({"method":"get_status"})", std::nullopt).status, 401u);
    EXPECT_EQ(http_call(n.port(), "GET", "/v1/status", "", std::nullopt).status, 401u);
    EXPECT_EQ(
        nlohmann::json::parse(http_call(n.port(), "GET", "/v1/status", "", basic(n.secret())).body)["sync_status"],
        "awaiting_peers");
    // Unlike /v1/status above, the version is answered without credentials.
    EXPECT_EQ(
        nlohmann::json::parse(http_call(n.port(), "GET", "/v1/version", "", std::nullopt).body)["block_header_version"],
        2);

    auto ban = owner_call(n, "ban_peer", {"10.0.0.1:3414"});
    EXPECT_TRUE(ban["result"]["Ok"].is_null()) << ban.dump();
    auto peers = owner_call(n, "get_peers", {nullptr});
    EXPECT_EQ(peers["result"]["Ok"][0]["flags"], "Banned");
    // A host name and three forms with a zone after "%" are refused. The same kind of IPv6 address
    // without a zone is accepted below.
    for (const char* refused : {"node.example:3414", "[fe80::1%eth0]:3414", "[fe80::1%25eth0]:3414", "[::1%1]:3414"})
        EXPECT_EQ(owner_call(n, "ban_peer", {refused})["result"]["Err"]["Argument"],
                  "peer address must be ip:port or [ipv6]:port")
            << refused;
    EXPECT_TRUE(owner_call(n, "ban_peer", {"[fe80::1]:3414"})["result"]["Ok"].is_null());
    // The array is spelled out because empty braces would make a JSON null, not an empty list.
    EXPECT_EQ(owner_call(n, "get_connected_peers", nlohmann::json::array())["result"]["Ok"], nlohmann::json::array());

    auto c = client_for(n);
    auto v = run<R<node::NodeVersion>>([&] { return node::client::get_version(*c); });
    ASSERT_TRUE(v);
    EXPECT_EQ(v->block_header_version, 2);
    EXPECT_EQ(*run<R<node::PoolReadiness>>([&] { return node::client::ready_for_txs(*c); }),
              node::PoolReadiness::Ready);
}

// A long call is served beside the others: while a hundred blocks are mined
// in one call, the tip is read on another connection between two of them.
TEST(StandIn, ALongCallDoesNotHoldUpTheOthers) {
    auto s = start();
    auto& n = *s->node;
    constexpr int kBlocks = 100;
    // Runs on a second thread with its own connection. The future is declared after s, so if an
    // assertion leaves the test early, its destructor waits for the call before the node is
    // stopped.
    auto mining = std::async(std::launch::async, [&] { return owner_call(n, "mine_blocks", {kBlocks}); });
    const std::string get_tip = R"({"jsonrpc":"2.0","id":1,"method":"get_tip","params":[]})";
    std::optional<std::uint64_t> between;
    // A wait of zero seconds only asks whether mining is over. The loop ends with the first height
    // seen in between, or when there is nothing left to observe.
    while (!between && mining.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        auto a = http_call(n.port(), "POST", "/v2/foreign", get_tip, std::nullopt);
        ASSERT_EQ(a.status, 200u);
        const std::uint64_t h = nlohmann::json::parse(a.body)["result"]["Ok"]["height"];
        // Height 0 would not show that mining had begun, and 100 would not show that it was still
        // going on, so neither counts.
        if (h > 0 && h < kBlocks) between = h;
    }
    auto mined = mining.get();
    EXPECT_EQ(mined["result"]["Ok"]["height"], kBlocks) << mined.dump();
    EXPECT_TRUE(between) << "no call was answered while the blocks were mined";
}

// Follows one payment through the whole node: coinbase found, transaction pushed, kept in the pool
// over a restart, mined, and its input refused afterwards.
TEST(StandIn, PaymentFromTwoKeychainsIsMinedAndFound) {
    auto sender = Wallet::of(*kc::mnemonic::parse_phrase(korvo::crypto::Secret(kPhrase)));
    auto receiver = Wallet::of(*kc::mnemonic::entropy_from_bytes(crypto::Bytes(16, 0x42)));
    NodeOptions o;
    // With the sender's phrase in the node, each coinbase it mines belongs to the sender.
    o.phrase = kPhrase;
    // With four blocks mined, the next is block 5. The coinbase of block 1 is then four blocks old
    // and can be spent with a maturity of 3.
    o.maturity = 3;
    auto s = start(o);
    auto& n = *s->node;
    ASSERT_EQ(owner_call(n, "mine_blocks", {4})["result"]["Ok"]["height"], 4);
    auto c = client_for(n);

    // The coinbase of block 1 is the sender's, as its wallet would see it.
    auto cb = *sender.keychain->commit(kReward, id(1), kc::SwitchType::Regular);
    auto found = run<R<std::vector<node::ChainOutput>>>([&] { return node::client::get_outputs(*c, {cb}); });
    ASSERT_TRUE(found) << found.error().chain();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_TRUE((*found)[0].coinbase);
    EXPECT_EQ((*found)[0].block_height, 1u);
    auto listing =
        run<R<node::UnspentListing>>([&] { return node::client::get_unspent_outputs(*c, 1, std::nullopt, 10); });
    ASSERT_TRUE(listing) << listing.error().chain();
    ASSERT_EQ(listing->outputs.size(), 4u);
    // Recognition works from the commitment and proof alone: the sender's builders recover the
    // amount, with no index or amount given to them.
    auto mine = kc::proof::recognise(sender.builders, listing->outputs[0].commitment, listing->outputs[0].proof);
    ASSERT_TRUE(mine && std::holds_alternative<kc::proof::Mine>(*mine));
    EXPECT_EQ(std::get<kc::proof::Mine>(*mine).amount, kReward);

    // The listing answer as a node writes it: every member of each entry,
    // the request's id, and the proof left out when it is not asked for.
    auto foreign = [&](const std::string& body) {
        return nlohmann::json::parse(http_call(n.port(), "POST", "/v2/foreign", body, std::nullopt).body);
    };
    // The params are first position, last position, maximum count and whether proofs are wanted.
    // The id is a string here, and it has to come back unchanged.
    auto raw = foreign(R"({"jsonrpc":"2.0","id":"x7","method":"get_unspent_outputs","params":[2,4,10,true]})");
    EXPECT_EQ(raw["id"], "x7");
    EXPECT_EQ(raw["jsonrpc"], "2.0");
    const auto& ok = raw["result"]["Ok"];
    // Output positions are those of the output tree: its leaves stand at 1, 2, 4, 5, ...
    EXPECT_EQ(ok["highest_index"], 4);
    EXPECT_EQ(ok["last_retrieved_index"], 4);
    // Positions 2 to 4 span three places but hold two outputs, since position 3 is an inner node
    // of the tree and not a leaf.
    ASSERT_EQ(ok["outputs"].size(), 2u);
    const auto& e = ok["outputs"][0];
    const auto& second = listing->outputs[1];
    EXPECT_EQ(e["output_type"], "Coinbase");
    EXPECT_EQ(e["commit"], second.commitment.hex());
    EXPECT_EQ(e["spent"], false);
    EXPECT_EQ(e["proof"], second.proof.hex());
    EXPECT_EQ(e["proof_hash"], crypto::to_hex(crypto::blake2b_256(crypto::range_proof_bytes(second.proof))));
    EXPECT_EQ(e["block_height"], second.block_height);
    EXPECT_TRUE(e["merkle_proof"].is_null());
    EXPECT_EQ(e["mmr_index"], 2);
    EXPECT_EQ(second.mmr_index, 2u);
    EXPECT_EQ(ok["outputs"][1]["mmr_index"], 4);
    // Eight is the number of members checked one by one above, so an extra member in the answer
    // fails here.
    EXPECT_EQ(e.size(), 8u);
    // A null end leaves the range open, and the maximum of 1 cuts the listing after the first
    // output, so the last position reported is 1.
    auto bare = foreign(R"({"jsonrpc":"2.0","id":1,"method":"get_unspent_outputs","params":[1,null,1]})");
    EXPECT_TRUE(bare["result"]["Ok"]["outputs"][0]["proof"].is_null());
    EXPECT_EQ(bare["result"]["Ok"]["last_retrieved_index"], 1);
    // The end is missing too, but the error names max: the end may be left out, the maximum may
    // not.
    auto bad = foreign(R"({"jsonrpc":"2.0","id":1,"method":"get_unspent_outputs","params":[1]})");
    EXPECT_EQ(bad["error"]["code"], -32602);
    EXPECT_EQ(bad["error"]["message"], "invalid params: max is missing");

    const std::uint64_t amount = 1'250'000'000, fee = 800'000;
    auto t = payment(sender, receiver, 1, amount, fee);
    // Checked locally first, so that a refusal by the node below cannot come from a badly built
    // transaction.
    ASSERT_TRUE(tx::check_body(t.body, t.offset));
    auto pushed = run<R<void>>([&] { return node::client::push_transaction(*c, t, true); });
    ASSERT_TRUE(pushed) << pushed.error().chain() << " " << pushed.error().rejection.message.value_or("");
    auto pool = run<R<std::vector<tx::Kernel>>>([&] { return node::client::get_unconfirmed_transactions(*c); });
    ASSERT_TRUE(pool) << pool.error().chain();
    ASSERT_EQ(pool->size(), 1u);
    // Compares the complete kernel, signature included, not just its excess.
    EXPECT_EQ((*pool)[0], t.body.kernels[0]);

    auto again = run<R<void>>([&] { return node::client::push_transaction(*c, t, true); });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().rejection.message.value_or(""), "Failed to update pool: Duplicate tx");

    // The pool survives a restart.
    ASSERT_EQ(n.stop(SIGINT), 0);
    // The old client points at the port of the process that has just ended.
    c.reset();
    // This destroys the object that n refers to, so n must not be used from here on; m takes its
    // place. The configuration file is still in the folder and is not written again.
    s->node = std::make_unique<MuraProcess>(s->dir.path, o.chain_flag, "restarted");
    ASSERT_NE(s->node->wait_listening(), 0) << s->node->stderr_text();
    auto& m = *s->node;
    c = client_for(m);
    auto kept = run<R<std::vector<tx::Kernel>>>([&] { return node::client::get_unconfirmed_transactions(*c); });
    ASSERT_TRUE(kept) << kept.error().chain();
    EXPECT_EQ(kept->size(), 1u);

    ASSERT_EQ(owner_call(m, "mine_blocks", {1})["result"]["Ok"]["height"], 5);
    auto k = run<R<std::optional<node::LocatedKernel>>>(
        [&] { return node::client::get_kernel(*c, t.body.kernels[0].excess, 5, std::nullopt); });
    ASSERT_TRUE(k && *k) << (k ? "not found" : k.error().chain());
    EXPECT_EQ((*k)->height, 5u);
    EXPECT_EQ((*k)->kernel.fee, fee);

    // Three commitments are asked for and two are expected back: an output that is spent is left
    // out of the answer without an error.
    std::vector<crypto::Commitment> asked{cb, t.body.outputs[0].commitment, t.body.outputs[1].commitment};
    auto outs = run<R<std::vector<node::ChainOutput>>>([&] { return node::client::get_outputs(*c, asked); });
    ASSERT_TRUE(outs) << outs.error().chain();
    ASSERT_EQ(outs->size(), 2u);  // the spent coinbase is gone, both new outputs are there
    for (const auto& out : *outs) {
        EXPECT_EQ(out.block_height, 5u);
        EXPECT_FALSE(out.coinbase);
        EXPECT_NE(out.commitment, cb);
    }
    // The miner took the fee into block 5's coinbase.
    auto cb5 = *sender.keychain->commit(kReward + fee, id(5), kc::SwitchType::Regular);
    // Block 5 pays 6,000,000,000 + 800,000 = 6,000,800,000. As the amount is part of the key
    // derivation, a commitment to plain kReward would not be found.
    auto reward = run<R<std::vector<node::ChainOutput>>>([&] { return node::client::get_outputs(*c, {cb5}); });
    ASSERT_TRUE(reward);
    EXPECT_EQ(reward->size(), 1u);

    // Spending the same coinbase again is refused now that it is spent.
    auto twice = payment(sender, receiver, 1, amount, fee);
    // A fresh build has another offset and excess than the mined transaction, so the refusal is
    // about the spent input and not about a repeated kernel.
    auto spent = run<R<void>>([&] { return node::client::push_transaction(*c, twice, false); });
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error().rejection.kind, node::RejectionKind::Internal);
    // rfind with position 0 tests for a prefix, which leaves the rest of the node's text open.
    EXPECT_EQ(spent.error().rejection.message.value_or("").rfind(
                  "Failed to update pool: Output not found or already spent", 0),
              0u);
}

TEST(StandIn, DamagedTransactionsRefusedWithTheNodeText) {
    auto sender = Wallet::of(*kc::mnemonic::parse_phrase(korvo::crypto::Secret(kPhrase)));
    auto receiver = Wallet::of(*kc::mnemonic::entropy_from_bytes(crypto::Bytes(16, 0x42)));
    NodeOptions o;
    o.phrase = kPhrase;
    o.maturity = 3;
    auto s = start(o);
    auto& n = *s->node;
    ASSERT_EQ(owner_call(n, "mine_blocks", {4})["result"]["Ok"]["height"], 4);
    auto c = client_for(n);
    // Spends block 2, the youngest coinbase allowed: the next block is 5, and 5 - 2 = 3 reaches
    // the maturity.
    auto good = payment(sender, receiver, 2, 1'000'000'000, 800'000);

    auto bad_sig = good;
    // A well-formed signature from another build with the same arguments. It belongs to other
    // nonces and another excess, so it fails against this kernel while the rest stays sound.
    bad_sig.body.kernels[0].signature = payment(sender, receiver, 2, 1'000'000'000, 800'000).body.kernels[0].signature;
    auto bad_proof = good;
    // Each proof is valid for its own commitment, and the swap ties it to the other one. The
    // commitments do not change, so the sums still balance.
    std::swap(bad_proof.body.outputs[0].proof, bad_proof.body.outputs[1].proof);
    auto bad_sum = good;
    // Changes the offset by one bit. The offset is not part of the signed message, so the
    // signature and proofs still verify and the sums alone are off.
    bad_sum.offset[31] ^= 1;
    // One block younger than the allowed one: 5 - 3 = 2 is below the maturity of 3.
    auto immature = payment(sender, receiver, 3, 1'000'000'000, 800'000);
    // The minimum of 800,000 in the expected text is eight times the accept_fee_base of 100,000
    // that write_config sets.
    auto low_fee = payment(sender, receiver, 2, 1'000'000'000, 1000);
    struct Case {
        const char* name;
        tx::Transaction t;
        std::string text;
    };
    const Case cases[] = {
        {"signature", bad_sig, "Failed to update pool: Invalid Tx: signature of kernel 0 does not verify"},
        {"proof", bad_proof, "Failed to update pool: Invalid Tx: an output range proof does not verify"},
        {"sum", bad_sum, "Failed to update pool: Invalid Tx: kernel sums do not balance"},
        {"immature", immature, "Failed to update pool: Immature coinbase " + immature.body.inputs[0].commitment.hex()},
        {"fee", low_fee, "Failed to update pool: Low fee 1000 below the minimum 800000"},
    };
    for (const auto& cs : cases) {
        auto r = run<R<void>>([&] { return node::client::push_transaction(*c, cs.t, true); });
        ASSERT_FALSE(r) << cs.name;
        // The client's own message is the same for all five cases. What tells them apart is the
        // node's text, kept in the rejection.
        EXPECT_EQ(r.error().message(), "node rejected push_transaction: internal error") << cs.name;
        EXPECT_EQ(r.error().rejection.message.value_or(""), cs.text) << cs.name;
    }
    // The owner switch: while on, even the sound transaction is refused
    // with the pool's text, and nothing of it reaches the pool.
    EXPECT_EQ(owner_call(n, "refuse_transactions", {"yes"})["error"]["code"], -32602);
    ASSERT_EQ(owner_call(n, "refuse_transactions", {true})["result"]["Ok"]["refusing"], true);
    auto refused = run<R<void>>([&] { return node::client::push_transaction(*c, good, true); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rejection.message.value_or(""), "Failed to update pool: the node refuses transactions");
    auto pool = run<R<std::string>>(
        [&] { return node::client::node_call(*c, "get_pool_size", nlohmann::json::array(), true); });
    ASSERT_TRUE(pool);
    // Zero also covers the five damaged transactions above: none of them was left in the pool.
    EXPECT_EQ(nlohmann::json::parse(*pool)["result"]["Ok"], 0) << *pool;
    ASSERT_EQ(owner_call(n, "refuse_transactions", {false})["result"]["Ok"]["refusing"], false);
    // The very transaction refused a moment ago is taken now, so a refusal does not mark it as a
    // duplicate.
    auto ok = run<R<void>>([&] { return node::client::push_transaction(*c, good, true); });
    EXPECT_TRUE(ok) << ok.error().rejection.message.value_or("");
}

TEST(StandIn, BatchedLookupAndMalformedPushAgainstTheProgram) {
    NodeOptions o;
    o.phrase = kPhrase;
    auto s = start(o);
    auto& n = *s->node;
    ASSERT_EQ(owner_call(n, "mine_blocks", {3})["result"]["Ok"]["height"], 3);
    auto c = client_for(n);
    auto sender = Wallet::of(*kc::mnemonic::parse_phrase(korvo::crypto::Secret(kPhrase)));
    std::vector<crypto::Commitment> asked;
    for (std::uint32_t h = 1; h <= 3; ++h)
        asked.push_back(*sender.keychain->commit(kReward, id(h), kc::SwitchType::Regular));
    // Brings the list to 250: three real coinbases and 247 commitments with random keys that are
    // not on the chain. The expected answer holds the three and passes over the others without an
    // error.
    for (int i = 0; i < 247; ++i) asked.push_back(*crypto::commit(7, crypto::SecretKey::random()));
    auto outs = run<R<std::vector<node::ChainOutput>>>([&] { return node::client::get_outputs(*c, asked); });
    ASSERT_TRUE(outs) << outs.error().chain();
    EXPECT_EQ(outs->size(), 3u);

    // Sends an empty object as the transaction. node_call hands back the raw body even though it
    // carries an error, and judge_push is what turns that body into a failure.
    auto body = run<R<std::string>>([&] {
        return node::client::node_call(*c, "push_transaction", nlohmann::json::array({nlohmann::json::object(), true}),
                                       true);
    });
    ASSERT_TRUE(body);
    auto judged = node::client::judge_push(*body);
    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error().message(), "node returned json-rpc error -32602 for push_transaction");
}

TEST(StandIn, CommandLineAndConfigurationChecks) {
    TempDir dir;
    // The help text says what this program is.
    {
        // The flag takes the place of the chain flag on the command line. No configuration has
        // been written yet, so the help has to come out without one.
        MuraProcess help_run(dir.path, "--help", "help");
        EXPECT_EQ(help_run.wait_exit(), 0);
        auto text = help_run.stdout_text();
        EXPECT_NE(text.find("test and demo infrastructure"), std::string::npos);
        EXPECT_NE(text.find("loopback addresses only"), std::string::npos);
    }
    // A chain on the command line that the configuration contradicts.
    NodeOptions o;
    write_config(dir.path, o);
    {
        // The file names Zevadev, the default of NodeOptions, so this flag contradicts it.
        MuraProcess wrong(dir.path, "--usernet", "wrong");
        EXPECT_EQ(wrong.wait_exit(), 1);
        EXPECT_NE(wrong.stderr_text().find("configuration names chain Zevadev but the command line chose UserChain"),
                  std::string::npos)
            << wrong.stderr_text();
    }
    // An API address that is not loopback.
    {
        auto text = slurp(dir.path / "mura-server.toml");
        text.replace(text.find("127.0.0.1:0"), 11, "0.0.0.0:0");
        // The temporary stream is destroyed at the semicolon, so the file is complete before the
        // child starts and reads it.
        std::ofstream(dir.path / "mura-server.toml") << text;
        MuraProcess open_addr(dir.path, o.chain_flag, "open");
        EXPECT_EQ(open_addr.wait_exit(), 1);
        EXPECT_NE(open_addr.stderr_text().find("is not a loopback address"), std::string::npos)
            << open_addr.stderr_text();
    }
    // A damaged configuration line is named.
    {
        // Replaces the whole file. The quote opened on the second line is not closed, and the node
        // is expected to name that line, counting from 1.
        std::ofstream(dir.path / "mura-server.toml") << "[server]\ndb_root = \"chain_data\n";
        MuraProcess broken(dir.path, o.chain_flag, "broken");
        EXPECT_EQ(broken.wait_exit(), 1);
        EXPECT_NE(broken.stderr_text().find("configuration line 2"), std::string::npos) << broken.stderr_text();
    }
}

// Here the node mines by itself when it takes a transaction, so the effect is visible as soon as
// the push returns, with no mine_blocks call in between.
TEST(StandIn, MinesTheBlocksThatConfirmEachTakenTransaction) {
    auto sender = Wallet::of(*kc::mnemonic::parse_phrase(korvo::crypto::Secret(kPhrase)));
    auto receiver = Wallet::of(*kc::mnemonic::entropy_from_bytes(crypto::Bytes(16, 0x42)));
    NodeOptions o;
    o.phrase = kPhrase;
    o.maturity = 3;
    o.blocks_per_transaction = 3;
    auto s = start(o);
    auto& n = *s->node;
    ASSERT_EQ(owner_call(n, "mine_blocks", {4})["result"]["Ok"]["height"], 4);
    auto c = client_for(n);
    auto tip = [&] {
        auto t = run<R<node::ChainTip>>([&] { return node::client::get_tip(*c); });
        // A failed call gives height 0, which matches none of the heights expected below.
        return t ? t->height : 0;
    };
    // A refused push mines nothing.
    auto immature = payment(sender, receiver, 3, 1'000'000'000, 800'000);
    ASSERT_FALSE(run<R<void>>([&] { return node::client::push_transaction(*c, immature, true); }));
    EXPECT_EQ(tip(), 4u);
    // A taken one is in a block, with two more on it, when the push is answered.
    auto good = payment(sender, receiver, 1, 1'000'000'000, 800'000);
    auto pushed = run<R<void>>([&] { return node::client::push_transaction(*c, good, true); });
    ASSERT_TRUE(pushed) << pushed.error().rejection.message.value_or("");
    // The tip goes from 4 to 4 + 3 = 7: block 5 holds the transaction, and blocks 6 and 7 stand on
    // it.
    EXPECT_EQ(tip(), 7u);
    auto pool = run<R<std::string>>(
        [&] { return node::client::node_call(*c, "get_pool_size", nlohmann::json::array(), true); });
    ASSERT_TRUE(pool);
    // The transaction has left the pool, since it is already in a block.
    EXPECT_EQ(nlohmann::json::parse(*pool)["result"]["Ok"], 0) << *pool;
    auto kernel = run<R<std::optional<node::LocatedKernel>>>(
        [&] { return node::client::get_kernel(*c, good.body.kernels[0].excess, std::nullopt, std::nullopt); });
    ASSERT_TRUE(kernel);
    ASSERT_TRUE(kernel->has_value());
    EXPECT_EQ((*kernel)->height, 5u);
}

TEST(StandIn, MinesOnItsInterval) {
    NodeOptions o;
    o.mine_interval_secs = 1;
    auto s = start(o);
    auto c = client_for(*s->node);
    // About three blocks fit into 3.5 seconds at one a second. Asking for just two leaves room for
    // a slow machine.
    std::this_thread::sleep_for(3500ms);
    auto tip = run<R<node::ChainTip>>([&] { return node::client::get_tip(*c); });
    ASSERT_TRUE(tip);
    EXPECT_GE(tip->height, 2u);
}

namespace {
/// Two loopback ports free now and different from each other: both are held
/// until both are known, since a port let go of at once can be handed out
/// again by the next bind to port 0.
std::pair<unsigned short, unsigned short> two_free_ports() {
    boost::asio::io_context io;
    // Port 0 lets the system choose. The numbers are read while both acceptors are open, and
    // returning closes them, which frees the ports for the node.
    const boost::asio::ip::tcp::endpoint any{boost::asio::ip::make_address("127.0.0.1"), 0};
    boost::asio::ip::tcp::acceptor a(io, any), b(io, any);
    return {a.local_endpoint().port(), b.local_endpoint().port()};
}
}  // namespace

// The other tests use a short file with relative paths and port 0. This one uses absolute paths,
// fixed ports and many more sections, and the node has to start on all of it.
TEST(StandIn, RunsOnTheWalletsConfigurationTemplate) {
    TempDir dir;
    const auto [api, p2p] = two_free_ports();
    // Quotes and escapes a value by writing it as a JSON string, a form that TOML reads as a basic
    // string for ordinary paths and addresses.
    auto q = [](const std::string& s) { return nlohmann::json(s).dump(); };
    const std::string folder = dir.path.string();
    std::ofstream(dir.path / "mura-server.toml")
        << "[server]\n"
        << "db_root = " << q(folder + "/chain_data") << "\n"
        << "api_http_addr = " << q("127.0.0.1:" + std::to_string(api)) << "\n"
        << "api_secret_path = " << q(folder + "/.api_secret") << "\n"
        << "chain_type = \"UserChain\"\nchain_validation_mode = \"Disabled\"\narchive_mode = false\n"
        << "skip_pow_validation = true\nskip_sync_wait = false\nheader_sync_timeout = 10\nrun_tui = false\n"
        << "run_test_miner = false\n\n[server.p2p_config]\nhost = \"0.0.0.0\"\nport = " << p2p << "\n"
        << "seeding_type = \"None\"\n"
        << "capabilities = \"HEADER_HIST | TXHASHSET_HIST | PEER_LIST | TX_KERNEL_HASH | HEADER_FASTSYNC\"\n"
        << "peers_preferred = [\"10.0.0.1:3000\", \"[::1]:3000\"]\npeer_max_inbound_count = 8\n\n"
        << "[server.pool_config]\naccept_fee_base = 100000\nmax_pool_size = 50000\nmax_stempool_size = 50000\n"
        << "mineable_max_weight = 40000\n\n[server.dandelion_config]\nepoch_secs = 600\nembargo_secs = 180\n"
        << "aggregation_secs = 30\nstem_probability = 90\nalways_stem_our_txs = true\n\n"
        << "[server.stratum_mining_config]\nenable_stratum_server = false\n"
        << "stratum_server_addr = " << q("127.0.0.1:" + std::to_string(api + 3)) << "\n"
        << "attempt_time_per_block = 15\ngraphpow_minimum_share_difficulty = 3\n"
        << "cpuhash_minimum_share_difficulty = 4000\ngpuhash_minimum_share_difficulty = 200000\n"
        << "wallet_listener_url = " << q("http://127.0.0.1:" + std::to_string(api + 2)) << "\nburn_reward = false\n\n"
        << "[server.webhook_config]\nnthreads = 4\ntimeout = 10\n\n[logging]\nlog_to_stdout = true\n"
        << "stdout_log_level = \"Info\"\nlog_to_file = true\nfile_log_level = \"Info\"\n"
        << "log_file_path = " << q(folder + "/mura-server.log") << "\nlog_file_append = true\n"
        << "log_max_size = 5242880\nlog_max_files = 3\n";
    // The secret is there before the node starts. owner_call reads this same file, so its success
    // shows that the node works with the given secret.
    std::ofstream(dir.path / ".api_secret") << "Abcdefghij0123456789";
    MuraProcess n(dir.path, "--usernet", "template");
    // Unlike in the other tests the port is known beforehand, so the one in the log has to be
    // exactly the configured one.
    ASSERT_EQ(n.wait_listening(), api) << n.stderr_text();
    auto status = owner_call(n, "get_status", nlohmann::json::array());
    EXPECT_EQ(status["result"]["Ok"]["tip"]["height"], 0) << status.dump();
    // The P2P port is held, so the supervisor's port check sees the node.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket probe(io);
    boost::system::error_code ec;
    // The error_code overload turns a refused connection into a failed expectation instead of an
    // exception. The socket stays open to the end of the test, so the node also has to shut down
    // cleanly with a connection on this port.
    probe.connect({boost::asio::ip::make_address("127.0.0.1"), p2p}, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(n.stop(SIGINT), 0);
    // Looked at after the node has stopped, so these are the files it leaves behind under the
    // configured db_root.
    EXPECT_TRUE(fs::exists(dir.path / "chain_data" / "header" / "header_head" / "pmmr_hash.bin"));
    EXPECT_TRUE(fs::exists(dir.path / "chain_data" / "lmdb" / "data.mdb"));
}
