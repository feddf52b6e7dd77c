// Relay addresses: parsing, key text, writing back and key ownership.
#include "korvo/transport/relay_address.hpp"

#include <arpa/inet.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"

namespace korvo::transport {

// The two networks differ only in the second byte. decode_key_text and key_text both take the
// prefix from here, so a key text reads back only under the network it was written for.
std::array<std::uint8_t, 2> key_version_bytes(RelayNetwork n) noexcept {
    return n == RelayNetwork::Mainnet ? std::array<std::uint8_t, 2>{0x01, 0x00}
                                      : std::array<std::uint8_t, 2>{0x01, 0x88};
}

std::string_view relay_network_name(RelayNetwork n) noexcept {
    return n == RelayNetwork::Mainnet ? "Mainnet" : "Zevadev";
}

// Which fields matter depends on the kind: TooLong uses actual and max, KeyLength uses actual,
// WrongNetwork uses expected. The return after the switch serves only a value outside the
// enumerators.
std::string AddressError::message() const {
    switch (kind) {
        case Kind::TooLong: return fmt::format("address has {} bytes, the limit is {}", actual, max);
        case Kind::KeyLength: return fmt::format("address key has {} characters, expected {}", actual, kKeyTextLen);
        case Kind::NotBase58: return "address key is not base58";
        case Kind::Checksum: return "address checksum does not match";
        case Kind::WrongNetwork: return fmt::format("address is not a {} address", relay_network_name(expected));
        case Kind::InvalidPublicKey: return "address key is not a valid public key";
        case Kind::InvalidDomain: return "address domain is empty, too long or has characters outside [a-zA-Z0-9.]";
        case Kind::InvalidPort: return "address port is not a number from 0 to 65535";
        case Kind::MissingDomain: return "address names no domain and no default domain was given";
    }
    return "address key is not base58";
}

namespace address {
namespace {

using K = AddressError::Kind;

std::unexpected<AddressError> fail(K k) { return std::unexpected(AddressError{.kind = k}); }

/// Unicode scalar values of a UTF-8 text: the bytes that start a character.
std::size_t char_count(std::string_view text) noexcept {
    // Every byte except the 10xxxxxx form counts, so a two-byte letter is one character. Malformed
    // text still gets a count, which suits an error report.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Leading zeros are dropped before the length test, so "00443" gives 443 and "000" gives 0.
std::expected<std::uint16_t, AddressError> parse_port(std::string_view text) {
    // all_of is true for an empty range, hence the separate test for empty text.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return fail(K::InvalidPort);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    // Five digits reach at most 99999, so the 32-bit sum below can't wrap before it is compared
    // with 65535.
    if (text.size() > 5) return fail(K::InvalidPort);
    std::uint32_t v = 0;
    for (char c : text) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return fail(K::InvalidPort);
    return static_cast<std::uint16_t>(v);
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_equal_nocase(std::string_view a, std::string_view b) noexcept {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// The first four bytes of a double SHA-256, used alike for checking a key text and for writing
// one.
std::array<std::uint8_t, 4> key_checksum(crypto::ByteView bytes) noexcept {
    const auto once = crypto::sha256(bytes);
    const auto twice = crypto::sha256(once);
    return {twice[0], twice[1], twice[2], twice[3]};
}

// Tests run from cheap to specific: length, base58, checksum, network, then the key itself. A
// mistyped character is therefore normally reported as a checksum error, and WrongNetwork means
// the text was intact but carries another prefix.
std::expected<crypto::PublicKey, AddressError> decode_key_text(std::string_view text, RelayNetwork network) {
    if (const auto n = char_count(text); n != kKeyTextLen)
        return std::unexpected(AddressError{.kind = K::KeyLength, .actual = n});
    auto bytes = crypto::base58_decode(text);
    if (!bytes) return fail(K::NotBase58);
    // Four checksum bytes plus at least one byte of body; anything shorter would make the
    // subtraction below meaningless.
    if (bytes->size() < 5) return fail(K::Checksum);
    const auto body = crypto::ByteView(*bytes).first(bytes->size() - 4);
    const auto sum = key_checksum(body);
    if (!std::equal(sum.begin(), sum.end(), bytes->end() - 4)) return fail(K::Checksum);
    const auto version = key_version_bytes(network);
    // With five bytes the body is a single byte and index 1 would read part of the checksum, so
    // that size is refused first. This also guarantees that subspan(2) below stays within the
    // body.
    if (bytes->size() == 5 || (*bytes)[0] != version[0] || (*bytes)[1] != version[1])
        return std::unexpected(AddressError{.kind = K::WrongNetwork, .expected = network});
    auto key = crypto::public_key_from_bytes(body.subspan(2));
    if (!key) return std::unexpected(AddressError{.kind = K::InvalidPublicKey, .key = key.error()});
    return *key;
}

// The inverse of decode_key_text: version, key, then a checksum over both. The sum has to be taken
// before it is appended, since it doesn't cover itself.
std::string key_text(const crypto::PublicKey& key, RelayNetwork network) {
    const auto version = key_version_bytes(network);
    crypto::Bytes raw(version.begin(), version.end());
    raw.insert(raw.end(), key.bytes().begin(), key.bytes().end());
    const auto sum = key_checksum(raw);
    raw.insert(raw.end(), sum.begin(), sum.end());
    return crypto::base58_encode(raw);
}

std::string address_key_text(const RelayAddress& a) { return key_text(a.key, a.network); }

// Keeps the letter case as given; same_mailbox is where case is ignored. Hyphens and non-ASCII
// letters are refused.
std::expected<std::string, AddressError> parse_domain(std::string_view text) {
    const bool ok = !text.empty() && text.size() <= kMaxDomainLen && std::all_of(text.begin(), text.end(), [](char c) {
        return c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!ok) return fail(K::InvalidDomain);
    return std::string(text);
}

// Reads [scheme]key[@domain[:port]]. The domain may be left out only if the caller supplies a
// default, and without an '@' no port is read.
std::expected<RelayAddress, AddressError> parse_address_with_default(std::string_view text, RelayNetwork network,
                                                                     std::optional<std::string_view> default_domain) {
    // Measures the whole text, scheme included, before any decoding is done.
    if (text.size() > kMaxAddressLen)
        return std::unexpected(AddressError{.kind = K::TooLong, .actual = text.size(), .max = kMaxAddressLen});
    if (text.starts_with(kAddressScheme)) text.remove_prefix(kAddressScheme.size());
    RelayAddress out;
    out.network = network;
    // Splits at the first '@'. A second one lands in the domain or port, where neither parser
    // accepts it.
    const auto at = text.find('@');
    if (at == std::string_view::npos) {
        auto key = decode_key_text(text, network);
        if (!key) return std::unexpected(key.error());
        // Comes after the key has been decoded, so a bad key is reported ahead of a missing
        // domain.
        if (!default_domain) return fail(K::MissingDomain);
        out.key = *key;
        // The default is copied as given and does not pass through parse_domain.
        out.domain = std::string(*default_domain);
        return out;
    }
    auto key = decode_key_text(text.substr(0, at), network);
    if (!key) return std::unexpected(key.error());
    out.key = *key;
    const auto rest = text.substr(at + 1);
    const auto colon = rest.find(':');
    // Without a colon the position is npos, and substr then takes the whole remainder.
    auto domain = parse_domain(rest.substr(0, colon));
    if (!domain) return std::unexpected(domain.error());
    out.domain = std::move(*domain);
    if (colon != std::string_view::npos) {
        // A colon with nothing after it is an error, because parse_port refuses empty text.
        auto port = parse_port(rest.substr(colon + 1));
        if (!port) return std::unexpected(port.error());
        out.port = *port;
    }
    return out;
}

std::expected<RelayAddress, AddressError> parse_address(std::string_view text, RelayNetwork network) {
    return parse_address_with_default(text, network, std::nullopt);
}

// Supplies a default domain so that a bare key is accepted too. Only the key is returned, so that
// default never reaches the caller; a domain or port that is written out is still checked.
std::expected<crypto::PublicKey, AddressError> parse_address_owned(std::string_view text, RelayNetwork network) {
    auto a = parse_address_with_default(text, network, std::string_view{});
    if (!a) return std::unexpected(a.error());
    return a->key;
}

// Writes neither the scheme nor port 443. An address with port 443 therefore reads back with no
// port, which relay_endpoint turns into 443 again unless plain is set.
std::string format_address(const RelayAddress& a) {
    std::string out = address_key_text(a);
    out += '@';
    out += a.domain;
    if (a.port && *a.port != 443) out += fmt::format(":{}", *a.port);
    return out;
}

// Only the domain needs checking: the key is already a PublicKey, and the type limits the port to
// 65535.
std::expected<RelayAddress, AddressError> build_address(const crypto::PublicKey& key, std::string_view domain,
                                                        std::optional<std::uint16_t> port, RelayNetwork network) {
    auto d = parse_domain(domain);
    if (!d) return std::unexpected(d.error());
    return RelayAddress{std::move(*d), port, network, key};
}

// Derives the public key from the secret and binds the two only if it equals the address key. A
// secret that yields no public key gives the same IdentityMismatch as a different key.
std::expected<RelayIdentity, IdentityMismatch> check_key_belongs(crypto::SecretKey secret, RelayAddress a) {
    auto pub = crypto::public_key_of(secret);
    if (!pub || *pub != a.key) return std::unexpected(IdentityMismatch{});
    return RelayIdentity(std::move(a), std::move(secret));
}

// The port is ignored: the same key at Example.com:8080 and example.com is one mailbox.
bool same_mailbox(const RelayAddress& a, const RelayAddress& b) noexcept {
    return a.network == b.network && a.key == b.key && ascii_equal_nocase(a.domain, b.domain);
}

// False also covers a text that doesn't parse, so two identical malformed texts are not the same
// mailbox.
bool same_mailbox(std::string_view a, std::string_view b, RelayNetwork network) {
    auto x = parse_address(a, network);
    auto y = parse_address(b, network);
    return x && y && same_mailbox(*x, *y);
}

// Judges the text alone, with no name lookup. IPv6 forms such as ::1 give false.
bool is_local_host(std::string_view host) noexcept {
    if (host.size() == 9 && ascii_equal_nocase(host, "localhost")) return true;
    // Dotted IPv4: four decimal parts of 1 to 3 digits, each at most 255.
    int parts = 0;
    std::size_t i = 0;
    unsigned first = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned v = 0;
        // Reads up to four digits so that the test below can see a part that is too long; the cap
        // also keeps v at 9999 or less.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(host[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255) return false;
        if (parts == 0) first = v;
        ++parts;
        if (parts < 4) {
            if (i >= host.size() || host[i] != '.') return false;
            ++i;
        }
    }
    return i == host.size() && first == 127;
}

// Only a missing port is filled in, 80 for plain and 443 otherwise; an explicit 0 is kept.
RelayEndpoint relay_endpoint(std::string_view host, std::optional<std::uint16_t> port, bool plain) {
    return RelayEndpoint{std::string(host), port.value_or(plain ? std::uint16_t{80} : std::uint16_t{443}), plain};
}

namespace {

bool non_public_v4(std::uint32_t x) noexcept {
    auto in = [&](std::uint32_t net, int bits) { return (x >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) ||   // this network
           in(0x0A000000, 8) ||   // private
           in(0x64400000, 10) ||  // shared (carrier-grade NAT)
           in(0x7F000000, 8) ||   // loopback
           in(0xA9FE0000, 16) ||  // link-local
           in(0xAC100000, 12) ||  // private
           in(0xC0000000, 24) ||  // protocol assignments
           in(0xC0000200, 24) ||  // documentation
           in(0xC0586300, 24) ||  // 6to4 relay anycast
           in(0xC0A80000, 16) ||  // private
           in(0xC6120000, 15) ||  // benchmarking
           in(0xC6336400, 24) ||  // documentation
           in(0xCB007100, 24) ||  // documentation
           x >= 0xE0000000;       // multicast, reserved, broadcast
}

// Reads four bytes in network order, so b must have at least that many left.
std::uint32_t v4_at(const std::uint8_t* b) noexcept {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

// True means not public or not readable as an address, so a host name also gives true. Resolve
// names first and pass the resulting address text.
bool non_public_address(std::string_view address) noexcept {
    // The extra zeroed byte keeps the copy NUL-terminated, as inet_pton requires, even at the
    // longest accepted length.
    char text[INET6_ADDRSTRLEN + 1] = {};
    if (address.empty() || address.size() > INET6_ADDRSTRLEN) return true;
    std::memcpy(text, address.data(), address.size());
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1) return non_public_v4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text, &v6) != 1) return true;  // not an address at all
    const std::uint8_t* b = v6.s6_addr;
    static const std::uint8_t zero[12] = {};
    static const std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    static const std::uint8_t translated[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    static const std::uint8_t nat64[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    // ::, ::1 and the IPv4-compatible ::a.b.c.d: none is a public address.
    if (std::memcmp(b, zero, 12) == 0) return true;
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, translated, 12) == 0 || std::memcmp(b, nat64, 12) == 0)
        return non_public_v4(v4_at(b + 12));
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) return true;      // local NAT64
    if (b[0] == 0x20 && b[1] == 0x02) return non_public_v4(v4_at(b + 2));               // 6to4
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) return true;      // Teredo
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return true;      // documentation
    if (b[0] == 0x01 && b[1] == 0x00 && std::memcmp(b + 2, zero, 6) == 0) return true;  // discard-only
    if ((b[0] & 0xFE) == 0xFC) return true;                                             // unique local
    if (b[0] == 0xFE && (b[1] & 0x80) == 0x80) return true;  // link-local fe80::/10, site-local fec0::/10
    if (b[0] == 0xFF) return true;                           // multicast
    // Whatever matches no range above counts as public, so another special range needs its own
    // test.
    return false;
}

}  // namespace address
}  // namespace korvo::transport
