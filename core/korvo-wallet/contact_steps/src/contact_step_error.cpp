/*
 * Unwraps a pairing error that carries a store error into a wallet error; a Store tag without one
 * stays a refusal. message() reads whichever kind is held.
 */
#include "korvo/wallet/contact_step_error.hpp"

namespace korvo::wallet {

ContactStepError::ContactStepError(contact::PairingError e)
    : v_([&]() -> std::variant<contact::PairingError, errors::WalletError> {
          if (e.tag == contact::PairingError::Tag::Store && e.store) return errors::WalletError(std::move(*e.store));
          return std::move(e);
      }()) {}

std::string ContactStepError::message() const {
    if (const auto* r = refusal()) return r->message();
    return std::get<errors::WalletError>(v_).message();
}

}  // namespace korvo::wallet
