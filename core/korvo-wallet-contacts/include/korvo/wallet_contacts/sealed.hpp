#pragma once
// Sealed slates: a transaction's slate sealed for a paired contact, posted
// to it through the outbox or written as a plain fallback; and a sealed
// text opened here, received, paid or finalized, with the answer sealed
// back to whoever sent it.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "korvo/transport/slate.hpp"
#include "korvo/wallet/contact_notice_slot.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet_contacts/context.hpp"
#include "korvo/wallet_contacts/message.hpp"

namespace korvo::wallet_contacts {

/// The purpose a slate travels with when the caller gives none: payment
/// for "S1", request for "I1", none otherwise.
std::optional<SlatePurpose> default_purpose(store::SlateStage stage) noexcept;

/// The sealed text of the transaction's slate for the contact. The contact
/// must be paired or verified, on an ordinary slot, take sealed slates and
/// not have sealing switched off.
asio::awaitable<Result<std::string>> contact_seal_slate(const ContactsWallet& w, const store::ContactId& contact,
                                                        wallet::TxId tx, std::optional<SlatePurpose> purpose);
/// Seals (whatever the contact's seal switch says), queues and, online,
/// delivers at once. A failed delivery leaves the entry queued.
asio::awaitable<Result<void>> contact_post_slate(const ContactsContext& ctx, const ContactsWallet& w,
                                                 const store::ContactId& contact, wallet::TxId tx,
                                                 std::optional<SlatePurpose> purpose);
/// The slate of a send or receipt still under way as plain text; the
/// contact it is linked to is marked degraded.
asio::awaitable<Result<std::string>> contact_plain_fallback(const ContactsWallet& w, wallet::TxId tx);

/// What an opened sealed text carries before its slate is read: the slate's
/// bytes as they were sealed (not checked to be text), and what the sender
/// gave with them.
struct OpenedSealedText {
    std::string bytes;
    std::optional<SlatePurpose> purpose;
    /// The known contact that sealed it.
    std::optional<store::ContactId> contact;
    std::optional<std::string> reference;
    std::optional<std::uint64_t> expiry;
};
/// Opens a sealed text addressed to this wallet and identifies its sender;
/// a card the sender attached updates the contact ("contact updated"). The
/// slate inside is handed back unread.
asio::awaitable<Result<OpenedSealedText>> sealed_open_text(const ContactsWallet& w, std::string text);

/// What an opened sealed text holds.
struct SealedSlateView {
    transport::Slate slate;
    std::string text;
    std::optional<SlatePurpose> purpose;
    /// The known contact that sealed it.
    std::optional<store::ContactId> contact;
    /// What the sender gave with an invoice: its reference and payment
    /// deadline (Unix seconds).
    std::optional<std::string> reference;
    std::optional<std::uint64_t> expiry;
};
asio::awaitable<Result<SealedSlateView>> sealed_open(const ContactsWallet& w, std::string text);
/// The slate of an opened sealed text read: "the sealed text holds no slate"
/// unless it is UTF-8 text of a slate.
Result<SealedSlateView> read_opened(OpenedSealedText opened);

/// A transaction made from a sealed slate, with its answer.
struct SealedTxResult {
    wallet::TxId tx_id{0};
    std::string slate_id;
    std::uint64_t amount{0};
    std::uint64_t fee{0};
    std::string answer;
    bool sealed{false};
};
asio::awaitable<Result<SealedTxResult>> sealed_receive(const ContactsWallet& w, std::string text);
asio::awaitable<Result<SealedTxResult>> sealed_pay(const ContactsWallet& w, std::string text,
                                                   std::uint64_t approved_amount, wallet::SendParams params);
/// The same, on a sealed text already opened and read.
asio::awaitable<Result<SealedTxResult>> sealed_receive(const ContactsWallet& w, SealedSlateView view);
asio::awaitable<Result<SealedTxResult>> sealed_pay(const ContactsWallet& w, SealedSlateView view,
                                                   std::uint64_t approved_amount, wallet::SendParams params);

/// The finalized transaction of a sealed answer ("S2" or "I2").
struct SealedFinalized {
    wallet::TxId tx_id{0};
    bool posted{false};
    /// The answer's slate id as 36-character text.
    std::string slate_id;
};
asio::awaitable<Result<SealedFinalized>> sealed_finalize(const ContactsWallet& w, std::string text);

namespace sealed {
/// The one-time reply key a request slate's text carries, if any (not all zero).
std::optional<std::array<std::uint8_t, 32>> reply_key_of(std::string_view slate_text);
/// The answer sealed to the reply key the received slate carries, armoured;
/// none when the received slate carries no usable key.
Result<std::optional<std::string>> encode_sealed_slate(const ContactsWallet& w, std::string_view received,
                                                       std::string_view answer);

/// The wallet's reply key source: the public half of the key that the
/// lookup of a sealed answer derives for a transaction still waiting for
/// its answer, so that an answer sealed to a slate file's key opens here.
/// Stateless; the session installs it in the wallet's reply key slot.
class ReplyKeys final : public wallet::ReplyKeySource {
  public:
    std::optional<std::array<std::uint8_t, 32>> reply_key(const wallet::OpenWallet& open, std::uint32_t account,
                                                          const store::SlateId& slate) const override;
};
}  // namespace sealed

}  // namespace korvo::wallet_contacts
