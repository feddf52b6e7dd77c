// One connection of the relay stand-in, for either stream type: the
// WebSocket session of the mailbox protocol, or a plain HTTP request.
#pragma once

#include <boost/beast/websocket/ssl.hpp>

#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/seal.hpp"
#include "relay.hpp"

namespace murabox_relay {

// Speaks the mailbox protocol over a WebSocket whose stream type is the template parameter. A
// single loop in run reads text frames and finishes handling each before reading the next, so
// requests are answered in order. Posts made on other connections arrive through push, which runs
// beside that loop; both paths meet in send, which lets one write through at a time. The global
// registry holds shared pointers to subscribed sessions, so a session must be owned by a
// shared_ptr before it runs, and it takes itself out of the registry when run ends.
template <class Ws>
class Session final : public Subscriber, public std::enable_shared_from_this<Session<Ws>> {
  public:
    template <class Stream>
    Session(Stream&& stream, Store& store, const Options& o)
        : ws_(std::forward<Stream>(stream)), store_(store), o_(o) {}
    Ws& ws() { return ws_; }

    void push(Store::Row row) override {
        // Returns without waiting for the write: the frame goes out in a coroutine of its own, so
        // a slow subscriber doesn't hold up the poster. The captured pointer keeps the session
        // alive until then, and the empty completion handler drops a failed write's exception.
        asio::co_spawn(
            ws_.get_executor(),
            [self = this->shared_from_this(), row = std::move(row)]() -> asio::awaitable<void> {
                // The session may have ended between the spawn and this point.
                if (self->closed_) co_return;
                json f = slate_frame(row.sender, row.body, row.signature, self->challenge_);
                if (!faults.has("no-ids")) f["muraboxmsgid"] = row.id;
                f["ver"] = std::string(korvo::murabox::kProtocolVersion);
                co_await self->send(frame(f));
            },
            [](std::exception_ptr) {});
    }

    asio::awaitable<void> run() {
        // Runs leave on every way out, including the exception a read throws when the peer
        // disconnects. The caller must still hold its shared_ptr then, because leave calls
        // shared_from_this.
        struct Leave {
            Session* s;
            ~Leave() { s->leave(); }
        } leave{this};
        ws_.read_message_max(korvo::murabox::kMaxFrameLen);
        co_await noise();
        // Reads and discards until the connection fails, so the client gets no challenge and no
        // answers.
        if (faults.has("silent")) {
            beast::flat_buffer b;
            for (;;) co_await ws_.async_read(b, asio::use_awaitable);
        }
        co_await new_challenge();
        // The client has its challenge by now, so it sees a working start and then a close. A
        // value of "1001" closes with that code; "nocode" sends a close without one.
        if (auto c = faults.get("close")) {
            if (*c == "nocode")
                co_await ws_.async_close(websocket::close_reason{}, asio::use_awaitable);
            else
                co_await ws_.async_close(websocket::close_reason(static_cast<std::uint16_t>(std::stoi(*c))),
                                         asio::use_awaitable);
            co_return;
        }
        // The first new_challenge left previous_ empty, so a signature over the announced
        // challenge now matches neither stored value. That is why subscribe also looks at this
        // fault when choosing its error kind.
        if (faults.has("stale-challenge")) challenge_ = random_token(24);  // rotated without telling
        for (;;) {
            // A fresh buffer for each message, since async_read appends to what is already there.
            beast::flat_buffer b;
            co_await ws_.async_read(b, asio::use_awaitable);
            if (!ws_.got_text()) continue;
            co_await handle(beast::buffers_to_string(b.data()));
        }
    }

  private:
    void leave() {
        // Set first, so that pushes already spawned but not yet started send nothing.
        closed_ = true;
        for (const auto& m : mailboxes_) {
            auto it = subscribers.find(m);
            if (it == subscribers.end()) continue;
            it->second.erase(this->shared_from_this());
            if (it->second.empty()) subscribers.erase(it);
        }
        mailboxes_.clear();
    }
    /// One write at a time: pushes and answers share the stream.
    asio::awaitable<void> send(std::string text, bool as_text = true) {
        // Waits on a timer that never expires by itself; the finishing writer cancels it. All
        // waiters wake together, the first to resume takes the stream and the others loop back to
        // wait again. The redirected error keeps the cancellation from being thrown.
        while (writing_) {
            auto t = std::make_shared<asio::steady_timer>(ws_.get_executor(), asio::steady_timer::time_point::max());
            write_waiters_.push_back(t);
            boost::system::error_code ec;
            co_await t->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        writing_ = true;
        // Released by destructor so that a write that throws still frees the stream and wakes the
        // waiters.
        struct Done {
            Session* s;
            ~Done() {
                s->writing_ = false;
                for (auto& t : s->write_waiters_) t->cancel();
                s->write_waiters_.clear();
            }
        } done{this};
        // Text or binary is a setting of the stream, not of the single write, so it may change
        // only once this send has its turn.
        ws_.text(as_text);
        co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
    }
    // The "delay" fault, in milliseconds, holds back answers only; challenges, pushes and waiting
    // messages go straight to send. As the read loop awaits the answer, later requests wait too.
    asio::awaitable<void> answer(json j) {
        if (auto d = faults.get("delay")) {
            asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(std::stoi(*d)));
            co_await t.async_wait(asio::use_awaitable);
        }
        co_await send(frame(std::move(j)));
    }
    asio::awaitable<void> new_challenge() {
        // The old value is kept so that subscribe can tell an outdated signature from a wrong one.
        previous_ = challenge_;
        challenge_ = random_token(24);
        co_await send(frame(text_frame("Challenge", challenge_)));
    }
    /// Frames a client must skip, sent before the first challenge.
    asio::awaitable<void> noise() {
        if (faults.has("noise")) {
            co_await send(std::string("\x01\x02"), false);
            co_await send(std::string(R"({"type":"Shiny"})"));
            co_await send(std::string("{}"));
            co_await send(std::string("ping"));
            co_await send(std::string(R"({"type":"Ok"})"));
            co_await send(frame(error_frame("UnknownError", "not yet")));
        }
        if (auto big = faults.get("big")) {
            const std::size_t n = std::stoul(*big);
            std::string t(R"({"type":"Shiny","pad":")");
            const std::string tail("\"}");
            // Pads the whole message to exactly n bytes: for 100, the 23 bytes of opening and 2 of
            // tail leave 75 for the padding.
            t.append(n - t.size() - tail.size(), 'x');
            t += tail;
            co_await send(t);
        }
    }

