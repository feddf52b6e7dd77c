#pragma once
// Structured log events of the relay client: a fixed message and named
// fields, written through the core's logger. Secrets and message bodies are
// never among the fields.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace korvo::murabox::log {

inline constexpr std::string_view kSession = "korvo_murabox::session";
inline constexpr std::string_view kTunnel = "korvo_murabox::tunnel";
inline constexpr std::string_view kClient = "korvo_murabox::client";

using Field = std::pair<std::string_view, std::string>;

inline void event(spdlog::level::level_enum level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
    auto* logger = spdlog::default_logger_raw();
    if (!logger || !logger->should_log(level)) return;
    std::string text = fmt::format("{}: {}", target, message);
    for (const auto& [k, v] : fields) text += fmt::format(" {}={}", k, v);
    logger->log(level, "{}", text);
}

}  // namespace korvo::murabox::log
