#include "chain.hpp"

#include <algorithm>
#include <bit>
#include <ctime>

#include <fstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "korvo/crypto/rfc3339.hpp"
#include "txjson.hpp"

namespace mura {

namespace kc = korvo::keychain;

std::uint64_t leaf_position(std::uint64_t n) { return 2 * n - static_cast<std::uint64_t>(std::popcount(n)) + 1; }
std::uint64_t mmr_size(std::uint64_t leaves) { return 2 * leaves - static_cast<std::uint64_t>(std::popcount(leaves)); }

std::string rfc3339(std::int64_t secs) { return korvo::crypto::format_rfc3339({secs, 0}); }

namespace {

const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS blocks(height INTEGER PRIMARY KEY, hash BLOB NOT NULL, prev BLOB NOT NULL,
  timestamp INTEGER NOT NULL, output_mmr_size INTEGER NOT NULL, kernel_mmr_size INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS outputs(commit_bytes BLOB PRIMARY KEY, coinbase INTEGER NOT NULL, proof BLOB NOT NULL,
  height INTEGER NOT NULL, mmr_index INTEGER NOT NULL UNIQUE, spent_height INTEGER);
CREATE TABLE IF NOT EXISTS kernels(excess BLOB PRIMARY KEY, kind INTEGER NOT NULL, fee INTEGER NOT NULL,
  lock_height INTEGER NOT NULL, sig BLOB NOT NULL, height INTEGER NOT NULL, mmr_index INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pool(id INTEGER PRIMARY KEY AUTOINCREMENT, tx TEXT NOT NULL, added_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS peers(addr TEXT PRIMARY KEY, flags TEXT NOT NULL, ban_reason TEXT NOT NULL,
  last_banned INTEGER NOT NULL);
)";

class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s_); }
    bool ok() const { return ok_; }
    Stmt& blob(int i, crypto::ByteView b) {
        sqlite3_bind_blob(s_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& i64(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& null(int i) {
        sqlite3_bind_null(s_, i);
        return *this;
    }
    Stmt& text(int i, const std::string& t) {
        sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(s_); }
    crypto::Bytes col_blob(int i) const {
        auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, i));
        return crypto::Bytes(p, p + sqlite3_column_bytes(s_, i));
    }
    std::int64_t col_i64(int i) const { return sqlite3_column_int64(s_, i); }
    bool col_null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
    std::string col_text(int i) const {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string(p) : std::string();
    }

  private:
    sqlite3_stmt* s_{nullptr};
    bool ok_{false};
};

crypto::Hash to_hash(const crypto::Bytes& b) {
    crypto::Hash h{};
    std::copy_n(b.begin(), std::min(b.size(), h.size()), h.begin());
    return h;
}

crypto::Hash block_hash(const crypto::Hash& prev, std::uint64_t height, std::int64_t ts,
                        const std::vector<crypto::Commitment>& outputs,
                        const std::vector<crypto::Commitment>& kernels) {
    crypto::Bytes buf(prev.begin(), prev.end());
    std::uint8_t n[8];
    crypto::put_u64_be(n, height);
    buf.insert(buf.end(), n, n + 8);
    crypto::put_u64_be(n, static_cast<std::uint64_t>(ts));
    buf.insert(buf.end(), n, n + 8);
    for (const auto& c : outputs) buf.insert(buf.end(), c.bytes().begin(), c.bytes().end());
    for (const auto& c : kernels) buf.insert(buf.end(), c.bytes().begin(), c.bytes().end());
    return crypto::blake2b_256(buf);
}

std::string pool_failure(std::string_view reason) { return fmt::format("Failed to update pool: {}", reason); }

}  // namespace

std::expected<std::unique_ptr<Chain>, std::string> Chain::open(const std::string& db_path, ChainParams params,
                                                               CoinbaseWallet coinbase) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return std::unexpected(fmt::format("chain database {} cannot be opened: {}", db_path, msg));
    }
    std::unique_ptr<Chain> chain(new Chain(db, std::move(params), std::move(coinbase)));
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", kSchema}) {
        auto r = chain->exec(sql);
        if (!r) return std::unexpected(r.error());
    }
    auto r = chain->load();
    if (!r) return std::unexpected(r.error());
    return chain;
}

