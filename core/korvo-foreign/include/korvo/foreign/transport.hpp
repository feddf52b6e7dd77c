#pragma once
// The direct slate transport "http": checks the other wallet's API version,
// posts the slate with receive_tx, checks that the answer replies to this
// very slate and keeps it in an answers box, from which its owner takes it
// by slate id.
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "korvo/foreign/client.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::foreign {

inline constexpr std::string_view kHttpTransport = "http";
inline constexpr std::size_t kAnswerBoxSize = 64;

/// Answers of direct sends, at most 64, oldest first; slate ids compare
/// without regard to ASCII case.
class AnswerBox {
  public:
    void put(std::string slate_id, transport::SlatePayload reply);
    std::optional<transport::SlatePayload> take(std::string_view slate_id);
    std::size_t size() const;

  private:
    struct Answer {
        transport::SlatePayload reply;
        std::string slate_id;
    };
    mutable std::mutex mu_;
    std::deque<Answer> answers_;
};

namespace transport_ops {
/// The id of a slate text: a JSON object with a string member "id" of at
/// most 64 bytes.
std::optional<std::string> slate_id_of(const transport::SlatePayload& slate);
}  // namespace transport_ops

class HttpTransport final : public transport::Transport, public wallet::SlateDeliverer {
  public:
    HttpTransport(std::shared_ptr<const ForeignClient> client, std::shared_ptr<AnswerBox> answers)
        : client_(std::move(client)), answers_(std::move(answers)) {}
    std::string_view name() const override { return kHttpTransport; }
    /// The wallet's delivery: failures carry the transport name and the
    /// client error's text.
    boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(
        std::string destination, transport::SlatePayload payload) override;
    /// The send itself, with the client's own error.
    boost::asio::awaitable<std::expected<void, ForeignClientError>> send_over_http(std::string destination,
                                                                                   transport::SlatePayload slate);
    const std::shared_ptr<AnswerBox>& answers() const noexcept { return answers_; }

  private:
    std::shared_ptr<const ForeignClient> client_;
    std::shared_ptr<AnswerBox> answers_;
};

}  // namespace korvo::foreign
