// The client handle, posting and push registration.
#include "korvo/murabox/client.hpp"

#include <algorithm>
#include <mutex>

#include "korvo/crypto/hash.hpp"
#include "korvo/murabox/seal.hpp"
#include "log.hpp"
#include "post_exchange.hpp"
#include "utf8.hpp"

namespace korvo::murabox {

// Gives out a counted pointer copied under the shared lock, so a caller keeps its client alive
// even if attach or release swaps the handle's pointer a moment later. After release the result is
// null, and callers must test for that.
RelayClientPtr ClientHandle::current() const {
    std::shared_lock l(mu_);
    return current_;
}

// Builds the new client before taking the exclusive lock, so readers in current wait only for the
// pointer swap. A client attached earlier is replaced, not altered: posts that already hold it
// finish with the old identity.
RelayClientPtr ClientHandle::attach(transport::RelayIdentity identity) {
    auto c = std::make_shared<const RelayClient>(config_, std::move(identity), tunnel_, random_,
                                                 RelayClient::Prefilter{}, lines_);
    std::unique_lock l(mu_);
    current_ = c;
    return c;
}

// Drops only the handle's own reference. A post under way holds its own and runs to its end, while
// later sends find null and fail with no_identity.
void ClientHandle::release() {
    std::unique_lock l(mu_);
    current_.reset();
}

namespace client {

// Fields not assigned here keep the defaults of ClientConfig, so a new Tuning value has no effect
// until it is copied in this function.
ClientConfig new_config(transport::RelayEndpoint endpoint, const Tuning& t) {
    ClientConfig c;
    c.endpoint = std::move(endpoint);
    c.wallet_version = std::string(kWalletVersion);
    c.connect_limit = t.connect_timeout;
    c.answer_limit = t.response_timeout;
    c.ping_interval = t.ping_interval;
    c.drain_limit = t.drain_timeout;
    c.first_retry = t.reconnect_min;
    c.retry_ceiling = t.reconnect_max;
    return c;
}

std::shared_ptr<ClientHandle> new_handle(ClientConfig config, std::shared_ptr<Tunnel> tunnel, bool enabled,
                                         std::shared_ptr<crypto::RandomSource> random) {
    return std::make_shared<ClientHandle>(std::move(config), std::move(tunnel), enabled, std::move(random));
}

RelayClientPtr attach_identity(ClientHandle& handle, transport::RelayIdentity identity) {
    return handle.attach(std::move(identity));
}
RelayClientPtr current_client(const ClientHandle& handle) { return handle.current(); }
const transport::RelayAddress& own_address(const RelayClient& client) { return client.identity().address(); }

// Works on a copy, so limits, retry times and wallet version carry over and the config passed in
// stays as it was.
ClientConfig for_endpoint(const ClientConfig& config, transport::RelayEndpoint endpoint) {
    ClientConfig c = config;
    c.endpoint = std::move(endpoint);
    return c;
}

// The checks run before any connection is made: a bad address or non-text slate costs no network
// traffic. Both views are read again after suspension points, so the caller must keep their bytes
// alive until the post completes.
asio::awaitable<std::expected<void, MuraboxError>> post(const RelayClient& client, std::string_view destination,
                                                        std::string_view slate_bytes) {
    // Parsed against the network of the client's own address, so the destination is judged by the
    // network the wallet itself uses.
    auto dest = transport::address::parse_address(destination, client.identity().address().network);
    if (!dest) co_return std::unexpected(MuraboxError::destination(dest.error()));
    if (!detail::valid_utf8(slate_bytes)) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::BinarySlate));
    // Every event of the post, its session's and sealing's included, is in its span.
    const log::SpanGuard span("murabox_post",
                              {{"transport", std::string(kTransportName)}, {"relay", client.config().endpoint.host}});
    // Awaited here rather than handed back as an unstarted coroutine, because the span guard and
    // the parsed address live in this frame and must outlast the whole post.
    co_return co_await post_message(client, *dest, slate_bytes);
}

// Seals first and connects afterwards, so a sealing failure is returned without the relay being
// contacted. Unlike post it does not check the text for UTF-8; a direct caller has to bring valid
// text.
asio::awaitable<std::expected<void, MuraboxError>> post_message(const RelayClient& client,
                                                                const transport::RelayAddress& destination,
                                                                std::string_view text) {
    auto sealed = seal_message(text, destination, client.identity(), client.random());
    if (!sealed) co_return std::unexpected(sealed.error());
    co_return co_await post_prepared(client,
                                     frames::post_slate(client.identity().address(), destination, std::move(*sealed)));
}

