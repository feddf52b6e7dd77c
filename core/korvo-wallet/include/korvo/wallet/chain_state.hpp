#pragma once
// What the wallet database says about the chain and the wallet's money: the
// accepted chain reference, confirmed heights, output categories, balances
// and the minimum-confirmations setting. Everything here runs inside the
// caller's transaction and only reads, but for the first point a linked copy
// of the wallet offers, which is written when it is taken.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::chain {

/// An accepted node tip: height and the time (seconds) it was accepted.
struct ChainPoint {
    std::uint64_t height{0};
    std::int64_t time{0};
    bool operator==(const ChainPoint&) const = default;
};

struct ChainReference {
    std::optional<ChainPoint> first;
    std::optional<ChainPoint> reference;
    std::optional<ChainPoint> pending;
    bool operator==(const ChainReference&) const = default;
};

inline constexpr std::string_view kFirstKey = "chain.first";
inline constexpr std::string_view kReferenceKey = "chain.reference";
inline constexpr std::string_view kPendingKey = "chain.pending";
inline constexpr std::string_view kLastConfirmedKey = "refresh.last_confirmed_height";
/// The highest tip the wallet held when a node answered below it (decimal
/// height): kept while the nodes it asks stay below it, so that each of
/// their refreshes says the node is behind what the wallet saw; removed
/// once a node's tip reaches it again.
inline constexpr std::string_view kSeenTipKey = "refresh.seen_tip";
inline constexpr std::string_view kLastScannedKey = "scan.last_scanned";
inline constexpr std::string_view kCheckpointKey = "scan.checkpoint";
inline constexpr std::string_view kGenesisCompletedKey = "scan.genesis_completed";
/// Set when the wallet's phrase was made here: until its first scan the
/// chain holds nothing of it, so that scan starts near the node's tip.
inline constexpr std::string_view kMadeNewKey = "scan.made_new";
/// The node's tip height when such a wallet was made: its first scan starts
/// a little below it on a node whose chain reaches it (the whole chain on
/// one whose tip is below it). A wallet made while no node answered, or
/// before this was kept, has none and scans the whole chain once instead.
inline constexpr std::string_view kMadeAtHeightKey = "scan.made_at_height";

/// Unsigned decimal with one optional leading "+", fitting 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;
/// Signed decimal with one optional leading "+" or "-", fitting 64 bits.
std::optional<std::int64_t> parse_i64(std::string_view text) noexcept;
/// "height time"; nullopt for anything else.
std::optional<ChainPoint> parse_point(std::string_view text) noexcept;
std::string format_point(const ChainPoint& p);

/// One point row; an unreadable value logs "chain reference unreadable" and
/// counts as absent.
store::StoreResult<std::optional<ChainPoint>> read_reference_point(store::StoreOps& s, std::string_view key);
store::StoreResult<ChainReference> load_reference(store::StoreOps& s);
/// "refresh.last_confirmed_height"; unreadable logs "last confirmed height
/// unreadable" and counts as absent.
store::StoreResult<std::optional<std::uint64_t>> last_confirmed_height(store::StoreOps& s);
/// The greater of the last confirmed height and the reference's height; 0
/// when neither is stored.
store::StoreResult<std::uint64_t> tip_from_reference(store::StoreOps& s);

/// The highest height the chain can have reached at `now` by the clock.
std::uint64_t clock_height_limit(Network network, std::int64_t now) noexcept;
/// The most blocks the chain can make from `then` to `now` (seconds), by the
/// same rate as the plausible tip: one a minute and one more every 16 minutes.
std::uint64_t most_blocks_in(std::int64_t then, std::int64_t now) noexcept;
/// The plausible limit, lowered by the first (else the latest) accepted
/// point; a tip above it is refused with `TipTooHigh`.
std::expected<void, errors::ImplausibleNodeData> plausible_tip_check(Network network, const ChainReference& ref,
                                                                     std::uint64_t tip, std::int64_t now) noexcept;
/// Block header version 7 from 9,000,000 on mainnet and 25,800 on zevadev.
std::uint16_t header_version_at(Network network, std::uint64_t height) noexcept;

/// Whether `offered` bounds node tips lower than `own` (none: any point
/// does): lower at `now` and lower for good, at the rate both bounds grow,
/// so that of two points each copy prefers the same one.
bool bounds_lower(const ChainPoint& offered, const std::optional<ChainPoint>& own, std::int64_t now) noexcept;
/// A first accepted point a linked copy of this wallet offers: taken as
/// "chain.first" when it bounds node tips lower than the wallet's own
/// anchor (the first point, else the reference) and ignored otherwise, so
/// the copies end on the tighter one. The reference, the pending tip and
/// the last confirmed height stay as they are, even above the new bound. A
/// point dated after `now` (`PointInFuture`) or above the clock limit at its
/// own time (`PointAboveClock`) is refused. True when taken. Runs inside
/// the caller's write transaction.
std::expected<bool, errors::WalletError> adopt_first_point(store::StoreOps& s, Network network,
                                                           const ChainPoint& offered, std::int64_t now);

