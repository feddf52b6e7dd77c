// Read steps: balances, outputs, activity, chain reference, lookups,
// identity, estimate inputs and the refresh and scan reads.
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/db_tasks/estimate.hpp"
#include "korvo/wallet/db_tasks/finalize.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/peer_support.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/helpers.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet::db_tasks {

using errors::lift;

namespace {

using detail::read;

// A store call that fails and a call that works but finds no row are kept apart: the second
// becomes unknown_account. Callers run this before their other lookups, so a wrong index gives an
// error and not an empty or zero answer.
Result<store::AccountRecord> require_account(store::StoreOps& s, std::uint32_t account) {
    auto a = lift(s.get_account(account));
    if (!a) return std::unexpected(a.error());
    if (!*a) return std::unexpected(WalletError::unknown_account(account));
    return **a;
}

// The tip is passed in so that read_transactions can measure a whole list against one value. The
// first lookup that fails ends the call, and no partly filled details come back. With no stored
// confirmed height, the confirmations field keeps its default.
Result<TransactionDetails> details_from_row(store::StoreOps& s, const store::TxRecord& tx, std::uint64_t tip) {
    TransactionDetails d;
    d.tx = tx;
    auto h = lift(s.confirmed_height(tx.id));
    if (!h) return std::unexpected(h.error());
    d.confirmed_height = *h;
    if (*h) d.confirmations = balance::confirmations(**h, tip);
    auto c = lift(s.transaction_counterparty(tx.id));
    if (!c) return std::unexpected(c.error());
    d.counterparty = *c;
    auto m = lift(s.get_tx_marks(tx.id));
    if (!m) return std::unexpected(m.error());
    d.marks = *m;
    return d;
}

}  // namespace

// Outputs, unpaid invoice transactions, tip and minimum are all read through one StoreTx, then
// output_totals adds them up without the store. Keep these reads in the one lambda: spread over
// several read calls, the figures could come from both sides of a write.
Result<balance::AccountBalance> read_balance(const WalletEnv& env, std::uint32_t account) {
    return read(env, [&](store::StoreTx& s) -> Result<balance::AccountBalance> {
        if (auto a = require_account(s, account); !a) return std::unexpected(a.error());
        auto outputs = lift(s.list_live_outputs(account));
        if (!outputs) return std::unexpected(outputs.error());
        auto unpaid = lift(balance::unpaid_invoice_txs(s, *outputs));
        if (!unpaid) return std::unexpected(unpaid.error());
        auto tip = lift(chain::tip_from_reference(s));
        if (!tip) return std::unexpected(tip.error());
        auto minimum = lift(balance::read_minimum_confirmations(s));
        if (!minimum) return std::unexpected(minimum.error());
        return balance::output_totals(account, *outputs, *tip, *minimum, *unpaid);
    });
}

Result<std::vector<balance::AccountBalance>> read_summary(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return balance::balances(s); });
}

// Returns the same as read_summary, so a change there also changes this one.
Result<std::vector<balance::AccountBalance>> read_refresh_balance(const WalletEnv& env) { return read_summary(env); }

Result<std::vector<OutputView>> read_outputs(const WalletEnv& env, std::uint32_t account) {
    return read(env, [&](store::StoreTx& s) -> Result<std::vector<OutputView>> {
        if (auto a = require_account(s, account); !a) return std::unexpected(a.error());
        auto tip = lift(chain::tip_from_reference(s));
        if (!tip) return std::unexpected(tip.error());
        auto minimum = lift(balance::read_minimum_confirmations(s));
        if (!minimum) return std::unexpected(minimum.error());
        auto outputs = lift(s.list_outputs(account, std::nullopt));
        if (!outputs) return std::unexpected(outputs.error());
        auto unpaid = lift(balance::unpaid_invoice_txs(s, *outputs));
        if (!unpaid) return std::unexpected(unpaid.error());
        std::vector<OutputView> views;
        views.reserve(outputs->size());
        for (auto& o : *outputs) {
            // Unconfirmed outputs count as 0 whatever height their row holds. Both values are
            // worked out from o, so they must come before the row is moved into its view below.
            const auto conf = o.status == store::OutputStatus::Unconfirmed ? 0 : balance::confirmations(o.height, *tip);
            const auto cat = balance::classify(o, *tip, *minimum, *unpaid);
            views.push_back(OutputView{std::move(o), conf, cat});
        }
        return views;
    });
}

