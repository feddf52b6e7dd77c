/*
 * Runs one relay WebSocket, with a reading coroutine that fills a queue and callers that take
 * messages from it, write, ping and close. `open_over` completes the handshake before it starts
 * the reading, and the loop ends by queueing one last message that says how the stream ended. Two
 * timers serve as signals: one wakes a caller waiting for a message, the other a reader waiting
 * for room. The shared state has no lock, so calls belong on the stream's executor; `wake` gets
 * there by posting.
 */
#pragma once
// The WebSocket under a relay connection, for either byte stream (TCP, or
// TLS over TCP). Only ws_plain.cpp and ws_tls.cpp include this: each stream
// type is a heavy unit of its own.
#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "korvo/murabox/constants.hpp"
#include "ws_open.hpp"

namespace korvo::murabox::relay_connect::detail {

using namespace boost::asio::experimental::awaitable_operators;
namespace websocket = beast::websocket;
namespace sys = boost::system;

template <class Ws>
class WsConnection final : public Connection, public std::enable_shared_from_this<WsConnection<Ws>> {
  public:
    template <class Stream>
    explicit WsConnection(Stream&& s)
        : ws_(std::forward<Stream>(s)), wake_(ws_.get_executor()), room_(ws_.get_executor()) {
        last_ = SteadyClock::now();
        // A longer message makes the read fail, which `read_loop` passes on as an Error message
        // and the end of the connection.
        ws_.read_message_max(kMaxFrameLen);
        // The 30 seconds bound the opening and closing handshakes. Beast's idle timeout and
        // automatic pings are off, so noticing a silent relay is up to the caller, through
        // `last_traffic` and `ping`.
        ws_.set_option(
            websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
        // Pings, pongs and close frames count as traffic too. Beast calls this only while a read
        // is running, so `last_` stands still while reading is paused.
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_ = SteadyClock::now(); });
    }

    Ws& ws() { return ws_; }

    // Call once, after the handshake and with the object held by a shared_ptr. The captured `self`
    // keeps the connection alive until `read_loop` returns, so dropping the outside pointers does
    // not end it; `abort` or `close` does.
    void start() {
        asio::co_spawn(
            ws_.get_executor(), [self = this->shared_from_this()]() { return self->read_loop(); }, asio::detached);
    }

