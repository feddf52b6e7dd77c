#pragma once
// The watch of ended transactions and the release window of sends waiting
// for their kernel. A transaction that ended without reaching the chain (a
// released send, a cancelled or expired transaction) is watched for a while,
// first by its kernel, then by its outputs, and restored when it turns up.
// Everything here runs inside the caller's store transaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/crypto/curve.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet::release {

/// Blocks an ended transaction stays watched by its kernel.
inline constexpr std::uint64_t kIncomingWatchWindow = 1440;
inline constexpr std::uint64_t kOutgoingWatchWindow = 10080;
/// Blocks after finalizing (or the slate height) before a send whose
/// kernel is still absent may be released.
inline constexpr std::uint64_t kReleaseWindow = 1440;

/// One output an ended transaction would create on chain.
struct WatchOutput {
    crypto::Commitment commitment;
    std::array<std::uint8_t, 17> key_id{};
    std::uint64_t amount{0};
    bool operator==(const WatchOutput&) const = default;
};

/// A watched transaction as the refresh looks it up.
struct WatchEntry {
    store::WatchPhase phase{store::WatchPhase::Kernel};
    std::uint64_t window{0};  // 1440 for an incoming, 10080 for an outgoing transaction
    std::vector<WatchOutput> outputs;
    std::uint64_t min_height{0};
    std::uint64_t ended_at{0};
    crypto::Commitment excess;
    TxId tx_id{0};
    std::uint32_t account{0};
    bool operator==(const WatchEntry&) const = default;
};

/// A watch entry found on chain (by its kernel or by an output) at a height.
struct FoundWatchEntry {
    WatchEntry entry;
    std::uint64_t found_height{0};
    bool operator==(const FoundWatchEntry&) const = default;
};

/// The watched transactions that are still cancelled or expired, by id;
/// rows of other transactions stay but are not listed. A stored commitment
/// that is not a curve point fails the listing.
std::expected<std::vector<WatchEntry>, errors::WalletError> ended_watch_entries(store::StoreOps& s);

/// How many watched transactions one refresh looks up at most, so that its
/// node calls stay bounded whatever the wallet's history holds.
inline constexpr std::size_t kWatchEntriesPerRefresh = 32;
/// The setting that holds the id of the last watched transaction one
/// refresh looked up; the next refresh goes on after it.
inline constexpr std::string_view kWatchCursorKey = "refresh.watch_cursor";

/// One refresh's share of the watch: up to `limit` ended entries, the ones
/// after `after` by id first, then from the start again; `last` is the id
/// of the last entry taken (none when nothing was listed), `total` how many
/// ended entries there are.
struct WatchPage {
    std::vector<WatchEntry> entries;
    std::optional<TxId> last;
    std::size_t total{0};  // the entries listed, and one more when any is left out
};
/// At most `limit` ended entries, those after `after` first, then from the
/// start. The watch rows are read a share at a time, and no further than
/// the first ended entry past the page.
std::expected<WatchPage, errors::WalletError> ended_watch_page(store::StoreTx& s, std::optional<TxId> after,
                                                               std::size_t limit);

/// Where the outputs phase of an entry ends: the phase lasts as long as
/// the kernel phase did, so the watch ends `2 x window` blocks after the
/// transaction ended (saturating).
std::uint64_t outputs_phase_end(const WatchEntry& entry) noexcept;
/// Ends the watch of an entry whose outputs phase is over without any of
/// its outputs found: the row is deleted. A row gone or back in the kernel
/// phase is left alone.
std::expected<void, errors::WalletError> end_watch(store::StoreOps& s, const WatchEntry& entry, std::uint64_t height);

/// Ends the kernel phase of an entry: watched by its outputs from now on,
/// or no longer watched when it has none. A row already in the outputs
/// phase (or gone) is left alone.
std::expected<void, errors::WalletError> update_watch(store::StoreOps& s, const WatchEntry& entry,
                                                      std::uint64_t height);

/// Restores a watched transaction found on chain: its watched outputs are
/// stored (taking over the output of a restored entry that stands for the
/// same coin), the transaction becomes confirmed at the found height, the
/// watch ends and the other-wallet spends of its inputs are undone. No
/// change when the transaction is no longer ended or the row's phase
/// differs from the entry's.
std::expected<std::optional<tx_state::StateChange>, errors::WalletError> restore_found_transaction(
    store::StoreTx& s, const FoundWatchEntry& found, const store::Timestamp& changed_at);

/// Records the height at which the refresh last found the kernel absent.
std::expected<void, errors::WalletError> mark_kernel_absent(store::StoreOps& s, TxId id, std::uint64_t height);

/// The release window of a finalized or posted send with a known final
/// slate kernel.
struct ReleaseWindow {
    std::optional<std::uint64_t> kernel_absent_at;
    std::uint64_t slate_height{0};
    std::uint64_t window_end{0};
    store::CommitmentBytes excess{};
    bool operator==(const ReleaseWindow&) const = default;
};
/// The window ends `kReleaseWindow` blocks after the `finalized_at` mark,
/// or after the final slate's height without one (saturating). None for
/// any other transaction.
store::StoreResult<std::optional<ReleaseWindow>> release_window(store::StoreOps& s, const store::TxRecord& tx,
                                                                tx_kernels::SlateCache* cache = nullptr);

/// A height mark of `tx_marks` as a height: none when absent or negative.
std::optional<std::uint64_t> mark_height(const std::optional<std::int64_t>& mark) noexcept;

/// Where a send's release window ends: `kReleaseWindow` blocks after its
/// `finalized_at` mark, or after its final slate's height without one
/// (saturating).
std::uint64_t window_end(const std::optional<std::int64_t>& finalized_at, std::uint64_t slate_height) noexcept;
/// Whether the refresh has found the kernel absent up to the window's end.
bool kernel_absent_through(const std::optional<std::int64_t>& kernel_absent_at, std::uint64_t end) noexcept;

}  // namespace korvo::wallet::release