Chain::~Chain() { sqlite3_close(db_); }

std::expected<void, std::string> Chain::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        return std::unexpected(fmt::format("chain database: {}", msg));
    }
    return {};
}

std::expected<void, std::string> Chain::load() {
    {
        Stmt s(db_,
               "SELECT height, hash, prev, timestamp, output_mmr_size, kernel_mmr_size FROM blocks ORDER BY height");
        while (s.step() == SQLITE_ROW) {
            Block b{static_cast<std::uint64_t>(s.col_i64(0)),
                    to_hash(s.col_blob(1)),
                    to_hash(s.col_blob(2)),
                    s.col_i64(3),
                    static_cast<std::uint64_t>(s.col_i64(4)),
                    static_cast<std::uint64_t>(s.col_i64(5))};
            if (b.height != blocks_.size())
                return std::unexpected(std::string("chain database: a block height is missing"));
            blocks_.push_back(b);
        }
    }
    {
        Stmt s(db_, "SELECT commit_bytes, coinbase, proof, height, mmr_index, spent_height FROM outputs");
        while (s.step() == SQLITE_ROW) {
            auto c = crypto::commitment_from_bytes(s.col_blob(0));
            auto p = crypto::range_proof_from_bytes(s.col_blob(2));
            if (!c || !p) return std::unexpected(std::string("chain database: an output is damaged"));
            OutputRow row{*c,
                          s.col_i64(1) != 0,
                          *p,
                          static_cast<std::uint64_t>(s.col_i64(3)),
                          static_cast<std::uint64_t>(s.col_i64(4)),
                          std::nullopt};
            if (!s.col_null(5)) row.spent_height = static_cast<std::uint64_t>(s.col_i64(5));
            const auto index = row.mmr_index;
            by_index_[index] = &outputs_.emplace(row.commitment, std::move(row)).first->second;
        }
    }
    {
        Stmt s(db_, "SELECT excess, kind, fee, lock_height, sig, height, mmr_index FROM kernels");
        while (s.step() == SQLITE_ROW) {
            auto e = crypto::commitment_from_bytes(s.col_blob(0));
            auto sig = crypto::signature_from_compact(s.col_blob(4));
            if (!e || !sig) return std::unexpected(std::string("chain database: a kernel is damaged"));
            tx::Kernel k{static_cast<std::uint8_t>(s.col_i64(1)), static_cast<std::uint64_t>(s.col_i64(2)),
                         static_cast<std::uint64_t>(s.col_i64(3)), *e, *sig};
            kernels_.emplace(
                *e, KernelRow{k, static_cast<std::uint64_t>(s.col_i64(5)), static_cast<std::uint64_t>(s.col_i64(6))});
        }
    }
    {
        Stmt s(db_, "SELECT id, tx, added_at FROM pool ORDER BY id");
        while (s.step() == SQLITE_ROW) {
            auto j = nlohmann::json::parse(s.col_text(1), nullptr, false);
            auto t = transaction_from_json(j);
            if (!t) return std::unexpected(std::string("chain database: a pool transaction is damaged"));
            pool_.push_back(PoolEntry{s.col_i64(0), *t, s.col_i64(2)});
        }
    }
    if (blocks_.empty()) {
        // Genesis: no outputs, no kernels.
        Block g;
        g.timestamp = params_.genesis_time;
        g.hash = block_hash(g.prev, 0, g.timestamp, {}, {});
        Stmt s(db_, "INSERT INTO blocks VALUES(?,?,?,?,?,?)");
        s.i64(1, 0).blob(2, g.hash).blob(3, g.prev).i64(4, g.timestamp).i64(5, 0).i64(6, 0);
        if (s.step() != SQLITE_DONE) return std::unexpected(fmt::format("chain database: {}", sqlite3_errmsg(db_)));
        blocks_.push_back(g);
    }
    if (!params_.header_file.empty()) {
        std::ofstream f(params_.header_file, std::ios::binary | std::ios::trunc);
        for (const auto& b : blocks_)
            f.write(reinterpret_cast<const char*>(b.hash.data()), static_cast<std::streamsize>(b.hash.size()));
    }
    return {};
}

