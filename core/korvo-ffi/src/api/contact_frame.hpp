#pragma once
// What every contact, pairing and key-check call shares once the bridge has
// handed it over: the contact id text and its parser, the bounded-text check,
// the contact error mapping, the contact context a call takes of its session
// (relays and relay mode), the open wallet as the pairing operations see it,
// store steps on the blocking pool, and the building of `ContactView`.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/bridge/records.hpp"
#include "korvo/contact/pairing_ops.hpp"
#include "korvo/contact/pairing_reads.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "session/session.hpp"

namespace korvo::ffi::api::contact {

namespace asio = boost::asio;
namespace kc = korvo::contact;

/// Limits of the texts the application hands to the contact calls.
inline constexpr std::size_t kLinkLimit = 16'384;
inline constexpr std::size_t kRelayTextLimit = 260;
inline constexpr std::size_t kMaxMeetingRelays = 16;
inline constexpr std::size_t kMaxPairingWords = 16;
inline constexpr std::size_t kLabelLimit = 48;
inline constexpr std::size_t kAppContactLimit = 256;

/// 32 lowercase hexadecimal digits, the first byte first.
std::string contact_id_text(const store::ContactId& id);
/// Exactly 32 hexadecimal digits of either case once surrounding white
/// space is removed; "not a contact id" (invalidArgument) otherwise.
std::expected<store::ContactId, bridge::WalletError> parse_contact_id(std::string_view text);
/// The text itself when it is at most `limit` bytes, else
/// "{name} is longer than any KORVO {name}" (invalidPairingText).
std::expected<std::string, bridge::WalletError> check_text_len(std::string text, std::size_t limit,
                                                               std::string_view name);
/// An app contact: 1 to 256 bytes of UTF-8 without control characters
/// (below U+0020, U+007F to U+009F); "name is not allowed" otherwise.
std::expected<void, bridge::WalletError> check_app_contact(std::string_view text);

/// Whole milliseconds since the epoch (towards zero, saturating).
std::int64_t millis(const crypto::TimePoint& t) noexcept;
/// Seconds since the epoch as milliseconds, saturating.
std::int64_t millis_of_secs(std::uint64_t secs) noexcept;

/// A failed pairing's cause as the application reads it: the three
/// refusals (0 to 2) are `refused`, 3 `changedOnTheWay`, 4 `expired`,
/// 5 `notConfirmed`.
bridge::PairingFailureReason pairing_failure_reason(std::uint8_t cause) noexcept;

/// A contact as the application sees it.
bridge::ContactView contact_view_from(const kc::reads::ContactView& v);
std::vector<bridge::ContactView> contact_views_from(const std::vector<kc::reads::ContactView>& v);
/// Pairing words and short authentication words as bridge entries.
std::vector<bridge::SasEntry> sas_entries(const std::vector<kc::words::WordRow>& rows);

/// The contact-format network byte of the session's chain.
std::uint8_t network_byte(const session::Session& s) noexcept;

/// The open wallet as the pairing operations use it. A locked wallet gives
/// the environment without a store, so an operation meets "wallet is locked"
/// at its first store step, after the checks that come before it.
kc::PairingWallet pairing_wallet(session::Session& s);

/// The environment of the open wallet, or "wallet is locked".
std::expected<std::shared_ptr<const wallet::WalletEnv>, bridge::WalletError> open_env(session::Session& s);

template <typename T>
using StepResult = std::expected<T, wallet::ContactStepError>;

/// Runs `body(tx)` in one transaction ("BEGIN IMMEDIATE" ... "COMMIT" or
/// "BEGIN DEFERRED") on the blocking pool; every failure rolls back.
template <typename T, typename Body>
asio::awaitable<StepResult<T>> store_step(std::shared_ptr<const wallet::WalletEnv> env, bool write, Body body) {
    auto job = wallet::run_store_job(
        std::move(env), [write, body = std::move(body)](const wallet::WalletEnv& e) mutable -> StepResult<T> {
            return wallet::in_store_transaction(e, write, body);
        });
    auto out = co_await std::move(job);
    co_return out;
}

/// Runs a blocking contact store step of `korvo-wallet-contact-steps`.
template <typename Step>
auto blocking_step(std::shared_ptr<const wallet::WalletEnv> env, Step step) {
    return wallet::run_store_job(std::move(env), std::move(step));
}

}  // namespace korvo::ffi::api::contact

namespace korvo::ffi::boundary {

/// The common contact failure mapping: the kind by the failure, the message
/// the failure's text with the texts it wraps.
bridge::WalletError from_contact(const contact::PairingError& e);
/// A failure of a contact store step: a contact refusal, or a wallet failure
/// with its own kind.
bridge::WalletError from_contact_step(const wallet::ContactStepError& e);

/// The contact context of a call: the session's relay configuration, the
/// relay mode and no meeting relays; "murabox is not configured for this
/// wallet" (unsupported) without a relay.
std::expected<contact::ContactRelayContext, bridge::WalletError> contact_session(session::Session& s,
                                                                                 bridge::ContactRelayMode mode);
/// The same with meeting relays: each at most 260 bytes ("meeting relay too
/// long", checked before any is read), at most 16, each a domain with an
/// optional port other than 0; a relay named twice is kept once.
std::expected<contact::ContactRelayContext, bridge::WalletError> contact_relay_for(
    session::Session& s, bridge::ContactRelayMode mode, const std::vector<std::string>& meeting);

}  // namespace korvo::ffi::boundary
