#pragma once
// The error of every wallet operation, with the errors it nests. Display
// texts are fixed; no error carries secret material. The bridge side decides
// which of its own error kinds each `WalletErrorKind` becomes.
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "korvo/keychain/app_data.hpp"
#include "korvo/store/error.hpp"
#include "korvo/store/types.hpp"

namespace korvo::wallet {

/// The chain a wallet database belongs to.
enum class Network : std::uint8_t { Mainnet = 0, Zevadev = 1 };
/// "mainnet" or "zevadev".
std::string_view network_text(Network n) noexcept;

using TxId = std::uint32_t;

namespace errors {

/// What is wrong with the wallet configuration an operation was given.
struct ConfigError {
    enum class Kind : std::uint8_t { WalletNameLength, WalletNameCharacter, NodeEndpoint, UnknownTransport };
    Kind kind{Kind::NodeEndpoint};
    std::size_t actual{0};    // WalletNameLength
    std::size_t position{0};  // WalletNameCharacter
    std::string transport;    // UnknownTransport
    std::string message() const;
    bool operator==(const ConfigError&) const = default;
};
inline constexpr std::size_t kMaxNameBytes = 64;

/// What is wrong with an account reference or label.
struct AccountError {
    enum class Kind : std::uint8_t {
        LabelLength,
        LabelCharacter,
        LabelTaken,
        UnknownLabel,
        UnknownAccount,
        NoFreeIndex,
        ChildIndexExhausted,
    };
    Kind kind{Kind::UnknownAccount};
    std::size_t actual{0};     // LabelLength
    std::size_t position{0};   // LabelCharacter
    std::uint32_t account{0};  // UnknownAccount, ChildIndexExhausted
    std::string message() const;
    bool operator==(const AccountError&) const = default;
};

/// A refused move of a transaction's state.
struct TransitionError {
    store::TxStatus from{store::TxStatus::Sent};
    store::TxStatus to{store::TxStatus::Sent};
    std::string message() const;
    bool operator==(const TransitionError&) const = default;
};

/// Why a transaction cannot be released.
struct ReleaseRefusal {
    enum class Kind : std::uint8_t { NotPendingSend, KernelUnknown, TooEarly };
    Kind kind{Kind::KernelUnknown};
    store::TxStatus state{store::TxStatus::Sent};  // NotPendingSend
    std::uint64_t from{0};                         // TooEarly
    std::string message() const;
    bool operator==(const ReleaseRefusal&) const = default;
};

/// Node answers that contradict themselves or the chain.
struct ImplausibleNodeData {
    enum class Kind : std::uint8_t {
        TipTooHigh,
        OutputAboveTip,
        KernelOutOfRange,
        TipChanged,
        IndexAboveTip,
        /// A linked copy's first chain point dated after the present.
        PointInFuture,
        /// A linked copy's first chain point above what the clock allowed at its time.
        PointAboveClock,
    };
    Kind kind{Kind::TipTooHigh};
    /// The node's figure: its tip, an output's or a kernel's height, the
    /// tip seen first, an output index; a chain point's height.
    std::uint64_t value{0};
    /// What the figure was held against: the highest plausible height, the
    /// tip, the lowest height looked at, the tip seen second, the highest
    /// possible index; the seconds a chain point lies ahead, the highest
    /// height the clock allowed at its time.
    std::uint64_t against{0};
    /// KernelOutOfRange: the highest height looked at (the tip).
    std::uint64_t upper{0};
    /// TipTooHigh: the tip the wallet holds and stays at, when it holds one.
    std::optional<std::uint64_t> held{};
    std::string message() const;
    bool operator==(const ImplausibleNodeData&) const = default;
};

/// Checked arithmetic on amounts and heights.
enum class AmountError : std::uint8_t { Overflow, Underflow };
std::string_view amount_error_text(AmountError e) noexcept;

/// The outcome of reaching the wallet's sealed secret storage.
struct VaultAccessError {
    enum class Kind : std::uint8_t { NotFound, AlreadyExists, WrongPassword, Backend };
    Kind kind{Kind::Backend};
    std::string backend;  // Backend: the storage's own error text
    std::string message() const;
    bool operator==(const VaultAccessError&) const = default;
};

/// Why a blocking task did not deliver its result.
struct TaskFailure {
    enum class Kind : std::uint8_t { Panicked, Cancelled, ShutDown };
    Kind kind{Kind::Panicked};
    std::string message() const;
    bool operator==(const TaskFailure&) const = default;
};

/// A nested error of another component, kept as its display text (phrase,
/// seed file, key derivation, identifier, secret store, node errors).
struct ForeignError {
    std::string text;
    std::string message() const { return text; }
    bool operator==(const ForeignError&) const = default;
};

enum class WalletErrorKind : std::uint8_t {
    Config = 0,
    WalletExists = 1,
    NoWallet = 2,
    WrongPassword = 3,
    Locked = 4,
    AlreadyOpen = 5,
    NetworkMismatch = 6,
    ForeignDatabase = 7,
    Mnemonic = 8,
    StoredSeed = 9,
    WalletSeedFile = 10,
    Keychain = 11,
    Identifier = 12,
    SecretVault = 13,
    SecretStore = 14,
    SecretName = 15,
    Store = 16,
    Account = 17,
    UnknownTransaction = 18,
    Transition = 19,
    PartnerPosted = 20,
    OnChain = 21,
    InPool = 22,
    NotReleasable = 23,
    ChangedDuringCancel = 24,
    RestoreScanRequired = 25,
    Node = 26,
    Implausible = 27,
    AppData = 28,
    Task = 29,
    MinimumConfirmationsOutOfRange = 30,
    Balance = 31,
};
/// The number of kinds: they are numbered 0 to 31.
inline constexpr std::size_t kWalletErrorKinds = 32;

class WalletError {
  public:
    using Source = std::variant<std::monostate, ConfigError, store::StoreError, AccountError, TransitionError,
                                ReleaseRefusal, ImplausibleNodeData, AmountError, keychain::AppDataError,
                                VaultAccessError, TaskFailure, ForeignError>;

