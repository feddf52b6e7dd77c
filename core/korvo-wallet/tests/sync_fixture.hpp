#pragma once
// The node stand-in for chain-sync tests: started on a free loopback port
// with coinbases paid to a phrase, transactions that fan one coinbase out
// into many outputs of the same phrase's keys, and a node in front of it
// that can miss outputs.
#ifndef SYNC_FIXTURE_NO_GTEST
#include <gtest/gtest.h>
#define SYNC_FIXTURE_FAIL(text) ADD_FAILURE() << (text)
#else
#include <cstdio>
#define SYNC_FIXTURE_FAIL(text) std::fprintf(stderr, "%s\n", std::string(text).c_str())
#endif

#ifndef MURA_PROGRAM
#define MURA_PROGRAM KORVO_MURA_BIN
#endif
#include "mura_process.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "korvo/crypto/tx.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/mnemonic.hpp"
#include "korvo/keychain/proof.hpp"
#include "korvo/node/client.hpp"
#include "korvo/store/types.hpp"

namespace korvo::wallet::sync_testing {

namespace kc = korvo::keychain;
namespace tx = korvo::crypto::tx;
using namespace std::chrono_literals;

inline const std::string kPhraseP =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr std::uint64_t kReward = 6'000'000'000;
inline constexpr std::uint64_t kBaseFee = 100'000;

inline std::shared_ptr<node::NodeClient> node_client(const std::string& url) {
    node::http::TransportSettings ts;
    ts.request_timeout = 30s;
    auto t = node::http::new_transport(url, std::move(ts), nullptr, nullptr);
    if (!t) {
        SYNC_FIXTURE_FAIL("no transport");
        std::abort();
    }
    node::ClientSettings cs;
    cs.retry_attempts = 2;
    cs.backoff_min = 50ms;
    cs.outputs_per_request = 200;
    cs.concurrent_requests = 4;
    return std::make_shared<node::NodeClient>(cs, *t);
}

/// An io_context running on its own thread until dropped.
struct IoThread {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    ~IoThread() {
        guard.reset();
        io.stop();
        thread.join();
    }
    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(io, std::move(aw), boost::asio::use_future).get();
    }
};

/// The keys of one phrase, as the stand-in's tests hold them.
struct Keys {
    std::shared_ptr<const kc::Keychain> keychain;
    kc::proof::Builders builders;
    static Keys of(const std::string& phrase) {
        auto seed = kc::mnemonic::parse_phrase(crypto::Secret(phrase));
        auto k = std::make_shared<const kc::Keychain>(*kc::Keychain::from_seed(*seed, crypto::Chain::Zevadev));
        return Keys{k, *kc::proof::builders(k)};
    }
    static kc::Identifier id(std::uint32_t account, std::uint32_t child) {
        return kc::Identifier::from_path(3, {account, 0, child, 0});
    }
};

/// One output the fan-out creates.
struct Planned {
    std::uint32_t account{0};
    std::uint32_t child{0};
    std::uint64_t amount{0};
    /// Another phrase's keys that receive this output; the spender's own by default.
    const Keys* to{nullptr};
};

/// One output of the phrase's keys that a transaction spends.
struct SpentOutput {
    tx::OutputFeatures features{tx::OutputFeatures::Plain};
    kc::Identifier id;
    std::uint64_t value{0};
};

/// Spends one output of the phrase's keys into the planned outputs; the
/// rest less the fee goes to the change key (account 0, `change_child`).
/// Returns the transaction and the change.
inline std::pair<tx::Transaction, std::uint64_t> spend_one(const Keys& k, const SpentOutput& input,
                                                           const std::vector<Planned>& plan,
                                                           std::uint32_t change_child) {
    const std::uint64_t fee = kBaseFee * (4 * (plan.size() + 1));
    std::uint64_t spent = fee;
    for (const auto& p : plan) spent += p.amount;
    const std::uint64_t change = input.value - spent;
    auto blind = [&](std::uint64_t v, const kc::Identifier& id) {
        return *k.keychain->derive_key(v, id, kc::SwitchType::Regular);
    };
    auto output = [&](std::uint64_t v, const kc::Identifier& id) {
        auto b = *kc::proof::create(k.builders, v, id, kc::SwitchType::Regular);
        return tx::Output{tx::OutputFeatures::Plain, b.commitment, b.proof};
    };
    std::vector<crypto::SecretKey> pos, neg{blind(input.value, input.id)};
    tx::Transaction t;
    t.body.inputs.push_back(
        tx::Input{input.features, *k.keychain->commit(input.value, input.id, kc::SwitchType::Regular)});
    for (const auto& p : plan) {
        const Keys& dest = p.to ? *p.to : k;
        const auto id = Keys::id(p.account, p.child);
        pos.push_back(*dest.keychain->derive_key(p.amount, id, kc::SwitchType::Regular));
        auto b = *kc::proof::create(dest.builders, p.amount, id, kc::SwitchType::Regular);
        t.body.outputs.push_back(tx::Output{tx::OutputFeatures::Plain, b.commitment, b.proof});
    }
    pos.push_back(blind(change, Keys::id(0, change_child)));
    t.body.outputs.push_back(output(change, Keys::id(0, change_child)));
    auto offset = crypto::SecretKey::random();
    neg.push_back(offset);
    auto excess_key = *crypto::blind_sum(pos, neg);
    auto nonce = crypto::SecretKey::random();
    auto msg = tx::kernel_message(0, fee, 0);
    auto rs = *crypto::public_key_of(nonce);
    auto ps = *crypto::public_key_of(excess_key);
    std::vector<crypto::Signature> parts{*crypto::sign_partial(msg, excess_key, nonce, rs, ps)};
    auto sig = *crypto::add_signatures(parts, rs);
    auto excess = *crypto::commit(0, excess_key);
    t.body.kernels.push_back(tx::Kernel{0, fee, 0, excess, sig});
    std::copy(offset.view().begin(), offset.view().end(), t.offset.begin());
    tx::sort_body(t.body);
    return {t, change};
}

