/*
 * Answers the node's HTTP interface from the chain. serve accepts connections and session reads
 * their requests; handle checks path, verb and credentials, and rpc unpacks a JSON-RPC call, which
 * foreign, owner or unspent_listing carries out. The chain is guarded by chain_mu_, taken in rpc,
 * in handle for the status page and in mine; the methods that build results do not take it and
 * count on their caller. Bad parameters and unknown methods travel as a thrown RpcFailure, which
 * rpc turns into an error answer.
 */
#include "api.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/beast.hpp>

#include "korvo/node/rpc.hpp"
#include "txjson.hpp"

namespace mura {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// A longer body makes the read in session fail, which ends the connection without an answer.
inline constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;

// Becomes the "error" member of the answer, with code and message. A refusal by the node itself
// goes another way: err and not_found put it under "Err" inside an ordinary "result".
struct RpcFailure {
    int code;
    std::string message;
};

json ok(json v) { return json{{"Ok", std::move(v)}}; }
json err(const char* kind, const std::string& message) { return json{{"Err", json{{kind, message}}}}; }
json not_found() { return json{{"Err", "NotFound"}}; }

// An absent parameter and an explicit null look the same to callers. The reference points into
// params or to the static null, so params must outlive it.
const json& param(const json& params, std::size_t i) {
    static const json null_value = nullptr;
    if (params.is_array() && i < params.size()) return params[i];
    return null_value;
}

// Only whole numbers from 0 up pass: -1, 5.0 and "5" are refused with -32602, while null or an
// absent parameter gives no value.
std::optional<std::uint64_t> opt_u64(const json& params, std::size_t i, const char* name) {
    const auto& v = param(params, i);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number_unsigned()) throw RpcFailure{-32602, fmt::format("invalid params: {} is not a number", name)};
    return v.get<std::uint64_t>();
}

std::uint64_t req_u64(const json& params, std::size_t i, const char* name) {
    auto v = opt_u64(params, i, name);
    if (!v) throw RpcFailure{-32602, fmt::format("invalid params: {} is missing", name)};
    return *v;
}

crypto::Commitment req_commit(const json& v, const char* name) {
    if (!v.is_string()) throw RpcFailure{-32602, fmt::format("invalid params: {} is not text", name)};
    auto c = crypto::commitment_from_hex(v.get<std::string>());
    if (!c) throw RpcFailure{-32602, fmt::format("invalid params: {} is not a commitment", name)};
    return *c;
}

// The first block, height 0, has none before it and is given as its own predecessor. Each block
// counts as a difficulty of one, so height 0 has a total of 1 and height 7 a total of 8;
// header_json keeps the same rule.
json tip_json(const Chain& chain) {
    const auto& t = chain.tip();
    const auto* prev = t.height == 0 ? &t : chain.block_at(t.height - 1);
    return json{{"height", t.height},
                {"last_block_pushed", crypto::to_hex(t.hash)},
                {"prev_block_to_last", crypto::to_hex(prev->hash)},
                {"total_difficulty", t.height + 1}};
}

json header_json(const Block& b) {
    return json{{"height", b.height},
                {"hash", crypto::to_hex(b.hash)},
                {"version", kHeaderVersion},
                {"previous", crypto::to_hex(b.prev)},
                {"timestamp", rfc3339(b.timestamp)},
                {"output_mmr_size", b.output_mmr_size},
                {"kernel_mmr_size", b.kernel_mmr_size},
                {"total_difficulty", b.height + 1},
                {"nonce", 0},
                {"edge_bits", 0},
                {"cuckoo_solution", json::array()}};
}

// The proof's hash is given even when the proof itself is left out. unspent_listing writes these
// same members by hand, so a change here must be made there as well.
json output_json(const OutputRow& o, bool include_proof) {
    return json{{"output_type", o.coinbase ? "Coinbase" : "Transaction"},
                {"commit", o.commitment.hex()},
                {"spent", o.spent_height.has_value()},
                {"proof", include_proof ? json(o.proof.hex()) : json(nullptr)},
                {"proof_hash", crypto::to_hex(crypto::blake2b_256(crypto::range_proof_bytes(o.proof)))},
                {"block_height", o.height},
                {"merkle_proof", nullptr},
                {"mmr_index", o.mmr_index}};
}

