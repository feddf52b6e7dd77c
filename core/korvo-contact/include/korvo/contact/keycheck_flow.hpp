#pragma once
// The key-check operations of an open wallet: starting a check (queued in
// the new contact's outbox) and the user's decision on changed keys.
#include "korvo/contact/keycheck_ops.hpp"
#include "korvo/contact/pairing_ops.hpp"

namespace korvo::contact::keycheck {

enum class KeyCheckStart : std::uint8_t { Sent = 0, KeysChanged = 1 };

asio::awaitable<std::expected<KeyCheckStart, PairingError>> send_key_check(const PairingWallet& w,
                                                                           const store::ContactId& new_id,
                                                                           const store::ContactId& old_id);
asio::awaitable<std::expected<void, PairingError>> resolve(const PairingWallet& w, const store::ContactId& id,
                                                           KeysDecision decision);

}  // namespace korvo::contact::keycheck
