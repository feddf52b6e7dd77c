#pragma once
// Structured log events of the node client: a fixed message and named
// fields inside the call's span, which sits in the span of the operation that
// made the call. The node's address and its API secret are never among them:
// the span names the node only as "configured node".
#include <string>
#include <string_view>
#include <vector>

#include "korvo/log/log.hpp"
#include "korvo/log/span.hpp"

namespace korvo::node::log {

inline constexpr std::string_view kTarget = "korvo_node::client";
inline constexpr std::string_view kNodeField = "configured node";

using Level = korvo::log::Level;
using Field = korvo::log::Field;

inline void event(Level level, std::string_view span, std::string_view message, std::vector<Field> fields) {
    if (!korvo::log::enabled(level)) return;
    korvo::log::SpanGuard call(std::string(span), {{"node", kNodeField}});
    korvo::log::emit(level, kTarget, message, std::move(fields));
}

}  // namespace korvo::node::log
