#include "korvo/contact/relay.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "korvo/crypto/text.hpp"
namespace korvo::contact::relay {
namespace {

std::unexpected<std::string> refused() { return std::unexpected(std::string(kRelayError)); }

bool domain_ok(std::string_view h) {
    if (h.empty() || h.size() > 253) return false;
    return std::all_of(h.begin(), h.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

bool same_host(std::string_view a, std::string_view b) { return lowered(a) == lowered(b); }

std::optional<transport::RelayEndpoint> match(const std::vector<transport::RelayEndpoint>& list, const RelayText& t) {
    for (const auto& e : list)
        if (same_host(e.host, t.host) && (!t.port || *t.port == e.port)) return e;
    return std::nullopt;
}

/// The system's answers of the last minute, by name: the same relay is
/// asked for once per contact in a round.
std::vector<std::string> recent_lookup(std::string_view host) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kKept = std::chrono::minutes(1);
    struct Answer {
        Clock::time_point at;
        std::vector<std::string> addresses;
    };
    static std::mutex mu;
    static std::map<std::string, Answer, std::less<>> answers;
    const auto now = Clock::now();
    {
        std::lock_guard lock(mu);
        std::erase_if(answers, [&](const auto& a) { return now - a.second.at >= kKept; });
        if (auto f = answers.find(host); f != answers.end()) return f->second.addresses;
    }
    auto addresses = system_resolve(host);
    std::lock_guard lock(mu);
    answers[std::string(host)] = Answer{now, addresses};
    return addresses;
}

}  // namespace

std::expected<RelayText, std::string> parse_relay(std::string_view text) {
    RelayText t;
    const auto colon = text.rfind(':');
    std::string_view host = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const auto v = crypto::parse_plus_digits(text.substr(colon + 1));
        if (!v || *v > 65'535) return refused();
        t.port = static_cast<std::uint16_t>(*v);
    }
    if (!domain_ok(host)) return refused();
    t.host = std::string(host);
    return t;
}

bool non_public_address(std::string_view address) {
    const std::string a(address);
    in_addr v4{};
    if (inet_pton(AF_INET, a.c_str(), &v4) == 1) {
        const std::uint32_t x = ntohl(v4.s_addr);
        auto in = [&](std::uint32_t net, int bits) { return (x >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
               in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xC0000000, 24) ||
               in(0xC6120000, 15) || x >= 0xE0000000;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.c_str(), &v6) == 1) {
        const auto* b = v6.s6_addr;
        static const std::uint8_t zero[16] = {};
        if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
        if ((b[0] & 0xFE) == 0xFC) return true;                                        // unique local
        if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                        // link-local
        if (b[0] == 0xFF) return true;                                                 // multicast
        static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(b, mapped, 12) == 0) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, b + 12, text, sizeof text);
            return non_public_address(text);
        }
        return false;
    }
    return true;  // not an address at all
}

std::vector<std::string> system_resolve(std::string_view host) {
    const std::string name(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return {};
    std::vector<std::string> out;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes = nullptr;
        if (a->ai_family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        else if (a->ai_family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
        if (bytes && inet_ntop(a->ai_family, bytes, text, sizeof text)) out.emplace_back(text);
    }
    freeaddrinfo(found);
    return out;
}

std::expected<transport::RelayEndpoint, std::string> endpoint_for(std::string_view text, const RelayContext& ctx) {
    auto t = parse_relay(text);
    if (!t) return std::unexpected(t.error());
    if (same_host(ctx.own.host, t->host) && (!t->port || *t->port == ctx.own.port)) return ctx.own;
    if (auto m = match(ctx.meeting, *t)) return *m;
    if (auto m = match(ctx.allowed, *t)) return *m;
    // An unknown relay: a public host name, reached with TLS on port 443 only.
    const std::string host = lowered(t->host);
    in_addr v4{};
    const bool digits_and_dots =
        std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // Every numeric form the system's resolver reads as an address ("127.1",
    // "0x7f000001", "2130706433") is an address, not a host name.
    if ((t->port && *t->port != 443) || host.empty() || inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
        inet_aton(host.c_str(), &v4) != 0 || host == "localhost" ||
        (host.size() > 10 && host.ends_with(".localhost")) || digits_and_dots)
        return refused();
    for (const auto& address : ctx.resolve ? ctx.resolve(t->host) : recent_lookup(t->host))
        if (non_public_address(address)) return refused();
    return transport::RelayEndpoint{t->host, 443, false};
}

}  // namespace korvo::contact::relay
