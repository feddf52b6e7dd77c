#pragma once
// The send request of every sending call, built from its amount, depth,
// message and options before anything else is looked at.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet/estimate.hpp"

namespace korvo::ffi::glue {

/// Blocks a sending call's slate lives past the tip (its TTL cutoff).
inline constexpr std::uint64_t kSendTimeToLive = 1440;

/// Send options as the wallet reads them: 1 to 10 change outputs, at most
/// 500 excluded outputs, each a readable commitment; the slate lives 1440
/// blocks.
std::expected<wallet::SendParams, bridge::WalletError> send_params(std::uint64_t amount, std::uint64_t min_conf,
                                                                   std::optional<std::string> message,
                                                                   const std::optional<bridge::SendOptions>& options);
/// The same for a slate handed over as a file or a text: this wallet also
/// gives the send up 1440 blocks past the tip, whatever the other wallet
/// makes of the slate.
std::expected<wallet::SendParams, bridge::WalletError> file_send_params(
    std::uint64_t amount, std::uint64_t min_conf, std::optional<std::string> message,
    const std::optional<bridge::SendOptions>& options);

}  // namespace korvo::ffi::glue
