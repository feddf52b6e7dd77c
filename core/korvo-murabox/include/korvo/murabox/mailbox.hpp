#pragma once
// Draining a list of mailboxes that share one relay over one session, and
// posting one message to a mailbox.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

/// At most this many mailboxes in one drain.
inline constexpr std::size_t kMaxDrainMailboxes = 50;

enum class MailboxMessageVerdict : std::uint8_t { Done, Keep };
enum class MailboxDrainStatus : std::uint8_t {
    Emptied = 0,
    Limit = 1,
    Kept = 2,
    Unacknowledged = 3,
    Stopped = 4,
    NotVisited = 5
};

struct MailboxDrainReport {
    std::uint64_t received{0};
    std::uint64_t acknowledged{0};
    MailboxDrainStatus status{MailboxDrainStatus::NotVisited};
    bool operator==(const MailboxDrainReport&) const = default;
};

/// A message of a mailbox that did not open: its sender (or why that did
/// not parse) and the reason code of the inbox.
struct UnopenedMessage {
    std::expected<transport::RelayAddress, transport::AddressError> sender;
    std::uint8_t reason{4};
};
using OpenedMailboxMessage = std::variant<std::string, UnopenedMessage>;

/// What a drain hands each new message to: the opened text (or why it did
/// not open), its relay id and the mailbox's position in the request.
using MailboxHandler = std::function<asio::awaitable<MailboxMessageVerdict>(
    const OpenedMailboxMessage&, const std::string& msg_id, std::size_t position)>;

/// The settings of a drain. What a relay sends for one subscription before
/// its answer is held (to be taken after the answer) up to `held_messages`
/// messages and `held_bytes` bytes; what did not fit waits on the relay and
/// is asked for again once the held ones are taken.
struct MailboxClient {
    ClientConfig config;
    std::uint64_t message_limit{std::numeric_limits<std::uint64_t>::max()};
    std::chrono::milliseconds drain_limit{std::chrono::seconds(120)};
    std::size_t held_messages{kMaxHeldMessages};
    std::size_t held_bytes{kMaxHeldBytes};
};

namespace client_inbox {
/// Opens one message read from a mailbox with that mailbox's identity.
OpenedMailboxMessage open_mailbox_message(const transport::RelayIdentity& identity, const SlateFrame& frame);
}  // namespace client_inbox

namespace mailbox {

/// One report per mailbox in the request's order, or the failure.
asio::awaitable<std::expected<std::vector<MailboxDrainReport>, MailboxError>> drain_mailboxes(
    const MailboxClient& client, Tunnel& tunnel, const std::vector<transport::RelayIdentity>& mailboxes,
    MailboxHandler handler);

/// Seals a text to the mailbox and posts it from the identity.
asio::awaitable<std::expected<void, MailboxError>> post_to_mailbox(const RelayClient& client,
                                                                   const transport::RelayAddress& mailbox,
                                                                   std::string_view text);

}  // namespace mailbox
}  // namespace korvo::murabox