const Block* Chain::block_at(std::uint64_t height) const {
    return height < blocks_.size() ? &blocks_[height] : nullptr;
}

const Block* Chain::block_by_hash(const crypto::Hash& hash) const {
    for (const auto& b : blocks_)
        if (b.hash == hash) return &b;
    return nullptr;
}

std::vector<const OutputRow*> Chain::unspent_outputs(const std::vector<crypto::Commitment>& commits) const {
    std::vector<const OutputRow*> out;
    for (const auto& c : commits) {
        auto it = outputs_.find(c);
        if (it != outputs_.end() && !it->second.spent_height) out.push_back(&it->second);
    }
    return out;
}

Chain::Listing Chain::unspent_by_index(std::uint64_t start, std::optional<std::uint64_t> end, std::uint64_t max) const {
    Listing l;
    const std::uint64_t size = output_mmr_size();
    l.highest_index = end ? std::min(*end, size) : size;
    l.last_retrieved_index = l.highest_index;
    for (auto it = by_index_.lower_bound(std::max<std::uint64_t>(start, 1));
         it != by_index_.end() && it->first <= l.highest_index; ++it) {
        const auto& row = *it->second;
        if (row.spent_height) continue;
        if (l.outputs.size() == max) {
            l.last_retrieved_index = l.outputs.empty() ? (start == 0 ? 0 : start - 1) : l.outputs.back()->mmr_index;
            return l;
        }
        l.outputs.push_back(&row);
    }
    return l;
}

std::pair<std::uint64_t, std::uint64_t> Chain::pmmr_indices(std::uint64_t start_height,
                                                            std::optional<std::uint64_t> end_height) const {
    const std::uint64_t top = tip().height;
    const std::uint64_t s = std::min(start_height, top + 1);
    const std::uint64_t before = s == 0 ? 0 : blocks_[s - 1].output_mmr_size;
    const std::uint64_t e = std::min(end_height.value_or(top), top);
    return {before + 1, blocks_[e].output_mmr_size};
}

const KernelRow* Chain::kernel(const crypto::Commitment& excess) const {
    auto it = kernels_.find(excess);
    return it == kernels_.end() ? nullptr : &it->second;
}

std::expected<void, std::string> Chain::check_against_chain(
    const tx::Transaction& t, std::uint64_t next_height, const std::set<crypto::Commitment>& spent_by_others,
    const std::set<crypto::Commitment>& created_by_others) const {
    for (const auto& in : t.body.inputs) {
        auto it = outputs_.find(in.commitment);
        if (it == outputs_.end() || it->second.spent_height)
            return std::unexpected(
                pool_failure(fmt::format("Output not found or already spent: {}", in.commitment.hex())));
        if (spent_by_others.contains(in.commitment))
            return std::unexpected(pool_failure(fmt::format("Double spend of {} in the pool", in.commitment.hex())));
        if ((in.features == tx::OutputFeatures::Coinbase) != it->second.coinbase)
            return std::unexpected(
                pool_failure(fmt::format("Input features do not match output {}", in.commitment.hex())));
        if (it->second.coinbase && next_height < it->second.height + params_.coinbase_maturity)
            return std::unexpected(pool_failure(fmt::format("Immature coinbase {}", in.commitment.hex())));
    }
    for (const auto& o : t.body.outputs) {
        if (outputs_.contains(o.commitment) || created_by_others.contains(o.commitment))
            return std::unexpected(pool_failure(fmt::format("Duplicate commitment {}", o.commitment.hex())));
    }
    for (const auto& k : t.body.kernels) {
        if (k.has_height() && k.height > next_height)
            return std::unexpected(
                pool_failure(fmt::format("Kernel lock height {} is above the next block {}", k.height, next_height)));
        if (kernels_.contains(k.excess)) return std::unexpected(pool_failure("Duplicate kernel"));
    }
    return {};
}