/// Spends the coinbase of `height` (worth `coinbase`) into the planned
/// outputs, the rest less the fee to the change key.
inline std::pair<tx::Transaction, std::uint64_t> fan_out(const Keys& k, std::uint64_t height, std::uint64_t coinbase,
                                                         const std::vector<Planned>& plan, std::uint32_t change_child) {
    const auto id = kc::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(height), 0});
    return spend_one(k, {tx::OutputFeatures::Coinbase, id, coinbase}, plan, change_child);
}

/// The stand-in on a free port, mining coinbases to a phrase.
struct StandIn {
    mura_test::TempDir dir;
    std::unique_ptr<mura_test::MuraProcess> process;
    /// The test's own client; its connections belong to `io`.
    IoThread io;
    std::shared_ptr<node::NodeClient> client;

    explicit StandIn(const std::string& phrase, std::uint64_t maturity = 3) { start(phrase, maturity); }
    /// The stand-in on the chain kept in `folder` (a new chain when it has none).
    StandIn(const std::string& phrase, const std::filesystem::path& folder, std::uint64_t maturity = 3) : dir(folder) {
        start(phrase, maturity);
    }
    void start(const std::string& phrase, std::uint64_t maturity) {
        mura_test::NodeOptions o;
        o.phrase = phrase;
        o.maturity = maturity;
        mura_test::write_config(dir.path, o);
        process = std::make_unique<mura_test::MuraProcess>(dir.path, o.chain_flag);
        if (process->wait_listening() == 0) {
            SYNC_FIXTURE_FAIL(process->stderr_text());
            return;
        }
        client = node_client(process->url());
    }
    /// A client for a wallet: its connections belong to the wallet's runtime.
    std::shared_ptr<node::NodeClient> wallet_client() const { return node_client(process->url()); }
    std::uint64_t mine(std::uint64_t n) {
        auto r = mura_test::owner_call(*process, "mine_blocks", {n});
        return r["result"]["Ok"]["height"].get<std::uint64_t>();
    }
    bool push(const tx::Transaction& t) {
        auto r = io.run(node::client::push_transaction(*client, t, true));
        if (!r) SYNC_FIXTURE_FAIL(r.error().chain());
        return r.has_value();
    }
    /// Mines four blocks, fans the coinbase of block 1 out into `count`
    /// outputs of account 0 (children 0x100100 on, `amount` + i each, change
    /// at child 0x100200) and mines until the tip is `tip`.
    bool fund(const Keys& keys, std::uint32_t count, std::uint64_t amount, std::uint64_t tip) {
        if (mine(4) != 4) return false;
        std::vector<Planned> plan;
        for (std::uint32_t i = 0; i < count; ++i) plan.push_back({0, 0x100100u + i, amount + i});
        if (!push(fan_out(keys, 1, kReward, plan, 0x100200u).first)) return false;
        return tip > 4 && mine(tip - 4) == tip;
    }
};

/// The watch row of an ended transaction that no chain holds: a fresh
/// kernel excess and one output of `amount` to a fresh blind, watched since
/// `ended_at`.
inline store::TxWatch unseen_watch(store::WatchPhase phase, std::uint64_t amount, std::uint64_t ended_at) {
    store::TxWatch row;
    row.phase = phase;
    row.excess = crypto::commit(0, crypto::SecretKey::random())->bytes();
    row.min_height = ended_at;
    row.ended_at = ended_at;
    store::WatchedOutput out;
    out.commitment = crypto::commit(amount, crypto::SecretKey::random())->bytes();
    out.key_id[0] = 3;
    out.amount = amount;
    row.outputs.push_back(out);
    return row;
}

