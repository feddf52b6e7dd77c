#include "api/send_request.hpp"

#include "api/errors.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/wallet/helpers.hpp"

namespace korvo::ffi::glue {

namespace {

/// Blocks after the tip at which this wallet gives a send up.
constexpr std::uint64_t kSendLocalExpiry = 1440;

}  // namespace

std::expected<wallet::SendParams, bridge::WalletError> send_params(std::uint64_t amount, std::uint64_t min_conf,
                                                                   std::optional<std::string> message,
                                                                   const std::optional<bridge::SendOptions>& options) {
    auto p = wallet::default_send_request(0, amount);
    p.minimum_confirmations = min_conf;
    p.message = std::move(message);
    // A send whose answer never comes is given up a day of blocks later,
    // which frees its inputs; the slate itself carries no time to live.
    p.local_expiry = kSendLocalExpiry;
    if (!options) return p;
    if (options->excluded.size() > 500)
        return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                             "at most 500 outputs may be excluded"));
    for (const auto& text : options->excluded) {
        // Hex digits of either case, and a point of the curve.
        auto commitment = crypto::commitment_from_hex(text);
        if (!commitment)
            return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                                 "an excluded output is not a commitment"));
        p.excluded.push_back(commitment->bytes());
    }
    if (options->change_outputs < 1 || options->change_outputs > 10)
        return std::unexpected(boundary::wallet_error_static(bridge::WalletErrorKind::invalidArgument,
                                                             "change outputs must be from 1 to 10"));
    p.change_outputs = options->change_outputs;
    p.strategy = options->strategy == bridge::SelectionStrategy::all ? wallet::SelectionStrategy::All
                                                                     : wallet::SelectionStrategy::Smallest;
    return p;
}

}  // namespace korvo::ffi::glue
