#pragma once
// The node's configuration file: a small TOML reader (tables, strings,
// integers, booleans, arrays) and the settings this node honours.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mura {

struct TomlValue {
    std::variant<std::string, std::int64_t, bool, std::vector<TomlValue>> v;
};

/// Keys are the full dotted names ("server.p2p_config.port").
using TomlTable = std::map<std::string, TomlValue>;

std::expected<TomlTable, std::string> parse_toml(const std::string& text);

enum class ChainType { Mainnet, Zevadev, UserChain };
std::string chain_type_name(ChainType c);

/// One scripted sync state: "header_sync:3" answers "header_sync" three times.
struct SyncStep {
    std::string status;
    std::uint64_t answers{1};
};
std::expected<SyncStep, std::string> parse_sync_step(const std::string& text);

struct ServerConfig {
    ChainType chain{ChainType::Mainnet};
    std::string db_root{"chain_data"};
    std::string api_host{"127.0.0.1"};
    std::uint16_t api_port{3413};
    std::optional<std::string> api_secret_path;
    std::string p2p_host{"0.0.0.0"};
    std::uint16_t p2p_port{3414};
    std::string seeding_type{"None"};
    std::vector<std::string> peers_preferred;
    std::optional<std::int64_t> max_inbound;
    std::optional<std::int64_t> max_outbound;
    bool enable_stratum{false};
    std::string stratum_addr;
    std::string wallet_listener_url;
    std::uint64_t accept_fee_base{100000};
    std::uint64_t max_pool_size{50000};
    // Logging.
    bool log_to_stdout{true};
    std::string stdout_log_level{"Info"};
    bool log_to_file{false};
    std::string file_log_level{"Info"};
    std::string log_file_path;
    bool log_file_append{true};
    std::uint64_t log_max_size{5242880};
    std::uint64_t log_max_files{3};
    // Test chain.
    std::uint64_t mine_interval_secs{0};
    /// Blocks mined at once after each transaction the pool takes (0: none),
    /// so a payment is confirmed as soon as it is posted.
    std::uint64_t blocks_per_transaction{0};
    std::optional<std::string> coinbase_phrase_file;
    std::optional<std::uint64_t> coinbase_maturity;
    std::uint64_t block_reward{6000000000};
    /// Scripted sync states, each answered for a number of status questions
    /// before the next; the last one stays. Empty: always "awaiting_peers".
    std::vector<SyncStep> sync_script;
    /// Peer connections the status and the connected-peer list report.
    std::uint64_t peer_connections{0};
    /// Ignores SIGINT (a node that will not stop when asked); SIGTERM still stops it.
    bool ignore_sigint{false};
    /// On a stop, leaves a process behind that keeps answering on the API and
    /// P2P ports (a node whose stop does not free them).
    bool leave_behind_on_stop{false};
};

/// Reads the settings; `chain` is the chain named on the command line.
std::expected<ServerConfig, std::string> read_config(const TomlTable& t, ChainType chain);

}  // namespace mura
