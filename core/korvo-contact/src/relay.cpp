#include "korvo/contact/relay.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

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
    // Nothing is looked up here (a collection asks inside its store work, and
    // over Tor the name must not reach the system's resolver): the
    // connection checks the addresses it actually connects to.
    return transport::RelayEndpoint{t->host, 443, false, true};
}

RelayContext with_pairing_home(RelayContext ctx, bool private_pairing, std::string_view home_relay) {
    if (!private_pairing || endpoint_for(home_relay, ctx)) return ctx;
    auto t = parse_relay(home_relay);
    if (!t || (t->port && *t->port == 0)) return ctx;
    ctx.allowed.push_back(
        transport::address::relay_endpoint(t->host, t->port, transport::address::is_local_host(t->host)));
    return ctx;
}

}  // namespace korvo::contact::relay
