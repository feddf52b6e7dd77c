#pragma once
// The invoice side of the slate-file calls that other bodies share: the
// payer's answer (I2) to an invoice this wallet issued is finalized as an
// invoice, whichever finalize call it reaches.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "session/session.hpp"

namespace korvo::ffi::glue {

/// When the slate file holds a paid invoice's answer (stage I2), finalizes
/// and posts it as an invoice and answers the outcome; none for any other
/// content or a file that cannot be read (the send finalize reports those).
boost::asio::awaitable<std::optional<std::expected<bridge::FinalizedTx, bridge::WalletError>>> finalize_if_invoice(
    session::Session& s, std::filesystem::path path);

}  // namespace korvo::ffi::glue
