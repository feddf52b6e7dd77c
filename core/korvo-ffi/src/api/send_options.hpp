#pragma once
// The send options of a call as the wallet reads them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::ffi::glue {

/// 1 to 10 change outputs ("change outputs must be from 1 to 10"), at most
/// 500 excluded outputs ("at most 500 outputs may be excluded"), each a
/// readable commitment; all invalidArgument.
std::expected<wallet::SendParams, WalletError> send_params(std::uint64_t amount, std::uint64_t min_conf,
                                                           std::optional<std::string> message,
                                                           const std::optional<bridge::SendOptions>& options);

}  // namespace korvo::ffi::glue
