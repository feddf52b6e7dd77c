#pragma once
// Relay notices: a short message that tells the other party of a payment
// what it cannot see by itself, here that the sender cancelled it or that
// an invoice was withdrawn. The wallet decides whether a notice is due, to
// whom, and whether that peer is proven to run this wallet's software; the
// relay side encodes and posts it. A notice never fails the operation that
// triggers it: every failure is logged here and the caller goes on.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/store/wallet_store.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::murabox_notice {

enum class RelayNoticeKind : std::uint8_t { Declined = 0, Withdrawn = 1, Posted = 2, Cancelled = 3 };

struct RelayNotice {
    RelayNoticeKind kind{RelayNoticeKind::Cancelled};
    store::SlateId slate_id{};
    /// The kernel excess of a posted transaction; absent for other kinds.
    std::optional<store::CommitmentBytes> excess;
    bool operator==(const RelayNotice&) const = default;
};

/// The relay side of notices, held by the wallet context; the relay
/// component implements it. Without one, no notice goes out.
class NoticeRelay {
  public:
    virtual ~NoticeRelay() = default;
    /// The peer key (the canonical text of the relay address) of a
    /// destination that reads as a relay mailbox address of the network;
    /// none for anything else.
    virtual std::optional<std::string> peer_key(std::string_view destination, Network network) const = 0;
    /// Encodes the notice, posts it to the destination's mailbox and waits
    /// for the relay's answer; the transport's failure otherwise (which
    /// says whether the relay will never take it).
    virtual boost::asio::awaitable<std::expected<void, transport::TransportError>> post(std::string destination,
                                                                                        RelayNotice notice) = 0;
};

/// Where a due notice goes: the payment's slate id and the counterparty's
/// address (empty when only a linked contact knows where).
struct NoticeDue {
    store::SlateId slate_id{};
    std::string destination;
    bool operator==(const NoticeDue&) const = default;
};

/// A cancelled notice is due for an outgoing cancelled payment by relay (or
/// linked to a contact) whose S1 slate, and S3 when `needs_final_slate`, is
/// stored and whose cancellation was not answered yet.
std::expected<std::optional<NoticeDue>, errors::WalletError> cancelled_notice_due(store::StoreTx& s, TxId id,
                                                                                  bool needs_final_slate);
/// A withdrawn notice is due for an incoming invoice by relay (or linked to
/// a contact) whose I1 slate is stored and whose I3 slate is not.
std::expected<std::optional<NoticeDue>, errors::WalletError> withdrawn_notice_due(store::StoreTx& s, TxId id);

/// How a notice fared: sent (posted, or queued for a contact); withheld (the
/// peer is not proven to run this wallet, contacts are off, or the contacts
/// layer did not queue it); refused for good by the relay; or not sent for
/// a reason a later try may not meet (no address, no relay, a store or post
/// failure).
enum class SendFate : std::uint8_t { Sent, Withheld, Refused, Failed };

/// Sends one notice to a paired contact's mailbox or to a relay address,
/// only to a peer proven to run this wallet's software. Every fate but
/// sent is logged here.
boost::asio::awaitable<SendFate> send_notice_fate(Wallet& w, std::string destination, RelayNotice notice);
/// The same; true when sent.
boost::asio::awaitable<bool> send_notice(Wallet& w, std::string destination, RelayNotice notice);

/// A trigger's outcome: not due, sent, or not sent as `SendFate` tells
/// (`Withheld`, `Refused`, else `NotSent`, which covers a failed due read).
enum class NoticeOutcome : std::uint8_t { NotDue, Sent, NotSent, Withheld, Refused };
/// The triggers of cancel and release: each decides from the stored
/// transaction whether its notice is due, sends it and records that it
/// was sent. Cancel and release pass `needs_final_slate` = true.
boost::asio::awaitable<NoticeOutcome> notify_cancelled(Wallet& w, TxId id, bool needs_final_slate);
boost::asio::awaitable<NoticeOutcome> notify_withdrawn(Wallet& w, TxId id);

}  // namespace korvo::wallet::murabox_notice

namespace korvo::wallet::notices {

/// Whether an incoming slate is a late payment of an invoice this wallet
/// withdrew, so that the payer is owed its one withdrawn notice: the
/// transaction is cancelled and of the same slate, its withdrawn notice
/// was not sent yet, its issued I1 is stored and readable, and the incoming
/// slate is an I2 that pays exactly that invoice with a payer's partial
/// signature that verifies. Anything else, a forged answer included, is
/// false; only store errors fail.
std::expected<bool, errors::WalletError> withdrawn_payment(store::StoreTx& s, TxId id,
                                                           const transport::Slate& incoming);

}  // namespace korvo::wallet::notices

namespace korvo::wallet::murabox_notice {

/// Every notice body is padded with "0" to this length.
inline constexpr std::size_t kNoticeBodyLen = 256;
inline constexpr std::string_view kNoticeContentType = "application/json";
/// The text of a notice kind in the body.
std::string_view notice_kind_text(RelayNoticeKind k) noexcept;
/// The padded body: {"korvo":1,"type":…,"slate_id":…[,"excess":…],"pad":"000…"}, 256 bytes.
std::string encode_notice(const RelayNotice& notice);
/// The padded pairing notice body {"korvo":1,"type":"unpaired","pad":"000…"}.
std::string unpaired_notice_body();
/// The padded notice of this side's verdict on the short words of a pairing,
/// {"korvo":1,"type":"words","match":true|false,"pad":"000…"}.
std::string words_notice_body(bool matched);

}  // namespace korvo::wallet::murabox_notice