std::expected<void, std::string> Chain::push(const tx::Transaction& t) {
    for (const auto& e : pool_)
        if (e.tx == t) return std::unexpected(pool_failure("Duplicate tx"));
    if (t.body.kernels.empty()) return std::unexpected(pool_failure("Transaction has no kernel"));
    if (auto ok = tx::check_body(t.body, t.offset); !ok)
        return std::unexpected(pool_failure(fmt::format("Invalid Tx: {}", ok.error().message())));
    const std::uint64_t outs = t.body.outputs.size(), ins = t.body.inputs.size(), ks = t.body.kernels.size();
    const std::uint64_t units = 4 * outs + ks > ins ? std::max<std::uint64_t>(1, 4 * outs + ks - ins) : 1;
    const std::uint64_t min_fee = params_.accept_fee_base * units;
    if (tx::fee_sum(t.body) < min_fee)
        return std::unexpected(
            pool_failure(fmt::format("Low fee {} below the minimum {}", tx::fee_sum(t.body), min_fee)));
    std::set<crypto::Commitment> spent, created;
    for (const auto& e : pool_) {
        for (const auto& in : e.tx.body.inputs) spent.insert(in.commitment);
        for (const auto& o : e.tx.body.outputs) created.insert(o.commitment);
        for (const auto& k : e.tx.body.kernels)
            for (const auto& mine : t.body.kernels)
                if (k.excess == mine.excess) return std::unexpected(pool_failure("Duplicate kernel in the pool"));
    }
    if (auto ok = check_against_chain(t, tip().height + 1, spent, created); !ok) return ok;
    if (pool_.size() >= params_.max_pool_size) return std::unexpected(pool_failure("Pool is full"));
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    Stmt s(db_, "INSERT INTO pool(tx, added_at) VALUES(?, ?)");
    s.text(1, transaction_to_json(t).dump()).i64(2, now);
    if (s.step() != SQLITE_DONE)
        return std::unexpected(pool_failure(fmt::format("Store failed: {}", sqlite3_errmsg(db_))));
    pool_.push_back(PoolEntry{sqlite3_last_insert_rowid(db_), t, now});
    return {};
}

std::expected<std::pair<tx::Output, tx::Kernel>, std::string> Chain::coinbase_for(std::uint64_t height,
                                                                                  std::uint64_t amount) const {
    crypto::SecretKey blind = crypto::SecretKey::random();
    tx::Output out;
    out.features = tx::OutputFeatures::Coinbase;
    if (coinbase_.keychain && coinbase_.builders) {
        auto id = kc::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(height), 0});
        auto built = kc::proof::create(*coinbase_.builders, amount, id, kc::SwitchType::Regular);
        if (!built) return std::unexpected(fmt::format("coinbase output: {}", built.error().message()));
        auto key = coinbase_.keychain->derive_key(amount, id, kc::SwitchType::Regular);
        if (!key) return std::unexpected(fmt::format("coinbase key: {}", key.error().message()));
        blind = *key;
        out.commitment = built->commitment;
        out.proof = built->proof;
    } else {
        auto c = crypto::commit(amount, blind);
        auto nonce = crypto::SecretKey::random();
        auto p = crypto::create_range_proof(amount, blind, nonce, nonce, crypto::ProofMessage{});
        if (!c || !p) return std::unexpected(std::string("coinbase output could not be built"));
        out.commitment = *c;
        out.proof = *p;
    }
    tx::Kernel k;
    k.kind = 1;
    auto excess = crypto::commit(0, blind);
    if (!excess) return std::unexpected(std::string("coinbase excess could not be built"));
    k.excess = *excess;
    auto nonce = crypto::SecretKey::random();
    auto pub_nonce = crypto::public_key_of(nonce);
    if (!pub_nonce) return std::unexpected(std::string("coinbase nonce could not be built"));
    auto msg = tx::kernel_message(k);
    auto sig = crypto::sign_single(msg, blind, nonce, *pub_nonce);
    if (!sig) return std::unexpected(fmt::format("coinbase signature: {}", sig.error().message()));
    k.signature = *sig;
    if (!crypto::verify_kernel_signature(k.signature, msg, k.excess))
        return std::unexpected(std::string("coinbase signature does not verify"));
    return std::pair{out, k};
}

