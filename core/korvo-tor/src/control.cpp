// The control connection: framing, the reader task, commands and the
// SAFECOOKIE authentication.
#include "korvo/tor/control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <sodium.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "korvo/crypto/sodium.hpp"

#include "blocking.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/secret.hpp"
#include "log.hpp"

namespace korvo::tor {

using namespace boost::asio::experimental::awaitable_operators;
namespace sys = boost::system;
using K = ControlError::Kind;

// The message goes out twice: as the event's own text and as its first field, ahead of the
// caller's fields.
void log(store::LogLevel level, std::string_view target, std::string_view message,
         std::vector<store::LogField> fields) {
    fields.insert(fields.begin(), store::LogField{"message", std::string(message)});
    store::log_event(store::LogEvent{level, std::string(target), std::string(message), std::move(fields)});
}

TorPaths TorPaths::in(const std::filesystem::path& folder) {
    return TorPaths{
        folder,         folder / "torrc", folder / "torrc-defaults", folder / "control.txt", folder / "control.cookie",
        folder / "data"};
}

// The text depends on the kind, and on the status for a refusal. The system's own error text in
// `os` is not part of it, so a caller that wants it must read that field.
std::string ControlError::message() const {
    switch (kind) {
        case K::Unreachable: return "could not reach tor's control port";
        case K::Io: return "the control connection failed";
        case K::Closed: return "the control connection is closed";
        case K::Timeout: return "tor did not answer in time";
        case K::LineTooLong: return fmt::format("a control reply line is longer than {} bytes", kMaxControlLine);
        case K::ReplyTooLong: return "a control reply is longer than allowed";
        case K::Malformed: return "a control reply is malformed";
        case K::Refused: return fmt::format("tor refused the command with status {}", status);
        case K::InvalidArgument: return "the command or its argument is invalid";
        case K::CookieLength: return "the control cookie is not 32 bytes";
        case K::CookieMismatch: return "the control port did not prove it knows the cookie";
        case K::Random: return "the system random generator failed";
    }
    return "the control connection failed";
}

// --- reply assembly -----------------------------------------------------------------------

std::expected<std::optional<ControlReply>, ControlError> ReplyAssembler::push(std::string_view line) {
    // Inside a data block lines carry no status, so they are taken as they are until a lone dot.
    // "250+k=", "a", "..b", "." become the single entry "k=\na\n.b"; the reply itself still waits
    // for its final line.
    if (block_) {
        if (line == ".") {
            lines_.push_back(std::move(*block_));
            block_.reset();
            return std::optional<ControlReply>{};
        }
        // The sender doubles a leading dot so that a data line cannot pass for the end of the
        // block; one of the two is taken off here.
        if (line.starts_with("..")) line.remove_prefix(1);
        if (block_->size() + line.size() > kMaxDataBlock) return std::unexpected(ControlError::of(K::ReplyTooLong));
        block_->push_back('\n');
        block_->append(line);
        return std::optional<ControlReply>{};
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The shortest valid line is three digits and a separator: a space ends the reply, a minus
    // announces more lines, a plus opens a data block.
    if (line.size() < 4 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
        (line[3] != ' ' && line[3] != '-' && line[3] != '+'))
        return std::unexpected(ControlError::of(K::Malformed));
    auto status = static_cast<std::uint16_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    // All lines of one reply must carry the same status; a change midway means the framing is
    // lost.
    if (status_ && *status_ != status) return std::unexpected(ControlError::of(K::Malformed));
    // Checked before a line or a block is begun, so lines_ never grows beyond kMaxReplyLines.
    if (lines_.size() >= kMaxReplyLines) return std::unexpected(ControlError::of(K::ReplyTooLong));
    status_ = status;
    auto text = line.substr(4);
    if (line[3] == '+') {
        block_ = std::string(text);
        return std::optional<ControlReply>{};
    }
    lines_.emplace_back(text);
    if (line[3] == '-') return std::optional<ControlReply>{};
    // The sequence stays 0 here; the reader fills it in. The lines and the status are then cleared
    // so that the next reply starts afresh.
    ControlReply reply{*status_, std::move(lines_), 0};
    lines_.clear();
    status_.reset();
    return std::optional<ControlReply>{std::move(reply)};
}

// --- the connection -------------------------------------------------------------------------

using ReplyItem = std::expected<ControlReply, ControlError>;
using ReplyChannel = asio::experimental::concurrent_channel<void(sys::error_code, ReplyItem)>;
using LockChannel = asio::experimental::concurrent_channel<void(sys::error_code)>;

// State held jointly by the connection object and the detached reader through a shared_ptr, so it
// outlives whichever of them goes first. The socket has to be declared before both channels,
// because their initialisers take the executor from it.
struct ControlConnection::Shared {
    explicit Shared(tcp::socket s)
        : socket(std::move(s)), replies(socket.get_executor(), kReplyQueue), lock(socket.get_executor(), 1) {}
    tcp::socket socket;
    ReplyChannel replies;
    LockChannel lock;  // one token: the command that holds it writes and takes the next reply
    // Set by close() and by the reader as it ends. Commands look at it before and after they wait
    // for the lock.
    std::atomic<bool> closed{false};
    std::chrono::milliseconds timeout{0};
    mutable std::mutex dropped_mu;
    // Guarded by dropped_mu, as the reader appends while dropped_uploads() copies.
    std::vector<DroppedUpload> dropped;
};

namespace {

// The only place that reads the socket. It cuts the bytes into lines, feeds them to the assembler,
// and sends each finished reply either to the event queue (status 650) or to the reply queue,
// where the command holding the lock takes it. Any framing error ends the connection, since later
// replies could no longer be matched to their commands.
asio::awaitable<void> reader(std::shared_ptr<ControlConnection::Shared> s, std::shared_ptr<EventChannel> events) {
    std::array<char, kMaxControlLine> buf{};
    std::string line;
    ReplyAssembler assembler;
    std::uint64_t sequence = 0;
    bool warn_armed = true;
    ControlError end = ControlError::of(K::Closed);
    bool done = false;
    while (!done) {
        sys::error_code ec;
        auto n = co_await s->socket.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // A read that fails after close() was called is an orderly end and not an I/O error.
            end = ec == asio::error::eof || s->closed ? ControlError::of(K::Closed)
                                                      : ControlError{.kind = K::Io, .os = ec.message()};
            break;
        }
        std::string_view chunk(buf.data(), n);
        while (!chunk.empty() && !done) {
            auto lf = chunk.find('\n');
            auto piece = chunk.substr(0, lf);
            // Tested before appending, so an endless line cannot grow the buffer past the limit. A
            // trailing carriage return counts towards it.
            if (line.size() + piece.size() > kMaxControlLine) {
                end = ControlError::of(K::LineTooLong);
                done = true;
                break;
            }
            line.append(piece);
            // Without a line feed the piece stays in `line` and the next read continues it: "250
            // O" followed by "K\r\n" gives "250 OK".
            if (lf == std::string_view::npos) break;
            chunk.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto r = assembler.push(control::utf8_text(line));
            line.clear();
            if (!r) {
                end = r.error();
                done = true;
                break;
            }
            if (!*r) continue;
            auto reply = std::move(**r);
            // Events and replies share one count, starting at 1, so their order of arrival can be
            // compared. It stops at the maximum instead of wrapping to 0.
            if (sequence != std::numeric_limits<std::uint64_t>::max()) ++sequence;
            reply.sequence = sequence;
            if (reply.status == 650) {
                auto ev = control::parse_event(reply.lines.empty() ? std::string_view{} : reply.lines.front());
                sys::error_code sec;
                // With the event queue closed, events are skipped but replies go on being served.
                if (!events->is_open()) continue;
                // Never waits: a slow consumer of events must not hold up the replies behind them.
                // The event is copied into the item because it is looked at again below if the
                // queue is full.
                if (events->try_send(sec, EventItem{sequence, ev})) {
                    warn_armed = true;
                    continue;
                }
                // One warning for each run of drops; the next event that gets through arms it
                // again.
                if (warn_armed) {
                    log(store::LogLevel::Warn, kControlTarget, "tor events dropped, the event queue is full");
                    warn_armed = false;
                }
                // A lost Uploaded event is remembered with its sequence, so it can still be found
                // through dropped_uploads(). The list is bounded and loses its oldest entry first.
                if (auto* up = std::get_if<OnionUpload>(&ev); up && up->action == OnionUploadAction::Uploaded) {
                    std::lock_guard l(s->dropped_mu);
                    if (s->dropped.size() >= kDroppedUploads) s->dropped.erase(s->dropped.begin());
                    s->dropped.push_back(DroppedUpload{up->service_id, sequence});
                }
                continue;
            }
            sys::error_code sec;
            ReplyItem item{std::move(reply)};
            // Unlike events, replies are not dropped: the reader waits here while the queue is
            // full.
            co_await s->replies.async_send(sec, std::move(item), asio::redirect_error(asio::use_awaitable, sec));
            if (sec) {
                end = ControlError::of(K::Closed);
                done = true;
            }
        }
    }
    // The flag goes up before the queues close, so a command that wakes up next already sees it.
    s->closed = true;
    log(store::LogLevel::Debug, kControlTarget, "tor control connection ended", {{"error", end.message()}});
    sys::error_code ec;
    // Hands the reason for the end to a command waiting for its reply. Closing the channel keeps
    // what is already queued, so the reason can still be received afterwards.
    s->replies.try_send(ec, ReplyItem{std::unexpected(end)});
    s->replies.close();
    events->close();
    s->socket.close(ec);
}

std::string hex_lower(crypto::ByteView b) { return crypto::to_hex(b); }

// Accepts exactly 64 hex digits, which make 32 bytes; any other length or a bad digit gives none.
std::optional<std::array<std::uint8_t, 32>> hex32(std::string_view t) {
    if (t.size() != 64) return std::nullopt;
    auto b = crypto::from_hex(t);
    if (!b || b->size() != 32) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    std::copy(b->begin(), b->end(), out.begin());
    return out;
}

// Splits at the last colon, because an IPv6 host has colons of its own: "[::1]:9051" gives host
// "::1" and port 9051. The host must be a literal address, as no name is looked up. Port 0 is
// accepted here, so callers that need a usable port must test for it.
std::optional<tcp::endpoint> parse_endpoint(std::string_view t) {
    auto colon = t.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto host = t.substr(0, colon);
    auto port_text = t.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole port text must be digits and fit 16 bits: "9051x", "65536" and an empty port all
    // give none.
    if (ec != std::errc{} || p != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
        return std::nullopt;
    sys::error_code aec;
    auto addr = asio::ip::make_address(std::string(host), aec);
    if (aec) return std::nullopt;
    return tcp::endpoint(addr, static_cast<std::uint16_t>(port));
}

}  // namespace

namespace control {
std::optional<tcp::endpoint> parse_address(std::string_view text) { return parse_endpoint(text); }
}  // namespace control

ControlConnection::~ControlConnection() { close(); }

bool ControlConnection::closed() const noexcept { return s_->closed; }

void ControlConnection::close() noexcept {
    // Set first, so new commands are refused at once and the reader reports a closed connection
    // when its read is cancelled.
    s_->closed = true;
    sys::error_code ec;
    // Closing the socket ends the reader, which closes both queues.
    asio::post(s_->socket.get_executor(), [s = s_] {
        sys::error_code e;
        s->socket.cancel(e);
        s->socket.close(e);
    });
    (void)ec;
}

std::vector<DroppedUpload> ControlConnection::dropped_uploads() const {
    std::lock_guard l(s_->dropped_mu);
    return s_->dropped;
}

namespace control {

// Copies well-formed UTF-8 unchanged and puts U+FFFD in place of each byte that starts no valid
// sequence. The result can be up to three times as long as the input, since one bad byte becomes
// three.
std::string utf8_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    auto cont = [&](std::size_t j) { return j < raw.size() && (static_cast<unsigned char>(raw[j]) & 0xC0) == 0x80; };
    while (i < raw.size()) {
        auto c = static_cast<unsigned char>(raw[i]);
        // The sequence length comes from the lead byte's high bits. A stray continuation byte or
        // anything from 0xF8 up gets 0 and is replaced.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0;
        // cont() is false past the end, so a sequence cut short fails here and the reads of raw[i
        // + 1] below stay in range.
        for (std::size_t k = 1; ok && k < n; ++k) ok = cont(i + k);
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters.
        if (ok && n == 2 && c < 0xC2) ok = false;
        if (ok && n == 3) {
            auto c1 = static_cast<unsigned char>(raw[i + 1]);
            // After 0xE0 a second byte below 0xA0 is overlong; after 0xED one from 0xA0 up would
            // encode a surrogate.
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) ok = false;
        }
        if (ok && n == 4) {
            auto c1 = static_cast<unsigned char>(raw[i + 1]);
            // After 0xF0 a second byte below 0x90 is overlong; from 0xF4 0x90 up the value lies
            // beyond U+10FFFF.
            if ((c == 0xF0 && c1 < 0x90) || c > 0xF4 || (c == 0xF4 && c1 >= 0x90)) ok = false;
        }
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character after a broken lead is kept: 0xC3
            // followed by "b" gives U+FFFD and "b".
            ++i;
            continue;
        }
        out.append(raw.substr(i, n));
        i += n;
    }
    return out;
}

