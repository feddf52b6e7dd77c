/*
 * Prepares spending estimates and turns stored or textual bytes into checked values. The functions
 * share no state and work on their arguments. The output filter drops what it cannot use, while
 * the byte parsers hand an error value back to the caller.
 */
#include "korvo/wallet/helpers.hpp"

#include <set>

#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet {

SendParams default_send_request(std::uint32_t account, std::uint64_t amount) {
    SendParams p;
    p.account = account;
    p.amount = amount;
    p.max_inputs = 500;
    p.change_outputs = 1;
    p.minimum_confirmations = balance::kDefaultMinimumConfirmations;
    p.reserved = 0;
    return p;
}

std::vector<store::WalletOutputRecord> keep_derivable_outputs(std::vector<store::WalletOutputRecord> outputs,
                                                              const std::vector<store::CommitmentBytes>& excluded,
                                                              const keychain::Keychain& keys) {
    const std::set<store::CommitmentBytes> skip(excluded.begin(), excluded.end());
    std::erase_if(outputs, [&](const store::WalletOutputRecord& o) {
        if (skip.contains(o.commitment)) return true;
        // Recomputes the commitment from the stored amount and key id; only an exact match keeps
        // the output. A failed derivation counts as a mismatch, so one bad row costs that output
        // and not the whole estimate.
        auto c = keys.commit(o.amount, o.key_id, keychain::SwitchType::Regular);
        if (c && c->bytes() == o.commitment) return false;
        log_event(store::LogLevel::Debug, "korvo_wallet::estimate", "output not derived for spending skipped",
                  {{"height", std::to_string(o.height)}});
        return true;
    });
    return outputs;
}

namespace hex {

namespace {
int digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Consumes two digits per call: "3fA" gives 3 * 16 + 15 = 63 and leaves "A", on which the next
// call reports Truncated. Empty input is Truncated too, so a caller must test for the end first.
std::expected<std::uint8_t, HexError> next_byte_pair(std::string_view& rest) noexcept {
    if (rest.size() < 2) return std::unexpected(HexError::Truncated);
    const int hi = digit(rest[0]);
    const int lo = digit(rest[1]);
    if (hi < 0 || lo < 0) return std::unexpected(HexError::NotHex);
    // Advances only once both digits are valid, so after an error `rest` still begins at the
    // rejected pair.
    rest.remove_prefix(2);
    return static_cast<std::uint8_t>((hi << 4) | lo);
}

std::string encode_lower(crypto::ByteView bytes) { return crypto::to_hex(bytes); }

}  // namespace hex

namespace tx_watch {

std::expected<crypto::Commitment, errors::WalletError> next_watched_commitment(const store::CommitmentBytes& row) {
    auto c = crypto::commitment_from_bytes(crypto::ByteView(row.data(), row.size()));
    if (!c)
        return std::unexpected(
            errors::WalletError(store::StoreError::corrupt(store::RecordKind::Transaction, "watched commitment")));
    return *c;
}

}  // namespace tx_watch

}  // namespace korvo::wallet
