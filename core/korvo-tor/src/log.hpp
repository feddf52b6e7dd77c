#pragma once
// Structured events of the Tor machinery: a fixed message and named fields,
// never a key, cookie or hash.
#include <string_view>
#include <vector>

#include "korvo/store/log.hpp"

namespace korvo::tor {

inline constexpr std::string_view kProcessTarget = "korvo_tor::process";
inline constexpr std::string_view kControlTarget = "korvo_tor::control";
inline constexpr std::string_view kTransportTarget = "korvo_tor::transport";
inline constexpr std::string_view kSocksTarget = "korvo_tor::socks";

void log(store::LogLevel level, std::string_view target, std::string_view message,
         std::vector<store::LogField> fields = {});

}  // namespace korvo::tor