// Each row costs three more store lookups in details_from_row, so 200 transactions mean 600 on top
// of the list itself. A failure in one row fails the whole list.
Result<std::vector<TransactionDetails>> read_transactions(const WalletEnv& env, std::uint32_t account) {
    return read(env, [&](store::StoreTx& s) -> Result<std::vector<TransactionDetails>> {
        if (auto a = require_account(s, account); !a) return std::unexpected(a.error());
        auto tip = lift(chain::tip_from_reference(s));
        if (!tip) return std::unexpected(tip.error());
        auto rows = lift(s.list_transactions(account));
        if (!rows) return std::unexpected(rows.error());
        std::vector<TransactionDetails> out;
        for (const auto& r : *rows) {
            auto d = details_from_row(s, r, *tip);
            if (!d) return std::unexpected(d.error());
            out.push_back(std::move(*d));
        }
        return out;
    });
}

// An id with no row is the error unknown_transaction here, while read_transaction_row hands back
// an empty optional for the same case.
Result<TransactionDetails> read_transaction_details(const WalletEnv& env, TxId id) {
    return read(env, [&](store::StoreTx& s) -> Result<TransactionDetails> {
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
        auto tip = lift(chain::tip_from_reference(s));
        if (!tip) return std::unexpected(tip.error());
        return details_from_row(s, **tx, *tip);
    });
}

Result<chain::ChainReference> read_chain_reference(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return lift(chain::load_reference(s)); });
}

// The node's tip is tested against the stored reference and the clock but not returned: the result
// is clock_height_limit for the network. A caller that needs the node's own figure must keep
// node_tip itself.
Result<std::uint64_t> confirmed_tip(const WalletEnv& env, std::uint64_t node_tip) {
    // One clock reading serves both the check and the limit, so the two cannot disagree about the
    // time.
    const std::int64_t now = env.clock->now().secs;
    auto ref = read_chain_reference(env);
    if (!ref) return std::unexpected(ref.error());
    if (auto ok = chain::plausible_tip_check(env.network, *ref, node_tip, now); !ok) {
        return std::unexpected(WalletError::implausible(ok.error()));
    }
    return chain::clock_height_limit(env.network, now);
}

// Tells whether these keys made at least one stored output. Empty means there are no outputs to
// test, true comes at the first matching commitment, and false means none matched. Callers must
// not take empty for false.
Result<std::optional<bool>> read_seed_proof(const WalletEnv& env, const keychain::Keychain& keys) {
    // Read the rows, release the connection, then do the curve work.
    auto rows = read(env, [](store::StoreTx& s) -> Result<std::vector<store::WalletOutputRecord>> {
        auto accounts = lift(s.list_accounts());
        if (!accounts) return std::unexpected(accounts.error());
        std::vector<store::WalletOutputRecord> all;
        for (const auto& a : *accounts) {
            auto outputs = lift(s.list_outputs(a.idx, std::nullopt));
            if (!outputs) return std::unexpected(outputs.error());
            all.insert(all.end(), outputs->begin(), outputs->end());
        }
        return all;
    });
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<bool>{};
    for (const auto& o : *rows) {
        // Either switch type matching is enough. Three outputs without a match cost six commit
        // calls before false is returned.
        for (auto sw : {keychain::SwitchType::Regular, keychain::SwitchType::None}) {
            auto c = keys.commit(o.amount, o.key_id, sw);
            // A commit that fails is passed over like a mismatch, so one unusable row does not
            // hide a match further on.
            if (c && c->bytes() == o.commitment) return std::optional<bool>{true};
        }
    }
    return std::optional<bool>{false};
}

// Maps a commitment to the height in its row. Those with no row or an Unconfirmed one are left
// out: asking for A, B and C with B Unconfirmed gives only A and C, if both are stored. A
// commitment listed twice gives one key.
Result<std::map<CommitmentBytes, std::uint64_t>> read_outputs_by_commitment(const WalletEnv& env,
                                                                            const std::vector<CommitmentBytes>& list) {
    if (list.empty()) return std::map<CommitmentBytes, std::uint64_t>{};
    return read(env, [&](store::StoreTx& s) -> Result<std::map<CommitmentBytes, std::uint64_t>> {
        std::map<CommitmentBytes, std::uint64_t> out;
        for (const auto& c : list) {
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            if (*o && (*o)->status != store::OutputStatus::Unconfirmed) out.emplace(c, (*o)->height);
        }
        return out;
    });
}

Result<std::optional<std::uint64_t>> read_last_confirmed_height(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return lift(chain::last_confirmed_height(s)); });
}

