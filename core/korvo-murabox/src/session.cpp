// Greeting a relay, reading its frames, sending, keepalive and closing.
#include "korvo/murabox/session.hpp"

#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/murabox/constants.hpp"
#include "log.hpp"

namespace korvo::murabox {

using namespace boost::asio::experimental::awaitable_operators;
constexpr auto debug = log::Level::Debug;
constexpr auto info = log::Level::Info;
constexpr auto warn = log::Level::Warn;

// Compares d with the time left on the clock instead of adding first, as now + d could overflow. A
// negative d gives now, a deadline already reached. With a positive clock reading,
// SteadyClock::duration::max() does not fit, so the deadline becomes a year from now; if even that
// does not fit, it is now.
SteadyClock::time_point deadline_after(SteadyClock::duration d) noexcept {
    const auto now = SteadyClock::now();
    if (d < SteadyClock::duration::zero()) return now;
    if (SteadyClock::time_point::max() - now >= d) return now + d;
    const auto year = std::chrono::duration_cast<SteadyClock::duration>(kOneYear);
    if (SteadyClock::time_point::max() - now >= year) return now + year;
    return now;
}

namespace relay_session {

asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> connect(
    Tunnel& tunnel, const transport::RelayEndpoint& endpoint, std::chrono::milliseconds limit,
    std::optional<std::pair<std::string, std::uint16_t>> given_onion) {
    // The tunnel turns the caller's limit into the one that applies to this endpoint. It covers
    // the tunnel's connection and the websocket handshake together, not each of them.
    const auto bound = tunnel.connect_limit(endpoint, limit);
    // The lambda is a coroutine that reaches its captures through the closure object, so open has
    // to stay a named local that outlives the wait below.
    auto open = [&]() -> asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> {
        auto stream = co_await tunnel.connect_relay(endpoint, given_onion);
        if (!stream)
            co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Connect, stream.error().text));
        co_return co_await relay_connect::handshake(std::move(*stream), endpoint);
    };
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline_after(bound));
    // Whichever side finishes first cancels the other. A failed connection is returned as a value,
    // not thrown, so it counts as finishing and comes back at once as index 0; index 1 means the
    // timer ran out.
    auto r = co_await (open() || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::unexpected(MuraboxError::timeout(Awaiting::Connection));
    co_return std::move(std::get<0>(r));
}

// Reads until a frame worth the caller's attention arrives and skips the rest. The deadline is a
// point in time, so skipped frames do not lengthen the wait. The awaiting value only names, in a
// timeout error, what was being waited for.
asio::awaitable<std::expected<RelayFrame, MuraboxError>> receive_frame(RelaySession& session,
                                                                       SteadyClock::time_point deadline,
                                                                       Awaiting awaiting) {
    if (!session.open()) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::NotConnected));
    for (;;) {
        auto m = co_await session.connection().next(deadline);
        if (!m) co_return std::unexpected(MuraboxError::timeout(awaiting));
        switch (m->kind) {
            case WsMessage::Kind::Text: {
                // A frame that cannot be read is skipped and the session goes on; only a close,
                // the end of the stream, a websocket failure or the deadline ends the wait with an
                // error.
                auto f = frames::read_relay_frame(m->data);
                if (!f) {
                    log::event(debug, log::kSession, "murabox frame ignored", {{"error", f.error().message()}});
                    continue;
                }
                if (f->kind == RelayFrame::Kind::Unknown) {
                    log::event(debug, log::kSession, "murabox frame of unknown type ignored");
                    continue;
                }
                if (f->kind == RelayFrame::Kind::NotObject) {
                    log::event(debug, log::kSession, "murabox keepalive ignored");
                    continue;
                }
                // Answers come in the order of the requests, each after its
                // request: one that came before the last request was written
                // belongs to none still awaited.
                if ((f->kind == RelayFrame::Kind::Ok || f->kind == RelayFrame::Kind::Error) &&
                    m->writes_before < session.answers_from) {
                    // With answers_from at 2, an Ok that carries writes_before 1 is dropped and
                    // one that carries 2 is passed on. Only Ok and Error are held to this;
                    // challenges, slates and versions pass whenever they come.
                    log::event(debug, log::kSession, "murabox answer that came before the request ignored");
                    continue;
                }
                co_return std::move(*f);
            }
            case WsMessage::Kind::Binary: log::event(debug, log::kSession, "murabox binary frame ignored"); continue;
            case WsMessage::Kind::Close:
                log::event(info, log::kSession, "murabox relay sent a close frame",
                           {{"code", std::to_string(m->code)}});
                // A close with a code, one without and a bare end of stream all give Closed. The
                // kept post lines take that kind, like Websocket, as a dropped connection and may
                // post once more over a fresh one.
                co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Closed));
            case WsMessage::Kind::CloseNoCode:
                log::event(info, log::kSession, "murabox relay sent a close frame without a code");
                co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Closed));
            case WsMessage::Kind::End:
                log::event(info, log::kSession, "murabox relay ended the stream without a close frame");
                co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::Closed));
            case WsMessage::Kind::Error:
                log::event(warn, log::kSession, "murabox websocket failed", {{"error", m->data}});
                co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, m->data));
        }
    }
}