    std::optional<korvo::crypto::PublicKey> key_of(const std::string& text) {
        auto k = tp::address::decode_key_text(text, o_.network);
        if (!k) return std::nullopt;
        return *k;
    }

    asio::awaitable<void> handle(const std::string& text) {
        // Parsing with exceptions off gives a discarded value for bad JSON, so a malformed frame
        // gets an error answer and the session goes on.
        json j = json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("type") || !j["type"].is_string()) {
            co_await answer(error_frame("InvalidRequest", "not a frame"));
            co_return;
        }
        const auto type = j["type"].get<std::string>();
        // A missing or non-string field reads as empty text, leaving the handlers to refuse it
        // instead of throwing here.
        auto s = [&](const char* k) {
            return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
        };
        if (type == "ClientDetails") {
            if (faults.has("details-error"))
                co_await answer(error_frame("InvalidRequest", "wallet refused"));
            else {
                ++greetings;
                co_await answer(ok_frame());
            }
        } else if (type == "GetVersion") {
            if (faults.has("version-silent")) co_return;
            if (faults.has("version-error"))
                co_await answer(error_frame("InvalidRequest", "no version here"));
            else
                co_await answer(text_frame("GetVersion", faults.get("version").value_or(std::string("3.0.0"))));
        } else if (type == "Subscribe") {
            co_await subscribe(s("address"), s("signature"));
        } else if (type == "PostSlate") {
            co_await post(s("from"), s("to"), s("str"), s("signature"));
        } else if (type == "Made") {
            co_await made(s("address"), s("signature"), s("muraboxmsgid"));
        } else if (type == "Unsubscribe") {
            if (auto it = subscribers.find(s("address")); it != subscribers.end())
                it->second.erase(this->shared_from_this());
            mailboxes_.erase(s("address"));
            if (!faults.has("unsubscribe-silent")) co_await answer(ok_frame());
        } else {
            co_await answer(error_frame("InvalidRequest", "unknown frame type"));
        }
    }

    // The signature must cover the current challenge, which proves that the client holds the
    // mailbox key now. Subscribing again to the same mailbox is allowed and sends everything still
    // waiting once more.
    asio::awaitable<void> subscribe(const std::string& mailbox, const std::string& signature) {
        auto key = key_of(mailbox);
        if (!key) {
            co_await answer(error_frame("InvalidRequest", "not a mailbox address"));
            co_return;
        }
        if (!korvo::murabox::seal::verify_text(*key, challenge_, signature)) {
            const bool stale = !previous_.empty() && korvo::murabox::seal::verify_text(*key, previous_, signature);
            const bool rotated = faults.has("stale-challenge");
            co_await answer(
                error_frame(stale || rotated ? "InvalidChallenge" : "InvalidSignature", "subscription refused"));
            co_return;
        }
        // A strict relay for tests: one subscription a session at a time.
        if (faults.has("one-subscription") && !mailboxes_.empty() && !mailboxes_.contains(mailbox)) {
            co_await answer(error_frame("InvalidRequest", "another mailbox is subscribed"));
            co_return;
        }
        // From now on, what is posted to the mailbox is pushed here too (a
        // message posted while the waiting ones go out may come twice, under
        // one id).
        if (mailboxes_.insert(mailbox).second) subscribers[mailbox].insert(this->shared_from_this());
        // Used up by this subscription even when no message is waiting.
        const bool drop = faults.take("drop-delivery");
        int sent = 0;
        // Works on a copy of the rows, so the store isn't locked during the sends. Sending deletes
        // nothing: a row stays until made acknowledges it.
        for (const auto& row : store_.waiting(mailbox)) {
            json f = slate_frame(row.sender, row.body, row.signature, challenge_);
            if (!faults.has("no-ids")) f["muraboxmsgid"] = row.id;
            f["ver"] = std::string(korvo::murabox::kProtocolVersion);
            co_await send(frame(f));
            if (faults.has("dup-ids")) co_await send(frame(f));
            if (drop && ++sent == 1) {
                // Cuts the connection without a WebSocket close after the first message, which
                // stays stored and comes again on the next subscription.
                beast::get_lowest_layer(ws_).close();
                co_return;
            }
        }
        // A hostile relay for tests: after what waits, a flood of messages
        // nobody posted ("flood" of them, "flood-size" bytes of body each),
        // answered with Ok unless "flood-no-ok" is set. Their ids are
        // acknowledged like stored ones.
        if (auto n = faults.get("flood")) {
            const std::size_t count = std::stoul(*n);
            const std::size_t size = std::stoul(faults.get("flood-size").value_or("16"));
            const std::string body(size, 'x');
            for (std::size_t i = 0; i < count; ++i) {
                auto id = random_token(20);
                json f = slate_frame(mailbox, body, "00", challenge_);
                f["muraboxmsgid"] = id;
                flood_ids_.insert(std::move(id));
                co_await send(frame(f));
            }
            if (faults.has("flood-no-ok")) co_return;
        }
        co_await answer(ok_frame());
    }

