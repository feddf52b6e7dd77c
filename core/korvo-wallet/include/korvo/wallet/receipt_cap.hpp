#pragma once
// Slates that arrive unasked (at the wallet's own HTTP or onion listener)
// each leave an open receipt until their sender finalizes; the cap bounds
// them per transport and per peer address, so that a stranger can neither
// fill the wallet nor make it give up a genuine sender's receipts. Receipts
// of no known sender (behind the onion, a local proxy) have a cap of their
// own in which the oldest gives way, and every unasked receipt is given up
// a few days after it came, by chain height and by wallet time.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/transport/payload.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet::receipt_cap {

inline constexpr std::size_t kPerSender = 10;
/// Open receipts of verified senders per transport.
inline constexpr std::size_t kTotal = 100;
/// Open receipts of no known sender per transport; at the cap the oldest
/// one that can be cancelled makes room for the newcomer.
inline constexpr std::size_t kAnonymous = 20;
/// Blocks past the node's tip at which an unasked receipt is given up at
/// the latest, whatever time to live its slate states (three days).
inline constexpr std::uint64_t kUnaskedTtlBlocks = 3 * chain_constants::kBlocksPerDay;
/// Wallet time after which an unasked receipt is given up, whatever the
/// node's tip (three days).
inline constexpr std::int64_t kUnaskedLifetimeSecs = 3 * 24 * 3600;

/// Why the cap does not let a slate in.
struct CapRefusal {
    enum class Kind : std::uint8_t { FromSender, AtCap, Unchecked, Wallet };
    Kind kind{Kind::AtCap};
    WalletError wallet;  // Unchecked (the node error of a cancel), Wallet
    std::string message() const;
};

/// Open receipts whose counterparty equals the sender byte for byte; 0 without a sender.
std::size_t count_from_sender(const std::optional<std::string>& sender, const std::vector<db_tasks::OpenReceipt>& open);
/// What of a slate its sender cannot change without breaking it: the
/// commitments of its inputs and outputs (the outputs' range proofs bind
/// them, the inputs are the coins it spends), sorted. The sender excess is
/// kept for a slate without any, though nothing signs it.
struct SlateBody {
    std::vector<crypto::Commitment> commitments;
    std::optional<crypto::PublicKey> excess;
};
SlateBody body_of(const transport::Slate& slate);
/// Whether a stored slate carries the body of an incoming one: a commitment
/// of both, or (for an incoming slate without commitments) the same excess.
bool same_body(const SlateBody& incoming, const SlateBody& stored);
/// Stored slates that carry the incoming slate's body (one slate body sent
/// again under other ids, with other excesses); 0 without one.
std::size_t count_from_body(const std::optional<SlateBody>& body, const std::vector<SlateBody>& open);

/// The order in which open receipts are tried for cancelling at the total
/// cap: newest first, receipts without a counterparty last.
std::vector<TxId> eviction_order(const std::vector<db_tasks::OpenReceipt>& open);
/// The receipts without a counterparty, oldest first: the order in which
/// they give way at their own cap.
std::vector<TxId> anonymous_order(const std::vector<db_tasks::OpenReceipt>& open);

/// Which open receipt of a verified sender gives way at the total cap.
enum class GiveWay : std::uint8_t {
    /// None: the slate is refused at the cap.
    Never,
    /// The newest first (`eviction_order`).
    NewestFirst,
    /// The oldest first (the listener's: a flood of slates from many
    /// addresses only ever keeps a place for a while, and a genuine payer
    /// is always let in).
    OldestFirst,
};

/// The receipts of verified senders, oldest first.
std::vector<TxId> oldest_named_order(const std::vector<db_tasks::OpenReceipt>& open);

/// Lets a slate in while its sender and its slate body (`body`, see
/// `SlateBody`) each have fewer than 10 open receipts
/// and its side of the transport has room: fewer than 100 receipts of
/// verified senders for a slate with a sender, fewer than 20 receipts
/// without one for a slate without. At a limit the tip is refreshed (at
/// most once a minute, which also ends receipts past their time) and the
/// receipts counted again. At the total cap, with a sender, one open
/// receipt of a verified sender is cancelled in the order `give_way` names
/// (none with `GiveWay::Never`). The sender must be one the caller verified
/// (the relay sender of a relay message, a listener's peer network), never
/// a text a slate carries. At the cap of receipts without a sender the
/// oldest of them that can be cancelled gives way (`anonymous_order`), so a
/// stranger's flood never keeps out a genuine payment that comes the same
/// anonymous way.
boost::asio::awaitable<std::expected<void, CapRefusal>> enforce_cap(Wallet& w, std::string transport,
                                                                    store::SlateId slate_id,
                                                                    std::optional<std::string> sender,
                                                                    GiveWay give_way = GiveWay::Never,
                                                                    std::optional<SlateBody> body = std::nullopt);

/// Receives a slate that reached the wallet unasked under the cap. The
/// sender is the one the caller verified: the relay sender, or a listener
/// peer's network (an IPv4 address, an IPv6 /64) when one is known, never
/// a text the peer declares; it is counted against the per-sender limit and
/// recorded as the receipt's counterparty. At the total cap the receipts of
/// verified senders give way as `give_way` says (a listener passes
/// `GiveWay::OldestFirst`); one without a sender takes the place of the
/// oldest receipt without one. A refusal at the cap is
/// `ReceiveError::OpenReceipts`. The receipt is given up at
/// `kUnaskedTtlBlocks` past the tip at the latest (its slate's time to live
/// when that is sooner) and `kUnaskedLifetimeSecs` of wallet time after it
/// came.
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(
    Wallet& w, std::string transport, transport::SlatePayload payload, std::optional<std::string> sender,
    GiveWay give_way = GiveWay::Never);
/// `receive_unsolicited` of a slate its caller already checked (a listener
/// checks a slate before it counts in its windows).
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(
    Wallet& w, std::string transport, CheckedSlate checked, std::optional<std::string> sender,
    GiveWay give_way = GiveWay::Never);

}  // namespace korvo::wallet::receipt_cap
