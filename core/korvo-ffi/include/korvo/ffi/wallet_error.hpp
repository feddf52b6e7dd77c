#pragma once
// The error of every wallet call across the bridge is the bridge's own
// record, `bridge::WalletError`: a kind, the kind's fixed code
// (`bridge::wallet_error_code`) and a message. This side fills the code and
// cleans the message.
#include <cstddef>
#include <string>
#include <string_view>

#include "korvo/bridge/records.hpp"

namespace korvo::ffi {

/// Longest message a `bridge::WalletError` carries, in characters.
inline constexpr std::size_t kWalletErrorMessageMax = 4128;

namespace boundary {
/// Drops control and invisible formatting characters and cuts at `limit` characters.
std::string clean_message(std::string_view text, std::size_t limit = kWalletErrorMessageMax);
bridge::WalletError wallet_error_static(bridge::WalletErrorKind kind, std::string_view text);
bridge::WalletError wallet_error_new(bridge::WalletErrorKind kind, std::string text);
}  // namespace boundary

}  // namespace korvo::ffi
