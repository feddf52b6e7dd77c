#pragma once
// Keys the wallet derives again from its key chain whenever they are needed,
// so that a wallet restored from its phrase has them too: the address keys,
// the relay mailbox identity built on them, and the onion service key.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::wallet {

/// What the relay identity reads of the relay configuration.
struct RelayConfig {
    Network network{Network::Mainnet};
    std::string domain;
    std::optional<std::uint16_t> port;
};

/// The relay network of a wallet network.
transport::RelayNetwork relay_network(Network n) noexcept;

/// Address key n: BLAKE2b-256 of the key chain's key (amount 0, no switch
/// commitment) at address path n under the first account's parent. `Locked`
/// without an open state; `Keychain` when the derivation fails.
std::expected<crypto::SecretKey, WalletError> address_key(const Wallet& w, std::uint32_t n);

/// The wallet's mailbox on the configured relay: the address of address key
/// n's public key with the relay's domain, port and network, and the key.
std::expected<transport::RelayIdentity, RelayInvoiceError> murabox_identity(const Wallet& w, const RelayConfig& relay,
                                                                            std::uint32_t n);

namespace onion_key {

inline constexpr std::string_view kOnionSuffix = ".onion";

/// The onion service key: the Ed25519 key pair whose seed is address key 0.
std::expected<keychain::Ed25519KeyPair, WalletError> onion_secret_key(const Wallet& w);
/// The version-3 onion address of an Ed25519 public key: 56 base32
/// characters of key, checksum and version 3, then ".onion".
std::string onion_address(const std::array<std::uint8_t, 32>& public_key);

}  // namespace onion_key
}  // namespace korvo::wallet
