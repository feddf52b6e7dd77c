// Onion addresses and the publication of the wallet's onion service.
#include "korvo/tor/onion.hpp"

#include <algorithm>
#include <charconv>

#include <sodium.h>

#include "korvo/crypto/sodium.hpp"

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/wallet/derived_keys.hpp"

namespace korvo::tor {

std::string_view message(OnionAddressError e) noexcept {
    switch (e) {
        case OnionAddressError::Empty: return "the address is empty";
        case OnionAddressError::NotV3: return "the text is not an onion v3 address";
        case OnionAddressError::UnknownVersion: return "the onion address has an unknown version";
        case OnionAddressError::Typo: return "the onion address has a typo";
    }
    return "the text is not an onion v3 address";
}

namespace {
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
}  // namespace

std::expected<OnionAddress, OnionAddressError> OnionAddress::parse(std::string_view text) {
    // Bounds the work before the text is copied; the limit counts surrounding blanks too.
    if (text.size() >= 513) return std::unexpected(OnionAddressError::NotV3);
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && ws(text.front())) text.remove_prefix(1);
    while (!text.empty() && ws(text.back())) text.remove_suffix(1);
    std::string t(text);
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (t.empty()) return std::unexpected(OnionAddressError::Empty);
    std::string_view v = t;
    if (v.starts_with("http://"))
        v.remove_prefix(7);
    else if (v.starts_with("https://"))
        v.remove_prefix(8);
    v = v.substr(0, v.find('/'));
    if (auto colon = v.rfind(':'); colon != std::string_view::npos) {
        auto port = v.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::unexpected(OnionAddressError::NotV3);
        // The port must lie in 1 to 65535 but is not kept; the address holds only the service ID
        // and the key.
        const auto n = crypto::parse_plus_digits(port);
        if (!n || *n < 1 || *n > 65535) return std::unexpected(OnionAddressError::NotV3);
        v = v.substr(0, colon);
    }
    if (v.ends_with(".onion")) v.remove_suffix(6);
    if (v.size() != 56 || v.find_first_not_of(kAlphabet) != std::string_view::npos)
        return std::unexpected(OnionAddressError::NotV3);
    // 56 characters of the alphabet: 35 bytes.
    const auto raw = crypto::base32_lower_decode(v).value();
    // The 35 bytes are the key (0 to 31), the checksum (32 and 33) and the version (34). The
    // version is checked first, because the checksum covers it and is computed for version 3 only;
    // another version would otherwise be reported as a typo.
    if (raw[34] != 3) return std::unexpected(OnionAddressError::UnknownVersion);
    OnionAddress a;
    std::copy(raw.begin(), raw.begin() + 32, a.public_key_.begin());
    auto sum = onion::checksum(a.public_key_);
    if (raw[32] != sum[0] || raw[33] != sum[1]) return std::unexpected(OnionAddressError::Typo);
    a.service_id_ = std::string(v);
    return a;
}

OnionAddress OnionAddress::from_public_key(const std::array<std::uint8_t, 32>& public_key) {
    OnionAddress a;
    auto text = wallet::onion_key::onion_address(public_key);
    // Keeps the 56 characters of the service ID and drops what follows them. No error is possible
    // here, as the checksum is computed rather than compared.
    a.service_id_ = text.substr(0, 56);
    a.public_key_ = public_key;
    return a;
}

