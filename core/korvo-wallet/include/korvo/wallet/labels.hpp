#pragma once
// Every fixed label and key path of the wallet's own operations, chosen once.
// A golden test pins them: changing any of them makes stored wallets
// unreadable (seed checks, output keys) or peers' proofs unverifiable.
#include <array>
#include <cstdint>
#include <string_view>

#include "korvo/keychain/keychain.hpp"

namespace korvo::wallet::labels {

/// Key of the BLAKE2b seed check is the seed; this is the hashed text.
inline constexpr std::string_view kSeedCheck = "korvo-wallet/seed-check/v1";
/// The vault item that holds the seed entropy.
inline constexpr std::string_view kSeedSecret = "wallet/seed";
/// The label of the default account.
inline constexpr std::string_view kDefaultAccount = "default";

/// Output key of account a with child index c: depth 3, path (a, 0, c, 0).
inline keychain::Identifier output_key_id(std::uint32_t account, std::uint32_t child) {
    return keychain::Identifier::from_path(3, {account, 0, child, 0});
}
/// The last child index an output key may use.
inline constexpr std::uint32_t kMaxOutputChild = 2147483647u;

/// Branch n of the key tree: depth 2, path (n, 0, 0, 0).
inline keychain::Identifier branch_key_id(std::uint32_t n) { return keychain::Identifier::from_path(2, {n, 0, 0, 0}); }
/// The parent of the wallet's address keys: branch 0, the first account's
/// parent. The key chain places address key n at m/0/1/n under it.
inline keychain::Identifier address_key_parent() { return branch_key_id(0); }
/// The payment-proof address of this wallet: the Ed25519 key of the address
/// key with this index.
inline constexpr std::uint32_t kProofAddressIndex = 0;
/// The onion service key: the Ed25519 key of the address key with this index
/// (the same key pair as the payment-proof address).
inline constexpr std::uint32_t kOnionKeyIndex = 0;
/// The address key of the wallet's relay mailbox identity.
inline constexpr std::uint32_t kRelayKeyIndex = 0;

/// Format version byte of a stored private context.
inline constexpr std::uint8_t kPrivateContextVersion = 1;
inline constexpr std::size_t kPrivateContextLen = 74;
/// Participant slot of the sender's and the receiver's private context.
inline constexpr std::uint8_t kSenderParticipant = 0;
inline constexpr std::uint8_t kReceiverParticipant = 1;

/// Stored slate rows are written by this codec only.
inline constexpr std::string_view kStoredCodec = "legacy-v3";

/// Base fee of every network, in atomic units.
inline constexpr std::uint64_t kBaseFee = 100000;

}  // namespace korvo::wallet::labels