// Spaces, quotes and line ends are all outside the alphabet, so a key that passes stays a single
// argument of the command. An empty key passes too; getinfo refuses it separately.
bool query_key_allowed(std::string_view key) noexcept {
    for (char c : key) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '/' && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

}  // namespace control

// The text lives in this coroutine's frame while send_line works on a view of it, and is wiped
// after the exchange whether that succeeded or not.
asio::awaitable<std::expected<ControlReply, ControlError>> ControlConnection::command(std::string text) {
    const std::string_view line = text;
    auto r = co_await send_line(line);
    crypto::wipe(text.data(), text.size());
    co_return r;
}

// Taking the secret by value keeps it alive in the frame until send_line has finished with the
// view.
asio::awaitable<std::expected<ControlReply, ControlError>> ControlConnection::command(crypto::Secret line) {
    // The line is written from the secret's own pages: nothing is copied.
    const auto text = line.view();
    co_return co_await send_line(text);
}

// Sends one line and waits for its reply, one command at a time. Replies carry no mark of the
// command they answer, so they are matched by order alone, and the lock must cover both the write
// and the receive. The caller keeps the text alive until this completes.
asio::awaitable<std::expected<ControlReply, ControlError>> ControlConnection::send_line(std::string_view text) {
    // A line end inside the text would make Tor read a second command, whose extra reply would
    // shift all later ones.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        co_return std::unexpected(ControlError::of(K::InvalidArgument));
    if (s_->closed) co_return std::unexpected(ControlError::of(K::Closed));
    auto s = s_;
    sys::error_code ec;
    // The channel holds one item, so the first sender goes through and the next ones wait until
    // the holder takes it out again.
    co_await s->lock.async_send(ec, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(ControlError::of(K::Closed));
    // Gives the token back on every way out, early returns and exceptions included; otherwise the
    // next command would wait forever.
    struct Unlock {
        LockChannel& ch;
        ~Unlock() {
            ch.try_receive([](sys::error_code) {});
        }
    } unlock{s->lock};
    // The connection may have ended while this command was waiting for its turn.
    if (s->closed) co_return std::unexpected(ControlError::of(K::Closed));

    // The line and its end go out as two buffers, so the line is never
    // copied into a longer one.
    static constexpr std::string_view kEnd = "\r\n";
    const std::array<asio::const_buffer, 2> out{asio::buffer(text.data(), text.size()),
                                                asio::buffer(kEnd.data(), kEnd.size())};
    auto exchange = [s, &out]() -> asio::awaitable<ReplyItem> {
        sys::error_code wec;
        co_await asio::async_write(s->socket, out, asio::redirect_error(asio::use_awaitable, wec));
        if (wec) co_return std::unexpected(ControlError{.kind = K::Io, .os = wec.message()});
        sys::error_code rec;
        auto item = co_await s->replies.async_receive(asio::redirect_error(asio::use_awaitable, rec));
        if (rec) co_return std::unexpected(ControlError::of(K::Closed));
        co_return item;
    };
    asio::steady_timer timer(co_await asio::this_coro::executor, s->timeout);
    // Whichever finishes first cancels the other; index 1 means the timer won. The time covers the
    // write and the reply, but not the wait for the lock.
    auto r = co_await (exchange() || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) {
        // After a timeout the reply may still arrive, and the next command would take it for its
        // own. The connection is therefore closed, and that happens before the lock is released.
        close();
        co_return std::unexpected(ControlError::of(K::Timeout));
    }
    auto item = std::move(std::get<0>(r));
    if (!item) co_return std::unexpected(item.error());
    // Only 2xx counts as success: 250 passes, while 552 becomes Refused with status 552. The text
    // of the refusal is not passed on.
    if (item->status < 200 || item->status >= 300)
        co_return std::unexpected(ControlError{.kind = K::Refused, .status = item->status});
    co_return std::move(*item);
}

asio::awaitable<std::expected<std::string, ControlError>> ControlConnection::getinfo(std::string key) {
    // Only keys of the fixed alphabet ever reach Tor; nothing is written for another.
    if (key.empty() || !control::query_key_allowed(key))
        co_return std::unexpected(ControlError::of(K::InvalidArgument));
    auto reply = co_await command("GETINFO " + key);
    if (!reply) co_return std::unexpected(reply.error());
    // The equals sign belongs to the prefix, so a longer key that merely starts with this one does
    // not match.
    auto prefix = key + "=";
    // The first matching line wins and is returned as it stands, quotes included. A value sent as
    // a data block begins with a line feed, because the assembler joins its lines that way.
    for (const auto& l : reply->lines)
        if (l.starts_with(prefix)) co_return l.substr(prefix.size());
    co_return std::unexpected(ControlError::of(K::Malformed));
}

asio::awaitable<std::expected<tcp::endpoint, ControlError>> ControlConnection::socks_listener() {
    auto value = co_await getinfo("net/listeners/socks");
    if (!value) co_return std::unexpected(value.error());
    std::string_view v = *value;
    while (!v.empty()) {
        auto sp = v.find(' ');
        auto part = v.substr(0, sp);
        v = sp == std::string_view::npos ? std::string_view{} : v.substr(sp + 1);
        while (!part.empty() && part.front() == '"') part.remove_prefix(1);
        while (!part.empty() && part.back() == '"') part.remove_suffix(1);
        auto ep = parse_endpoint(part);
        // Listeners on other than loopback addresses, or with port 0, are skipped; if none is left
        // the reply counts as malformed.
        if (ep && control::is_loopback(ep->address()) && ep->port() != 0) co_return *ep;
    }
    co_return std::unexpected(ControlError::of(K::Malformed));
}

asio::awaitable<std::expected<void, ControlError>> ControlConnection::set_network_enabled(bool enabled) {
    auto r = co_await command(enabled ? "SETCONF DisableNetwork=0" : "SETCONF DisableNetwork=1");
    if (!r) co_return std::unexpected(r.error());
    co_return std::expected<void, ControlError>{};
}

asio::awaitable<std::expected<void, ControlError>> ControlConnection::del_onion(std::string service_id) {
    // Checked before the id is joined to the command, so no other text reaches the control line.
    if (!control::is_service_id(service_id)) co_return std::unexpected(ControlError::of(K::InvalidArgument));
    auto r = co_await command("DEL_ONION " + service_id);
    if (!r) co_return std::unexpected(r.error());
    co_return std::expected<void, ControlError>{};
}

namespace control {
namespace {
// The two sides use different keys over the same message, so the server's hash cannot be sent back
// as the client's proof.
constexpr std::string_view kServerKey = "Tor safe cookie authentication server-to-controller hash";
constexpr std::string_view kClientKey = "Tor safe cookie authentication controller-to-server hash";
crypto::SecretBytes<32> safe_hash(std::string_view key, crypto::ByteView cookie, crypto::ByteView cn,
                                  crypto::ByteView sn) {
    crypto::SecretVec msg;
    crypto::Bytes m;
    // Room for the cookie and both nonces, 3 * 32 bytes, is taken up front: a reallocation while
    // appending would leave a copy of the cookie in freed memory.
    m.reserve(96);
    m.insert(m.end(), cookie.begin(), cookie.end());
    m.insert(m.end(), cn.begin(), cn.end());
    m.insert(m.end(), sn.begin(), sn.end());
    msg = crypto::SecretVec(std::move(m));
    return crypto::hmac_sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()),
                               msg.view());
}
}  // namespace
crypto::SecretBytes<32> server_hash(crypto::ByteView cookie, crypto::ByteView cn, crypto::ByteView sn) {
    return safe_hash(kServerKey, cookie, cn, sn);
}
crypto::SecretBytes<32> client_hash(crypto::ByteView cookie, crypto::ByteView cn, crypto::ByteView sn) {
    return safe_hash(kClientKey, cookie, cn, sn);
}
}  // namespace control