// Waits without a deadline. This is no coroutine itself but hands on the one of receive_frame,
// which keeps a reference: the session must outlive the awaitable.
asio::awaitable<std::expected<RelayFrame, MuraboxError>> next_frame(RelaySession& session) {
    return receive_frame(session, SteadyClock::time_point::max(), Awaiting::Traffic);
}

asio::awaitable<std::expected<void, MuraboxError>> send_frame(RelaySession& session, const ClientFrame& frame,
                                                              SteadyClock::time_point deadline) {
    if (!session.open()) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::NotConnected));
    auto text = frames::frame_text(frame);
    if (!text) co_return std::unexpected(MuraboxError::of_frame(text.error()));
    auto written = co_await session.connection().write_text(std::move(*text), deadline);
    // Taken after the write and whether or not it succeeded. From here on receive_frame drops an
    // Ok or Error that belongs to an earlier request, which is why requests go through send_frame
    // and not straight to the connection.
    session.answers_from = session.connection().writes_begun();
    co_return written;
}

// Leaves answers_from alone, so a ping sent while a request awaits its answer does not make that
// answer look stale.
asio::awaitable<std::expected<void, MuraboxError>> send_ping(RelaySession& session, SteadyClock::time_point deadline) {
    if (!session.open()) co_return std::unexpected(MuraboxError::of(MuraboxError::Kind::NotConnected));
    co_return co_await session.connection().ping(deadline);
}

// Does nothing on a session that is not open, so a second call is harmless. The session lets go of
// the connection only after the close has had its kCloseWait.
asio::awaitable<void> close_connection(RelaySession& session) {
    if (!session.open()) co_return;
    co_await session.connection().close(kCloseWait);
    session.drop();
}

// Takes over the connection; on failure it goes away with the local session and the caller gets
// only the error. Each of the three steps has a response_timeout of its own, so with 10 seconds
// set the greeting may take about 30.
asio::awaitable<std::expected<RelaySession, MuraboxError>> greet(ConnectionPtr connection, SessionConfig config,
                                                                 WalletMode mode) {
    RelaySession s(std::move(connection), std::move(config));
    const auto step = s.config().response_timeout;
    using FK = RelayFrame::Kind;

    // 1. The first challenge.
    auto d1 = deadline_after(step);
    for (;;) {
        auto f = co_await receive_frame(s, d1, Awaiting::Challenge);
        if (!f) co_return std::unexpected(f.error());
        if (f->kind == FK::Challenge) {
            s.challenge = f->text;
            break;
        }
        log::event(debug, log::kSession, "murabox frame ignored before the first challenge");
    }

    // 2. Client details, accepted with an Ok.
    auto d2 = deadline_after(step);
    // The deadline covers both the write and the wait for the Ok: if the write takes 4 of 10
    // seconds, 6 are left for the answer.
    if (auto sent = co_await send_frame(s, frames::client_details(s.config().wallet_version, mode), d2); !sent)
        co_return std::unexpected(sent.error());
    for (;;) {
        auto f = co_await receive_frame(s, d2, Awaiting::Answer);
        if (!f) co_return std::unexpected(f.error());
        if (f->kind == FK::Ok) break;
        if (f->kind == FK::Challenge) {
            // The newest challenge replaces the one before it at every step, because subscribe
            // builds its frame from whatever the session holds last.
            s.challenge = f->text;
            continue;
        }
        if (f->kind == FK::Error) co_return std::unexpected(MuraboxError::relay_error(f->error));
        log::event(debug, log::kSession, "murabox frame ignored before client details were accepted");
    }

    // 3. The version; a relay that cannot tell is taken as it is.
    auto d3 = deadline_after(step);
    if (auto sent = co_await send_frame(s, GetVersion{}, d3); !sent) co_return std::unexpected(sent.error());
    for (;;) {
        auto f = co_await receive_frame(s, d3, Awaiting::Answer);
        if (!f) {
            // Silence is accepted here, unlike in the first two steps: relay_version stays as it
            // was and the greeting succeeds. A closed or failed connection still ends it.
            if (f.error().kind == MuraboxError::Kind::Timeout) break;
            co_return std::unexpected(f.error());
        }
        if (f->kind == FK::Challenge) {
            s.challenge = f->text;
            continue;
        }
        if (f->kind == FK::GetVersion) {
            // Only a version that can be read and has a major number below the baseline is
            // refused. Text that does not parse ends the step too, with relay_version left unset
            // by it.
            if (auto v = frames::parse_version(f->text)) {
                if (v->major < kBaselineMajor)
                    co_return std::unexpected(
                        MuraboxError{.kind = MuraboxError::Kind::UnsupportedRelayVersion, .version = *v});
                s.relay_version = *v;
            }
            break;
        }
        // An Error here means only that the relay did not tell its version, while in the step
        // before it fails the greeting.
        if (f->kind == FK::Error) break;
        log::event(debug, log::kSession, "murabox frame ignored while the version was asked");
    }
    log::event(debug, log::kSession, "murabox relay greeted");
    co_return std::move(s);
}