// Takes "a.b.c.d:port" and "[v6]:port" with numeric addresses only. An IPv6 address without
// brackets is refused by the test for a second colon, since its port could not be told apart.
bool is_peer_address(const std::string& text) {
    std::string host, port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // The length test must come before text[close + 1] is read: "[::1]" has size 5 and close
        // 4, and 6 > 5 refuses it. "[::1]:" passes here and fails below on its empty port.
        if (close == std::string::npos || close + 2 > text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        // A zone ("fe80::1%eth0") names an interface of this machine, not a peer.
        if (host.find('%') != std::string::npos) return false;
        port = text.substr(close + 2);
        boost::system::error_code ec;
        (void)asio::ip::make_address_v6(host, ec);
        if (ec) return false;
    } else {
        auto colon = text.find(':');
        if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        boost::system::error_code ec;
        (void)asio::ip::make_address_v4(host, ec);
        if (ec) return false;
    }
    // Five digits at most keep stoul from overflowing; the range test then refuses values such as
    // 0 and 99999.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    auto p = std::stoul(port);
    return p >= 1 && p <= 65535;
}

std::string base64(std::string_view in) {
    // EVP_EncodeBlock also writes a closing zero byte, hence the one extra, which the resize cuts
    // off again. For 5 bytes of input: 4 * ((5 + 2) / 3) + 1 = 9 bytes of room, and 8 are kept.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::expected<std::uint64_t, std::string> Api::mine(std::uint64_t count) {
    // The coinbases' range proofs, the slow part of a block, depend on the
    // height and the amount only: they are built ahead, a batch at a time
    // on all cores, while other calls read the chain. The first block of a
    // batch takes the pool's fees, the later ones the bare reward (the pool
    // is then empty). Each block is added with the chain held alone, and
    // its coinbase is built again there should a push have changed the
    // height or the reward meanwhile.
    const std::uint64_t width = std::max(1u, std::thread::hardware_concurrency());
    // chain_mu_ must not be held by the caller: it is taken shared and alone in turns below, and a
    // thread cannot take it twice. When a block fails, those added before it stay in the chain. A
    // count of 0 adds nothing and gives the present height.
    for (std::uint64_t done = 0; done < count;) {
        std::pair<std::uint64_t, std::uint64_t> next;
        {
            std::shared_lock lock(chain_mu_);
            next = chain_.next_reward();
        }
        // With 10 blocks to mine and 4 cores the batches are 4, 4 and 2.
        const std::uint64_t batch = std::min(count - done, width);
        // Every slot starts as an error with empty text because a coinbase has to be built to
        // exist. Each thread writes its own slot only, so the vector needs no lock.
        std::vector<std::expected<Chain::Coinbase, std::string>> built(batch, std::unexpected(std::string()));
        {
            // The closing brace of this scope joins the threads. They write to built and read next
            // by reference, so the loop that uses the results must stay outside it.
            std::vector<std::jthread> builders;
            for (std::uint64_t i = 0; i < batch; ++i)
                builders.emplace_back([&, i] {
                    built[i] =
                        chain_.build_coinbase(next.first + i, i == 0 ? next.second : chain_.params().block_reward);
                });
        }
        // The lock is taken afresh for each block, so waiting calls can get in between two blocks
        // of a batch.
        for (auto& coinbase : built) {
            if (!coinbase) return std::unexpected(coinbase.error());
            std::unique_lock lock(chain_mu_);
            auto b = chain_.mine(static_cast<std::int64_t>(std::time(nullptr)), std::move(*coinbase));
            if (!b) return std::unexpected(b.error());
            spdlog::info("mined block {} {}", b->height, crypto::to_hex(b->hash));
        }
        done += batch;
    }
    std::shared_lock lock(chain_mu_);
    return chain_.tip().height;
}