// Both sides prove they know the cookie without sending it. Each contributes a nonce, Tor's hash
// is checked first, and only then does ours go out. The cookie must be exactly 32 bytes; any
// failure is returned and leaves the connection unauthenticated.
asio::awaitable<std::expected<void, ControlError>> ControlConnection::authenticate(crypto::ByteView cookie) {
    if (cookie.size() != 32) co_return std::unexpected(ControlError::of(K::InvalidArgument));
    std::array<std::uint8_t, 32> nonce{};
    // libsodium has to be initialised before randombytes_buf is used. The nonce is new for each
    // call, so an earlier answer does not fit this challenge.
    if (!korvo::crypto::sodium_ready()) co_return std::unexpected(ControlError::of(K::Random));
    randombytes_buf(nonce.data(), nonce.size());
    auto reply = co_await command("AUTHCHALLENGE SAFECOOKIE " + hex_lower(nonce));
    if (!reply) co_return std::unexpected(reply.error());
    constexpr std::string_view prefix = "AUTHCHALLENGE ";
    if (reply->lines.empty() || !reply->lines.front().starts_with(prefix))
        co_return std::unexpected(ControlError::of(K::Malformed));
    auto args = control::parse_arguments(std::string_view(reply->lines.front()).substr(prefix.size()));
    auto sh = control::find_keyword(args, "SERVERHASH");
    auto sn = control::find_keyword(args, "SERVERNONCE");
    if (!sh || !sn) co_return std::unexpected(ControlError::of(K::Malformed));
    auto server_hash = hex32(*sh);
    auto server_nonce = hex32(*sn);
    if (!server_hash || !server_nonce) co_return std::unexpected(ControlError::of(K::Malformed));
    auto expected = control::server_hash(cookie, nonce, *server_nonce);
    bool same = crypto::equal_ct(expected.view(), *server_hash);
    // Stopping here means a port that does not know the cookie never receives the client hash.
    if (!same) co_return std::unexpected(ControlError::of(K::CookieMismatch));
    auto proof = control::client_hash(cookie, nonce, *server_nonce);
    // The proof's text is written straight into a secret of its own.
    constexpr std::string_view verb = "AUTHENTICATE ";
    // 13 characters of verb and 2 * 32 hex digits make 77. The callback returns how many it wrote;
    // a byte 0xAF becomes "af".
    auto line = crypto::Secret::filled(verb.size() + 2 * proof.size(), [&](std::span<char> out) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::copy(verb.begin(), verb.end(), out.begin());
        auto at = verb.size();
        for (auto b : proof.view()) {
            out[at++] = kDigits[b >> 4];
            out[at++] = kDigits[b & 0x0f];
        }
        return at;
    });
    auto sending = command(std::move(line));
    auto r = co_await std::move(sending);
    if (!r) co_return std::unexpected(r.error());
    co_return std::expected<void, ControlError>{};
}