// The common end of every post made through this namespace: picks the way to the relay, measures
// the time and logs the outcome. The frame is taken by value, so it stays alive in this coroutine
// while either route works with a reference to it.
asio::awaitable<std::expected<void, MuraboxError>> post_prepared(const RelayClient& client, PostSlate frame) {
    const auto start = SteadyClock::now();
    std::expected<void, MuraboxError> outcome;
    // With post lines the client hands the frame to them; without, the post opens a connection for
    // this one frame and closes it again.
    if (auto* lines = client.post_lines())
        outcome = co_await lines->post(client, frame);
    else
        outcome = co_await detail::post_alone(client, frame);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    const auto elapsed = std::to_string(std::max<std::int64_t>(ms, 0));
    // A post that never reached the relay (no connection) is reported by its
    // caller; one that failed on a connection is logged here.
    const auto unreached = [](const MuraboxError& e) {
        // A timeout counts as unreached only while the connection was awaited. One that ran out
        // waiting for the answer happened on a live connection and is therefore logged below.
        return e.kind == MuraboxError::Kind::Connect ||
               (e.kind == MuraboxError::Kind::Timeout && e.awaiting == Awaiting::Connection);
    };
    if (outcome)
        log::event(log::Level::Debug, log::kClient, "murabox message posted", {{"elapsed_ms", elapsed}});
    else if (!unreached(outcome.error()))
        log::event(log::Level::Warn, log::kClient, "murabox post failed",
                   {{"elapsed_ms", elapsed}, {"error", outcome.error().message()}});
    co_return outcome;
}

// Sorts an error for the mailbox side: the relay broke or refused the protocol, something failed
// locally, or, for all other kinds, the connection counts as lost.
std::variant<DeadlineReached, MailboxError> classify_failure(MuraboxError error, SteadyClock::time_point deadline) {
    using K = MuraboxError::Kind;
    // Both conditions are needed. With a deadline 10 s away, a timeout after 3 s is an ordinary
    // loss; the same timeout seen at or after the deadline means the caller's time is up. Other
    // error kinds keep their class even when the deadline has passed.
    if (error.kind == K::Timeout && SteadyClock::now() >= deadline) return DeadlineReached{};
    MailboxError::Kind cls = MailboxError::Kind::Lost;
    switch (error.kind) {
        case K::Relay:
        case K::UnsupportedRelayVersion:
        case K::Frame: cls = MailboxError::Kind::Protocol; break;
        case K::Message:
        case K::Randomness: cls = MailboxError::Kind::Local; break;
        // Connect errors and early timeouts land here, as does any kind added later without its
        // own case.
        default: cls = MailboxError::Kind::Lost; break;
    }
    return MailboxError{cls, std::move(error), 0};
}

// The match is exact and case-sensitive: "Register" or "register " gives BadAction.
std::expected<PushAction, PushError> parse_push_action(std::string_view text) {
    if (text == "register") return PushAction::Register;
    if (text == "unregister") return PushAction::Unregister;
    return std::unexpected(PushError{PushError::Kind::BadAction});
}

// Refuses an empty token, one longer than kMaxPushTokenLen, or one with a character outside ASCII
// letters, digits and "-.:_". The stamp is passed through unchecked.
std::expected<PushRequest, PushError> check_push_token(PushAction action, std::string_view token, std::uint64_t stamp) {
    const bool ok =
        !token.empty() && token.size() <= kMaxPushTokenLen && std::all_of(token.begin(), token.end(), [](char c) {
            // The ranges are spelled out so that the result does not depend on the locale. Leaving
            // out the newline matters as well: push_text separates its fields with it, and a token
            // containing one could pass for further fields.
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                   c == ':' || c == '_';
        });
    if (!ok) return std::unexpected(PushError{PushError::Kind::BadToken});
    return PushRequest{std::string(token), stamp, action};
}

// Builds five fields joined by newlines, with none at the end: tag, action, address key, token,
// stamp. For token "abc" and stamp 17 the text ends in "abc\n17". These exact bytes are signed, so
// a change of order, separator or spelling makes signatures fail wherever the old form is
// expected.
std::string push_text(const PushRequest& request, std::string_view address_key_text) {
    std::string out(kPushTextTag);
    out += '\n';
    out += request.action == PushAction::Register ? "register" : "unregister";
    out += '\n';
    out += address_key_text;
    out += '\n';
    out += request.token;
    out += '\n';
    out += std::to_string(request.stamp);
    return out;
}