// Without a configured secret nobody is let in. The header must match to the letter, "Basic"
// included. CRYPTO_memcmp reads expected.size() bytes from both sides, so the lengths are compared
// first; its running time does not depend on where the bytes differ.
bool Api::authorized(std::string_view header) const {
    if (!secret_) return false;
    const std::string expected = "Basic " + base64("mura:" + *secret_);
    return header.size() == expected.size() && CRYPTO_memcmp(header.data(), expected.data(), expected.size()) == 0;
}

// Finds the step that the n-th question falls in by adding up the steps' answer counts. With steps
// of 2 and 3 answers, questions 0 and 1 get the first status and 2 to 4 the second; after that the
// last status stays. The counter is atomic because status questions run side by side under the
// shared lock.
std::string Api::sync_status(bool advance) const {
    const auto& script = config_.sync_script;
    if (script.empty()) return "awaiting_peers";
    // Each status question moves the script on by one answer; other calls only look.
    const std::uint64_t n = advance ? answers_.fetch_add(1) : answers_.load();
    std::uint64_t seen = 0;
    for (const auto& step : script) {
        seen += step.answers;
        if (n < seen) return step.status;
    }
    return script.back().status;
}

json Api::status() const {
    // Every call uses up one answer of the script, whether it came over /v1/status or as
    // get_status: both share one counter.
    const std::string sync = sync_status(true);
    const auto tip = tip_json(chain_);
    json info = nullptr;
    if (sync != "awaiting_peers" && sync != "no_sync") {
        const auto height = tip["height"].get<std::uint64_t>();
        // The goal is set 10 blocks above the tip, so the node looks behind for as long as the
        // script reports syncing.
        info = json{{"current_height", height}, {"highest_height", height + 10}};
    }
    return json{{"protocol_version", 1000},
                {"user_agent", fmt::format("Mura stand-in {}", kNodeVersion)},
                {"connections", config_.peer_connections},
                {"tip", tip},
                {"sync_status", sync},
                {"sync_info", info},
                {"chain", chain_.params().chain_name}};
}

// The peers are made up from the configured count and have nothing to do with the peer rows that
// get_peers lists. Directions alternate, starting with Outbound, and each peer reports this node's
// own height.
json Api::connected_peers() const {
    json out = json::array();
    const auto height = tip_json(chain_)["height"];
    for (std::uint64_t i = 0; i < config_.peer_connections; ++i)
        out.push_back(json{{"addr", fmt::format("10.0.0.{}:3414", i + 1)},
                           {"direction", i % 2 == 0 ? "Outbound" : "Inbound"},
                           {"user_agent", fmt::format("MW/Mura {}", kNodeVersion)},
                           {"height", height},
                           {"version", 1000},
                           {"total_difficulty", 1000000}});
    return out;
}

