#pragma once
// The stand-in's chain: blocks, outputs with their MMR positions, range
// proofs and spent marks, kernels and the transaction pool, kept in an
// SQLite database inside db_root. Blocks are made without proof of work.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/tx.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/keychain/proof.hpp"

namespace mura {

namespace crypto = korvo::crypto;
namespace tx = korvo::crypto::tx;

struct ChainParams {
    std::string chain_name;  // "Mainnet", "Zevadev", "UserChain"
    std::uint64_t coinbase_maturity{1440};
    std::uint64_t block_reward{6000000000};
    std::int64_t genesis_time{0};
    std::uint64_t accept_fee_base{100000};
    std::uint64_t max_pool_size{50000};
    /// The header hash file: 32 bytes per block, rewritten at open, grown per block.
    std::string header_file;
};

struct Block {
    std::uint64_t height{0};
    crypto::Hash hash{};
    crypto::Hash prev{};
    std::int64_t timestamp{0};
    std::uint64_t output_mmr_size{0};
    std::uint64_t kernel_mmr_size{0};
};

struct OutputRow {
    crypto::Commitment commitment;
    bool coinbase{false};
    crypto::RangeProof proof;
    std::uint64_t height{0};
    std::uint64_t mmr_index{0};
    std::optional<std::uint64_t> spent_height;
};

struct KernelRow {
    tx::Kernel kernel;
    std::uint64_t height{0};
    std::uint64_t mmr_index{0};
};

struct PoolEntry {
    std::int64_t id{0};
    tx::Transaction tx;
    std::int64_t added_at{0};
};

struct PeerRow {
    std::string addr;
    std::string flags;  // "Healthy", "Banned"
    std::string ban_reason;
    std::int64_t last_banned{0};
};

/// Where the coinbase of each block goes: the wallet of a recovery phrase,
/// or nobody (outputs no key can spend).
struct CoinbaseWallet {
    std::shared_ptr<const korvo::keychain::Keychain> keychain;
    std::optional<korvo::keychain::proof::Builders> builders;
};

class Chain {
  public:
    static std::expected<std::unique_ptr<Chain>, std::string> open(const std::string& db_path, ChainParams params,
                                                                   CoinbaseWallet coinbase);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    const ChainParams& params() const { return params_; }
    const Block& tip() const { return blocks_.back(); }
    const Block* block_at(std::uint64_t height) const;
    const Block* block_by_hash(const crypto::Hash& hash) const;
    std::uint64_t output_mmr_size() const { return tip().output_mmr_size; }

    /// Unspent outputs among the commitments, in the order asked.
    std::vector<const OutputRow*> unspent_outputs(const std::vector<crypto::Commitment>& commits) const;
    struct Listing {
        std::vector<const OutputRow*> outputs;
        std::uint64_t highest_index{0};
        std::uint64_t last_retrieved_index{0};
    };
    Listing unspent_by_index(std::uint64_t start, std::optional<std::uint64_t> end, std::uint64_t max) const;
    /// First MMR position of the start block's outputs and last of the end block's.
    std::pair<std::uint64_t, std::uint64_t> pmmr_indices(std::uint64_t start_height,
                                                         std::optional<std::uint64_t> end_height) const;
    const KernelRow* kernel(const crypto::Commitment& excess) const;

    /// Verifies a transaction against the chain and the pool and adds it to
    /// the pool; the refusal's text otherwise.
    std::expected<void, std::string> push(const tx::Transaction& t);
    const std::vector<PoolEntry>& pool() const { return pool_; }

    /// A block's coinbase output and kernel, for a height and an amount.
    struct Coinbase {
        std::uint64_t height{0};
        std::uint64_t amount{0};
        tx::Output output;
        tx::Kernel kernel;
    };
    /// The height and reward (with the fees of the pool's transactions that
    /// still fit) of the next block.
    std::pair<std::uint64_t, std::uint64_t> next_reward() const;
    /// Builds a coinbase. It reads nothing that changes, so it may run while
    /// other threads use the chain.
    std::expected<Coinbase, std::string> build_coinbase(std::uint64_t height, std::uint64_t amount) const;
    /// Mines one block with the pool's transactions that still fit, taking
    /// the coinbase given when it is still for this height and reward.
    std::expected<Block, std::string> mine(std::int64_t now, std::optional<Coinbase> built = std::nullopt);

    std::vector<PeerRow> peers() const;
    std::expected<void, std::string> set_peer(const PeerRow& row);

  private:
    Chain(sqlite3* db, ChainParams params, CoinbaseWallet coinbase)
        : db_(db), params_(std::move(params)), coinbase_(std::move(coinbase)) {}
    std::expected<void, std::string> load();
    std::expected<void, std::string> exec(const char* sql);
    std::expected<void, std::string> check_against_chain(const tx::Transaction& t, std::uint64_t next_height,
                                                         const std::set<crypto::Commitment>& spent_by_others,
                                                         const std::set<crypto::Commitment>& created_by_others) const;
    std::expected<std::pair<tx::Output, tx::Kernel>, std::string> coinbase_for(std::uint64_t height,
                                                                               std::uint64_t amount) const;

    sqlite3* db_{nullptr};
    ChainParams params_;
    CoinbaseWallet coinbase_;
    std::vector<Block> blocks_;
    std::map<crypto::Commitment, OutputRow> outputs_;
    // Rows by MMR index; rows are never removed, so the pointers stay valid.
    std::map<std::uint64_t, const OutputRow*> by_index_;
    std::map<crypto::Commitment, KernelRow> kernels_;
    std::vector<PoolEntry> pool_;
};

/// MMR position (1-based) of the n-th leaf (0-based), and the MMR size after n leaves.
std::uint64_t leaf_position(std::uint64_t n);
std::uint64_t mmr_size(std::uint64_t leaves);

std::string rfc3339(std::int64_t secs);

}  // namespace mura
