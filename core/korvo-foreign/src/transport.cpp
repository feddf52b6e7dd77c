/*
 * Sends a slate to another wallet's foreign API over HTTP and keeps the reply until it is asked
 * for. A delivery first checks the peer's version, then posts the slate, and accepts the answer
 * only if it carries the same slate id. The reply is not returned by deliver but put in the
 * AnswerBox, from which take hands it out once. The box is guarded by its own mutex and bounded in
 * size, so an uncollected reply can be pushed out by later ones.
 */
#include "korvo/foreign/transport.hpp"

#include <algorithm>
#include <cctype>

#include "log.hpp"
#include "wire.hpp"

namespace korvo::foreign {

namespace {
// Ids match whatever the case of their letters. The parameters are unsigned char because tolower
// is undefined for negative values.
bool same_id(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

void AnswerBox::put(std::string slate_id, transport::SlatePayload reply) {
    std::lock_guard lock(mu_);
    // The older answer for this id goes before the size is checked, so replacing an answer in a
    // full box pushes out no other one.
    std::erase_if(answers_, [&](const Answer& a) { return same_id(a.slate_id, slate_id); });
    if (answers_.size() >= kAnswerBoxSize) answers_.pop_front();
    answers_.push_back(Answer{std::move(reply), std::move(slate_id)});
}

// Removes the answer it returns, so a second take for the same id gets nullopt unless a new one
// was put.
std::optional<transport::SlatePayload> AnswerBox::take(std::string_view slate_id) {
    std::lock_guard lock(mu_);
    auto it =
        std::find_if(answers_.begin(), answers_.end(), [&](const Answer& a) { return same_id(a.slate_id, slate_id); });
    if (it == answers_.end()) return std::nullopt;
    auto reply = std::move(it->reply);
    answers_.erase(it);
    return reply;
}

std::size_t AnswerBox::size() const {
    std::lock_guard lock(mu_);
    return answers_.size();
}

namespace transport_ops {
std::optional<std::string> slate_id_of(const transport::SlatePayload& slate) {
    auto text = transport::payload_text(slate);
    if (!text) return std::nullopt;
    return wire::slate_id(*text);
}
}  // namespace transport_ops

// Destination and slate id are checked before the first request, so a bad one costs no network
// traffic. Each step returns its own error, and the box is touched only after all have passed.
boost::asio::awaitable<std::expected<void, ForeignClientError>> HttpTransport::send_over_http(
    std::string destination, transport::SlatePayload slate) {
    auto to = client::parse_destination(destination, true);
    if (!to) co_return std::unexpected(ForeignClientError::of_url(to.error()));
    auto id = transport_ops::slate_id_of(slate);
    if (!id) co_return std::unexpected(ForeignClientError::of_rpc(RpcError::SlateNotJson));

    auto version_body = client::check_version_body();
    auto version = co_await client_->post_call(*to, std::move(version_body));
    if (!version) co_return std::unexpected(version.error());
    auto v = client::read_version_answer(*version);
    if (!v) co_return std::unexpected(ForeignClientError::of_rpc(v.error()));
    log(store::LogLevel::Debug, kClientTarget, "foreign api version checked",
        {{"v3", v->v3 ? "true" : "false"}, {"v2", v->v2 ? "true" : "false"}});
    // The slate is posted only to a peer that lists V2; one that lists V3 alone ends in
    // NoCommonVersion.
    if (!v->v2) co_return std::unexpected(ForeignClientError::of(ForeignClientError::Kind::NoCommonVersion));

    auto body = client::receive_tx_body(slate);
    if (!body) co_return std::unexpected(ForeignClientError::of_rpc(body.error()));
    auto answer = co_await client_->post_call(*to, std::move(*body));
    if (!answer) co_return std::unexpected(answer.error());
    auto reply = client::read_receive_answer(*answer);
    if (!reply) co_return std::unexpected(ForeignClientError::of_rpc(reply.error()));
    auto reply_id = transport_ops::slate_id_of(*reply);
    // A well-formed answer about another slate is refused, so it cannot be stored as the reply to
    // this one.
    if (!reply_id || !same_id(*reply_id, *id))
        co_return std::unexpected(ForeignClientError::of_rpc(RpcError::NotAnAnswer));
    log(store::LogLevel::Debug, kTransportTarget, "answer received", {{"slate_id", *id}});
    // Stored under the id that was sent, not the reply's own spelling of it.
    answers_->put(*id, std::move(*reply));
    co_return std::expected<void, ForeignClientError>{};
}

// Success means the reply is already in the box. A failure is reduced to the Backend kind, with
// the client error's chain passed along as its detail.
boost::asio::awaitable<std::expected<void, transport::TransportError>> HttpTransport::deliver(
    std::string destination, transport::SlatePayload payload) {
    auto r = co_await send_over_http(std::move(destination), std::move(payload));
    if (r) co_return std::expected<void, transport::TransportError>{};
    co_return std::unexpected(transport::TransportError{transport::TransportError::Kind::Backend,
                                                        std::string(kHttpTransport), nullptr, r.error().chain()});
}

}  // namespace korvo::foreign
