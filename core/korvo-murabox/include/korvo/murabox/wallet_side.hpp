#pragma once
// What the relay gives an open wallet: its mailbox subscription as the
// inbox's message source, the "murabox" transport that delivers slates,
// and the posting of notices.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/inbox.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/relay_inbox.hpp"

namespace korvo::murabox {

/// The subscription of the wallet's own mailbox as the inbox's source.
class SubscriptionSource final : public wallet::inbox::InboxSource {
  public:
    explicit SubscriptionSource(std::shared_ptr<Subscription> sub) : sub_(std::move(sub)) {}
    const std::shared_ptr<Subscription>& subscription() const noexcept { return sub_; }

    bool drain() const override { return sub_->drain(); }
    std::optional<wallet::inbox::InboxMessage> take_next() override;
    asio::awaitable<wallet::inbox::SourceEvent> next_event(SteadyClock::time_point deadline) override;
    asio::awaitable<std::expected<void, std::string>> acknowledge(const std::string& key) override;
    void release(const std::string& key) override;
    asio::awaitable<std::expected<void, std::string>> repost(const std::string& key) override;
    wallet::inbox::WorkerState status() const override;
    asio::awaitable<wallet::inbox::WorkerState> status_change(wallet::inbox::WorkerState seen) override;
    std::optional<std::string> last_failure() const override;
    std::optional<std::chrono::nanoseconds> retry_delay() const override;
    void request_stop() override;
    asio::awaitable<void> finished() override;

  private:
    std::shared_ptr<Subscription> sub_;
};

/// The wallet's view of a handed-out message.
wallet::inbox::InboxMessage wallet_message(const InboxMessage& m);

/// Starts the worker for the client and wraps its subscription.
std::expected<std::shared_ptr<SubscriptionSource>, MuraboxError> open_source(std::shared_ptr<const RelayClient> client,
                                                                             asio::any_io_executor executor,
                                                                             bool drain);

/// The "murabox" transport of a wallet: slates go to relay addresses
/// through the handle's current client.
class RelayTransport final : public transport::Transport, public wallet::SlateDeliverer {
  public:
    explicit RelayTransport(std::shared_ptr<ClientHandle> handle) : handle_(std::move(handle)) {}
    std::string_view name() const override { return kTransportName; }
    asio::awaitable<std::expected<void, transport::TransportError>> deliver(std::string destination,
                                                                            transport::SlatePayload payload) override;
    asio::awaitable<std::expected<Reach, transport::TransportError>> deliver_reach(
        std::string destination, transport::SlatePayload payload) override;

  private:
    std::shared_ptr<ClientHandle> handle_;
};

/// Notices to relay peers, posted through the handle's current client.
class RelayNoticePoster final : public wallet::murabox_notice::NoticeRelay {
  public:
    explicit RelayNoticePoster(std::shared_ptr<ClientHandle> handle) : handle_(std::move(handle)) {}
    std::optional<std::string> peer_key(std::string_view destination, wallet::Network network) const override;
    asio::awaitable<std::expected<void, transport::TransportError>> post(
        std::string destination, wallet::murabox_notice::RelayNotice notice) override;

  private:
    std::shared_ptr<ClientHandle> handle_;
};

}  // namespace korvo::murabox
