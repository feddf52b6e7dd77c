#pragma once
// The error of the contact store steps: a refusal of the contact logic, or
// a wallet error (a store failure, a locked wallet, a store job that did
// not complete). A store failure always travels as the wallet's store
// failure, "wallet database operation failed", whichever layer met it.
#include <ostream>
#include <string>
#include <variant>

#include "korvo/contact/pairing_error.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet {

class ContactStepError {
  public:
    ContactStepError(contact::PairingError e);  // NOLINT: every contact refusal converts
    ContactStepError(contact::PairingError::Tag t) : ContactStepError(contact::PairingError(t)) {}  // NOLINT
    ContactStepError(errors::WalletError e) : v_(std::move(e)) {}                                   // NOLINT
    ContactStepError(store::StoreError e) : v_(errors::WalletError(std::move(e))) {}                // NOLINT

    /// The contact refusal, or null for a wallet error.
    const contact::PairingError* refusal() const noexcept { return std::get_if<contact::PairingError>(&v_); }
    const errors::WalletError* wallet() const noexcept { return std::get_if<errors::WalletError>(&v_); }
    /// Whether this is the refusal with that tag.
    bool is(contact::PairingError::Tag t) const noexcept {
        const auto* r = refusal();
        return r && r->tag == t;
    }
    std::string message() const;
    bool operator==(const ContactStepError&) const = default;

  private:
    std::variant<contact::PairingError, errors::WalletError> v_;
};

inline std::ostream& operator<<(std::ostream& os, const ContactStepError& e) { return os << e.message(); }

namespace db_tasks {
template <typename T>
using ContactResult = std::expected<T, ContactStepError>;
template <typename T>
using WalletResult = std::expected<T, errors::WalletError>;
}  // namespace db_tasks

}  // namespace korvo::wallet
