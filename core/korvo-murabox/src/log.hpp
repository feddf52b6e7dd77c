#pragma once
// Structured log events of the relay client: a fixed message and named
// fields, written through the core's logger, inside the span of the call
// that sent them. Secrets and message bodies are never among the fields.
#include <string_view>
#include <vector>

#include "korvo/log/log.hpp"
#include "korvo/log/span.hpp"

namespace korvo::murabox::log {

inline constexpr std::string_view kSession = "korvo_murabox::session";
inline constexpr std::string_view kTunnel = "korvo_murabox::tunnel";
inline constexpr std::string_view kClient = "korvo_murabox::client";

using Level = korvo::log::Level;
using Field = korvo::log::Field;
using SpanGuard = korvo::log::SpanGuard;

inline void event(Level level, std::string_view target, std::string_view message, std::vector<Field> fields = {}) {
    korvo::log::emit(level, target, message, std::move(fields));
}

}  // namespace korvo::murabox::log
