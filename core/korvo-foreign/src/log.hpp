#pragma once
// Structured events of the foreign API: a fixed message and named fields.
#include <string_view>
#include <vector>

#include "korvo/store/log.hpp"

namespace korvo::foreign {

inline constexpr std::string_view kServerTarget = "korvo_foreign::server";
inline constexpr std::string_view kClientTarget = "korvo_foreign::client";
inline constexpr std::string_view kTransportTarget = "korvo_foreign::transport";
inline constexpr std::string_view kDirectTarget = "korvo_foreign::direct";

void log(store::LogLevel level, std::string_view target, std::string_view message,
         std::vector<store::LogField> fields = {});

}  // namespace korvo::foreign