    asio::awaitable<void> post(const std::string& from, const std::string& to, const std::string& body,
                               const std::string& signature) {
        auto sender = tp::address::parse_address(from, o_.network);
        auto dest = tp::address::parse_address(to, o_.network);
        if (!sender || !dest) {
            co_await answer(error_frame("InvalidRequest", "not a relay address"));
            co_return;
        }
        if (!korvo::murabox::seal::verify_text(sender->key, body, signature)) {
            co_await answer(error_frame("InvalidSignature", "post refused"));
            co_return;
        }
        // Stored before it is answered or pushed, so an Ok means the message was kept. The mailbox
        // name comes from the parsed address, not from the text the client sent.
        const auto id = random_token(20);
        const auto mailbox = tp::address::address_key_text(*dest);
        if (!store_.put(id, mailbox, from, body, signature)) {
            co_await answer(error_frame("UnknownError", "message not kept"));
            co_return;
        }
        posts.add(mailbox);
        // The message stays stored and is still pushed, so a client that retries after this error
        // creates a second message with another id.
        if (faults.has("error-after-keep"))
            co_await answer(error_frame("UnknownError", "kept, but the answer failed"));
        else
            co_await answer(ok_frame());
        if (faults.take("drop-after-post")) beast::get_lowest_layer(ws_).close();
        if (auto it = subscribers.find(mailbox); it != subscribers.end()) {
            // Iterates over a copy, so changes to the registry can't disturb the loop.
            auto targets = it->second;
            for (const auto& t : targets) t->push(Store::Row{id, from, body, signature});
        }
    }

    // Here the signature covers the message id, not the challenge.
    asio::awaitable<void> made(const std::string& mailbox, const std::string& signature, const std::string& id) {
        auto key = key_of(mailbox);
        if (!key || !korvo::murabox::seal::verify_text(*key, id, signature)) {
            co_await answer(error_frame("InvalidSignature", "acknowledgement refused"));
            co_return;
        }
        // Flood ids were never stored, so they are looked up first and a match skips the database.
        // Acknowledging the same id twice gives the error.
        if (flood_ids_.erase(id) == 0 && !store_.remove(mailbox, id)) {
            co_await answer(error_frame("InvalidRequest", "no such message"));
            co_return;
        }
        co_await answer(ok_frame());
        co_await new_challenge();
    }

    Ws ws_;
    // Held by reference, like the options: both must outlive the session.
    Store& store_;
    const Options& o_;
    std::string challenge_, previous_;
    // Mirrors this session's entries in the global registry, so leave knows which to remove.
    std::set<std::string> mailboxes_;
    std::set<std::string> flood_ids_;
    bool writing_{false};
    bool closed_{false};
    std::vector<std::shared_ptr<asio::steady_timer>> write_waiters_;
};

// Reads one HTTP request and either upgrades the connection or answers it once and ends; there is
// no keep-alive loop.
template <class Stream>
asio::awaitable<void> serve_stream(Stream stream, Store& store, const Options& o) {
    beast::flat_buffer buf;
    http::request<http::string_body> req;
    co_await http::async_read(stream, buf, req, asio::use_awaitable);
    if (websocket::is_upgrade(req)) {
        auto s = std::make_shared<Session<websocket::stream<Stream>>>(std::move(stream), store, o);
        // The upgrade request has already been read off the stream, so it is handed over here
        // instead of being awaited again.
        co_await s->ws().async_accept(req, asio::use_awaitable);
        co_await s->run();
        co_return;
    }
    auto res = http_answer(req, o);
    co_await http::async_write(stream, res, asio::use_awaitable);
    // Only TLS has a closing exchange. Its error is ignored because the response is already
    // written and peers often just disconnect.
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
        boost::system::error_code ec;
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
}

}  // namespace murabox_relay
