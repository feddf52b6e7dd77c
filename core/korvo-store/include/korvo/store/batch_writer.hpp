#pragma once
// The rows of many new outputs written together in one open write
// transaction: each new transaction with its confirmed height, scan find and
// other-wallet spend, and each new output, held until `flush` and then
// inserted several rows to a statement.
//
// The rows written are the ones the single-row operations (create_transaction
// and set_confirmed_height, put_scan_found, put_other_wallet_spend,
// save_output) would write in the same order, with the same transaction ids
// and the same last-transaction-id setting. What the single-row operations
// check once per row is the caller's to keep: every row's account exists,
// and an output's transaction is stored or is one the writer holds (the
// database's own references still refuse a row that breaks this).
//
// Held rows are not in the database: anything that reads or writes outputs,
// transactions or their rows through the transaction must come after a
// flush. A failed flush leaves the transaction to be rolled back.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store {

class BatchWriter {
  public:
    explicit BatchWriter(StoreTx& tx) noexcept : tx_(tx) {}
    BatchWriter(const BatchWriter&) = delete;
    BatchWriter& operator=(const BatchWriter&) = delete;

    /// Holds a new transaction confirmed at `confirmed_height` and returns
    /// the id create_transaction would have given it.
    StoreResult<std::uint32_t> add_transaction(const TxRecord& record, std::uint64_t confirmed_height);
    /// Holds the scan find of a transaction the writer holds.
    void add_scan_found(std::uint32_t tx_id, const ScanFindRecord& found);
    /// Holds the other-wallet spend of a transaction the writer holds.
    void add_other_wallet_spend(std::uint32_t tx_id, const OtherWalletSpend& spend);
    /// Holds an output no stored or held row has the commitment of.
    void add_output(const WalletOutputRecord& output);

    /// Whether an output of this commitment is held.
    bool holds_output(const CommitmentBytes& commitment) const { return held_outputs_.contains(commitment); }
    bool empty() const noexcept { return txs_.empty() && outputs_.empty() && !last_id_; }

    /// Writes what is held, then the last transaction id handed out. After a
    /// flush the next id is read from the database again.
    StoreResult<void> flush();

  private:
    struct HeldTx {
        std::uint32_t id;
        TxRecord record;
        std::uint64_t confirmed_height;
    };
    StoreTx& tx_;
    std::optional<std::uint32_t> last_id_;  // the last id handed out since the last flush
    std::vector<HeldTx> txs_;
    std::vector<std::pair<std::uint32_t, ScanFindRecord>> found_;
    std::vector<std::pair<std::uint32_t, OtherWalletSpend>> spends_;
    std::vector<WalletOutputRecord> outputs_;
    std::set<CommitmentBytes> held_outputs_;
};

}  // namespace korvo::store