namespace onion {

bool is_canonical(std::string_view text) {
    auto a = OnionAddress::parse(text);
    // parse accepts several spellings of one address, with blanks, capitals, a scheme or a port.
    // Only the spelling that the parsed address gives back itself passes.
    return a && a->text() == text;
}

std::array<std::uint8_t, 2> checksum(const std::array<std::uint8_t, 32>& public_key) {
    constexpr std::string_view label = ".onion checksum";
    // Hashes the label, the key and the version byte 3, in that order, and keeps the first two
    // bytes of the digest. Both parse and the address text depend on this layout.
    crypto::Bytes m(label.begin(), label.end());
    m.insert(m.end(), public_key.begin(), public_key.end());
    m.push_back(3);
    auto d = crypto::sha3_256(m);
    return {d[0], d[1]};
}

std::array<std::uint8_t, 32> public_key(const crypto::SecretBytes<32>& seed) {
    std::array<std::uint8_t, 32> pk{};
    crypto::SecretBytes<64> sk;
    (void)korvo::crypto::sodium_ready();
    // libsodium also writes the 64-byte secret key. It is not needed here, so it goes into a
    // SecretBytes that ends with this call.
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    return pk;
}

crypto::SecretBytes<64> expanded_secret_key(const crypto::SecretBytes<32>& seed) {
    crypto::SecretBytes<64> h;
    (void)korvo::crypto::sodium_ready();
    crypto_hash_sha512(h.data(), seed.data(), 32);
    // Ed25519 clamping: clears the lowest three bits of the first byte, clears the top bit of the
    // last scalar byte and sets the one below it. A last byte of 0x00 becomes 0x40, and 0xFF
    // becomes 0x7F. Tor takes this expanded form, not the seed, and it matches the key that
    // public_key derives from the same seed.
    h.data()[0] &= 248;
    h.data()[31] &= 127;
    h.data()[31] |= 64;
    return h;
}

crypto::Secret add_onion_command(const crypto::SecretBytes<64>& key, std::uint16_t port) {
    constexpr std::string_view verb = "ADD_ONION ED25519-V3:";
    constexpr std::string_view options =
        " Flags=DiscardPK,MaxStreamsCloseCircuit MaxStreams=4 PoWDefensesEnabled=1 PoWQueueRate=2 PoWQueueBurst=10 "
        "Port=80,127.0.0.1:";
    constexpr std::size_t key_text = 88;  // Base64 of 64 bytes, without its terminating zero
    constexpr std::size_t port_text = 5;
    (void)korvo::crypto::sodium_ready();
    // Written in place: the key's text never lives in a buffer of its own.
    return crypto::Secret::filled(verb.size() + key_text + 1 + options.size() + port_text, [&](std::span<char> out) {
        auto at = std::copy(verb.begin(), verb.end(), out.begin());
        // 64 bytes make 22 groups of 4 characters, thus 88, and libsodium adds a zero. The
        // buffer's extra byte leaves room for it.
        sodium_bin2base64(&*at, key_text + 1, key.data(), 64, sodium_base64_VARIANT_ORIGINAL);
        at += key_text;  // the options overwrite the terminating zero
        at = std::copy(options.begin(), options.end(), at);
        const auto end = std::to_chars(&*at, out.data() + out.size(), port).ptr;
        // Reports the length really written, as the port may be shorter than the five digits
        // reserved: 8080 uses four.
        return static_cast<std::size_t>(end - out.data());
    });
}

asio::awaitable<std::expected<void, PublishError>> publish(ControlConnection& connection,
                                                           const crypto::SecretBytes<64>& key, std::string expected_id,
                                                           std::uint16_t port) {
    auto sending = connection.command(add_onion_command(key, port));
    auto reply = co_await std::move(sending);
    if (!reply) co_return std::unexpected(PublishError{false, reply.error()});
    std::optional<std::string> id;
    for (const auto& l : reply->lines) {
        if (l.starts_with("ServiceID=")) {
            id = l.substr(10);
            break;
        }
    }
    if (!id || !control::is_service_id(*id))
        co_return std::unexpected(PublishError{false, ControlError::of(ControlError::Kind::Malformed)});
    if (*id != expected_id) {
        (void)co_await connection.del_onion(*id);
        co_return std::unexpected(PublishError{true, {}});
    }
    co_return std::expected<void, PublishError>{};
}

}  // namespace onion
}  // namespace korvo::tor
