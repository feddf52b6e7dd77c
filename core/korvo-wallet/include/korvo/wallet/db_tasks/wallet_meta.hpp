#pragma once
// The wallet's identity in its database and its stored preferences.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/keychain/keychain.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

inline constexpr std::string_view kNetworkKey = "wallet.network";
inline constexpr std::string_view kFingerprintKey = "wallet.fingerprint";
inline constexpr std::string_view kSeedCheckKey = "wallet.seed_check";
inline constexpr std::string_view kOutputKeyStartKey = "wallet.output_key_start";
inline constexpr std::string_view kRestoreScanRequiredKey = "wallet.restore_scan_required";

/// The wallet's identity: its fingerprint text and its seed check (the
/// finished 32-byte BLAKE2b digest of the wallet's seed-check context).
struct WalletIdentity {
    std::string fingerprint;
    std::array<std::uint8_t, 32> seed_check{};
};
/// 0 = empty database, 1 = identity and seed check match, 2 = identity
/// matches and no seed check is stored.
enum class WalletMetaState : std::uint8_t { Fresh = 0, Matching = 1, NoSeedCheck = 2 };

/// The identity check inside the caller's transaction (reads only).
Result<WalletMetaState> check_identity(store::StoreOps& s, Network network, const WalletIdentity& id);
Result<WalletMetaState> read_wallet_meta(const WalletEnv& env, const WalletIdentity& id);
Result<bool> read_restore_scan_required(const WalletEnv& env);
/// Whether a key tree reproduces a stored output: nullopt when the wallet
/// holds no output. The rows are read first and the connection released
/// before the commitments are computed.
Result<std::optional<bool>> read_seed_proof(const WalletEnv& env, const keychain::Keychain& keys);

/// Writes "wallet.seed_check" as 64 lower-case hex digits.
Result<void> store_seed_check(const WalletEnv& env, const std::array<std::uint8_t, 32>& digest);
/// Checks or records the identity of an existing wallet on open.
Result<void> prepare_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start);
/// What a new wallet's database holds about its first scan.
enum class FirstScan : std::uint8_t {
    /// The database already belongs to the seed: its scan rows stay as they are.
    AsStored,
    /// A restored or imported seed: the chain is scanned once from its start.
    Restore,
    /// A phrase made just now: no block before it can pay the wallet, so the
    /// full scan counts as done and the refresh scans the blocks that follow
    /// the tip seen at creation (all of them when none was seen).
    NothingBefore,
};
/// Records the identity of a new, restored or imported wallet; `tip_at_creation`
/// is kept for a NothingBefore wallet.
Result<void> prepare_new_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start,
                                         FirstScan first_scan,
                                         std::optional<std::uint64_t> tip_at_creation = std::nullopt);

Result<std::uint64_t> read_minimum_confirmations(const WalletEnv& env);
/// Stores the decimal number; range checked by `set_minimum_confirmations`.
Result<void> write_minimum_confirmations(const WalletEnv& env, std::uint32_t count);
/// Refuses a count outside 1 to 30, writes it, then reads every account's
/// balance (for the balance events).
Result<std::vector<balance::AccountBalance>> set_minimum_confirmations(const WalletEnv& env, std::uint64_t count);

}  // namespace korvo::wallet::db_tasks
