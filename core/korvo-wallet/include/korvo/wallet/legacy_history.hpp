#pragma once
// The import of an older wallet's history: the private work folder the
// older database is copied into while it is read, the proof of the older
// outputs with this wallet's keys, their assignment to the older
// transactions, the store step that writes the history, and the operation
// that runs them and asks the node for kernel heights and block times.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "korvo/keychain/keychain.hpp"
#include "korvo/node/client.hpp"
#include "korvo/store/imported_history.hpp"
#include "korvo/store/legacy.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::legacy_history {

/// The prefix of every work folder's name.
inline constexpr std::string_view kWorkFolderPrefix = "legacy-import-";
/// Work folders left behind this long (seconds since their last change) are removed.
inline constexpr std::int64_t kStaleAfter = 3'600;

/// Makes "legacy-import-" + `name` in `parent`, owner only (0700), after
/// removing the work folders an earlier import left there an hour ago or
/// more (plain files of that name are left alone; a folder that cannot be
/// removed is logged and left). The name holds only ASCII letters, digits
/// and "-" and is not empty (else invalid argument, nothing touched); a
/// folder of that name that exists already is an error.
std::expected<std::filesystem::path, std::error_code> make_work_folder(const std::filesystem::path& parent,
                                                                       std::string_view name);

// ------------------------------------------------------------ summary

/// How an import ended; the numbers are the ones the bridge carries.
enum class LegacyImportStatus : std::uint8_t {
    Imported = 0,
    AlreadyImported = 1,
    NoHistory = 2,
    OldFormat = 3,
    Unreadable = 4,
    SourceBusy = 5,
    TooLarge = 6,
    OtherWallet = 7,
    OtherHistory = 8,
};
/// The status's name as the log shows it ("Imported", ...).
std::string_view status_name(LegacyImportStatus s) noexcept;

/// What an import did; every count saturates at 4,294,967,295.
struct LegacyImport {
    LegacyImportStatus status{LegacyImportStatus::Imported};
    std::uint32_t transactions_imported{0};
    std::uint32_t outputs_imported{0};
    std::uint32_t accounts_changed{0};
    std::uint32_t outputs_moved{0};
    std::uint32_t rows_skipped{0};
    /// Imported transactions whose kernel the node located in this run.
    std::uint32_t kernels_found{0};
    /// Imported transactions that got their block's time in this run.
    std::uint32_t times_set{0};
    bool operator==(const LegacyImport&) const = default;
};

/// The reader's limits as the import passes them.
inline constexpr store::legacy::LegacyImportLimits kReadLimits{268435456, 262144, 250000, 500000, 1000};

// ------------------------------------------------------ proof and assignment

using History = store::legacy::LegacyWalletData;

/// The account a of a parent identifier of depth 2 and path (a, 0, 0, 0).
std::optional<std::uint32_t> account_of_parent(const keychain::Identifier& id) noexcept;

/// The positions of the outputs this wallet's keys reproduce.
struct ProvedOutputs {
    std::set<std::size_t> positions;
    std::uint32_t unproved{0};
    bool operator==(const ProvedOutputs&) const = default;
};
/// The most outputs examined, unspent and locked ones first.
inline constexpr std::size_t kMaxProvedOutputs = 200000;
ProvedOutputs prove_outputs(const keychain::Keychain& keys, const std::vector<store::legacy::LegacyOutput>& outputs);

/// (account, older transaction id).
using TxKey = std::pair<std::uint32_t, std::uint32_t>;
struct OutputAssignment {
    std::map<std::size_t, TxKey> positions;
    std::map<TxKey, std::uint64_t> heights;
    bool operator==(const OutputAssignment&) const = default;
};
OutputAssignment assign_outputs(const History& history, const ProvedOutputs& proved);

// ------------------------------------------------------------ store side

/// Reads the older database (blocking); a reader failure is logged and
/// becomes the status that stands for it.
std::variant<History, LegacyImportStatus> read_source(const std::filesystem::path& folder,
                                                      const std::filesystem::path& work_directory);
/// The status a reader failure stands for.
LegacyImportStatus status_of(const store::legacy::LegacyImportError& e) noexcept;

/// Writes the history inside the caller's write transaction; any failure
/// leaves the transaction to be rolled back.
std::expected<LegacyImport, errors::WalletError> import_rows(store::StoreTx& s, const History& history,
                                                             const ProvedOutputs& proved, const store::Timestamp& now);

/// The account exists afterwards (made with a free "account_<n>" label).
store::StoreResult<bool> ensure_account(store::StoreOps& s, std::uint32_t index);
/// The label, or the first of "label (2)" to "label (999)" no account uses.
store::StoreResult<std::optional<std::string>> free_label(store::StoreOps& s, const std::string& label);
/// The older transaction's counterpart as it may be shown, if any.
std::optional<std::string> counterparty_text(const store::legacy::LegacyTransaction& t);
/// Whether a text reads as a file path.
bool looks_like_path(std::string_view text) noexcept;
/// "file", "http", "tor" or "murabox" for a counterparty text.
std::optional<std::string> transport_word(const std::optional<std::string>& counterparty);
/// 1 to 64 bytes and no character a shown text may not hold.
bool label_passes(std::string_view label) noexcept;

/// Records the kernel heights the node gave, confirming those transactions.
std::expected<std::uint32_t, errors::WalletError> record_kernel_heights(
    store::StoreTx& s, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& found, const store::Timestamp& now);
/// Sets the confirmation times of imported transactions from their blocks' times.
std::expected<std::uint32_t, errors::WalletError> record_block_times(
    store::StoreTx& s, const std::vector<store::extra::ImportedHeight>& wanted,
    const std::map<std::uint64_t, std::int64_t>& times);

// ------------------------------------------------------------ the operation

/// The block time (seconds) of each height the node answers for, at most
/// 8 requests at once; a height the node fails for is left out.
boost::asio::awaitable<std::map<std::uint64_t, std::int64_t>> header_times(std::shared_ptr<node::NodeClient> node,
                                                                           std::vector<std::uint64_t> heights);

}  // namespace korvo::wallet::legacy_history

namespace korvo::wallet {
class Wallet;
}  // namespace korvo::wallet

namespace korvo::wallet::legacy_history {

/// Imports the history of the older wallet in `folder` into the open
/// wallet, copying its database into `work_folder` (empty, the caller's).
boost::asio::awaitable<std::expected<LegacyImport, errors::WalletError>> import_legacy_history(
    Wallet& w, std::filesystem::path folder, std::filesystem::path work_folder);

}  // namespace korvo::wallet::legacy_history
