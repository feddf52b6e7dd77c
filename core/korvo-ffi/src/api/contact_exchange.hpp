#pragma once
// What the calls over the contact exchange share: the session's exchange
// wallet, the exchange's relay context for a call's relay mode, the mapping
// of its failures, and the small conversions of its records.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/errors.hpp"
#include "korvo/wallet_contacts/message.hpp"
#include "session/session.hpp"

namespace korvo::ffi::api::contact {

namespace wc = korvo::wallet_contacts;

/// The session's wallet as the contact exchange uses it.
std::shared_ptr<const wc::ContactsWallet> exchange(session::Session& s);

/// Slate bytes as text: "slate is not text" (invalidSlate) unless UTF-8.
std::expected<std::string, bridge::WalletError> slate_as_text(std::string_view bytes);

/// A slate id argument: exactly 36 bytes of hyphenated UUID text, else
/// "not a slate id" (invalidArgument).
std::expected<store::SlateId, bridge::WalletError> parse_slate_id(std::string_view text);

std::optional<wc::SlatePurpose> purpose_in(const std::optional<bridge::SlatePurpose>& p) noexcept;
std::optional<bridge::SlatePurpose> purpose_out(const std::optional<wc::SlatePurpose>& p) noexcept;

/// A machine-size count as the bridge's 32-bit count, saturating.
std::uint32_t narrow_count(std::uint64_t n) noexcept;

}  // namespace korvo::ffi::api::contact

namespace korvo::ffi::boundary {

/// The contact failure mapping for the exchange's failures: a carried
/// wallet, receive, invoice or finalize failure keeps its own mapping's kind,
/// with the exchange's text in front of its own.
bridge::WalletError from_contacts(const wallet_contacts::ContactsError& e);
/// The bridge kind of an exchange failure: the kind's own, or the carried
/// error's for the four kinds that pass one on.
bridge::WalletErrorKind bridge_kind(const wallet_contacts::ContactsError& e) noexcept;

/// The exchange's relay context of a call: the session's relay, the relay
/// mode, no meeting relays; "murabox is not configured for this wallet"
/// (unsupported) without a relay.
std::expected<wallet_contacts::ContactsContext, bridge::WalletError> contacts_context(session::Session& s,
                                                                                      bridge::ContactRelayMode mode);

}  // namespace korvo::ffi::boundary