/// A node in front of the stand-in that passes every call through but can
/// leave chosen outputs out of its `get_outputs` answers and chosen kernels
/// out of its `get_kernel` answers, as a node that misses them would; can
/// lag a block behind (its tip one lower, the last block's outputs and
/// kernels missing); can refuse calls of chosen methods, as a node refuses
/// a request; can run an action (mining a block) just before it forwards a
/// chosen call; and counts the calls it forwards.
class HidingNode {
  public:
    explicit HidingNode(unsigned short upstream) : upstream_(upstream) {
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    HidingNode(const HidingNode&) = delete;
    HidingNode& operator=(const HidingNode&) = delete;
    ~HidingNode() {
        io_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    void hide(const std::string& commitment_hex) {
        std::lock_guard lock(mu_);
        hidden_.insert(commitment_hex);
    }
    void show_all() {
        std::lock_guard lock(mu_);
        hidden_.clear();
    }
    /// Calls of the method are answered with a refusal from now on.
    void refuse(const std::string& method) {
        std::lock_guard lock(mu_);
        refused_.insert(method);
    }
    void allow(const std::string& method) {
        std::lock_guard lock(mu_);
        refused_.erase(method);
    }
    /// How many outputs it left out so far.
    std::size_t left_out() const {
        std::lock_guard lock(mu_);
        return left_out_;
    }
    /// `get_kernel` answers "not found" for the excess from now on.
    void hide_kernel(const std::string& excess_hex) {
        std::lock_guard lock(mu_);
        hidden_kernels_.insert(excess_hex);
    }
    void show_all_kernels() {
        std::lock_guard lock(mu_);
        hidden_kernels_.clear();
    }
    /// Reports a tip `blocks` above the chain's (below it when negative),
    /// and answers everything else as the chain does.
    void tip_offset(std::int64_t blocks) {
        std::lock_guard lock(mu_);
        offset_ = blocks;
    }
    /// Answers as a node one block behind the chain would.
    void lag(bool on) {
        std::lock_guard lock(mu_);
        lag_ = on;
    }
    /// Runs `action` on the proxy's thread just before the `nth` call of
    /// `method` from now on (1 for the next one) is forwarded; once.
    void before_call(const std::string& method, std::size_t nth, std::function<void()> action) {
        std::lock_guard lock(mu_);
        hooks_.push_back({method, calls_[method] + nth, std::move(action)});
    }
    /// Calls of the method forwarded (or refused) so far.
    std::size_t calls(const std::string& method) const {
        std::lock_guard lock(mu_);
        auto it = calls_.find(method);
        return it == calls_.end() ? 0 : it->second;
    }
    /// Commitments asked in all `get_outputs` calls so far.
    std::size_t commitments_asked() const {
        std::lock_guard lock(mu_);
        return commitments_asked_;
    }
    /// The fluff flag of every `push_transaction` so far, in order.
    std::vector<bool> fluffs() const {
        std::lock_guard lock(mu_);
        return fluffs_;
    }

  private:
    using tcp = boost::asio::ip::tcp;
    boost::asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec) co_return;
            boost::asio::co_spawn(io_, session(std::move(socket)), boost::asio::detached);
        }
    }
    boost::asio::awaitable<void> session(tcp::socket socket) {
        namespace http = boost::beast::http;
        boost::beast::tcp_stream stream(std::move(socket));
        boost::beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            auto [rec, rn] =
                co_await http::async_read(stream, buffer, req, boost::asio::as_tuple(boost::asio::use_awaitable));
            if (rec) co_return;
            run_hooks(req.body());
            auto answer = refusal(req.body());
            if (!answer)
                answer = mura_test::http_call(upstream_, "POST", std::string(req.target()), req.body(), std::nullopt);
            http::response<http::string_body> res{static_cast<http::status>(answer->status), 11};
            res.set(http::field::content_type, "application/json");
            res.body() = filter(req.body(), std::move(answer->body));
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            auto [wec, wn] = co_await http::async_write(stream, res, boost::asio::as_tuple(boost::asio::use_awaitable));
            if (wec || !req.keep_alive()) co_return;
        }
    }
    struct Hook {
        std::string method;
        std::size_t at{0};
        std::function<void()> action;
    };
    /// Counts the call and runs the actions due before it.
    void run_hooks(const std::string& request) {
        auto req = nlohmann::json::parse(request, nullptr, false);
        if (!req.is_object()) return;
        const std::string method = req.value("method", "");
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mu_);
            const auto n = ++calls_[method];
            if (method == "get_outputs" && req.contains("params") && req["params"].is_array() &&
                !req["params"].empty() && req["params"][0].is_array())
                commitments_asked_ += req["params"][0].size();
            if (method == "push_transaction" && req.contains("params") && req["params"].is_array() &&
                req["params"].size() > 1 && req["params"][1].is_boolean())
                fluffs_.push_back(req["params"][1].get<bool>());
            for (auto it = hooks_.begin(); it != hooks_.end();) {
                if (it->method == method && it->at == n) {
                    due.push_back(std::move(it->action));
                    it = hooks_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& a : due) a();
    }
    /// The stand-in's own tip height, asked directly.
    std::optional<std::uint64_t> upstream_tip() {
        nlohmann::json call{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "get_tip"}, {"params", nlohmann::json::array()}};
        auto a = mura_test::http_call(upstream_, "POST", "/v2/foreign", call.dump(), std::nullopt);
        auto res = nlohmann::json::parse(a.body, nullptr, false);
        if (!res.is_object() || !res.contains("result") || !res["result"].contains("Ok")) return std::nullopt;
        return res["result"]["Ok"].value("height", std::uint64_t{0});
    }
    std::optional<mura_test::HttpAnswer> refusal(const std::string& request) {
        auto req = nlohmann::json::parse(request, nullptr, false);
        if (!req.is_object()) return std::nullopt;
        {
            std::lock_guard lock(mu_);
            if (!refused_.contains(req.value("method", ""))) return std::nullopt;
        }
        nlohmann::json err{{"jsonrpc", "2.0"},
                           {"id", req["id"]},
                           {"result", {{"Err", {{"Internal", "Failed to update pool: refused by the test"}}}}}};
        return mura_test::HttpAnswer{200, err.dump()};
    }
    std::string filter(const std::string& request, std::string body) {
        auto req = nlohmann::json::parse(request, nullptr, false);
        if (!req.is_object()) return body;
        const std::string method = req.value("method", "");
        if (method != "get_outputs" && method != "get_kernel" && method != "get_tip") return body;
        auto res = nlohmann::json::parse(body, nullptr, false);
        if (!res.is_object() || !res.contains("result") || !res["result"].contains("Ok")) return body;
        bool lag = false;
        std::int64_t offset = 0;
        {
            std::lock_guard lock(mu_);
            lag = lag_;
            offset = offset_;
        }
        if (method == "get_tip" && offset != 0 && !lag) {
            const auto h = static_cast<std::int64_t>(res["result"]["Ok"].value("height", std::uint64_t{0}));
            res["result"]["Ok"]["height"] = static_cast<std::uint64_t>(std::max<std::int64_t>(0, h + offset));
            return res.dump();
        }
        // A lagging node's tip is one below the chain's, and it does not
        // have what the last block holds.
        std::optional<std::uint64_t> tip;
        if (lag) tip = method == "get_tip" ? res["result"]["Ok"].value("height", std::uint64_t{0}) : upstream_tip();
        auto& answer = res["result"]["Ok"];
        std::lock_guard lock(mu_);
        if (method == "get_tip") {
            if (!tip || *tip == 0) return body;
            answer["height"] = *tip - 1;
            return res.dump();
        }
        if (method == "get_kernel") {
            bool hidden = false;
            if (req.contains("params") && req["params"].is_array() && !req["params"].empty() &&
                req["params"][0].is_string())
                hidden = hidden_kernels_.contains(req["params"][0].get<std::string>());
            if (tip && answer.is_object() && answer.value("height", std::uint64_t{0}) >= *tip) hidden = true;
            if (!hidden) return body;
            res["result"] = {{"Err", "NotFound"}};
            return res.dump();
        }
        if (!answer.is_array()) return body;
        nlohmann::json kept = nlohmann::json::array();
        for (auto& o : answer) {
            const bool late = tip && o.is_object() && o.value("block_height", std::uint64_t{0}) >= *tip;
            if (o.is_object() && (late || hidden_.contains(o.value("commit", "")))) {
                ++left_out_;
                continue;
            }
            kept.push_back(o);
        }
        answer = std::move(kept);
        return res.dump();
    }

    unsigned short upstream_;
    boost::asio::io_context io_;
    tcp::acceptor acceptor_{io_, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread_;
    mutable std::mutex mu_;
    std::set<std::string> hidden_;
    std::set<std::string> hidden_kernels_;
    std::set<std::string> refused_;
    std::size_t left_out_{0};
    bool lag_{false};
    std::int64_t offset_{0};
    std::vector<Hook> hooks_;
    std::map<std::string, std::size_t> calls_;
    std::size_t commitments_asked_{0};
    std::vector<bool> fluffs_;
};

}  // namespace korvo::wallet::sync_testing