// Needs a greeted session, as the frame is built from its challenge. Slates that come before the
// Ok are gathered and returned in order of arrival; later ones are left for whoever reads the next
// frames. If an error or the deadline comes first, only the error is returned, without the slates
// gathered so far.
asio::awaitable<std::expected<std::vector<SlateFrame>, MuraboxError>> subscribe(
    RelaySession& session, const transport::RelayIdentity& identity, SteadyClock::time_point deadline) {
    auto frame = frames::subscribe(identity, session.challenge);
    if (!frame) co_return std::unexpected(MuraboxError::of_frame(frame.error()));
    if (auto sent = co_await send_frame(session, *frame, deadline); !sent) co_return std::unexpected(sent.error());
    std::vector<SlateFrame> delivered;
    std::set<std::string> seen;
    for (;;) {
        auto f = co_await receive_frame(session, deadline, Awaiting::Answer);
        if (!f) co_return std::unexpected(f.error());
        switch (f->kind) {
            case RelayFrame::Kind::Ok: co_return delivered;
            case RelayFrame::Kind::Error: co_return std::unexpected(MuraboxError::relay_error(f->error));
            // Kept for the next request: the subscription under way was already sent with the
            // former challenge.
            case RelayFrame::Kind::Challenge: session.challenge = f->text; break;
            case RelayFrame::Kind::Slate: {
                // One message once, whatever the relay repeats.
                auto key = f->slate.muraboxmsgid ? "id:" + *f->slate.muraboxmsgid : "sig:" + f->slate.signature;
                // The prefixes keep ids and signatures apart in one set: an id abc is stored as
                // id:abc, a signature abc as sig:abc. The slate may be moved only now, after its
                // key has been built from its fields.
                if (seen.insert(std::move(key)).second) delivered.push_back(std::move(f->slate));
                break;
            }
            default: log::event(debug, log::kSession, "murabox frame ignored while a subscription was awaited"); break;
        }
    }
}

// Waits for two things in turn under the one deadline: the Ok, then a new challenge. Unless both
// arrive in time the caller gets an error or Refused, never Acknowledged.
asio::awaitable<std::expected<AckOutcome, MuraboxError>> acknowledge(RelaySession& session,
                                                                     const transport::RelayIdentity& identity,
                                                                     std::string_view message_id,
                                                                     SteadyClock::time_point deadline) {
    auto frame = frames::made(identity, message_id);
    if (!frame) co_return std::unexpected(MuraboxError::of_frame(frame.error()));
    if (auto sent = co_await send_frame(session, *frame, deadline); !sent) co_return std::unexpected(sent.error());
    for (;;) {
        auto f = co_await receive_frame(session, deadline, Awaiting::Answer);
        if (!f) co_return std::unexpected(f.error());
        if (f->kind == RelayFrame::Kind::Ok) break;
        if (f->kind == RelayFrame::Kind::Challenge) {
            // A new challenge replaces the session's and the wait goes on.
            session.challenge = f->text;
            continue;
        }
        if (f->kind == RelayFrame::Kind::Error) {
            log::event(warn, log::kSession, "murabox mailbox acknowledgement refused",
                       {{"msg_id", std::string(message_id)}, {"error", f->error.debug()}});
            // A refusal is an outcome, not an error: the session stays open and the caller decides
            // what to do next.
            co_return AckOutcome::Refused;
        }
        log::event(debug, log::kSession, "murabox frame ignored while an acknowledgement was awaited");
    }
    log::event(debug, log::kSession, "murabox mailbox message acknowledged", {{"msg_id", std::string(message_id)}});
    // A challenge seen before the Ok does not count here; it takes one that follows. A timeout in
    // this loop is thus returned even though the relay has already answered Ok.
    for (;;) {
        auto f = co_await receive_frame(session, deadline, Awaiting::Challenge);
        if (!f) co_return std::unexpected(f.error());
        if (f->kind == RelayFrame::Kind::Challenge) {
            session.challenge = f->text;
            co_return AckOutcome::Acknowledged;
        }
        log::event(debug, log::kSession, "murabox frame ignored while a challenge was awaited");
    }
}

// The result of the unsubscribe is dropped, so the connection is closed even when that frame could
// not be sent. Sending and closing are each given kCloseWait, so the two together can take twice
// that.
asio::awaitable<void> unsubscribe_and_close(RelaySession& session, const transport::RelayAddress& address) {
    if (!session.open()) co_return;
    (void)co_await send_frame(session, frames::unsubscribe(address), deadline_after(kCloseWait));
    co_await close_connection(session);
}

}  // namespace relay_session
}  // namespace korvo::murabox
