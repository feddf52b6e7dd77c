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

/// Send options as the wallet reads them: 1 to 10 change outputs, at most
/// 500 excluded outputs, each a readable commitment. No slate of a send
/// carries a time to live: the relay's and the direct transports' older
/// format has no place for it, and a file's slate may be resent over them.
std::expected<wallet::SendParams, bridge::WalletError> send_params(std::uint64_t amount, std::uint64_t min_conf,
                                                                   std::optional<std::string> message,
                                                                   const std::optional<bridge::SendOptions>& options);

}  // namespace korvo::ffi::glue
