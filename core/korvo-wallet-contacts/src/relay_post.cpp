/*
 * Posts one sealed envelope to a contact's address through the context's relay client, armoring it
 * as text on the way out.
 */
#include "korvo/wallet_contacts/relay_post.hpp"

#include "korvo/contact/envelope.hpp"
#include "korvo/contact/relay.hpp"

namespace korvo::wallet_contacts::relay {

using K = ContactsErrorKind;

asio::awaitable<Result<void>> post_to_contact(const ContactsContext& ctx, const transport::RelayIdentity& from,
                                              const std::string& destination, const std::string& home_relay,
                                              const std::optional<std::string>& onion, crypto::ByteView envelope) {
    (void)onion;
    // The checks run before anything is sent: offline state, home relay, destination and client,
    // in that order. A home relay without an endpoint and a destination that does not parse on the
    // context's network both give RelayAddress.
    if (auto on = ctx.require_online(); !on) co_return std::unexpected(std::move(on.error()));
    auto endpoint = contact::relay::endpoint_for(home_relay, ctx.relays);
    if (!endpoint) co_return std::unexpected(ContactsError(K::RelayAddress));
    auto to = transport::address::parse_address(destination, ctx.relay_network);
    if (!to) co_return std::unexpected(ContactsError(K::RelayAddress));
    if (!ctx.relay) co_return std::unexpected(ContactsError::relay("no relay client is configured"));
    auto posting = ctx.relay->post(*endpoint, from, *to, contact::envelope::armor(envelope));
    auto posted = co_await std::move(posting);
    if (!posted) co_return std::unexpected(ContactsError::relay(posted.error()));
    co_return Result<void>{};
}

}  // namespace korvo::wallet_contacts::relay