// Runs with chain_mu_ held by rpc: alone for push_transaction, shared for the rest, which must
// therefore only read the chain. get_unspent_outputs is not found here because rpc answers it
// earlier.
json Api::foreign(const std::string& method, const json& params) {
    if (method == "get_version")
        return ok(json{{"node_version", kNodeVersion}, {"block_header_version", kHeaderVersion}});
    if (method == "get_tip") return ok(tip_json(chain_));
    if (method == "get_header" || method == "get_block") {
        const Block* b = nullptr;
        // A height wins over a hash when both are given. A hash that is not 32 bytes of hex leaves
        // b null and so ends as NotFound, while a call with neither is an error in the parameters.
        if (auto h = opt_u64(params, 0, "height")) {
            b = chain_.block_at(*h);
        } else if (const auto& hash = param(params, 1); hash.is_string()) {
            auto bytes = crypto::from_hex(hash.get<std::string>());
            if (bytes && bytes->size() == 32) {
                crypto::Hash hh{};
                std::copy(bytes->begin(), bytes->end(), hh.begin());
                b = chain_.block_by_hash(hh);
            }
        } else {
            throw RpcFailure{-32602, "invalid params: a height or a hash is needed"};
        }
        if (!b) return not_found();
        return ok(header_json(*b));
    }
    if (method == "get_kernel") {
        auto excess = req_commit(param(params, 0), "excess");
        auto lowest = opt_u64(params, 1, "min_height");
        auto highest = opt_u64(params, 2, "max_height");
        const auto* k = chain_.kernel(excess);
        // Both bounds are inclusive and optional; a kernel outside them is reported just like an
        // unknown one.
        if (!k || (lowest && k->height < *lowest) || (highest && k->height > *highest)) return not_found();
        return ok(json{{"tx_kernel", kernel_to_json(k->kernel)}, {"height", k->height}, {"mmr_index", k->mmr_index}});
    }
    if (method == "get_outputs") {
        const auto& list = param(params, 0);
        if (!list.is_array()) throw RpcFailure{-32602, "invalid params: commitments are not a list"};
        std::vector<crypto::Commitment> commits;
        commits.reserve(list.size());
        // One malformed entry fails the whole call, before anything is looked up.
        for (const auto& c : list) commits.push_back(req_commit(c, "commitment"));
        auto lowest = opt_u64(params, 1, "start_height");
        auto highest = opt_u64(params, 2, "end_height");
        // Anything but a literal true, such as 1 or "true", leaves the proofs out.
        const bool include_proof = param(params, 3).is_boolean() && param(params, 3).get<bool>();
        json out = json::array();
        for (const auto* o : chain_.unspent_outputs(commits)) {
            if ((lowest && o->height < *lowest) || (highest && o->height > *highest)) continue;
            out.push_back(output_json(*o, include_proof));
        }
        return ok(std::move(out));
    }
    if (method == "get_pmmr_indices") {
        auto start = req_u64(params, 0, "start_block_height");
        auto end = opt_u64(params, 1, "end_block_height");
        auto [first, last] = chain_.pmmr_indices(start, end);
        return ok(json{{"highest_index", last}, {"last_retrieved_index", first}, {"outputs", json::array()}});
    }
    if (method == "push_transaction") {
        auto t = transaction_from_json(param(params, 0));
        if (!t) throw RpcFailure{-32602, fmt::format("invalid params: {}", t.error())};
        // Tested after the transaction is read, so a malformed one still gets the parameter error
        // while the node is refusing.
        if (refusing_) {
            spdlog::info("transaction refused: the node refuses transactions");
            return err("Internal", "Failed to update pool: the node refuses transactions");
        }
        auto r = chain_.push(*t);
        if (!r) {
            spdlog::info("transaction refused: {}", r.error());
            return err("Internal", r.error());
        }
        spdlog::info("transaction accepted into the pool ({} in the pool)", chain_.pool().size());
        // Gives {"Ok": null}. rpc looks for the "Ok" member to decide whether to mine blocks for
        // the transaction, so success must keep this form.
        return ok(nullptr);
    }
    if (method == "get_unconfirmed_transactions") {
        json out = json::array();
        for (const auto& e : chain_.pool())
            out.push_back(json{{"src", {{"debug_name", "push"}, {"identifier", "?.?.?.?"}}},
                               {"tx_at", rfc3339(e.added_at)},
                               {"tx", transaction_to_json(e.tx)}});
        return ok(std::move(out));
    }
    if (method == "ready_for_txs") {
        // Only looks: asking for readiness does not move the script on.
        const auto sync = sync_status(false);
        // An empty script counts as ready, although sync_status then says awaiting_peers.
        return ok(json{{"ready_for_txs", config_.sync_script.empty() || sync == "no_sync"}});
    }
    if (method == "get_pool_size") return ok(chain_.pool().size());
    if (method == "get_stempool_size") return ok(0);
    throw RpcFailure{-32601, "Method not found"};
}

