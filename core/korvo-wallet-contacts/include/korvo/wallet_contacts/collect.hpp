#pragma once
// One collection run: drains the contact mailboxes relay by relay (at most
// 50 mailboxes a round, contacts served round-robin), hands every message
// to the intake, keeps the relays' back-off, does the contact housekeeping
// and ends with an outbox delivery run.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/contact/card.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/outbox.hpp"

namespace korvo::wallet_contacts {

enum class CollectTrigger : std::uint8_t { Open = 0, Foreground = 1, Pull = 2, Push = 3 };

/// A pending pairing that failed in the run: its contact's id text and the
/// cause (0 to 2 refused, 3 changed on the way, 4 expired, 5 not confirmed).
struct FailedPairing {
    std::string contact_id;
    std::uint8_t reason{0};
    bool operator==(const FailedPairing&) const = default;
};

struct ContactCollectReport {
    std::uint64_t mailboxes{0};
    std::uint64_t messages{0};
    std::uint64_t pairings{0};
    std::vector<FailedPairing> failed_pairings;
    std::uint64_t outbox{0};
    std::vector<std::string> unreachable_relays;
};

namespace collect {

/// Where a message came from: this wallet's mailbox for the contact, or the
/// one it had before the contact's mailboxes moved (still watched a while).
enum class BoxKind : std::uint8_t { Current = 0, Previous = 1 };

/// One mailbox of a round.
struct MailboxEntry {
    BoxKind kind{BoxKind::Current};
    store::ContactId contact{};
};

/// What the intake counts over one relay group.
struct RoundContext {
    std::vector<MailboxEntry> entries;
    std::uint64_t messages{0};
    /// Contacts reported as unopenable in this run.
    std::vector<store::ContactId> unopenable;
    /// The relays a shop or an exchange may move to with a card update:
    /// those of the user's settings.
    std::vector<transport::RelayEndpoint> move_relays;
};

/// A newer card from contact `c`, applied as a card update within its
/// limits (one write transaction); `contactUpdated` when it changed the
/// contact. `relays` only for a card that came in a card message (the
/// relays a shop or an exchange may move to); a card attached to another
/// message may rename the contact but never moves its mailbox.
asio::awaitable<Result<void>> take_card_update(const ContactsWallet& w, const store::contacts::ContactRecord& c,
                                               contact::ContactCard card,
                                               std::optional<std::vector<transport::RelayEndpoint>> relays);

/// The intake of one drained message: true to acknowledge it (handled or
/// dropped for good), false to leave it on the relay.
asio::awaitable<bool> intake(const ContactsWallet& w, RoundContext& round, std::size_t index, std::string text);

}  // namespace collect

/// The run. `only` names the contacts to drain (at most 64; the cursor is
/// then left alone).
asio::awaitable<Result<ContactCollectReport>> contacts_collect_only(const ContactsContext& ctx, const ContactsWallet& w,
                                                                    CollectTrigger trigger,
                                                                    std::optional<std::vector<store::ContactId>> only);

}  // namespace korvo::wallet_contacts
