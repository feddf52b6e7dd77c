// Tor's working files, the torrc text, the control port file, the output
// problem lines and the halt of a Tor an earlier run left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "blocking.hpp"
#include "korvo/tor/process.hpp"
#include "log.hpp"

namespace korvo::tor {

using namespace boost::asio::experimental::awaitable_operators;

namespace {
// Walks the text one sequence at a time: the lead byte gives the length n, or 0 when it cannot
// start a sequence, and the bytes after it must have the form 10xxxxxx. each_code_point relies on
// this check having passed.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // The length test comes before s[i + k] is read, so a sequence cut off at the end of the
        // text is refused, not read past.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // C0 and C1 could only spell ASCII in two bytes: C0 A2 would decode to 0x22, the quote
        // sign.
        if (n == 2 && c < 0xC2) return false;
        i += n;
    }
    return true;
}

/// Code points of the text (valid UTF-8).
template <class F>
void each_code_point(std::string_view s, F f) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        // The lead byte gives its payload bits and each following byte adds six: C2 85 starts as 2
        // and becomes 2 * 64 + 5 = 133, a control character that check_tor_path refuses.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        f(cp);
        i += n;
    }
}
}  // namespace

namespace process {

// Returns the path as a quoted string for a torrc line. Control characters are refused because a
// line feed in a path would end the line, and the rest would be read as another option.
std::expected<std::string, TorFailure> check_tor_path(std::string_view path) {
    auto unusable = std::unexpected(TorFailure::make(TorFailureKind::Start, "unusable tor path"));
    if (!valid_utf8(path)) return unusable;
    bool ok = true;
    each_code_point(path, [&](char32_t cp) {
        if (cp < 32 || (cp >= 127 && cp <= 159)) ok = false;
    });
    if (!ok) return unusable;
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Warnings are looked for first, so a line with both marks is cut at [warn]. The text before the
// mark is dropped: "12:00 [err] no space \r" hands "no space" to TorFailure::make, whose detail is
// the result.
std::optional<std::string> problem_line(std::string_view line) {
    auto at = line.find("[warn]");
    std::size_t skip = 6;
    if (at == std::string_view::npos) {
        at = line.find("[err]");
        skip = 5;
    }
    if (at == std::string_view::npos) return std::nullopt;
    auto text = line.substr(at + skip);
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && ws(text.back())) text.remove_suffix(1);
    return TorFailure::make(TorFailureKind::Start, text).detail;
}

// A missing port file, an unusable address or an unreadable cookie ends this quietly. The caller
// must keep paths alive until the coroutine is done, as the cookie path is read after the first
// suspension.
asio::awaitable<void> halt_earlier_tor(const TorPaths& paths, Duration control_timeout,
                                       asio::any_io_executor blocking) {
    auto read_port_file = [file = paths.control_port_file]() -> std::optional<std::string> {
        std::ifstream in(file);
        if (!in) return std::nullopt;
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    auto text = co_await on_blocking(blocking, std::move(read_port_file));
    if (!text) co_return;
    auto address = torrc::control_port_file_parse(*text);
    if (!address) co_return;
    auto cookie = co_await control::read_cookie(paths.cookie_file, blocking);
    if (!cookie) co_return;
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(control_timeout);
    auto ex = co_await asio::this_coro::executor;
    enum class Outcome { Exited, Failed, Late };
    std::string error;
    auto work = [&]() -> asio::awaitable<Outcome> {
        auto c = co_await control::connect(*address, limit);
        if (!c) {
            error = c.error().message();
            co_return Outcome::Failed;
        }
        auto auth = co_await c->connection->authenticate(cookie->view());
        if (!auth) {
            error = auth.error().message();
            co_return Outcome::Failed;
        }
        log(store::LogLevel::Info, kProcessTarget, "halting the tor an earlier run left");
        (void)co_await c->connection->command("SIGNAL HALT");
        // The reply to the halt is ignored. The event channel is drained until it reports an
        // error, and that is taken as the exit of the earlier Tor.
        while (true) {
            boost::system::error_code ec;
            (void)co_await c->events->async_receive(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
        }
        co_return Outcome::Exited;
    };
    asio::steady_timer timer(ex, control_timeout);
    // One timer covers connecting, authenticating and the wait for the exit; index 1 means it ran
    // out first. The work refers to locals of this coroutine, which stay valid because it is
    // awaited here.
    auto r = co_await (work() || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) {
        log(store::LogLevel::Warn, kProcessTarget, "the tor an earlier run left did not exit in time");
    } else if (std::get<0>(r) == Outcome::Exited) {
        log(store::LogLevel::Debug, kProcessTarget, "the tor an earlier run left has exited");
    } else {
        log(store::LogLevel::Debug, kProcessTarget, "no tor of an earlier run answered", {{"error", error}});
    }
}

}  // namespace process

namespace torrc {

// The three paths go through check_tor_path before any text is built, so a bad one yields its
// failure and no partial torrc.
std::expected<std::string, TorFailure> text(const TorPaths& paths, long process_id) {
    auto control = process::check_tor_path(paths.control_port_file.string());
    auto cookie = process::check_tor_path(paths.cookie_file.string());
    auto data = process::check_tor_path(paths.data.string());
    if (!control) return std::unexpected(control.error());
    if (!cookie) return std::unexpected(cookie.error());
    if (!data) return std::unexpected(data.error());
    std::string t;
    t += "SocksPort auto ExtendedErrors IsolateSOCKSAuth\n";
    // Tor picks the port itself and writes it to the file named on the next line, which
    // control_port_file_parse reads.
    t += "ControlPort auto\n";
    t += "ControlPortWriteToFile " + *control + "\n";
    t += "CookieAuthentication 1\n";
    t += "CookieAuthFile " + *cookie + "\n";
    t += "DataDirectory " + *data + "\n";
    // Tor exits by itself once the process with this id is gone.
    t += "__OwningControllerProcess " + std::to_string(process_id) + "\n";
    t += "Log notice stdout\n";
    t += "AvoidDiskWrites 1\n";
    return t;
}

std::optional<tcp::endpoint> control_port_file_parse(std::string_view text) {
    while (!text.empty()) {
        auto lf = text.find('\n');
        auto line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("PORT=")) continue;
        auto ep = control::parse_address(line.substr(5));
        if (ep && control::is_loopback(ep->address()) && ep->port() != 0) return ep;
    }
    return std::nullopt;
}

}  // namespace torrc
}  // namespace korvo::tor