// rpc holds chain_mu_ alone for the two ban calls, not at all for mine_blocks, and shared for the
// others. A new method that changes the chain has to be added to that choice in rpc.
json Api::owner(const std::string& method, const json& params) {
    if (method == "get_status") return ok(status());
    if (method == "get_connected_peers") return ok(connected_peers());
    if (method == "get_peers") {
        const auto& which = param(params, 0);
        json out = json::array();
        for (const auto& p : chain_.peers()) {
            // Without a text address the list holds all rows.
            if (which.is_string() && which.get<std::string>() != p.addr) continue;
            out.push_back(json{{"addr", p.addr},
                               {"capabilities", "HEADER_HIST | TXHASHSET_HIST | PEER_LIST | TX_KERNEL_HASH"},
                               {"user_agent", ""},
                               {"flags", p.flags},
                               {"last_banned", p.last_banned},
                               {"ban_reason", p.ban_reason},
                               {"last_connected", 0}});
        }
        return ok(std::move(out));
    }
    if (method == "ban_peer" || method == "unban_peer") {
        const auto& addr = param(params, 0);
        if (!addr.is_string() || !is_peer_address(addr.get<std::string>()))
            return err("Argument", "peer address must be ip:port or [ipv6]:port");
        const bool ban = method == "ban_peer";
        // Unbanning stores a row as well, marked Healthy with a ban time of 0.
        PeerRow row{addr.get<std::string>(), ban ? "Banned" : "Healthy", ban ? "ManualBan" : "None",
                    ban ? static_cast<std::int64_t>(std::time(nullptr)) : 0};
        if (auto r = chain_.set_peer(row); !r) return err("Internal", r.error());
        spdlog::info("peer {} {}", row.addr, ban ? "banned" : "unbanned");
        return ok(nullptr);
    }
    // Test and demo only: mine blocks at once.
    if (method == "mine_blocks") {
        auto n = opt_u64(params, 0, "count").value_or(1);
        if (n == 0 || n > 10000) throw RpcFailure{-32602, "invalid params: count must be 1 to 10000"};
        // mine locks the chain itself, which is why rpc comes here without a lock.
        auto h = mine(n);
        if (!h) return err("Internal", h.error());
        return ok(json{{"height", *h}});
    }
    // Test only: refuse every pushed transaction while on, as a node whose
    // pool will not take them does.
    if (method == "refuse_transactions") {
        const auto& on = param(params, 0);
        if (!on.is_boolean()) throw RpcFailure{-32602, "invalid params: on is not true or false"};
        // This call holds the chain lock only shared, so two of them can run at once; the flag is
        // atomic for that reason.
        refusing_ = on.get<bool>();
        spdlog::info("pushed transactions {}", refusing_ ? "refused from now on" : "taken again");
        return ok(json{{"refusing", refusing_.load()}});
    }
    throw RpcFailure{-32601, "Method not found"};
}

