// Address keys, the relay identity and the onion service key, derived from
// the open wallet's key chain.
#include "korvo/wallet/derived_keys.hpp"

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"
#include "korvo/wallet/labels.hpp"

namespace korvo::wallet {

namespace tp = transport;

// Everything but Mainnet maps to Zevadev, so a network added to the enum lands there until it gets
// its own case.
transport::RelayNetwork relay_network(Network n) noexcept {
    return n == Network::Mainnet ? tp::RelayNetwork::Mainnet : tp::RelayNetwork::Zevadev;
}

std::expected<crypto::SecretKey, WalletError> address_key(const Wallet& w, std::uint32_t n) {
    auto open = w.open_state();
    if (!open) return std::unexpected(open.error());
    auto key = (*open)->keys->address_key(labels::address_key_parent(), n);
    if (!key) return std::unexpected(WalletError::keychain(key.error().message()));
    return std::move(*key);
}

// Takes the public half of address key `n`, builds the relay address from it, and lets
// check_key_belongs join key and address into the identity. A failure in one of those three steps
// becomes K::Identity with the lower error's text; a failed address_key passes its wallet error
// through.
std::expected<tp::RelayIdentity, RelayInvoiceError> murabox_identity(const Wallet& w, const RelayConfig& relay,
                                                                     std::uint32_t n) {
    using K = RelayInvoiceError::Kind;
    // Tested before a key is derived, so the address built below carries the wallet's own network.
    if (relay.network != w.config().network) return std::unexpected(RelayInvoiceError(K::NetworkMismatch));
    auto key = address_key(w, n);
    if (!key) return std::unexpected(RelayInvoiceError(key.error()));
    auto pub = crypto::public_key_of(*key);
    if (!pub) return std::unexpected(RelayInvoiceError(K::Identity, {}, pub.error().message()));
    auto addr = tp::address::build_address(*pub, relay.domain, relay.port, relay_network(relay.network));
    if (!addr) return std::unexpected(RelayInvoiceError(K::Identity, {}, addr.error().message()));
    auto identity = tp::address::check_key_belongs(std::move(*key), std::move(*addr));
    if (!identity) return std::unexpected(RelayInvoiceError(K::Identity, {}, identity.error().message()));
    return std::move(*identity);
}

namespace onion_key {

// Same parent as address_key, but an Ed25519 pair at one fixed index, so callers have no index to
// choose.
std::expected<keychain::Ed25519KeyPair, WalletError> onion_secret_key(const Wallet& w) {
    auto open = w.open_state();
    if (!open) return std::unexpected(open.error());
    auto pair = (*open)->keys->address_keypair_ed25519(labels::address_key_parent(), labels::kOnionKeyIndex);
    if (!pair) return std::unexpected(WalletError::keychain(pair.error().message()));
    return std::move(*pair);
}

// The checksum is the first two bytes of SHA3-256 over label, key and version, in that order. The
// encoded bytes are key, checksum, version: 32 + 2 + 1 = 35 bytes or 280 bits, which fill exactly
// 56 base32 characters and need no padding.
std::string onion_address(const std::array<std::uint8_t, 32>& public_key) {
    static constexpr std::string_view kChecksumLabel = ".onion checksum";
    static constexpr std::uint8_t kVersion = 3;
    crypto::Bytes hashed(kChecksumLabel.begin(), kChecksumLabel.end());
    hashed.insert(hashed.end(), public_key.begin(), public_key.end());
    hashed.push_back(kVersion);
    const auto digest = crypto::sha3_256(hashed);
    crypto::Bytes raw(public_key.begin(), public_key.end());
    raw.push_back(digest[0]);
    raw.push_back(digest[1]);
    raw.push_back(kVersion);
    return crypto::base32_lower(raw) + std::string(kOnionSuffix);
}

}  // namespace onion_key
}  // namespace korvo::wallet