/// The last scanned block: height, 32-byte hash and two further numbers.
struct LastScannedBlock {
    std::uint64_t height{0};
    std::array<std::uint8_t, 32> hash{};
    std::uint64_t a{0};
    std::uint64_t b{0};
    bool operator==(const LastScannedBlock&) const = default;
};
std::optional<LastScannedBlock> parse_last_scanned(std::string_view text) noexcept;
std::string format_last_scanned(const LastScannedBlock& b);
/// Unreadable logs "last scanned block unreadable" and counts as absent.
store::StoreResult<std::optional<LastScannedBlock>> last_scanned_block(store::StoreOps& s);

/// Stored as "<start> <first> <next> delete_unconfirmed|keep_unconfirmed",
/// followed by " recheck" for a recheck the user asked for (a scan that
/// resumes it goes on as that recheck); without it, the text of every
/// earlier version.
struct ScanCheckpoint {
    std::uint64_t start_height{0};
    std::uint64_t first_index{0};
    std::uint64_t next_index{0};
    bool delete_unconfirmed{false};
    bool recheck{false};
    bool operator==(const ScanCheckpoint&) const = default;
};
std::optional<ScanCheckpoint> parse_checkpoint(std::string_view text) noexcept;
std::string format_checkpoint(const ScanCheckpoint& c);

/// What a scan starts from.
struct ScanStartState {
    std::optional<ScanCheckpoint> checkpoint;
    std::optional<LastScannedBlock> last_scanned;
    bool genesis_completed{false};
    ChainReference reference;
    bool operator==(const ScanStartState&) const = default;
};
/// Unreadable checkpoint logs "scan checkpoint unreadable" and counts as absent.
store::StoreResult<ScanStartState> load_checkpoint(store::StoreOps& s);

}  // namespace korvo::wallet::chain

namespace korvo::wallet::balance {

inline constexpr std::string_view kMinimumConfirmationsKey = "wallet.minimum_confirmations";
inline constexpr std::uint64_t kDefaultMinimumConfirmations = 6;

/// How an output is shown.
enum class OutputCategory : std::uint8_t {
    Spendable,
    AwaitingConfirmation,
    AwaitingFinalization,
    Immature,
    Locked,
    UnpaidInvoice,
    None,
};
std::string_view category_name(OutputCategory c) noexcept;

/// One account's balance, fields in their fixed order.
struct AccountBalance {
    std::uint64_t tip_height{0};
    std::uint64_t minimum_confirmations{0};
    std::uint64_t total{0};
    std::uint64_t spendable{0};
    std::uint64_t awaiting_confirmation{0};
    std::uint64_t awaiting_finalization{0};
    std::uint64_t immature{0};
    std::uint64_t locked{0};
    std::uint32_t account{0};
    bool operator==(const AccountBalance&) const = default;
};

/// A stored value 1 to 30 (digits, one optional "+"), else nullopt.
std::optional<std::uint64_t> parse_minimum_confirmations(std::string_view text) noexcept;
/// The balance reading: absent or unusable gives 6.
store::StoreResult<std::uint64_t> read_minimum_confirmations(store::StoreOps& s);
/// The floor of a send or estimate: the greater of `requested` and the stored
/// value (absent or unusable gives 1), and at least 1.
store::StoreResult<std::uint64_t> apply_minimum_confirmations(store::StoreOps& s, std::uint64_t requested);

/// 0 below the output's height, else tip - height + 1 (saturating).
std::uint64_t confirmations(std::uint64_t output_height, std::uint64_t tip) noexcept;
/// Transactions of unconfirmed outputs that are invoices this wallet issued
/// and nobody paid yet (incoming, received, with a stored "I1" slate).
store::StoreResult<std::set<std::uint32_t>> unpaid_invoice_txs(store::StoreOps& s,
                                                               const std::vector<store::WalletOutputRecord>& outputs);
OutputCategory classify(const store::WalletOutputRecord& o, std::uint64_t tip, std::uint64_t minimum,
                        const std::set<std::uint32_t>& unpaid) noexcept;
std::expected<AccountBalance, errors::WalletError> output_totals(std::uint32_t account,
                                                                 const std::vector<store::WalletOutputRecord>& outputs,
                                                                 std::uint64_t tip, std::uint64_t minimum,
                                                                 const std::set<std::uint32_t>& unpaid);
/// One record per account, in account order.
std::expected<std::vector<AccountBalance>, errors::WalletError> balances(store::StoreOps& s);

/// True for a coinbase output (features 1).
inline bool is_coinbase(const store::WalletOutputRecord& o) noexcept { return o.features == 1; }

}  // namespace korvo::wallet::balance