namespace control {

// Blocks on file reads, so read_cookie runs it on the blocking pool instead of the connection's
// executor.
std::expected<crypto::SecretBytes<32>, ControlError> read_cookie_now(const std::filesystem::path& file) {
    auto os_error = [](int e) {
        return std::unexpected(
            ControlError{.kind = K::Io, .os = std::error_code(e, std::generic_category()).message()});
    };
    // Read straight into the secret: no library buffer holds the cookie and
    // goes back to the allocator unwiped.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return os_error(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asks about the open descriptor and not the path, so the size belongs to the very file read
    // below even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_error(errno);
    if (!S_ISREG(st.st_mode) || st.st_size != 32) return std::unexpected(ControlError::of(K::CookieLength));
    crypto::SecretBytes<32> out;
    std::size_t total = 0;
    // A read may return fewer bytes than asked for, so it goes on until 32 are in. A file that
    // ends early leaves total short and gives CookieLength.
    while (total < out.size()) {
        const auto n = ::read(fd, out.data() + total, out.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ControlError{.kind = K::Io, .os = "read failed"});
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total != out.size()) return std::unexpected(ControlError::of(K::CookieLength));
    // A file that grew after the size was read is no cookie either.
    unsigned char more = 0;
    ssize_t extra = 0;
    do {
        extra = ::read(fd, &more, 1);
    } while (extra < 0 && errno == EINTR);
    // Only a clean end of file returns 0; a further byte gives CookieLength, and so does a failed
    // read.
    if (extra != 0) return std::unexpected(ControlError::of(K::CookieLength));
    return out;
}

asio::awaitable<std::expected<crypto::SecretBytes<32>, ControlError>> read_cookie(std::filesystem::path file,
                                                                                  asio::any_io_executor blocking) {
    // The path is copied into the function, which runs on a thread of the pool.
    auto read = [file] { return read_cookie_now(file); };
    co_return co_await on_blocking(std::move(blocking), std::move(read));
}

// Opens the connection and starts its reader, but does not authenticate; that is left to the
// caller. Anything but a loopback address is refused before a socket is made.
asio::awaitable<std::expected<Connected, ControlError>> connect(tcp::endpoint address,
                                                                std::chrono::milliseconds timeout) {
    if (!is_loopback(address.address())) co_return std::unexpected(ControlError::of(K::InvalidArgument));
    auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    asio::steady_timer timer(ex, timeout);
    sys::error_code ec;
    auto r = co_await (socket.async_connect(address, asio::redirect_error(asio::use_awaitable, ec)) ||
                       timer.async_wait(asio::use_awaitable));
    // If the timer wins, the pending connect is cancelled and the socket closes as it goes out of
    // scope.
    if (r.index() == 1) co_return std::unexpected(ControlError::of(K::Timeout));
    if (ec) co_return std::unexpected(ControlError{.kind = K::Unreachable, .os = ec.message()});
    // A failure to set this option is ignored; the connection works without it.
    socket.set_option(tcp::no_delay(true), ec);
    auto shared = std::make_shared<ControlConnection::Shared>(std::move(socket));
    // Set before the reader or any command can run, as nothing guards this field. The same limit
    // then applies to each command.
    shared->timeout = timeout;
    auto events = std::make_shared<EventChannel>(ex, kEventQueue);
    // Nobody waits for the reader: it keeps the shared state and the event queue alive itself, and
    // ends when the socket fails or is closed.
    asio::co_spawn(ex, reader(shared, events), asio::detached);
    co_return Connected{std::make_unique<ControlConnection>(shared), events};
}

}  // namespace control
}  // namespace korvo::tor