Result<std::optional<chain::LastScannedBlock>> read_last_scanned(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return lift(chain::last_scanned_block(s)); });
}

Result<chain::ScanStartState> read_scan_checkpoint(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return lift(chain::load_checkpoint(s)); });
}

Result<std::optional<store::TxRecord>> read_transaction_row(const WalletEnv& env, TxId id) {
    return read(env, [&](store::StoreTx& s) { return lift(s.get_transaction(id)); });
}

// Keeps the input order, repeats included. Status is not looked at, so an Unconfirmed output is
// listed here although read_outputs_by_commitment leaves it out; the two are not interchangeable.
Result<std::vector<CommitmentBytes>> read_outputs_by_commitment_list(const WalletEnv& env,
                                                                     const std::vector<CommitmentBytes>& list) {
    if (list.empty()) return std::vector<CommitmentBytes>{};
    return read(env, [&](store::StoreTx& s) -> Result<std::vector<CommitmentBytes>> {
        std::vector<CommitmentBytes> out;
        for (const auto& c : list) {
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            if (*o) out.push_back(c);
        }
        return out;
    });
}

Result<std::optional<store::InboxRecord>> read_inbox_message(const WalletEnv& env, std::string_view msg_id) {
    return read(env, [&](store::StoreTx& s) { return lift(s.get_inbox_message(msg_id)); });
}

Result<std::optional<store::SlateRecord>> read_slate_s3(const WalletEnv& env, const SlateId& id) {
    return read(env, [&](store::StoreTx& s) { return lift(s.get_slate(id, store::SlateStage::S3)); });
}

Result<std::optional<std::string>> read_counterparty(const WalletEnv& env, TxId id) {
    return read(env, [&](store::StoreTx& s) { return lift(s.transaction_counterparty(id)); });
}

Result<std::optional<store::ContactId>> read_notice_contact(const WalletEnv& env, const SlateId& id) {
    return read(env, [&](store::StoreTx& s) { return lift(store::extra::contact_of_slate(s, id)); });
}

// A key with no row and a row whose support does not run korvo both read as false, so the answer
// does not tell whether the peer was ever recorded.
Result<bool> read_peer_capability(const WalletEnv& env, std::string_view key) {
    return read(env, [&](store::StoreTx& s) -> Result<bool> {
        auto row = lift(store::extra::peer_capability(s, key));
        if (!row) return std::unexpected(row.error());
        return *row && store::extra::support_runs_korvo((*row)->support);
    });
}

// The outer optional and the vector say different things. No vector means the given slate is
// already stored as an incoming transaction; an empty vector means that is not so, or no slate was
// given, and no receipt qualifies for the list.
Result<std::optional<std::vector<OpenReceipt>>> read_open_receipts(const WalletEnv& env,
                                                                   const std::optional<SlateId>& slate,
                                                                   std::string_view transport) {
    return read(env, [&](store::StoreTx& s) -> Result<std::optional<std::vector<OpenReceipt>>> {
        if (slate) {
            auto known = lift(s.find_transaction_by_slate(*slate, store::TxDirection::Incoming));
            if (!known) return std::unexpected(known.error());
            if (*known) return std::optional<std::vector<OpenReceipt>>{};
        }
        auto awaiting = lift(s.transactions_awaiting_stage(transport));
        if (!awaiting) return std::unexpected(awaiting.error());
        std::vector<OpenReceipt> out;
        for (const auto& a : *awaiting) {
            auto tx = lift(s.get_transaction(a.id));
            if (!tx) return std::unexpected(tx.error());
            std::optional<crypto::PublicKey> excess;
            // A transaction that has no row or no slate id is still listed, without an excess,
            // because neither a contact nor an answer can be looked up for it.
            if (*tx && (*tx)->slate_id) {
                auto contact = lift(store::extra::contact_of_slate(s, *(*tx)->slate_id));
                if (!contact) return std::unexpected(contact.error());
                // Receipts whose slate belongs to a contact are left out of the list.
                if (*contact) continue;
                auto answer = lift(s.get_slate(*(*tx)->slate_id, store::SlateStage::S2));
                if (!answer) return std::unexpected(answer.error());
                if (*answer) {
                    auto slate = payments::decode_row(**answer);
                    // A stored answer that does not decode or has no sender leaves the excess
                    // empty and does not fail the list, so users of OpenReceipt must handle a
                    // missing one.
                    if (slate && slate->sender) excess = slate->sender->public_blind_excess;
                }
            }
            out.push_back(OpenReceipt{a.id, a.counterparty, excess});
        }
        return std::optional<std::vector<OpenReceipt>>{std::move(out)};
    });
}

