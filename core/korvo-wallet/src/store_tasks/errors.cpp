/*
 * Builds the wallet's error values and turns them into text. Factory functions pair a kind with an
 * optional source error, and some also store ids or other details that the text needs later.
 * message() words the outer error from its kind, source_message() words the source, and chain()
 * joins the two with any deeper cause. A new kind therefore needs a factory and a matching text in
 * message().
 */
#include "korvo/wallet/errors.hpp"

#include <fmt/format.h>

#include "korvo/store/codec.hpp"

namespace korvo::wallet {

// Anything other than Zevadev reads as mainnet, so a further network would need its own branch
// here.
std::string_view network_text(Network n) noexcept { return n == Network::Zevadev ? "zevadev" : "mainnet"; }

namespace errors {

// The kind decides which field carries meaning: actual for a length, position for a character,
// transport for an unknown transport. A factory of these errors has to fill the field that its
// kind prints.
std::string ConfigError::message() const {
    switch (kind) {
        case Kind::WalletNameLength:
            return fmt::format("wallet name has {} bytes, expected 1 to {}", actual, kMaxNameBytes);
        // The number printed is the position of the byte in the name, not its value.
        case Kind::WalletNameCharacter:
            return fmt::format("wallet name byte {} is not a lowercase letter, digit, '-' or '_'", position);
        case Kind::NodeEndpoint: return "node endpoint is not an http or https url with a host";
        case Kind::UnknownTransport: return fmt::format("transport {} is configured but not registered", transport);
    }
    // Reached just for a kind that has no case above. Running off the end of a function that
    // returns a string is undefined behaviour, so the empty text is the fallback; the other
    // message functions end the same way.
    return {};
}

// Length is reported in bytes against the same limit as wallet names, but a bad character is
// reported by its character position. The account field is read by the two kinds that print an
// index.
std::string AccountError::message() const {
    switch (kind) {
        case Kind::LabelLength:
            return fmt::format("account label has {} bytes, expected 1 to {}", actual, kMaxNameBytes);
        case Kind::LabelCharacter:
            return fmt::format("account label character {} is a control or hidden formatting character", position);
        case Kind::LabelTaken: return "account label is already used by another account";
        case Kind::UnknownLabel: return "no account has this label";
        case Kind::UnknownAccount: return fmt::format("account {} does not exist", account);
        case Kind::NoFreeIndex: return "every account index is in use";
        case Kind::ChildIndexExhausted: return fmt::format("account {} has used every output key index", account);
    }
    return {};
}

// Names the two states but not the transaction; the id is kept in the WalletError that wraps this
// one.
std::string TransitionError::message() const {
    return fmt::format("transaction cannot move from {} to {}", store::to_text(from), store::to_text(to));
}

std::string ReleaseRefusal::message() const {
    switch (kind) {
        case Kind::NotPendingSend:
            return fmt::format("transaction is not a finalized or posted send, it is {}", store::to_text(state));
        case Kind::KernelUnknown: return "the kernel of the transaction is not known";
        // Here from is a height, unlike the from of TransitionError, which is a transaction
        // status.
        case Kind::TooEarly: return fmt::format("the kernel was not yet looked up at or above height {}", from);
    }
    return {};
}

// value is the figure under objection and against is what it was compared with. The meaning of
// against shifts with the kind: a height limit, the tip seen later in a refresh, an index limit,
// or seconds for PointInFuture. upper is read for KernelOutOfRange and held for TipTooHigh.
std::string ImplausibleNodeData::message() const {
    switch (kind) {
        case Kind::TipTooHigh:
            // held is optional and adds the height the wallet keeps. With value 500, against 400
            // and held 390 the text ends in "height 400; the wallet stays at height 390".
            if (held)
                return fmt::format(
                    "node tip {} is above the highest plausible height {}; the wallet stays at height {}", value,
                    against, *held);
            return fmt::format("node tip {} is above the highest plausible height {}", value, against);
        case Kind::OutputAboveTip:
            return fmt::format("node reported an output at height {} above its tip {}", value, against);
        case Kind::KernelOutOfRange:
            // against is the lower end of the range here and upper the higher end, so a kernel at
            // 90 checked against 100 to 200 reads "at height 90 outside the heights 100 to 200".
            return fmt::format("node reported a kernel at height {} outside the heights {} to {}", value, against,
                               upper);
        // value is the tip before the move and against the tip after it; swapping them would
        // reverse the story.
        case Kind::TipChanged: return fmt::format("node tip moved from {} to {} within one refresh", value, against);
        case Kind::IndexAboveTip:
            return fmt::format("node reported output index {} above the highest possible {} at its tip", value,
                               against);
        case Kind::PointInFuture:
            return fmt::format("chain point at height {} is dated {} s after the present", value, against);
        case Kind::PointAboveClock:
            return fmt::format("chain point at height {} is above the highest height {} the clock allowed at its time",
                               value, against);
    }
    return {};
}

// Every value but Overflow reads as underflow. source_message() calls this because an AmountError
// has no message() of its own.
std::string_view amount_error_text(AmountError e) noexcept {
    return e == AmountError::Overflow ? "arithmetic overflow" : "arithmetic underflow";
}

// The Backend text leaves out what the backend itself reported; chain() adds that detail after it.
std::string VaultAccessError::message() const {
    switch (kind) {
        case Kind::NotFound: return "no secret storage exists for this wallet";
        case Kind::AlreadyExists: return "secret storage already exists for this wallet";
        case Kind::WrongPassword: return "secret storage did not unlock with this password";
        case Kind::Backend: return "secret storage backend failed";
    }
    return {};
}

std::string TaskFailure::message() const {
    switch (kind) {
        case Kind::Panicked: return "the task panicked";
        case Kind::Cancelled: return "the task was cancelled";
        case Kind::ShutDown: return "the runtime shut down before the task ran";
    }
    return {};
}

// A store error fixes the kind by itself, so the two cannot disagree. The store() factory goes
// through here.
WalletError::WalletError(store::StoreError e) : kind_(WalletErrorKind::Store), source_(std::move(e)) {}

namespace {
using K = WalletErrorKind;
}  // namespace

// In the factories that follow, an empty second value means the error has no source, and chain()
// then prints message() alone.
WalletError WalletError::config(ConfigError e) { return {K::Config, std::move(e)}; }
WalletError WalletError::wallet_exists() { return {K::WalletExists, {}}; }
WalletError WalletError::no_wallet() { return {K::NoWallet, {}}; }
WalletError WalletError::wrong_password() { return {K::WrongPassword, {}}; }
WalletError WalletError::locked() { return {K::Locked, {}}; }
WalletError WalletError::already_open() { return {K::AlreadyOpen, {}}; }
// The stored network stays as text, so a name that the Network type does not know can still be
// shown. Both values are set after construction because the short form takes just a kind and a
// source.
WalletError WalletError::network_mismatch(std::string stored, Network configured) {
    WalletError e{K::NetworkMismatch, {}};
    e.stored_network_ = std::move(stored);
    e.configured_ = configured;
    return e;
}
WalletError WalletError::foreign_database() { return {K::ForeignDatabase, {}}; }
// ForeignError wraps plain text from another component, giving it the message() that
// source_message() calls on most sources.
WalletError WalletError::mnemonic(std::string t) { return {K::Mnemonic, ForeignError{std::move(t)}}; }
WalletError WalletError::stored_seed(std::string t) { return {K::StoredSeed, ForeignError{std::move(t)}}; }
WalletError WalletError::wallet_seed_file(std::string t) { return {K::WalletSeedFile, ForeignError{std::move(t)}}; }
WalletError WalletError::keychain(std::string t) { return {K::Keychain, ForeignError{std::move(t)}}; }
WalletError WalletError::identifier(std::string t) { return {K::Identifier, ForeignError{std::move(t)}}; }
WalletError WalletError::secret_vault(VaultAccessError e) { return {K::SecretVault, std::move(e)}; }
WalletError WalletError::secret_store(std::string t) { return {K::SecretStore, ForeignError{std::move(t)}}; }
WalletError WalletError::secret_name(std::string t) { return {K::SecretName, ForeignError{std::move(t)}}; }
WalletError WalletError::store(store::StoreError e) { return WalletError(std::move(e)); }
WalletError WalletError::account(AccountError e) { return {K::Account, std::move(e)}; }
// Not a kind of its own: callers see Account and must look at the source to tell this case apart.
// For index 7 chain() gives "account rejected: account 7 does not exist".
WalletError WalletError::unknown_account(std::uint32_t index) {
    return account(AccountError{.kind = AccountError::Kind::UnknownAccount, .account = index});
}
// The id lives in the error itself rather than in a source, as message() prints it directly.
WalletError WalletError::unknown_transaction(TxId id) {
    WalletError e{K::UnknownTransaction, {}};
    e.tx_id_ = id;
    return e;
}
// The states go into the source and the id into the error. message() prints neither, but chain()
// adds the two states.
WalletError WalletError::transition(TxId id, store::TxStatus from, store::TxStatus to) {
    WalletError e{K::Transition, TransitionError{from, to}};
    e.tx_id_ = id;
    return e;
}
// id is the transaction that was to be cancelled and partner the one already posted. Both have the
// same type, so the compiler will not notice swapped arguments.
WalletError WalletError::partner_posted(TxId id, TxId partner) {
    WalletError e{K::PartnerPosted, {}};
    e.tx_id_ = id;
    e.partner_ = partner;
    return e;
}
WalletError WalletError::on_chain(TxId id) {
    WalletError e{K::OnChain, {}};
    e.tx_id_ = id;
    return e;
}
WalletError WalletError::in_pool(TxId id) {
    WalletError e{K::InPool, {}};
    e.tx_id_ = id;
    return e;
}
// message() says which transaction was refused, and the reason for it comes from the source.
WalletError WalletError::not_releasable(TxId id, ReleaseRefusal reason) {
    WalletError e{K::NotReleasable, std::move(reason)};
    e.tx_id_ = id;
    return e;
}
WalletError WalletError::changed_during_cancel(TxId id) {
    WalletError e{K::ChangedDuringCancel, {}};
    e.tx_id_ = id;
    return e;
}
WalletError WalletError::restore_scan_required() { return {K::RestoreScanRequired, {}}; }
WalletError WalletError::node(std::string t) { return {K::Node, ForeignError{std::move(t)}}; }
WalletError WalletError::implausible(ImplausibleNodeData e) { return {K::Implausible, std::move(e)}; }
WalletError WalletError::app_data(keychain::AppDataError e) { return {K::AppData, std::move(e)}; }
WalletError WalletError::task(TaskFailure e) { return {K::Task, std::move(e)}; }
// The count is kept in the error, while the text states the allowed range.
WalletError WalletError::minimum_confirmations_out_of_range(std::uint64_t count) {
    WalletError e{K::MinimumConfirmationsOutOfRange, {}};
    e.count_ = count;
    return e;
}
WalletError WalletError::balance(AmountError e) { return {K::Balance, e}; }

// The first three kinds become wallet errors without a source, because the new kind already says
// it all. Backend keeps the vault error as its source, so that chain() can still reach the
// backend's own text.
WalletError WalletError::from_vault(VaultAccessError e) {
    switch (e.kind) {
        case VaultAccessError::Kind::NotFound: return no_wallet();
        case VaultAccessError::Kind::AlreadyExists: return wallet_exists();
        case VaultAccessError::Kind::WrongPassword: return wrong_password();
        case VaultAccessError::Kind::Backend: return secret_vault(std::move(e));
    }
    return secret_vault(std::move(e));
}

// Gives the outer text alone. A caller that wants the cause as well needs chain().
std::string WalletError::message() const {
    switch (kind_) {
        case K::Config: return "wallet configuration is invalid";
        case K::WalletExists: return "a wallet already exists in this secret storage";
        case K::NoWallet: return "no wallet exists in this secret storage";
        case K::WrongPassword: return "password did not unlock the wallet";
        case K::Locked: return "wallet is locked";
        case K::AlreadyOpen: return "wallet is already open";
        case K::NetworkMismatch:
            return fmt::format("wallet database belongs to a {} wallet, the configuration says {}", stored_network_,
                               network_text(configured_));
        case K::ForeignDatabase: return "wallet database belongs to a wallet with another seed";
        case K::Mnemonic: return "recovery phrase rejected";
        case K::StoredSeed: return "stored seed is malformed";
        case K::WalletSeedFile: return "wallet.seed file rejected";
        case K::Keychain: return "key derivation failed";
        case K::Identifier: return "key identifier rejected";
        // Both kinds share one text; they differ in kind and in the type of source they hold.
        case K::SecretVault:
        case K::SecretStore: return "secret storage failed";
        case K::SecretName: return "secret name rejected";
        case K::Store: return "wallet database operation failed";
        case K::Account: return "account rejected";
        case K::UnknownTransaction: return fmt::format("transaction {} does not exist", tx_id_);
        case K::Transition: return "transaction state change rejected";
        case K::PartnerPosted:
            return fmt::format("transaction {} cannot be cancelled while its self-send partner {} is posted", tx_id_,
                               partner_);
        case K::OnChain: return fmt::format("transaction {} is already on chain", tx_id_);
        case K::InPool: return fmt::format("transaction {} is in the node's pool", tx_id_);
        case K::NotReleasable: return fmt::format("transaction {} cannot be released", tx_id_);
        case K::ChangedDuringCancel: return fmt::format("transaction {} changed while it was being cancelled", tx_id_);
        case K::RestoreScanRequired: return "a restore scan must complete before new outputs are created";
        case K::Node: return "node request failed";
        case K::Implausible: return "node data rejected";
        case K::AppData: return "app data file rejected";
        case K::Task: return "blocking wallet task did not complete";
        case K::MinimumConfirmationsOutOfRange: return "minimum confirmations must be between 1 and 30";
        case K::Balance: return "balance out of range";
    }
    return {};
}

// The lambda spells out its return type because std::visit needs the same type from each
// alternative. The branches use if constexpr so that message() is not compiled for the
// alternatives that lack it.
std::optional<std::string> WalletError::source_message() const {
    return std::visit(
        [](const auto& s) -> std::optional<std::string> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<S, AmountError>) {
                return std::string(amount_error_text(s));
            } else {
                return s.message();
            }
        },
        source_);
}

// Joins the outer text and its sources with ": ", outermost first. A vault Backend error with
// backend text "disk full" gives "secret storage failed: secret storage backend failed: disk
// full".
std::string WalletError::chain() const {
    std::string out = message();
    int sources = 0;
    auto add = [&](const std::optional<std::string>& t) {
        // An absent text adds nothing, not even the separator. The count caps how many sources may
        // be appended.
        if (t && sources < 16) {
            out += ": ";
            out += *t;
            ++sources;
        }
    };
    add(source_message());
    // This must follow the source's own text, since the cause lies one level deeper.
    if (const auto* s = std::get_if<store::StoreError>(&source_)) add(s->cause());
    if (const auto* v = std::get_if<VaultAccessError>(&source_)) {
        // Without the check for empty text the line would end in a dangling separator.
        if (v->kind == VaultAccessError::Kind::Backend && !v->backend.empty()) add(v->backend);
    }
    return out;
}

// Null when the source is not a store error. The pointer refers into this object, so it must not
// outlive it.
const store::StoreError* WalletError::store_error() const noexcept { return std::get_if<store::StoreError>(&source_); }

}  // namespace errors
}  // namespace korvo::wallet
