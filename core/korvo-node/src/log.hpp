#pragma once
// Structured log events of the node client: a fixed message and named
// fields inside the call's span. The node's address and its API secret are
// never among them: the span names the node only as "configured node".
#include <string>
#include <string_view>
#include <vector>

#include "korvo/log/log.hpp"

namespace korvo::node::log {

inline constexpr std::string_view kTarget = "korvo_node::client";
inline constexpr std::string_view kNodeField = "configured node";

using Level = korvo::log::Level;
using Field = korvo::log::Field;

inline void event(Level level, std::string_view span, std::string_view message, std::vector<Field> fields) {
    if (!korvo::log::enabled(level)) return;
    std::string named = std::string(span) + "{node=" + std::string(kNodeField) + "}";
    korvo::log::emit(
        korvo::log::Event{level, std::string(kTarget), std::string(message), std::move(fields), std::move(named)});
}

}  // namespace korvo::node::log
