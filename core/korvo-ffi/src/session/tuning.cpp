/*
 * Checks the application's network tuning and converts it to typed durations and limits.
 * check_tuning looks for zeros and reversed minimum/maximum pairs first and stops at the first
 * fault, so the conversion below sees only accepted values. The error names a single key, which
 * makes the order of the checks part of the result.
 */
#include "session/tuning.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace korvo::ffi::session {

namespace {

bridge::WalletError out_of_range(std::string_view key) {
    return boundary::wallet_error_new(bridge::WalletErrorKind::invalidArgument,
                                      fmt::format("tuning {} is out of range", key));
}

using Row = std::pair<std::string_view, std::uint32_t>;

/// The first zero of the rows, if any.
std::optional<std::string_view> first_zero(std::initializer_list<Row> rows) {
    // The rows are tested in the order written, so with several zeros the earliest row is named.
    // The returned key points at a string literal and stays valid after the list is gone.
    for (const auto& [key, value] : rows)
        if (value == 0) return key;
    return std::nullopt;
}

}  // namespace

std::expected<CheckedTuning, bridge::WalletError> check_tuning(const bridge::NetTuning& t) {
    const auto& n = t.node;
    const auto& m = t.murabox;
    const auto& h = t.http;
    const auto& r = t.tor;
    // The zero test covers the lower bound, and the upper one is the largest 32-bit value a row
    // can hold. It runs before the pair is compared, so a minimum of 500 with a maximum of 0 is
    // reported as a fault of the maximum.
    if (auto k = first_zero({{"node.retry_attempts", n.retry_attempts},
                             {"node.retry_backoff_min_ms", n.retry_backoff_min_ms},
                             {"node.retry_backoff_max_ms", n.retry_backoff_max_ms}}))
        return std::unexpected(out_of_range(*k));
    // Equal values pass and give a constant wait. With 500 and 200 the error names the minimum,
    // though either value could be the one to change.
    if (n.retry_backoff_min_ms > n.retry_backoff_max_ms)
        return std::unexpected(out_of_range("node.retry_backoff_min_ms"));
    if (auto k = first_zero(
            {{"murabox.reconnect_min_s", m.reconnect_min_s}, {"murabox.reconnect_max_s", m.reconnect_max_s}}))
        return std::unexpected(out_of_range(*k));
    // As with the node's pair, both values are known to be above zero here. This fault is reported
    // ahead of a zero in the rows below.
    if (m.reconnect_min_s > m.reconnect_max_s) return std::unexpected(out_of_range("murabox.reconnect_min_s"));
    // A new tuning value needs a row here as well as a place in the conversion, since nothing else
    // would reject its zero.
    if (auto k = first_zero({
            {"node.connect_timeout_s", n.connect_timeout_s},
            {"node.request_timeout_s", n.request_timeout_s},
            {"node.idle_timeout_s", n.idle_timeout_s},
            {"node.outputs_per_request", n.outputs_per_request},
            {"node.concurrent_requests", n.concurrent_requests},
            {"murabox.connect_timeout_s", m.connect_timeout_s},
            {"murabox.response_timeout_s", m.response_timeout_s},
            {"murabox.ping_interval_s", m.ping_interval_s},
            {"murabox.drain_timeout_s", m.drain_timeout_s},
            {"murabox.tor_connect_timeout_s", m.tor_connect_timeout_s},
            {"murabox.onion_discovery_timeout_s", m.onion_discovery_timeout_s},
            {"murabox.onion_discovery_retry_s", m.onion_discovery_retry_s},
            {"http.max_connections", h.max_connections},
            {"http.max_connections_per_address", h.max_connections_per_address},
            {"http.header_timeout_s", h.header_timeout_s},
            {"http.body_timeout_s", h.body_timeout_s},
            {"http.request_timeout_s", h.request_timeout_s},
            {"http.answer_timeout_s", h.answer_timeout_s},
            {"http.requests_per_minute", h.requests_per_minute},
            {"http.receives_per_minute", h.receives_per_minute},
            {"http.send_connect_timeout_s", h.send_connect_timeout_s},
            {"http.send_request_timeout_s", h.send_request_timeout_s},
            {"tor.bootstrap_timeout_s", r.bootstrap_timeout_s},
            {"tor.cold_bootstrap_timeout_s", r.cold_bootstrap_timeout_s},
            {"tor.stall_timeout_s", r.stall_timeout_s},
            {"tor.cold_stall_timeout_s", r.cold_stall_timeout_s},
            {"tor.publish_timeout_s", r.publish_timeout_s},
            {"tor.connect_timeout_s", r.connect_timeout_s},
            {"tor.request_timeout_s", r.request_timeout_s},
        }))
        return std::unexpected(out_of_range(*k));

    using s = std::chrono::seconds;
    using ms = std::chrono::milliseconds;
    CheckedTuning c{};
    // The values are matched to the members by position, so the order must follow the struct in
    // the header. Two swapped values of the same type would compile unnoticed. The backoffs are
    // milliseconds, so 1500 means one and a half seconds, while the time-outs count whole seconds.
    c.node = {s(n.connect_timeout_s),     s(n.request_timeout_s),     s(n.idle_timeout_s),   n.retry_attempts,
              ms(n.retry_backoff_min_ms), ms(n.retry_backoff_max_ms), n.outputs_per_request, n.concurrent_requests};
    c.murabox = {s(m.connect_timeout_s),     s(m.response_timeout_s),        s(m.ping_interval_s),
                 s(m.reconnect_min_s),       s(m.reconnect_max_s),           s(m.drain_timeout_s),
                 s(m.tor_connect_timeout_s), s(m.onion_discovery_timeout_s), s(m.onion_discovery_retry_s)};
    // The order differs from the rows above: four time-outs, the limits, then the two send
    // time-outs. The answer limit is a constant and not taken from the application.
    c.http = {s(h.header_timeout_s),       s(h.body_timeout_s),           s(h.request_timeout_s), s(h.answer_timeout_s),
              h.max_connections,           h.max_connections_per_address, h.requests_per_minute,  h.receives_per_minute,
              s(h.send_connect_timeout_s), s(h.send_request_timeout_s),   kHttpAnswerLimit};
    c.tor = {s(r.bootstrap_timeout_s), s(r.cold_bootstrap_timeout_s), s(r.stall_timeout_s),  s(r.cold_stall_timeout_s),
             s(r.publish_timeout_s),   s(r.connect_timeout_s),        s(r.request_timeout_s)};
    return c;
}

}  // namespace korvo::ffi::session
