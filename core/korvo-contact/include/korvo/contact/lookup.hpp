#pragma once
// Finding who an arriving envelope is for: the contacts of one slot whose
// keyed hint matches, or a reply key of one of the wallet's transactions.
// One HMAC per candidate slot; roots and hint keys are kept per account so
// a collecting pass derives each once.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "korvo/contact/envelope.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/store/contacts.hpp"

namespace korvo::contact::collect {

/// The contact records that share one account and slot, with that slot's keys.
struct ContactsRecipient {
    std::vector<store::contacts::ContactRecord> contacts;
    keys::SlotKeys keys;
};
/// A reply key of one of this wallet's transactions.
struct ReplyRecipient {
    std::uint32_t tx_id{0};
    crypto::SecretBytes<32> reply_secret;
};
using EnvelopeRecipient = std::variant<std::monostate, ContactsRecipient, ReplyRecipient>;

enum class FindError : std::uint8_t { Store, Derivation };
struct FindFailure {
    FindError kind{FindError::Store};
    std::optional<store::StoreError> store;
    std::optional<keys::DeriveError> derive;
    std::string message() const;
};

/// The 32-byte wallet secret of an account (derived by the keychain).
using AccountSecret = std::function<std::expected<crypto::SecretBytes<32>, keys::DeriveError>(std::uint32_t)>;

/// Roots and slot hint keys of one open wallet, derived once and kept.
class RecipientCache {
  public:
    RecipientCache(AccountSecret secret, std::uint8_t domain) : secret_(std::move(secret)), domain_(domain) {}
    std::expected<const crypto::SecretBytes<32>*, keys::DeriveError> root(std::uint32_t account);
    std::expected<const crypto::SecretBytes<32>*, keys::DeriveError> hint_key(std::uint32_t account,
                                                                              std::uint32_t slot);
    /// Forgets everything (when the wallet locks).
    void clear() noexcept;

  private:
    AccountSecret secret_;
    std::uint8_t domain_;
    std::map<std::uint32_t, crypto::SecretBytes<32>> roots_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, crypto::SecretBytes<32>> hints_;
};

/// A transaction that may receive a reply sealed to its reply key.
struct ReplyCandidate {
    std::uint32_t tx_id{0};
    std::uint32_t account{0};
    store::SlateId slate_id{};
};

/// The lookup over given rows (the store reads them in `find_recipient` below).
std::expected<EnvelopeRecipient, FindFailure> find_recipient_in(
    const std::vector<store::contacts::ContactRecord>& contacts, const std::vector<ReplyCandidate>& replies,
    RecipientCache& cache, const Key32& enc, const Hint& hint);

/// Reads the contacts and the transactions awaiting an answer inside the
/// caller's transaction and looks the envelope's recipient up.
std::expected<EnvelopeRecipient, FindFailure> find_recipient(store::StoreTx& tx, RecipientCache& cache,
                                                             const Key32& enc, const Hint& hint);

}  // namespace korvo::contact::collect
