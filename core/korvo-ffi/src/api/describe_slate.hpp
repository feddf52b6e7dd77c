#pragma once
// The description of a slate text, as the slate-text inspection gives it.
#include <expected>
#include <string>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"

namespace korvo::ffi::api {

/// The slate text read by its declared version: its id, version, stage,
/// amount, fee, time to live and messages; "slate text is longer than any
/// slate", the reader's refusal or "slate carries no version" (all
/// invalidSlate) otherwise.
std::expected<bridge::SlateInfo, bridge::WalletError> describe_slate(std::string text);

}  // namespace korvo::ffi::api
