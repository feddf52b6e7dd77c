#pragma once
// Structured log events of the node client: a fixed message and named
// fields inside the call's span. The node's address and its API secret are
// never among them: the span names the node only as "configured node".
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace korvo::node::log {

inline constexpr std::string_view kTarget = "korvo_node::client";
inline constexpr std::string_view kNodeField = "configured node";

using Field = std::pair<std::string_view, std::string>;

inline void event(spdlog::level::level_enum level, std::string_view span, std::string_view message,
                  std::initializer_list<Field> fields) {
    auto* logger = spdlog::default_logger_raw();
    if (!logger || !logger->should_log(level)) return;
    std::string text = fmt::format("{}: {}{{node={}}}: {}", kTarget, span, kNodeField, message);
    for (const auto& [k, v] : fields) text += fmt::format(" {}={}", k, v);
    logger->log(level, "{}", text);
}

}  // namespace korvo::node::log
