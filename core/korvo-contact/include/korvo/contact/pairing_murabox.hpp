#pragma once
// The pairing relay over murabox relays: one short connection per post, one
// drain per mailbox list.
#include <memory>

#include "korvo/contact/pairing_ops.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/murabox/tunnel.hpp"

namespace korvo::contact {

class MuraboxPairingRelay final : public PairingRelay {
  public:
    /// `base` gives the time limits; each call takes the endpoint it is given.
    MuraboxPairingRelay(murabox::ClientConfig base, std::shared_ptr<murabox::Tunnel> tunnel,
                        std::shared_ptr<crypto::RandomSource> random)
        : base_(std::move(base)), tunnel_(std::move(tunnel)), random_(std::move(random)) {}

    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity& from,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override;
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit = std::nullopt) override;
    asio::awaitable<bool> relay_name_allowed(const transport::RelayEndpoint& relay) override;
    /// As `take`, with the relay's failure as it came (which tells a relay
    /// that could not be reached apart from other failures).
    asio::awaitable<std::expected<void, murabox::MailboxError>> drain(const transport::RelayEndpoint& relay,
                                                                      std::vector<transport::RelayIdentity> boxes,
                                                                      Handler handle, Limit limit = std::nullopt) const;

  private:
    murabox::ClientConfig base_;
    std::shared_ptr<murabox::Tunnel> tunnel_;
    std::shared_ptr<crypto::RandomSource> random_;
};

}  // namespace korvo::contact