std::expected<crypto::EcdsaSignature, crypto::CryptoError> sign_push(const transport::RelayIdentity& identity,
                                                                     const PushRequest& request) {
    // The key text comes from the same identity that signs, so the address named in the text and
    // the signing key cannot drift apart.
    const auto text = push_text(request, transport::address::address_key_text(identity.address()));
    return crypto::ecdsa_sign(
        crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        identity.secret_key());
}

}  // namespace client

namespace detail {

// Sends the frame and reads until the relay answers it with Ok or Error. The trailing true in the
// result marks that an answer arrived, even a refusal; send and receive failures leave it out.
asio::awaitable<PostAnswer> post_and_wait(RelaySession& session, const PostSlate& frame,
                                          std::chrono::milliseconds answer_limit) {
    // One deadline covers the send and all reads. With a limit of 10 s and a send that takes 2 s,
    // 8 s remain for the answer, and unrelated frames do not extend it.
    const auto deadline = deadline_after(answer_limit);
    if (auto sent = co_await relay_session::send_frame(session, frame, deadline); !sent)
        co_return PostAnswer{std::unexpected(sent.error())};
    for (;;) {
        auto f = co_await relay_session::receive_frame(session, deadline, Awaiting::Answer);
        if (!f) co_return PostAnswer{std::unexpected(f.error())};
        if (f->kind == RelayFrame::Kind::Ok) co_return PostAnswer{{}, true};
        if (f->kind == RelayFrame::Kind::Error)
            co_return PostAnswer{std::unexpected(MuraboxError::relay_error(f->error)), true};
        log::event(log::Level::Debug, log::kClient, "murabox frame ignored while an answer was awaited");
    }
}

// One connection for one message: connect, greet in Send mode, post, close. A failure in the first
// two steps returns at once, before the slate has been sent.
asio::awaitable<std::expected<void, MuraboxError>> post_alone(const RelayClient& client, const PostSlate& frame) {
    auto conn =
        co_await relay_session::connect(client.tunnel(), client.config().endpoint, client.config().connect_limit);
    if (!conn) co_return std::unexpected(conn.error());
    auto greeted = co_await relay_session::greet(std::move(*conn), client.config().session(), WalletMode::Send);
    if (!greeted) co_return std::unexpected(greeted.error());
    auto outcome = co_await post_and_wait(*greeted, frame, client.config().answer_limit);
    // Runs whether the post succeeded or not; the outcome is already stored, so closing cannot
    // change what the caller is told.
    co_await relay_session::close_connection(*greeted);
    co_return std::move(outcome.result);
}

}  // namespace detail

namespace client_inbox {
void release_client(ClientHandle& handle) { handle.release(); }
bool enabled(const ClientHandle& handle) { return handle.enabled(); }
std::shared_ptr<Tunnel> route_handle(const ClientHandle& handle) { return handle.tunnel(); }
}  // namespace client_inbox

namespace relay_transport {

namespace {
/// Posts through the handle's current client; with `told`, an Error answer
/// that may follow a kept message gives `MayBeKept` instead of the error.
asio::awaitable<std::expected<PostFate, transport::TransportError>> post_current(const ClientHandle& handle,
                                                                                 std::string_view slate_text,
                                                                                 std::string_view destination,
                                                                                 bool told) {
    // This local pointer keeps the client alive across the await below, since post takes it by
    // reference and release may run meanwhile.
    auto c = handle.current();
    if (!c) co_return std::unexpected(no_identity());
    auto r = co_await client::post(*c, destination, slate_text);
    if (r) co_return PostFate::Kept;
    // The message may already lie in the mailbox although the relay answered with an error. A
    // caller that asked to be told gets that as a result of its own, since sending again could
    // deliver the slate twice; otherwise it is an ordinary error.
    if (told && r.error().may_have_kept()) {
        log::event(log::Level::Warn, log::kClient, "murabox post answered with an error that may follow a kept message",
                   {{"error", r.error().chain()}});
        co_return PostFate::MayBeKept;
    }
    co_return std::unexpected(wrap_error(r.error()));
}
}  // namespace

asio::awaitable<std::expected<void, transport::TransportError>> send(const ClientHandle& handle,
                                                                     std::string_view slate_text,
                                                                     std::string_view destination) {
    auto r = co_await post_current(handle, slate_text, destination, false);
    if (!r) co_return std::unexpected(std::move(r.error()));
    // Nothing is lost by dropping the value: with `told` false, the only success is Kept.
    co_return std::expected<void, transport::TransportError>{};
}

asio::awaitable<std::expected<PostFate, transport::TransportError>> send_told(const ClientHandle& handle,
                                                                              std::string_view slate_text,
                                                                              std::string_view destination) {
    co_return co_await post_current(handle, slate_text, destination, true);
}

}  // namespace relay_transport
}  // namespace korvo::murabox
