#pragma once
// Slate texts as the contact exchange reads and writes them.
#include <optional>
#include <string>
#include <string_view>

#include "korvo/store/types.hpp"
#include "korvo/transport/payload.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts::detail {

/// Slates between contacts travel under the slate-file transport's name.
inline constexpr std::string_view kContactTransport = "file";

/// The slate a text holds, read by the first codec that recognises it.
std::optional<transport::Slate> decode_slate_text(std::string_view text);
store::SlateStage store_stage(transport::SlateStage s) noexcept;
/// The text of a payload (its bytes as they are).
std::string payload_text(const transport::SlatePayload& p);
bool valid_utf8(std::string_view s) noexcept;

}  // namespace korvo::wallet_contacts::detail