    WalletError() = default;
    /// A store failure: "wallet database operation failed".
    WalletError(store::StoreError e);  // NOLINT: implicit on purpose, every store failure becomes this

    WalletErrorKind kind() const noexcept { return kind_; }
    const Source& source() const noexcept { return source_; }
    /// The transaction id of the variants that name one.
    TxId tx_id() const noexcept { return tx_id_; }
    TxId partner() const noexcept { return partner_; }
    std::uint64_t count() const noexcept { return count_; }

    /// The fixed display text.
    std::string message() const;
    /// The display text of the source, when there is one.
    std::optional<std::string> source_message() const;
    /// The display text followed by ": " and each source's text in turn
    /// (at most 16 sources).
    std::string chain() const;
    /// The store error of a store failure.
    const store::StoreError* store_error() const noexcept;
    bool operator==(const WalletError&) const = default;

    static WalletError config(ConfigError e);
    static WalletError wallet_exists();
    static WalletError no_wallet();
    static WalletError wrong_password();
    static WalletError locked();
    static WalletError already_open();
    static WalletError network_mismatch(std::string stored, Network configured);
    static WalletError foreign_database();
    static WalletError mnemonic(std::string phrase_error);
    static WalletError stored_seed(std::string phrase_error);
    static WalletError wallet_seed_file(std::string seed_file_error);
    static WalletError keychain(std::string keychain_error);
    static WalletError identifier(std::string key_id_error);
    static WalletError secret_vault(VaultAccessError e);
    static WalletError secret_store(std::string store_error);
    static WalletError secret_name(std::string name_error);
    static WalletError store(store::StoreError e);
    static WalletError account(AccountError e);
    static WalletError unknown_account(std::uint32_t index);
    static WalletError unknown_transaction(TxId id);
    static WalletError transition(TxId id, store::TxStatus from, store::TxStatus to);
    static WalletError partner_posted(TxId id, TxId partner);
    static WalletError on_chain(TxId id);
    static WalletError in_pool(TxId id);
    static WalletError not_releasable(TxId id, ReleaseRefusal reason);
    static WalletError changed_during_cancel(TxId id);
    static WalletError restore_scan_required();
    static WalletError node(std::string node_error);
    static WalletError implausible(ImplausibleNodeData e);
    static WalletError app_data(keychain::AppDataError e);
    static WalletError task(TaskFailure e);
    static WalletError minimum_confirmations_out_of_range(std::uint64_t count);
    static WalletError balance(AmountError e);

    /// A vault access outcome as the wallet error of create and unlock.
    static WalletError from_vault(VaultAccessError e);

  private:
    WalletError(WalletErrorKind kind, Source source) : kind_(kind), source_(std::move(source)) {}
    WalletErrorKind kind_{WalletErrorKind::Task};
    Source source_{};
    TxId tx_id_{0};
    TxId partner_{0};
    std::uint64_t count_{0};
    std::string stored_network_;
    Network configured_{Network::Mainnet};
};

inline std::ostream& operator<<(std::ostream& os, const WalletError& e) { return os << e.message(); }

/// Wraps a store failure for a result type.
template <typename T>
std::expected<T, WalletError> lift(std::expected<T, store::StoreError> r) {
    if (r) {
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*r);
        }
    }
    return std::unexpected(WalletError(std::move(r.error())));
}

}  // namespace errors
}  // namespace korvo::wallet