std::pair<std::uint64_t, std::uint64_t> Chain::next_reward() const {
    const std::uint64_t height = tip().height + 1;
    std::set<crypto::Commitment> spent, created;
    std::uint64_t fees = 0;
    for (const auto& e : pool_) {
        if (!check_against_chain(e.tx, height, spent, created)) continue;
        for (const auto& in : e.tx.body.inputs) spent.insert(in.commitment);
        for (const auto& o : e.tx.body.outputs) created.insert(o.commitment);
        fees += tx::fee_sum(e.tx.body);
    }
    return {height, params_.block_reward + fees};
}

std::expected<Chain::Coinbase, std::string> Chain::build_coinbase(std::uint64_t height, std::uint64_t amount) const {
    auto cb = coinbase_for(height, amount);
    if (!cb) return std::unexpected(cb.error());
    return Coinbase{height, amount, std::move(cb->first), std::move(cb->second)};
}

std::expected<Block, std::string> Chain::mine(std::int64_t now, std::optional<Coinbase> built) {
    const Block prev = tip();
    const std::uint64_t height = prev.height + 1;
    // Take the pool's transactions that still fit, in the order they came.
    std::vector<const PoolEntry*> take;
    std::vector<std::int64_t> drop;
    std::set<crypto::Commitment> spent, created;
    std::uint64_t fees = 0;
    for (const auto& e : pool_) {
        if (!check_against_chain(e.tx, height, spent, created)) {
            drop.push_back(e.id);
            continue;
        }
        for (const auto& in : e.tx.body.inputs) spent.insert(in.commitment);
        for (const auto& o : e.tx.body.outputs) created.insert(o.commitment);
        fees += tx::fee_sum(e.tx.body);
        take.push_back(&e);
    }
    std::expected<std::pair<tx::Output, tx::Kernel>, std::string> cb;
    if (built && built->height == height && built->amount == params_.block_reward + fees)
        cb = std::pair{std::move(built->output), std::move(built->kernel)};
    else
        cb = coinbase_for(height, params_.block_reward + fees);
    if (!cb) return std::unexpected(cb.error());

    std::vector<tx::Output> outs{cb->first};
    std::vector<tx::Kernel> kernels{cb->second};
    std::vector<crypto::Commitment> inputs;
    for (const auto* e : take) {
        outs.insert(outs.end(), e->tx.body.outputs.begin(), e->tx.body.outputs.end());
        kernels.insert(kernels.end(), e->tx.body.kernels.begin(), e->tx.body.kernels.end());
        for (const auto& in : e->tx.body.inputs) inputs.push_back(in.commitment);
    }
    Block b;
    b.height = height;
    b.prev = prev.hash;
    b.timestamp = std::max(now, prev.timestamp + 1);
    std::uint64_t leaves = by_index_.size();
    std::uint64_t kernel_leaves = kernels_.size();
    b.output_mmr_size = mmr_size(leaves + outs.size());
    b.kernel_mmr_size = mmr_size(kernel_leaves + kernels.size());
    std::vector<crypto::Commitment> oc, kx;
    for (const auto& o : outs) oc.push_back(o.commitment);
    for (const auto& k : kernels) kx.push_back(k.excess);
    b.hash = block_hash(b.prev, b.height, b.timestamp, oc, kx);

    if (auto r = exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    auto rollback = [&](std::string why) {
        (void)exec("ROLLBACK");
        return std::unexpected(fmt::format("block {} not stored: {}", height, why));
    };
    {
        Stmt s(db_, "INSERT INTO blocks VALUES(?,?,?,?,?,?)");
        s.i64(1, static_cast<std::int64_t>(height)).blob(2, b.hash).blob(3, b.prev).i64(4, b.timestamp);
        s.i64(5, static_cast<std::int64_t>(b.output_mmr_size)).i64(6, static_cast<std::int64_t>(b.kernel_mmr_size));
        if (s.step() != SQLITE_DONE) return rollback(sqlite3_errmsg(db_));
    }
    std::vector<OutputRow> new_outputs;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        OutputRow row{outs[i].commitment,
                      outs[i].features == tx::OutputFeatures::Coinbase,
                      outs[i].proof,
                      height,
                      leaf_position(leaves + i),
                      std::nullopt};
        Stmt s(db_, "INSERT INTO outputs VALUES(?,?,?,?,?,NULL)");
        s.blob(1, row.commitment.bytes()).i64(2, row.coinbase ? 1 : 0).blob(3, crypto::range_proof_bytes(row.proof));
        s.i64(4, static_cast<std::int64_t>(height)).i64(5, static_cast<std::int64_t>(row.mmr_index));
        if (s.step() != SQLITE_DONE) return rollback(sqlite3_errmsg(db_));
        new_outputs.push_back(std::move(row));
    }
    for (const auto& c : inputs) {
        Stmt s(db_, "UPDATE outputs SET spent_height = ? WHERE commit_bytes = ?");
        s.i64(1, static_cast<std::int64_t>(height)).blob(2, c.bytes());
        if (s.step() != SQLITE_DONE) return rollback(sqlite3_errmsg(db_));
    }
    std::vector<KernelRow> new_kernels;
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        KernelRow row{kernels[i], height, leaf_position(kernel_leaves + i)};
        Stmt s(db_, "INSERT INTO kernels VALUES(?,?,?,?,?,?,?)");
        auto sig = crypto::signature_to_compact(row.kernel.signature);
        s.blob(1, row.kernel.excess.bytes()).i64(2, row.kernel.kind).i64(3, static_cast<std::int64_t>(row.kernel.fee));
        s.i64(4, static_cast<std::int64_t>(row.kernel.height)).blob(5, sig).i64(6, static_cast<std::int64_t>(height));
        s.i64(7, static_cast<std::int64_t>(row.mmr_index));
        if (s.step() != SQLITE_DONE) return rollback(sqlite3_errmsg(db_));
        new_kernels.push_back(row);
    }
    std::vector<std::int64_t> gone = drop;
    for (const auto* e : take) gone.push_back(e->id);
    for (auto id : gone) {
        Stmt s(db_, "DELETE FROM pool WHERE id = ?");
        s.i64(1, id);
        if (s.step() != SQLITE_DONE) return rollback(sqlite3_errmsg(db_));
    }
    if (auto r = exec("COMMIT"); !r) return rollback(r.error());

    // The database holds the block; now the memory does too.
    blocks_.push_back(b);
    if (!params_.header_file.empty()) {
        std::ofstream f(params_.header_file, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(b.hash.data()), static_cast<std::streamsize>(b.hash.size()));
    }
    for (auto& row : new_outputs) {
        const auto index = row.mmr_index;
        by_index_[index] = &outputs_.emplace(row.commitment, std::move(row)).first->second;
    }
    for (const auto& c : inputs) outputs_.at(c).spent_height = height;
    for (auto& row : new_kernels) kernels_.emplace(row.kernel.excess, row);
    std::erase_if(pool_, [&](const PoolEntry& e) { return std::find(gone.begin(), gone.end(), e.id) != gone.end(); });
    if (!drop.empty()) spdlog::info("dropped {} pool transactions that no longer fit the chain", drop.size());
    return b;
}

std::vector<PeerRow> Chain::peers() const {
    std::vector<PeerRow> out;
    Stmt s(db_, "SELECT addr, flags, ban_reason, last_banned FROM peers ORDER BY addr");
    while (s.step() == SQLITE_ROW) out.push_back(PeerRow{s.col_text(0), s.col_text(1), s.col_text(2), s.col_i64(3)});
    return out;
}

std::expected<void, std::string> Chain::set_peer(const PeerRow& row) {
    Stmt s(db_, "INSERT OR REPLACE INTO peers VALUES(?,?,?,?)");
    s.text(1, row.addr).text(2, row.flags).text(3, row.ban_reason).i64(4, row.last_banned);
    if (s.step() != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db_)));
    return {};
}

}  // namespace mura
