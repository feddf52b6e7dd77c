#pragma once
// Relay mailbox addresses: a secp256k1 public key that only the mailbox's
// owner can sign for, the domain of the relay holding the mailbox and an
// optional port. The one address form of the system: its text, the key text
// with its network version bytes and checksum, and the check that a secret
// key belongs to an address.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "korvo/crypto/curve.hpp"
#include "korvo/crypto/error.hpp"

namespace korvo::transport {

/// The relay network of an address key is the chain's (mainnet, zevadev).
using RelayNetwork = crypto::Chain;

inline constexpr std::size_t kMaxAddressLen = 512;
inline constexpr std::size_t kKeyTextLen = 52;
inline constexpr std::size_t kMaxDomainLen = 253;
inline constexpr std::string_view kAddressScheme = "murabox://";

/// The two version bytes a network's key text starts with.
std::array<std::uint8_t, 2> key_version_bytes(RelayNetwork n) noexcept;
/// "Mainnet" or "Zevadev", as address errors show a network.
std::string_view relay_network_name(RelayNetwork n) noexcept;

struct AddressError {
    enum class Kind : std::uint8_t {
        TooLong,
        KeyLength,
        NotBase58,
        Checksum,
        WrongNetwork,
        InvalidPublicKey,
        InvalidDomain,
        InvalidPort,
        MissingDomain,
    };
    Kind kind{Kind::NotBase58};
    std::size_t actual{0};                         // TooLong (bytes), KeyLength (characters)
    std::size_t max{0};                            // TooLong
    RelayNetwork expected{RelayNetwork::Mainnet};  // WrongNetwork
    crypto::CryptoError key{};                     // InvalidPublicKey: the key library's error
    std::string message() const;
    bool operator==(const AddressError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const AddressError& e) { return os << e.message(); }

/// One parsed address. A parsed key is held as its checked 33-byte
/// compressed form (`key.bytes()`), so the two forms cannot differ.
struct RelayAddress {
    std::string domain;
    std::optional<std::uint16_t> port;
    RelayNetwork network{RelayNetwork::Mainnet};
    crypto::PublicKey key;
    bool operator==(const RelayAddress&) const = default;
};

/// A secret key that does not belong to the address it was offered for.
struct IdentityMismatch {
    std::string message() const { return "murabox secret key does not belong to the address"; }
    bool operator==(const IdentityMismatch&) const = default;
};

/// Where a relay is reached: host, TCP port, whether the WebSocket runs
/// without TLS (only ever for a loopback host), and whether the relay is an
/// unknown one a contact named, which a direct connection reaches only at
/// public addresses (the address it connects to is checked, not a separate
/// lookup; through Tor, Tor alone resolves the name).
struct RelayEndpoint {
    std::string host;
    std::uint16_t port{443};
    bool plain{false};
    bool public_only{false};
    bool operator==(const RelayEndpoint&) const = default;
};

class RelayIdentity;
namespace address {
/// The identity when the secret key's public key is the address key.
std::expected<RelayIdentity, IdentityMismatch> check_key_belongs(crypto::SecretKey secret, RelayAddress a);
}  // namespace address

/// A wallet's own mailbox: its address and the secret key of the address
/// key. Made only by `address::check_key_belongs`.
class RelayIdentity {
  public:
    const RelayAddress& address() const noexcept { return address_; }
    const crypto::SecretKey& secret_key() const noexcept { return secret_; }

  private:
    friend std::expected<RelayIdentity, IdentityMismatch> address::check_key_belongs(crypto::SecretKey, RelayAddress);
    RelayIdentity(RelayAddress a, crypto::SecretKey k) : address_(std::move(a)), secret_(std::move(k)) {}
    RelayAddress address_;
    crypto::SecretKey secret_;
};

namespace address {

/// The full parser: an optional "murabox://" prefix, the key text, then
/// "@domain" with an optional ":port". A bare key takes the default domain
/// as it is; without one it is `MissingDomain`.
std::expected<RelayAddress, AddressError> parse_address_with_default(std::string_view text, RelayNetwork network,
                                                                     std::optional<std::string_view> default_domain);
/// The parser without a default domain.
std::expected<RelayAddress, AddressError> parse_address(std::string_view text, RelayNetwork network);
/// The parser with an empty default domain; only the key is returned.
std::expected<crypto::PublicKey, AddressError> parse_address_owned(std::string_view text, RelayNetwork network);
/// The key step of the parser: 52 Base58 characters of version, key and checksum.
std::expected<crypto::PublicKey, AddressError> decode_key_text(std::string_view text, RelayNetwork network);
/// The 52-character key text of a public key.
std::string key_text(const crypto::PublicKey& key, RelayNetwork network);
std::string address_key_text(const RelayAddress& a);
/// The first four bytes of SHA-256 applied twice.
std::array<std::uint8_t, 4> key_checksum(crypto::ByteView bytes) noexcept;
/// 1 to 253 bytes of ASCII letters, digits and ".".
std::expected<std::string, AddressError> parse_domain(std::string_view text);
/// Key text, "@", domain, and ":port" unless the port is absent or 443.
std::string format_address(const RelayAddress& a);
/// The address of a key on a relay; the domain is checked as the parser does.
std::expected<RelayAddress, AddressError> build_address(const crypto::PublicKey& key, std::string_view domain,
                                                        std::optional<std::uint16_t> port, RelayNetwork network);
/// One mailbox: the same network and key on the same relay domain (compared
/// without regard to ASCII case); ports are not compared.
bool same_mailbox(const RelayAddress& a, const RelayAddress& b) noexcept;
/// Whether both texts parse as addresses of the network and name one mailbox.
bool same_mailbox(std::string_view a, std::string_view b, RelayNetwork network);

/// A loopback relay host: "localhost" in any ASCII case (exactly those nine
/// bytes), or a dotted IPv4 address whose first octet is 127. The IPv6
/// loopback, names ending in ".localhost" and "localhost." are not.
bool is_local_host(std::string_view host) noexcept;
/// Whether an address text (IPv4 or IPv6) is loopback, private, shared,
/// link-local, site-local, documentation, reserved, multicast, unspecified or
/// otherwise not on the public internet; a text that is no address is too.
bool non_public_address(std::string_view address) noexcept;
/// The endpoint of a relay: the given port, else 80 when plain, 443 for TLS.
RelayEndpoint relay_endpoint(std::string_view host, std::optional<std::uint16_t> port, bool plain);

}  // namespace address
}  // namespace korvo::transport
