#pragma once
// The contact backup document: every paired contact of the wallet with the
// keys, cards and mailboxes needed to reach it again, and the slot counters,
// as one compact JSON text; and reading such a text back into the store.
#include <cstdint>
#include <string>
#include <string_view>

#include "korvo/contact/pairing_records.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::wallet_contacts::backup {

struct ImportSummary {
    std::uint64_t imported{0};
    std::uint64_t known{0};
    std::uint64_t skipped{0};
    bool operator==(const ImportSummary&) const = default;
};

/// The document of the store's contacts. `network` is "mainnet" or "zevadev".
store::StoreResult<std::string> export_document(store::StoreTx& tx, std::string_view network);

/// Reads a document into the store, inside the caller's write transaction
/// (any error leaves the caller to roll it back). Contacts already known
/// stay as they are; new ones are stored unverified, their display texts
/// cleaned, their mailboxes derived again from their cards, and dropped
/// again when their own card is not this wallet's.
store::StoreResult<ImportSummary> import_document(store::StoreTx& tx, std::string_view text, std::string_view network,
                                                  const contact::pairing::WalletKeys& keys);

/// A display text as it may be kept: characters never shown to the user
/// (controls, bidirectional marks and overrides, invisible formatting) and
/// bytes that are not UTF-8 dropped.
std::string clean_display_text(std::string_view text);

}  // namespace korvo::wallet_contacts::backup
