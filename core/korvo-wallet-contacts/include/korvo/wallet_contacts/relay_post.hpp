#pragma once
// One post straight to a contact's mailbox on its home relay, for the
// messages that do not wait in the outbox (the unpair notice): refused when
// relays are not to be used, never retried or kept.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "korvo/crypto/bytes.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet_contacts/context.hpp"

namespace korvo::wallet_contacts::relay {

/// Posts the armoured envelope from `from` to `destination` (a mailbox
/// address) on the relay `home_relay` names ("host" or "host:port").
/// The relay side of this wallet reaches relays directly; an onion address
/// is passed on for the day it routes through one, and is not used yet.
asio::awaitable<Result<void>> post_to_contact(const ContactsContext& ctx, const transport::RelayIdentity& from,
                                              const std::string& destination, const std::string& home_relay,
                                              const std::optional<std::string>& onion, crypto::ByteView envelope);

}  // namespace korvo::wallet_contacts::relay
