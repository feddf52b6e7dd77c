#pragma once
// The slot through which notices about a contact's transactions leave the
// wallet: the wallet does not know contacts, so the contacts layer installs
// a sender that queues such notices in the contact's private mailbox.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <optional>

#include "korvo/store/types.hpp"
#include "korvo/wallet/murabox_notice.hpp"

namespace korvo::wallet {

class Wallet;
struct OpenWallet;

class ContactNoticeSender {
  public:
    virtual ~ContactNoticeSender() = default;
    /// The error's message is the contacts layer's refusal.
    using Outcome = std::expected<void, std::unique_ptr<std::exception>>;
    /// Nothing is done until the result is awaited.
    virtual boost::asio::awaitable<Outcome> queue_contact_notice(std::shared_ptr<Wallet> wallet,
                                                                 store::ContactId contact,
                                                                 murabox_notice::RelayNotice notice) const = 0;
};

/// The one-time reply key a slate file carries, so that its answer may come
/// back sealed to this wallet: the public half of a key the contacts layer
/// derives for the account and the slate, and finds again when the answer
/// arrives. Installed by the contacts layer like the notice sender.
class ReplyKeySource {
  public:
    virtual ~ReplyKeySource() = default;
    /// None when no key can be derived (the slate file then carries none).
    virtual std::optional<std::array<std::uint8_t, 32>> reply_key(const OpenWallet& open, std::uint32_t account,
                                                                  const store::SlateId& slate) const = 0;
};

}  // namespace korvo::wallet
