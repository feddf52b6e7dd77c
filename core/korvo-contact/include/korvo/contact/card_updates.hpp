#pragma once
// A contact's newer card, and this wallet moving its own mailbox for a
// contact: the limits on updates, the rule for moving to another relay, the
// card update this wallet sends when its mailbox moves, and the move of the
// provisional mailboxes of contacts paired in person. Everything runs inside
// the caller's one write transaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "korvo/contact/card.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/contact/pairing_records.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/store/contacts.hpp"

namespace korvo::contact::collect {

/// Accepted updates of one contact within a day, and of all contacts within an hour.
inline constexpr std::size_t kUpdatesPerContact = 3;
inline constexpr std::size_t kUpdatesInAll = 100;
/// How long the mailboxes a contact had before a move are still watched.
inline constexpr std::int64_t kPreviousKept = 604'800;

/// A newer card of a paired contact. `relays` is present only when the card
/// came in a card-update envelope: the relays a shop or an exchange may move to.
struct CardUpdate {
    store::ContactId contact{};
    ContactCard card;
    std::optional<std::vector<transport::RelayEndpoint>> relays;
};

/// Counts the update under "contact.updates" when the contact and all
/// contacts are still within their limits; false (and nothing counted) otherwise.
std::expected<bool, PairingError> check_update_limits(store::StoreTx& tx, const store::ContactId& contact,
                                                      std::int64_t now);

/// Whether a contact whose card named `stored_peer_mailbox` may move to the
/// relay of `next`: staying is always allowed; a person never moves; a shop
/// or an exchange moves to a listed relay, or to a domain name on port 443
/// (never to a bare IP address).
bool relay_move_allowed(std::string_view stored_peer_mailbox, const transport::RelayAddress& next, bool moving_kind,
                        const std::vector<transport::RelayEndpoint>& list, transport::RelayNetwork network);

/// Applies a newer card; true when the contact's card or mailboxes were written.
std::expected<bool, PairingError> apply_card_update(store::StoreTx& tx, crypto::RandomSource& random,
                                                    const pairing::WalletKeys& keys, const CardUpdate& update,
                                                    std::int64_t now);

}  // namespace korvo::contact::collect

namespace korvo::contact::contacts {

/// Gives every contact paired in person ("contact.inperson." set) a mailbox
/// of its own under a fresh box salt: the old pair is kept as the previous
/// mailboxes for a week (with the old salt under "contact.oldsalt.") and a
/// card update naming the new mailbox is queued in the contact outbox; the
/// marker goes. The number of contacts moved.
std::expected<std::uint64_t, PairingError> move_inperson_mailboxes(store::StoreTx& tx, crypto::RandomSource& random,
                                                                   const pairing::WalletKeys& keys,
                                                                   const relay::RelayContext& relays, std::int64_t now);

}  // namespace korvo::contact::contacts
