#pragma once
// Slates that arrive unasked (at the wallet's own HTTP or onion listener)
// each leave an open receipt until their sender finalizes; the cap bounds
// them per transport and per peer address, so that a stranger can neither
// fill the wallet nor make it give up a genuine sender's receipts.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/transport/payload.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet::receipt_cap {

inline constexpr std::size_t kPerSender = 10;
inline constexpr std::size_t kTotal = 100;

/// Why the cap does not let a slate in.
struct CapRefusal {
    enum class Kind : std::uint8_t { FromSender, AtCap, Unchecked, Wallet };
    Kind kind{Kind::AtCap};
    WalletError wallet;  // Unchecked (the node error of a cancel), Wallet
    std::string message() const;
};

/// Open receipts whose counterparty equals the sender byte for byte; 0 without a sender.
std::size_t count_from_sender(const std::optional<std::string>& sender, const std::vector<db_tasks::OpenReceipt>& open);

/// The order in which open receipts are tried for cancelling at the total
/// cap: newest first, receipts without a counterparty last.
std::vector<TxId> eviction_order(const std::vector<db_tasks::OpenReceipt>& open);

/// Lets a slate in while the sender has fewer than 10 and the transport
/// fewer than 100 open receipts; at a limit the tip is refreshed (at most
/// once a minute) and the receipts counted again. At the total cap, with a
/// sender and `make_room` (the relay inbox asks for it; a listener's slate
/// never makes room), one open receipt is cancelled (`eviction_order`). The sender must be one the caller verified (the
/// relay sender of a relay message, a listener's peer address), never a text a slate carries; without one nothing is
/// cancelled.
boost::asio::awaitable<std::expected<void, CapRefusal>> enforce_cap(Wallet& w, std::string transport,
                                                                    store::SlateId slate_id,
                                                                    std::optional<std::string> sender,
                                                                    bool make_room = false);

/// Receives a slate that reached the wallet's listener under the cap. The
/// sender is the peer's network address when one is known (never a text the
/// peer declares); it is counted against the per-sender limit and recorded
/// as the receipt's counterparty. A listener's slate never makes room: at
/// the total cap it is refused. A refusal at the cap is
/// `ReceiveError::OpenReceipts`.
boost::asio::awaitable<std::expected<ReceiveOutcome, ReceiveError>> receive_unsolicited(
    Wallet& w, std::string transport, transport::SlatePayload payload, std::optional<std::string> sender);

}  // namespace korvo::wallet::receipt_cap