    // Queued messages go first, even after a wake or past the deadline. An empty result means
    // woken or out of time, never closed, as the end of the stream arrives as a message. `woken_`
    // stays set until it is seen, so a wake between two calls is not lost.
    asio::awaitable<std::optional<WsMessage>> next(SteadyClock::time_point deadline) override {
        for (;;) {
            if (!queue_.empty()) {
                auto m = std::move(queue_.front());
                queue_.pop_front();
                held_.messages -= 1;
                held_.bytes -= m.data.size();
                if (held_.paused && half_empty()) room_.cancel();
                co_return m;
            }
            if (woken_) {
                woken_ = false;
                co_return std::nullopt;
            }
            if (SteadyClock::now() >= deadline) co_return std::nullopt;
            wake_.expires_at(deadline);
            sys::error_code ec;
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    asio::awaitable<std::expected<void, MuraboxError>> write_text(std::string text,
                                                                  SteadyClock::time_point deadline) override {
        if (ended_)
            co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, "connection is closed"));
        ws_.text(true);
        // Counted before the write begins, so an answer that arrives while it is still running
        // already carries the new count. A message queued after one write holds 1; the next
        // request makes the count 2, which shows that the message came too early to answer it.
        ++writes_;
        asio::steady_timer timer(ws_.get_executor(), deadline);
        sys::error_code ec;
        // The redirected error lets a failed write count as finished; if it threw, `||` would go
        // on waiting for the timer.
        auto r = co_await (ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec)) ||
                           timer.async_wait(asio::use_awaitable));
        if (r.index() == 1) {
            // The cancelled write may have left part of a frame on the wire, so the stream cannot
            // be used again.
            abort();
            co_return std::unexpected(MuraboxError::timeout(Awaiting::Answer));
        }
        if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
        co_return std::expected<void, MuraboxError>{};
    }

    // Does not raise `writes_`, since a ping is no request that a frame could answer.
    asio::awaitable<std::expected<void, MuraboxError>> ping(SteadyClock::time_point deadline) override {
        if (ended_)
            co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, "connection is closed"));
        asio::steady_timer timer(ws_.get_executor(), deadline);
        sys::error_code ec;
        auto r = co_await (ws_.async_ping({}, asio::redirect_error(asio::use_awaitable, ec)) ||
                           timer.async_wait(asio::use_awaitable));
        if (r.index() == 1) {
            abort();
            co_return std::unexpected(MuraboxError::timeout(Awaiting::Traffic));
        }
        if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
        co_return std::expected<void, MuraboxError>{};
    }

    // Tries the closing handshake for at most `limit`, ignores its outcome and then drops the
    // socket in either case.
    asio::awaitable<void> close(std::chrono::milliseconds limit) override {
        if (!ended_ && ws_.is_open()) {
            asio::steady_timer timer(ws_.get_executor(), limit);
            sys::error_code ec;
            co_await (ws_.async_close(websocket::close_reason{}, asio::redirect_error(asio::use_awaitable, ec)) ||
                      timer.async_wait(asio::use_awaitable));
        }
        abort();
    }

    void abort() noexcept override {
        // Set before the cancel so that a paused `read_loop` sees it on waking. Closing the socket
        // then fails the read, and the loop queues its last message.
        aborted_ = true;
        room_.cancel();
        sys::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    SteadyClock::time_point last_traffic() const noexcept override { return last_; }

    HeldMessages held() const noexcept override { return held_; }
    std::uint64_t writes_begun() const noexcept override { return writes_; }

    void wake() noexcept override {
        try {
            // The weak pointer keeps a waiting post from prolonging the connection's life. Posting
            // can throw, which must not leave a noexcept method.
            asio::post(ws_.get_executor(), [weak = this->weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->woken_ = true;
                    self->wake_.cancel();
                }
            });
        } catch (...) {
        }
    }

  private:
    void push(WsMessage m) {
        last_ = SteadyClock::now();
        m.writes_before = writes_;
        held_.messages += 1;
        held_.bytes += m.data.size();
        held_.most_messages = std::max(held_.most_messages, held_.messages);
        held_.most_bytes = std::max(held_.most_bytes, held_.bytes);
        queue_.push_back(std::move(m));
        wake_.cancel();
    }

    // Tested before a read, not after, so the last message read may carry the bytes past the
    // limit. Either limit stops reading, but both must be at half or less to resume: with a
    // message limit of 8, it stops at 8 and goes on at 4.
    bool full() const noexcept { return held_.messages >= kMaxQueuedMessages || held_.bytes >= kMaxQueuedBytes; }
    bool half_empty() const noexcept {
        return held_.messages <= kMaxQueuedMessages / 2 && held_.bytes <= kMaxQueuedBytes / 2;
    }

    asio::awaitable<void> read_loop() {
        for (;;) {
            // Back-pressure: once the queue is full nothing more is read
            // until half of it was taken (or the stream dropped), so that
            // reading goes on in runs rather than one message at a time.
            if (full()) {
                held_.paused = true;
                while (!aborted_ && !half_empty()) {
                    // This timer never runs out in practice; only a cancel from `next` or `abort`
                    // ends the wait, and the loop then tests its condition again.
                    room_.expires_at(SteadyClock::time_point::max());
                    sys::error_code wait;
                    co_await room_.async_wait(asio::redirect_error(asio::use_awaitable, wait));
                }
                held_.paused = false;
            }
            beast::flat_buffer buf;
            sys::error_code ec;
            co_await ws_.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                const bool text = ws_.got_text();
                push(WsMessage{text ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
                               beast::buffers_to_string(buf.data())});
                continue;
            }
            // Set before the push, so a caller woken by the last message is refused if it tries to
            // write.
            ended_ = true;
            if (ec == websocket::error::closed) {
                const auto& reason = ws_.reason();
                if (reason.code == websocket::close_code::none)
                    push(WsMessage{WsMessage::Kind::CloseNoCode});
                else
                    push(WsMessage{WsMessage::Kind::Close, {}, static_cast<std::uint16_t>(reason.code)});
            } else if (ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
                       ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset) {
                push(WsMessage{WsMessage::Kind::End});
            } else {
                push(WsMessage{WsMessage::Kind::Error, ec.message()});
            }
            co_return;
        }
    }

    // Declared before the timers, which the constructor builds from its executor; members are
    // initialised in this order.
    Ws ws_;
    asio::steady_timer wake_;
    asio::steady_timer room_;
    std::deque<WsMessage> queue_;
    HeldMessages held_;
    SteadyClock::time_point last_;
    std::uint64_t writes_{0};
    bool ended_{false};
    bool woken_{false};
    bool aborted_{false};
};

/// Runs the client handshake over the stream and starts the connection's reading.
template <class Stream>
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> open_over(Stream stream, std::string host) {
    sys::error_code ec;
    auto c = std::make_shared<WsConnection<websocket::stream<Stream>>>(std::move(stream));
    co_await c->ws().async_handshake(host, "/", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
    c->start();
    co_return c;
}

}  // namespace korvo::murabox::relay_connect::detail