// Judges the network first, then the fingerprint, then the seed check; Matching is returned only
// when the last two are stored and agree. Nothing is written here, not even for Fresh or
// NoSeedCheck.
Result<WalletMetaState> check_identity(store::StoreOps& s, Network network, const WalletIdentity& id) {
    auto stored_network = lift(s.get_setting(kNetworkKey));
    if (!stored_network) return std::unexpected(stored_network.error());
    auto fingerprint = lift(s.get_setting(kFingerprintKey));
    if (!fingerprint) return std::unexpected(fingerprint.error());
    // A missing network setting passes, as it must for an empty store to reach Fresh; only a
    // stored text that differs is refused.
    if (*stored_network && **stored_network != network_text(network)) {
        return std::unexpected(WalletError::network_mismatch(**stored_network, network));
    }
    // With no fingerprint the accounts decide. None means the database is unused; one or more
    // means it already holds wallet data that cannot be tied to this identity, and calling it
    // Fresh could mix two wallets.
    if (!*fingerprint) {
        auto accounts = lift(s.list_accounts());
        if (!accounts) return std::unexpected(accounts.error());
        if (accounts->empty()) return WalletMetaState::Fresh;
        return std::unexpected(WalletError::foreign_database());
    }
    if (**fingerprint != id.fingerprint) return std::unexpected(WalletError::foreign_database());
    auto check = lift(s.get_setting(kSeedCheckKey));
    if (!check) return std::unexpected(check.error());
    // The fingerprint agrees but there is nothing to compare the seed check with. A state of its
    // own tells the caller that this test was not made.
    if (!*check) return WalletMetaState::NoSeedCheck;
    // Compared as hex text, so whatever stores the setting must use the same to_hex form: equal
    // bytes in another letter case would be refused.
    if (**check != crypto::to_hex(crypto::ByteView(id.seed_check.data(), id.seed_check.size()))) {
        return std::unexpected(WalletError::foreign_database());
    }
    return WalletMetaState::Matching;
}

Result<WalletMetaState> read_wallet_meta(const WalletEnv& env, const WalletIdentity& id) {
    return read(env, [&](store::StoreTx& s) { return check_identity(s, env.network, id); });
}

// Only the presence of the setting counts: a stored "0" or "false" also reads as true. Ending the
// requirement takes removing the setting.
Result<bool> read_restore_scan_required(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) -> Result<bool> {
        auto v = lift(s.get_setting(kRestoreScanRequiredKey));
        if (!v) return std::unexpected(v.error());
        return v->has_value();
    });
}

Result<std::uint64_t> read_minimum_confirmations(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) { return lift(balance::read_minimum_confirmations(s)); });
}

Result<RefreshScanState> read_refresh_scan_state(const WalletEnv& env) {
    return read(env, [](store::StoreTx& s) -> Result<RefreshScanState> {
        RefreshScanState out;
        auto genesis = lift(s.get_setting(chain::kGenesisCompletedKey));
        if (!genesis) return std::unexpected(genesis.error());
        // A plain refresh is enough only when the genesis setting is present and the restore
        // setting absent. Without the first, the second is not read and the field keeps its
        // default.
        if (*genesis) {
            auto restore = lift(s.get_setting(kRestoreScanRequiredKey));
            if (!restore) return std::unexpected(restore.error());
            out.plain_refresh_enough = !*restore;
        }
        auto spends = lift(s.list_other_wallet_spends());
        if (!spends) return std::unexpected(spends.error());
        for (const auto& [tx, spend] : *spends) {
            (void)tx;
            // Keeps the smallest after_height: spends at 500, 320 and 410 leave 320. With no
            // spends the field is not set, which is different from height 0.
            if (!out.lowest_other_spend || spend.after_height < *out.lowest_other_spend) {
                out.lowest_other_spend = spend.after_height;
            }
        }
        return out;
    });
}

void keep_derivable(std::vector<store::WalletOutputRecord>& rows, const std::vector<CommitmentBytes>& excluded,
                    const keychain::Keychain& keys) {
    rows = keep_derivable_outputs(std::move(rows), excluded, keys);
}