// A listing holds up to 10000 range proofs: written as text, member by
// member, it takes a fraction of the time that building a JSON tree and
// escaping every character of its hex would. The members and values are
// those of output_json, in the same (sorted) order.
std::string Api::unspent_listing(const json& id, const json& params) const {
    auto start = req_u64(params, 0, "start_index");
    auto end = opt_u64(params, 1, "end_index");
    auto max = req_u64(params, 2, "max");
    const bool include_proof = param(params, 3).is_boolean() && param(params, 3).get<bool>();
    // A larger max is cut to 10000 without an error.
    auto l = chain_.unspent_by_index(start, end, std::min<std::uint64_t>(max, 10000));
    std::string out;
    // Each proof byte takes two hex digits, and 320 characters are set aside for the other
    // members, so that the text seldom has to be moved while it grows.
    out.reserve(128 + l.outputs.size() * (2 * crypto::kRangeProofMax + 320));
    auto to = std::back_inserter(out);
    // Writes the whole answer, id included, and not just a result as the other methods do. Doubled
    // braces are fmt's way to write one; the closing "]}}}" at the end ends the list, "Ok", the
    // result and the answer.
    fmt::format_to(
        to, R"({{"id":{},"jsonrpc":"2.0","result":{{"Ok":{{"highest_index":{},"last_retrieved_index":{},"outputs":[)",
        id.dump(), l.highest_index, l.last_retrieved_index);
    // The text stops right after "spent":, and the loop at the end adds the mark and the closing
    // brace. That mark can change, so it must never become part of the kept text.
    auto entry = [&](const OutputRow& o, bool with_proof) {
        std::string text;
        auto into = std::back_inserter(text);
        const auto proof = crypto::range_proof_bytes(o.proof);
        fmt::format_to(into,
                       R"({{"block_height":{},"commit":"{}","merkle_proof":null,"mmr_index":{},"output_type":"{}",)",
                       o.height, o.commitment.hex(), o.mmr_index, o.coinbase ? "Coinbase" : "Transaction");
        if (with_proof)
            fmt::format_to(into, R"("proof":"{}",)", crypto::to_hex(proof));
        else
            text += R"("proof":null,)";
        fmt::format_to(into, R"("proof_hash":"{}","spent":)", crypto::to_hex(crypto::blake2b_256(proof)));
        return text;
    };
    // An output's place never changes, so its text with the proof (all but
    // the spent mark) is written once and kept for later listings. The kept
    // texts are looked up under one shared lock per listing, those missing
    // written outside any lock; entries are never removed, so the texts
    // stay where they are while the answer is put together.
    std::vector<const std::string*> kept(include_proof ? l.outputs.size() : 0, nullptr);
    if (include_proof) {
        std::vector<std::size_t> missing;
        {
            std::shared_lock lock(listed_mu_);
            for (std::size_t i = 0; i < l.outputs.size(); ++i) {
                if (auto it = listed_.find(l.outputs[i]->mmr_index); it != listed_.end())
                    kept[i] = &it->second;
                else
                    missing.push_back(i);
            }
        }
        for (auto i : missing) {
            auto text = entry(*l.outputs[i], true);
            std::unique_lock lock(listed_mu_);
            // Two listings may write the same output at the same time. try_emplace then keeps the
            // text that came first and drops the other, and the pointer is good either way.
            kept[i] = &listed_.try_emplace(l.outputs[i]->mmr_index, std::move(text)).first->second;
        }
    }
    for (std::size_t i = 0; i < l.outputs.size(); ++i) {
        if (i) out.push_back(',');
        if (include_proof)
            out += *kept[i];
        else
            out += entry(*l.outputs[i], false);
        out += l.outputs[i]->spent_height ? "true}" : "false}";
    }
    out += "]}}}";
    return out;
}

std::string Api::rpc(bool is_owner, const json& request) {
    // A request without an id is answered all the same, with a null id.
    json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
    auto failure = [&](int code, const std::string& message) {
        return json{{"id", id}, {"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}}.dump();
    };
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string())
        return failure(-32600, "Invalid Request");
    const std::string method = request["method"];
    const json params = request.contains("params") ? request["params"] : json(nullptr);
    if (!params.is_null() && !params.is_array()) return failure(-32602, "invalid params: params must be a list");
    // Mining takes the chain block by block itself; the other calls that
    // change the chain take it alone, the rest share it.
    std::shared_lock<std::shared_mutex> reading(chain_mu_, std::defer_lock);
    // Both locks start out open and at most one is taken below. They are declared outside the try
    // block, so the one taken is held until the answer has been put together.
    std::unique_lock<std::shared_mutex> writing(chain_mu_, std::defer_lock);
    // Left empty on purpose: mine would block on a lock this thread already held. The is_owner
    // test matters, since on the foreign side the same name is just an unknown method and takes
    // the shared lock.
    if (is_owner && method == "mine_blocks") {
    } else if (method == "push_transaction" || (is_owner && (method == "ban_peer" || method == "unban_peer"))) {
        writing.lock();
    } else {
        reading.lock();
    }
    try {
        spdlog::debug("{} {}", is_owner ? "owner" : "foreign", method);
        if (!is_owner && method == "get_unspent_outputs") return unspent_listing(id, params);
        json result = is_owner ? owner(method, params) : foreign(method, params);
        // A refused transaction carries "Err" and mines nothing, and 0 blocks per transaction
        // turns this off.
        if (!is_owner && method == "push_transaction" && config_.blocks_per_transaction > 0 && result.contains("Ok")) {
            // The blocks that confirm it, before the push is answered; mining takes the chain itself.
            writing.unlock();
            // A failure is only logged: the transaction is already in the pool, so the push is
            // still answered with "Ok". The lock had to be given up first because mine takes it
            // again.
            if (auto h = mine(config_.blocks_per_transaction); !h)
                spdlog::error("mining after a transaction failed: {}", h.error());
        }
        return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}.dump();
    } catch (const RpcFailure& f) {
        return failure(f.code, f.message);
    }
}

