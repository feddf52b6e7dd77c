#pragma once
// Small routines that the relay listener, the scans, the sends and the
// bridge share. The listener's stop cell (`new_listener_state` and its
// readers, relay_inbox.hpp), the scan cancel flag (`scan::new_cancel_flag`,
// scan.hpp) and the node URL check (`servers::normalize_node_url`,
// servers.hpp) live with what they serve and are reached through this
// header too.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/curve.hpp"
#include "korvo/keychain/keychain.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/servers.hpp"

// The send module's helpers sit beside `wallet::send` itself.
namespace korvo::wallet {

/// A send of `amount` from `account` with the usual limits: at most 500
/// inputs, one change output, the wallet's default of 6 confirmations,
/// nothing reserved, no message, no outputs excluded.
SendParams default_send_request(std::uint32_t account, std::uint64_t amount);

/// The spend filter: drops the excluded outputs silently, and those whose
/// key id and value do not derive their stored commitment again with a
/// debug event "output not derived for spending skipped" (field `height`);
/// the rest in the order they came.
std::vector<store::WalletOutputRecord> keep_derivable_outputs(std::vector<store::WalletOutputRecord> outputs,
                                                              const std::vector<store::CommitmentBytes>& excluded,
                                                              const keychain::Keychain& keys);

}  // namespace korvo::wallet

namespace korvo::wallet::hex {

enum class HexError : std::uint8_t { Truncated = 0, NotHex = 1 };

/// The next two characters of `rest` as one byte, taken off its front:
/// two digits of base 16 ("0" to "9", "a" to "f", "A" to "F"). Stored keys
/// and commitments are compared in this form, so no sign and no other
/// character is read as a digit.
std::expected<std::uint8_t, HexError> next_byte_pair(std::string_view& rest) noexcept;

/// Two lowercase digits per byte, in order.
std::string encode_lower(crypto::ByteView bytes);

}  // namespace korvo::wallet::hex

namespace korvo::wallet::tx_watch {

/// The 33-byte commitment of a stored watch row as a curve point; a row
/// whose bytes are no valid commitment is reported as a damaged
/// transaction record naming "watched commitment".
std::expected<crypto::Commitment, errors::WalletError> next_watched_commitment(const store::CommitmentBytes& row);

}  // namespace korvo::wallet::tx_watch
