#pragma once
// The network tuning values every session gets from the application: each
// must be 1 to 4,294,967,295, and two minimum/maximum pairs must be ordered.
#include <chrono>
#include <cstdint>
#include <expected>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"

namespace korvo::ffi::session {

/// The answer limit of the outgoing "http" transport (8 MiB plus 64 KiB).
inline constexpr std::uint64_t kHttpAnswerLimit = 8454144;

struct CheckedTuning {
    struct Node {
        std::chrono::seconds connect_timeout, request_timeout, idle_timeout;
        std::uint32_t retry_attempts;
        std::chrono::milliseconds retry_backoff_min, retry_backoff_max;
        std::uint64_t outputs_per_request, concurrent_requests;
    } node;
    struct Murabox {
        std::chrono::seconds connect_timeout, response_timeout, ping_interval, reconnect_min, reconnect_max,
            drain_timeout, tor_connect_timeout, onion_discovery_timeout, onion_discovery_retry;
    } murabox;
    struct Http {
        std::chrono::seconds header_timeout, body_timeout, request_timeout, answer_timeout;
        std::uint64_t max_connections, max_connections_per_address;
        std::uint32_t requests_per_minute, receives_per_minute;
        std::chrono::seconds send_connect_timeout, send_request_timeout;
        std::uint64_t answer_limit{kHttpAnswerLimit};
    } http;
    struct Tor {
        std::chrono::seconds bootstrap_timeout, cold_bootstrap_timeout, stall_timeout, cold_stall_timeout,
            publish_timeout, connect_timeout, request_timeout;
    } tor;
};

/// The first value out of range, in the fixed order of the check, names
/// its key: "tuning <key> is out of range" (invalidArgument).
std::expected<CheckedTuning, bridge::WalletError> check_tuning(const bridge::NetTuning& t);

}  // namespace korvo::ffi::session