// Depends on no connection, so it can be called directly with plain text. The verb is checked
// before the credentials: a GET on /v2/owner gets 405 even without them.
Api::HttpAnswer Api::handle(std::string_view verb, std::string_view target, std::string_view authorization,
                            const std::string& body) {
    // "/v2/foreign?x=1" is treated as "/v2/foreign"; the query is not used.
    auto path = target.substr(0, target.find('?'));
    if (path == "/v2/foreign" || path == "/v2/owner") {
        if (verb != "POST") return {405, R"({"error":"method not allowed"})"};
        const bool is_owner = path == "/v2/owner";
        if (is_owner && !authorized(authorization)) return {401, ""};
        // The last argument turns exceptions off, so bad text comes back as a discarded value. It
        // is answered with status 200, like other JSON-RPC errors, which are told in the body.
        auto request = json::parse(body, nullptr, false);
        if (request.is_discarded())
            return {200,
                    json{{"id", nullptr}, {"jsonrpc", "2.0"}, {"error", {{"code", -32700}, {"message", "Parse error"}}}}
                        .dump()};
        return {200, rpc(is_owner, request)};
    }
    if (path == "/v1/status") {
        if (verb != "GET") return {405, ""};
        if (!authorized(authorization)) return {401, ""};
        // This path does not go through rpc, so it has to take the lock for status itself. The
        // version page below reads constants only and needs neither lock nor credentials.
        std::shared_lock lock(chain_mu_);
        return {200, status().dump()};
    }
    if (path == "/v1/version") {
        if (verb != "GET") return {405, ""};
        return {200, json{{"node_version", kNodeVersion}, {"block_header_version", kHeaderVersion}}.dump()};
    }
    return {404, ""};
}

asio::awaitable<void> Api::session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // Kept across requests, as a read may already have taken in the start of the next one. The
    // parser is good for one message and is made anew each time.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxRequestBody);
        // Renewed for each request. It limits the wait for the request, the reading and the
        // writing, so an idle kept-alive connection is closed after 5 minutes.
        stream.expires_after(std::chrono::minutes(5));
        boost::system::error_code ec;
        co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        // A client that has closed, a time-out and a body over the limit all end the session here,
        // with nothing sent.
        if (ec) break;
        auto req = parser.release();
        // Runs to its end on this thread without giving way, so a call that mines blocks holds the
        // thread meanwhile.
        auto answer = handle(req.method_string(), req.target(), req[http::field::authorization], req.body());
        http::response<http::string_body> res{static_cast<http::status>(answer.status), req.version()};
        res.set(http::field::server, "mura");
        res.set(http::field::content_type, "application/json");
        if (answer.status == 401) res.set(http::field::www_authenticate, "Basic realm=\"mura\"");
        res.keep_alive(req.keep_alive());
        res.body() = std::move(answer.body);
        res.prepare_payload();
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !res.keep_alive()) break;
    }
    boost::system::error_code ignored;
    // Closing the sending side tells the client that no more follows. It may be gone already, so
    // the error is ignored.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> Api::serve(tcp::acceptor& acceptor, asio::any_io_executor sessions) {
    for (;;) {
        boost::system::error_code ec;
        // Each connection on a strand of its own: its reads, writes and
        // time-outs never run at once, while connections run side by side.
        asio::any_io_executor strand = asio::make_strand(sessions);
        auto socket = co_await acceptor.async_accept(strand, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // A cancelled or closed acceptor ends the loop. Any other error costs only the
            // connection it came from.
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            continue;
        }
        // Detached: the session owns its socket and ends by itself, and this loop never waits for
        // it.
        asio::co_spawn(strand, session(std::move(socket)), asio::detached);
    }
}

}  // namespace mura
