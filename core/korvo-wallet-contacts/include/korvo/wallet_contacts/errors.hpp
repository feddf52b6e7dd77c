#pragma once
// The one error of every contact exchange operation: collecting, sealed
// slates, contact invoices, the outbox, payloads, management and the contact
// backup. Its display text is what the application shows; the four kinds
// that pass a wallet, receive, invoice or finalize error on carry that
// error whole.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "korvo/contact/errors.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/store/types.hpp"
#include "korvo/wallet/contact_step_error.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/op_errors.hpp"

namespace korvo::wallet_contacts {

/// The kinds, by their fixed position.
enum class ContactsErrorKind : std::uint8_t {
    Wallet = 0,
    Offline = 1,
    MuraboxOff = 2,
    NetworkMismatch = 3,
    Decode = 4,
    Encode = 5,
    Keys = 6,
    Name = 7,
    RelayAddress = 8,
    InviteExpired = 9,
    AlreadyPaired = 10,
    UnknownContact = 11,
    UnknownPairing = 12,
    NotVerified = 13,
    Relay = 14,
    WordsUnavailable = 15,
    SealOff = 16,
    UnknownTransaction = 17,
    NotForThisInstall = 18,
    CannotOpen = 19,
    NotASlate = 20,
    Stage = 21,
    Receive = 22,
    Invoice = 23,
    Finalize = 24,
    TooLarge = 25,
    StoredData = 26,
    KeyCheckRefused = 27,
    WordsNotFound = 28,
    Words = 29,
    DoesNotPayInvoices = 30,
    WrongClass = 31,
    NoFreeSlot = 32,
};
inline constexpr std::size_t kContactsErrorKinds = 33;

/// Why a contact's keys could not be derived.
struct ContactKeyError {
    enum class Kind : std::uint8_t { Keychain, Derivation, NoValidKey, Crypto };
    Kind kind{Kind::Derivation};
    std::string message() const;
    bool operator==(const ContactKeyError&) const = default;
};

class ContactsError {
  public:
    using Kind = ContactsErrorKind;
    /// What a kind carries: a wallet error (or the own text of an error of
    /// another part), a wallet operation's error, a format error, a stage
    /// or a byte limit, or the relay's failure text.
    using Detail =
        std::variant<std::monostate, wallet::errors::WalletError, std::string, wallet::ReceiveError,
                     wallet::InvoiceFlowError, wallet::FinalizeTxError, contact::ContactError, contact::SealError,
                     ContactKeyError, contact::TextRuleError, store::SlateStage, std::uint64_t>;

    ContactsError(Kind k) : kind_(k) {}  // NOLINT: a kind without anything to carry converts
    /// A refusal of the pairing and store logic below, under its kind here.
    ContactsError(const contact::PairingError& e);                                                    // NOLINT
    ContactsError(const wallet::ContactStepError& e);                                                 // NOLINT
    ContactsError(wallet::errors::WalletError e) : kind_(Kind::Wallet), detail_(std::move(e)) {}      // NOLINT
    ContactsError(store::StoreError e) : ContactsError(wallet::errors::WalletError(std::move(e))) {}  // NOLINT

    static ContactsError receive(wallet::ReceiveError e) { return {Kind::Receive, Detail(std::move(e))}; }
    static ContactsError invoice(wallet::InvoiceFlowError e) { return {Kind::Invoice, Detail(std::move(e))}; }
    static ContactsError finalize(wallet::FinalizeTxError e) { return {Kind::Finalize, Detail(std::move(e))}; }
    static ContactsError stage(store::SlateStage s) { return {Kind::Stage, Detail(s)}; }
    static ContactsError too_large(std::uint64_t max) { return {Kind::TooLarge, Detail(max)}; }
    static ContactsError decode(contact::ContactError e) { return {Kind::Decode, Detail(e)}; }
    static ContactsError stored_data(contact::ContactError e) { return {Kind::StoredData, Detail(e)}; }
    static ContactsError encode(contact::SealError e) { return {Kind::Encode, Detail(e)}; }
    static ContactsError keys(ContactKeyError e) { return {Kind::Keys, Detail(e)}; }
    static ContactsError name(contact::TextRuleError e) { return {Kind::Name, Detail(e)}; }
    static ContactsError relay(std::string failure) { return {Kind::Relay, Detail(std::move(failure))}; }
    /// "invoice was not handled" for a slate no contact invoice is parked under.
    static ContactsError not_parked(const store::SlateId& slate);

    Kind kind() const noexcept { return kind_; }
    bool is(Kind k) const noexcept { return kind_ == k; }
    const Detail& detail() const noexcept { return detail_; }
    const wallet::errors::WalletError* wallet_error() const noexcept {
        return std::get_if<wallet::errors::WalletError>(&detail_);
    }

    /// The display text.
    std::string message() const;
    /// The text of what the error carries, for logs; none when it carries nothing.
    std::optional<std::string> source_message() const;
    bool operator==(const ContactsError&) const = default;

  private:
    ContactsError(Kind k, Detail d) : kind_(k), detail_(std::move(d)) {}
    Kind kind_{Kind::Wallet};
    Detail detail_;
};

inline std::ostream& operator<<(std::ostream& os, const ContactsError& e) { return os << e.message(); }

/// The slate stage as its two characters, "S1" to "I3".
std::string_view stage_text(store::SlateStage s) noexcept;
/// A 16-byte contact or payload id as 32 lower-case hex digits.
std::string id_text(const std::array<std::uint8_t, 16>& id);

template <typename T>
using Result = std::expected<T, ContactsError>;

}  // namespace korvo::wallet_contacts