// Store values are collected in one read, and the outputs are then filtered by key and by the
// excluded list. Inside the lambda they are still unfiltered, so code added there must not count
// them as usable.
Result<EstimateInputs> read_estimate_inputs(const WalletEnv& env, const keychain::Keychain& keys,
                                            const EstimateRequest& request) {
    auto in = read(env, [&](store::StoreTx& s) -> Result<EstimateInputs> {
        if (auto a = require_account(s, request.account); !a) return std::unexpected(a.error());
        EstimateInputs out;
        auto outputs = lift(s.list_outputs(request.account, std::nullopt));
        if (!outputs) return std::unexpected(outputs.error());
        out.outputs = std::move(*outputs);
        // The value kept for the estimate is what apply_minimum_confirmations returns, not the
        // request's own figure.
        auto minimum = lift(balance::apply_minimum_confirmations(s, request.minimum_confirmations));
        if (!minimum) return std::unexpected(minimum.error());
        out.minimum_confirmations = *minimum;
        auto tip = lift(chain::tip_from_reference(s));
        if (!tip) return std::unexpected(tip.error());
        out.tip = *tip;
        return out;
    });
    if (!in) return in;
    // The key tree check is curve work: done after the connection is free.
    keep_derivable(in->outputs, request.excluded, keys);
    return in;
}

Result<std::vector<CommitmentBytes>> read_other_wallet_spends(const WalletEnv& env, std::uint64_t height) {
    return read(env, [&](store::StoreTx& s) -> Result<std::vector<CommitmentBytes>> {
        auto spends = lift(s.list_other_wallet_spends());
        if (!spends) return std::unexpected(spends.error());
        std::vector<CommitmentBytes> out;
        for (const auto& [tx_id, spend] : *spends) {
            // The last height of the watch is included: with to_height 1000 and a watch of, say,
            // 50, a spend is listed at height 1050 and dropped at 1051. The saturating add keeps a
            // huge to_height from wrapping to a small limit and being dropped early.
            const std::uint64_t until = crypto::sat_add(spend.to_height, chain_constants::kOtherSpendWatch);
            if (until < height) continue;
            auto tx = lift(s.get_transaction(tx_id));
            if (!tx) return std::unexpected(tx.error());
            // A spend whose transaction has no row is skipped, not reported as an error.
            if (!*tx) continue;
            out.insert(out.end(), spend.spent.begin(), spend.spent.end());
        }
        return out;
    });
}

// Two passes answer two questions. The first lists outputs that have the wanted status, in batch
// order; the second maps each commitment that has a row, whatever its status. An output with the
// wanted status is therefore in both found and stored.
Result<ScanRows> read_scan_rows(const WalletEnv& env, const std::vector<CommitmentBytes>& batch,
                                store::OutputStatus looked_for) {
    return read(env, [&](store::StoreTx& s) -> Result<ScanRows> {
        ScanRows out;
        for (const auto& c : batch) {
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            if (*o && (*o)->status == looked_for) out.found.push_back(**o);
        }
        for (const auto& c : batch) {
            auto o = lift(s.get_output(c));
            if (!o) return std::unexpected(o.error());
            if (*o) {
                out.stored.emplace(c, **o);
                continue;
            }
            // Reached only when there is no output row, so a commitment is in stored or in
            // imported but not in both. One that is in neither map was found in neither place.
            auto imported = lift(store::extra::imported_output(s, c));
            if (!imported) return std::unexpected(imported.error());
            if (*imported) out.imported.emplace(c, **imported);
        }
        return out;
    });
}

// Changes nothing. The outputs are those of this id alone; a partner comes back as a row without
// its outputs. The state can change between this read and a later write, which the expected
// argument of cancel_records guards against.
Result<CancelCandidate> read_cancel_candidate(const WalletEnv& env, TxId id) {
    return read(env, [&](store::StoreTx& s) -> Result<CancelCandidate> {
        auto tx = lift(s.get_transaction(id));
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) return std::unexpected(WalletError::unknown_transaction(id));
        CancelCandidate c;
        c.tx = **tx;
        auto partner = lift(tx_state::self_send_partner(s, c.tx));
        if (!partner) return std::unexpected(partner.error());
        c.partner = *partner;
        auto outputs = lift(s.list_transaction_outputs(id));
        if (!outputs) return std::unexpected(outputs.error());
        c.outputs = std::move(*outputs);
        return c;
    });
}

Result<CancelCandidate> read_release_candidate(const WalletEnv& env, TxId id) { return read_cancel_candidate(env, id); }

}  // namespace korvo::wallet::db_tasks
