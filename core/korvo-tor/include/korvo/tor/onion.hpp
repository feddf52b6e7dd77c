#pragma once
// Version 3 onion addresses: parsing, checking and the text form; the key
// material of the wallet's onion service; its publication (ADD_ONION) and
// removal over the control connection.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/tor/control.hpp"

namespace korvo::tor {

enum class OnionAddressError : std::uint8_t { Empty, NotV3, UnknownVersion, Typo };
std::string_view message(OnionAddressError e) noexcept;

class OnionAddress {
  public:
    static std::expected<OnionAddress, OnionAddressError> parse(std::string_view text);
    static OnionAddress from_public_key(const std::array<std::uint8_t, 32>& public_key);
    const std::string& service_id() const noexcept { return service_id_; }
    const std::array<std::uint8_t, 32>& public_key() const noexcept { return public_key_; }
    /// The service id followed by ".onion".
    std::string text() const { return service_id_ + ".onion"; }
    bool operator==(const OnionAddress&) const = default;

  private:
    std::string service_id_;
    std::array<std::uint8_t, 32> public_key_{};
};

namespace onion {
bool is_canonical(std::string_view text);
std::array<std::uint8_t, 2> checksum(const std::array<std::uint8_t, 32>& public_key);
std::array<std::uint8_t, 32> public_key(const crypto::SecretBytes<32>& seed);
crypto::SecretBytes<64> expanded_secret_key(const crypto::SecretBytes<32>& seed);

/// The ADD_ONION command for the key and the listener's port, written
/// straight into a secret (the text holds the key).
crypto::Secret add_onion_command(const crypto::SecretBytes<64>& key, std::uint16_t port);

/// Why a publication failed: a control failure, or Tor named another service.
struct PublishError {
    bool other_service{false};
    ControlError control{};
};
/// Sends ADD_ONION and checks that Tor published `expected_id`; another
/// returned id is removed again.
asio::awaitable<std::expected<void, PublishError>> publish(ControlConnection& connection,
                                                           const crypto::SecretBytes<64>& key, std::string expected_id,
                                                           std::uint16_t port);
}  // namespace onion

}  // namespace korvo::tor
