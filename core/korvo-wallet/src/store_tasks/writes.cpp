// Write steps: identity and preferences, payments, cancel and release,
// refresh and scan bookkeeping. Each takes the time (when it needs it)
// before it takes the connection and records its work whole or not at all.
#include <algorithm>
#include <limits>
#include <string>

#include "korvo/crypto/saturating.hpp"
#include "korvo/store/codec.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/db_tasks/finalize.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/receive.hpp"
#include "korvo/wallet/db_tasks/scan.hpp"
#include "korvo/wallet/db_tasks/send.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/key_start.hpp"
#include "korvo/wallet/slate_facts.hpp"
#include "korvo/wallet/step_frame.hpp"

namespace korvo::wallet::db_tasks {

using errors::lift;

namespace {

using korvo::crypto::sat_inc;

using detail::read;
using detail::write;

/// Records the identity rows and the output key start of a wallet.
Result<void> store_identity(store::StoreOps& s, Network network, const WalletIdentity& id, std::uint32_t key_start) {
    // These rows are overwritten on each call, so a caller that must detect another wallet's
    // database has to compare first.
    if (auto r = lift(s.set_setting(kNetworkKey, network_text(network))); !r) return r;
    if (auto r = lift(s.set_setting(kFingerprintKey, id.fingerprint)); !r) return r;
    const auto check = crypto::to_hex(crypto::ByteView(id.seed_check.data(), id.seed_check.size()));
    if (auto r = lift(s.set_setting(kSeedCheckKey, check)); !r) return r;
    // The key start is written once. While the row exists, a call with another key_start changes
    // neither it nor the counters of existing accounts.
    auto stored = lift(s.get_setting(kOutputKeyStartKey));
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) {
        if (auto r = lift(s.set_setting(kOutputKeyStartKey, std::to_string(key_start))); !r) return r;
        auto accounts = lift(s.list_accounts());
        if (!accounts) return std::unexpected(accounts.error());
        // Accounts are raised to the start, not reset to it: with a key_start of 1048576, an
        // account at next_child 7 moves to 1048576 and one at 1048600 stays. Lowering a counter
        // would hand out child numbers a second time.
        for (auto a : *accounts) {
            // Accounts of an index of 2^31 or more start at 0.
            if (a.idx < 0x80000000u && a.next_child < key_start) {
                a.next_child = key_start;
                if (auto r = lift(s.save_account(a)); !r) return r;
            }
        }
    }
    auto zero = lift(s.get_account(0));
    if (!zero) return std::unexpected(zero.error());
    if (!*zero) {
        // The stored start wins over the parameter, as the row may come from an earlier call with
        // another value. If its text is unusable, key_start is taken.
        auto start = lift(stored_output_key_start(s));
        if (!start) return std::unexpected(start.error());
        const std::uint32_t next = start->has_value() ? **start : key_start;
        if (auto r = lift(s.save_account(store::AccountRecord{0, "default", next})); !r) return r;
    }
    return {};
}

Result<void> mark_restore_scan_required(store::StoreOps& s) {
    if (auto r = lift(s.set_setting(kRestoreScanRequiredKey, "true")); !r) return r;
    log_event(store::LogLevel::Debug, "korvo_wallet::lifecycle", "restore scan required");
    return {};
}

}  // namespace

// ------------------------------------------------ identity and preferences

store::StoreResult<std::optional<std::uint32_t>> stored_output_key_start(store::StoreOps& s) {
    // Only a failed read of the store is an error. A missing row, text that is no number and a
    // number out of range all give an empty optional, so callers need a fallback.
    auto stored = s.get_setting(kOutputKeyStartKey);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::optional<std::uint32_t>{};
    auto v = chain::parse_u64(**stored);
    // Both limits are included: 1048575 and 2130706432 are refused. The upper one lies below 2^31,
    // so the cast to 32 bits loses nothing.
    if (!v || *v < 1048576 || *v > 2130706431) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*v)};
}

// Must use the same key and hex form as store_identity, since either of them may have written the
// row last.
Result<void> store_seed_check(const WalletEnv& env, const std::array<std::uint8_t, 32>& digest) {
    return write(env, [&](store::StoreTx& s) {
        return lift(s.set_setting(kSeedCheckKey, crypto::to_hex(crypto::ByteView(digest.data(), digest.size()))));
    });
}

Result<void> write_minimum_confirmations(const WalletEnv& env, std::uint32_t count) {
    return write(env, [&](store::StoreTx& s) {
        return lift(s.set_setting(balance::kMinimumConfirmationsKey, std::to_string(count)));
    });
}

// Write and read are separate steps: if read_summary fails, the caller gets an error although the
// new count stays stored.
Result<std::vector<balance::AccountBalance>> set_minimum_confirmations(const WalletEnv& env, std::uint64_t count) {
    // Tested before the cast to 32 bits, after which 4294967297 would have become 1 and passed.
    // write_minimum_confirmations itself tests nothing.
    if (count < 1 || count > 30) return std::unexpected(WalletError::minimum_confirmations_out_of_range(count));
    if (auto w = write_minimum_confirmations(env, static_cast<std::uint32_t>(count)); !w) {
        return std::unexpected(w.error());
    }
    return read_summary(env);
}

Result<bool> offer_first_point(const WalletEnv& env, const chain::ChainPoint& offered) {
    const std::int64_t now = env.clock->now().secs;
    return write(env, [&](store::StoreTx& s) { return chain::adopt_first_point(s, env.network, offered, now); });
}

Result<void> prepare_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start) {
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        // Must come before store_identity, which overwrites the identity rows: in the other order
        // nothing of an earlier wallet would be left to compare with, and a fresh database could
        // not be told from a used one.
        auto state = check_identity(s, env.network, id);
        if (!state) return std::unexpected(state.error());
        if (auto r = store_identity(s, env.network, id, key_start); !r) return r;
        // For any other accepted state the flag is left as it stands, so a scan still due stays
        // due and a finished one is not asked for again.
        if (*state == WalletMetaState::Fresh) return mark_restore_scan_required(s);
        return {};
    });
}

// For a wallet being set up: no identity is compared, so the rows are replaced whatever they held,
// and first_scan says what scanning is still due.
Result<void> prepare_new_wallet_database(const WalletEnv& env, const WalletIdentity& id, std::uint32_t key_start,
                                         FirstScan first_scan, std::optional<std::uint64_t> tip_at_creation) {
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        if (auto r = store_identity(s, env.network, id, key_start); !r) return r;
        switch (first_scan) {
            case FirstScan::AsStored: return {};
            case FirstScan::Restore: return mark_restore_scan_required(s);
            case FirstScan::NothingBefore:
                // Nothing on the chain before this moment concerns the wallet, so no restore scan
                // is asked for and the genesis row is set at once. The height row is written only
                // if the tip was known.
                if (auto w = lift(s.set_setting(chain::kMadeNewKey, "1")); !w) return w;
                if (tip_at_creation) {
                    auto w = lift(s.set_setting(chain::kMadeAtHeightKey, std::to_string(*tip_at_creation)));
                    if (!w) return w;
                }
                return lift(s.set_setting(chain::kGenesisCompletedKey, "1"));
        }
        return {};
    });
}

// ---------------------------------------------------------------- payments

Result<SendRecord> build_send(const WalletEnv& env, const SendBuilder& builder,
                              const std::function<Result<void>(store::StoreOps&, const SendRecord&)>& before_commit) {
    // Builder and record_send share one time and one transaction, so the plan is made from the
    // same outputs that are then checked and locked.
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<SendRecord> {
        auto plan = builder(s, now);
        if (!plan) return std::unexpected(plan.error());
        auto record = record_send(s, *plan, now);
        // The hook sees the record before the transaction ends. Its error fails the whole step, so
        // no locked input, change output or outbox entry is kept.
        if (!record || !before_commit) return record;
        if (auto done = before_commit(s, *record); !done) return std::unexpected(done.error());
        return record;
    });
}

// Works inside the caller's transaction and does not undo its own writes, so the caller must let
// that transaction fail when this returns an error.
Result<SendRecord> record_send(store::StoreOps& s, const SendPlan& plan, const Timestamp& now) {
    // Every input must still be an unspent output of the account.
    std::vector<store::WalletOutputRecord> inputs;
    for (const auto& c : plan.inputs) {
        auto o = lift(s.get_output(c));
        if (!o) return std::unexpected(o.error());
        // A missing output, one that is locked or spent and one of another account all give the
        // same error. The whole list is tested before the first write.
        if (!*o || (*o)->status != store::OutputStatus::Unspent || (*o)->account != plan.account) {
            return std::unexpected(WalletError(store::StoreError::missing(store::RecordKind::Output)));
        }
        inputs.push_back(**o);
    }
    store::TxRecord tx;
    tx.account = plan.account;
    tx.direction = store::TxDirection::Outgoing;
    tx.state = store::TxStatus::Sent;
    tx.slate_id = plan.slate_id;
    tx.transport = plan.transport;
    tx.fee = plan.fee;
    // Inputs of 60 and 50 with change of 30 give 110 debited and 30 credited; the difference of 80
    // is what leaves the account, fee included.
    std::uint64_t debited = 0;
    for (const auto& o : inputs) debited += o.amount;
    std::uint64_t credited = 0;
    for (const auto& o : plan.change) credited += o.amount;
    tx.amount_debited = debited;
    tx.amount_credited = credited;
    tx.created_at = now;
    tx.updated_at = now;
    auto id = lift(s.create_transaction(tx));
    if (!id) return std::unexpected(id.error());
    if (plan.local_cutoff) {
        if (auto r = marks::set_local_cutoff(s, *id, plan.local_cutoff); !r) return std::unexpected(r.error());
    }
    // Locking keeps a second send off these outputs, because the test above accepts only Unspent
    // ones.
    for (auto o : inputs) {
        o.status = store::OutputStatus::Locked;
        o.tx_id = *id;
        if (auto r = lift(s.save_output(o)); !r) return std::unexpected(r.error());
    }
    // Change becomes Unconfirmed whatever status the plan gave it, so the same test refuses it as
    // an input until it is Unspent.
    for (auto o : plan.change) {
        o.status = store::OutputStatus::Unconfirmed;
        o.tx_id = *id;
        if (auto r = lift(s.insert_output(o)); !r) return std::unexpected(r.error());
    }
    auto slate = plan.slate;
    slate.slate_id = plan.slate_id;
    if (auto r = lift(s.put_slate(slate)); !r) return std::unexpected(r.error());
    // An invoice's payer keeps no private context.
    if (plan.context.size() > 0) {
        if (auto r = lift(s.put_private_context(plan.slate_id, 0, plan.context.view())); !r) {
            return std::unexpected(r.error());
        }
    }
    SendRecord out{*id, slate, std::nullopt};
    if (plan.destination) {
        // The address the slate goes to is the one its answer must come from.
        if (auto r = lift(s.set_counterparty(*id, *plan.destination)); !r) return std::unexpected(r.error());
        // An entry already listed for this slate and stage is kept and no second one added;
        // outbox_id then stays empty. Another stage of the same slate still gets its own entry.
        auto pending = lift(s.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        const bool queued = std::any_of(pending->begin(), pending->end(), [&](const store::OutboxRecord& e) {
            return e.slate_id == plan.slate_id && e.stage == slate.stage;
        });
        if (!queued) {
            store::OutboxRecord e;
            e.transport = plan.transport;
            e.destination = *plan.destination;
            e.slate_id = plan.slate_id;
            e.stage = slate.stage;
            e.status = store::OutboxStatus::Pending;
            e.created_at = now;
            e.updated_at = now;
            auto oid = lift(s.add_outbox_entry(e));
            if (!oid) return std::unexpected(oid.error());
            out.outbox_id = *oid;
        }
    }
    return out;
}

// Tells a repeated slate from a new one. An empty optional means that no incoming transaction has
// this slate id, a value is the answer stored the first time, and an error refuses the slate.
std::expected<std::optional<ReceiveAnswer>, ReceiveError> earlier_answer(store::StoreOps& s,
                                                                         const IncomingSlate& incoming) {
    if (incoming.stage == store::SlateStage::S1) {
        // A slate this wallet sent comes back to its own receive.
        auto own = s.find_transaction_by_slate(incoming.slate_id, store::TxDirection::Outgoing);
        if (!own) return std::unexpected(ReceiveError(WalletError(own.error())));
        if (*own) {
            OpFields f;
            f.slate_id = transport::slate_id_text(incoming.slate_id);
            f.tx_id = (*own)->id;
            return std::unexpected(ReceiveError(ReceiveError::Kind::OwnSlate, f));
        }
    }
    auto tx = s.find_transaction_by_slate(incoming.slate_id, store::TxDirection::Incoming);
    if (!tx) return std::unexpected(ReceiveError(WalletError(tx.error())));
    if (!*tx) return std::optional<ReceiveAnswer>{};
    // The id alone does not prove a repeat: the slate stored for this stage must match byte for
    // byte. Other bytes under the same id, or no stored slate, are refused as a reused id.
    auto received = s.get_slate(incoming.slate_id, incoming.stage);
    if (!received) return std::unexpected(ReceiveError(WalletError(received.error())));
    if (!*received || (*received)->bytes != incoming.bytes)
        return std::unexpected(ReceiveError(ReceiveError::Kind::SlateIdReused));
    // I1 is answered by I2, any other stage by S2. A builder's answer must carry that stage,
    // because record_receipt stores it as built and this lookup would otherwise miss it.
    const auto answer_stage = incoming.stage == store::SlateStage::I1 ? store::SlateStage::I2 : store::SlateStage::S2;
    // A transaction without its answer is an error. An empty result would let the caller record a
    // second transaction for the same slate.
    auto answer = s.get_slate(incoming.slate_id, answer_stage);
    if (!answer) return std::unexpected(ReceiveError(WalletError(answer.error())));
    if (!*answer)
        return std::unexpected(ReceiveError(WalletError(store::StoreError::missing(store::RecordKind::Slate))));
    return std::optional<ReceiveAnswer>{ReceiveAnswer{(*tx)->id, **answer, true}};
}

std::expected<std::optional<ReceiveAnswer>, ReceiveError> read_receive_check(const WalletEnv& env,
                                                                             const IncomingSlate& incoming) {
    // A look without writing. Its result can be outdated by the time of a write, so
    // save_slate_counterparty asks again.
    return read(env, [&](store::StoreTx& s) { return earlier_answer(s, incoming); });
}

// Records a received slate with its answer. The builder runs only for a new slate, so a repeat
// creates no second output or transaction.
std::expected<ReceiveAnswer, ReceiveError> save_slate_counterparty(const WalletEnv& env, const IncomingSlate& incoming,
                                                                   const ReceiveBuilder& builder) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> std::expected<ReceiveAnswer, ReceiveError> {
        // Two deliveries of one slate may both have passed read_receive_check. The second to get
        // here finds the first one's rows and returns its answer.
        auto earlier = earlier_answer(s, incoming);
        if (!earlier) return std::unexpected(earlier.error());
        if (*earlier) return **earlier;
        auto plan = builder(s, incoming, now);
        if (!plan) return std::unexpected(plan.error());
        return record_receipt(s, incoming, *plan, now);
    });
}

// Expects that earlier_answer found nothing for this slate in the same transaction; it does not
// look for an earlier receipt itself.
std::expected<ReceiveAnswer, ReceiveError> record_receipt(store::StoreOps& s, const IncomingSlate& incoming,
                                                          const ReceivePlan& plan, const Timestamp& now) {
    store::TxRecord tx;
    tx.account = plan.account;
    tx.direction = store::TxDirection::Incoming;
    tx.state = store::TxStatus::Received;
    tx.slate_id = incoming.slate_id;
    tx.transport = plan.transport;
    tx.amount_credited = plan.amount;
    tx.created_at = now;
    tx.updated_at = now;
    auto id = s.create_transaction(tx);
    if (!id) return std::unexpected(ReceiveError(WalletError(id.error())));
    auto output = plan.output;
    output.status = store::OutputStatus::Unconfirmed;
    output.tx_id = *id;
    output.account = plan.account;
    if (auto r = s.insert_output(output); !r) return std::unexpected(ReceiveError(WalletError(r.error())));
    // The slate as received, so that a repeat can be told from another slate
    // (a self-send's receiving half finds its own sending half's row).
    auto received =
        tx_list::with_facts(store::SlateRecord{incoming.slate_id, incoming.stage, incoming.codec, incoming.bytes});
    auto held = s.get_slate(incoming.slate_id, incoming.stage);
    if (!held) return std::unexpected(ReceiveError(WalletError(held.error())));
    // An identical row is left alone. With no row at all, earlier_answer would refuse a later
    // repeat as a reused id.
    if (!*held || **held != received) {
        if (auto r = s.put_slate(received); !r) return std::unexpected(ReceiveError(WalletError(r.error())));
    }
    auto answer = plan.answer;
    answer.slate_id = incoming.slate_id;
    if (auto r = s.put_slate(answer); !r) return std::unexpected(ReceiveError(WalletError(r.error())));
    // record_send passes 0 here and this side 1, which tells the two contexts of a self-send apart
    // under their one slate id.
    if (auto r = s.put_private_context(incoming.slate_id, 1, plan.context.view()); !r) {
        return std::unexpected(ReceiveError(WalletError(r.error())));
    }
    if (incoming.sender_address) {
        if (auto r = s.set_counterparty(*id, *incoming.sender_address); !r) {
            return std::unexpected(ReceiveError(WalletError(r.error())));
        }
    }
    if (plan.local_cutoff) {
        if (auto r = marks::set_local_cutoff(s, *id, plan.local_cutoff); !r)
            return std::unexpected(ReceiveError(r.error()));
    }
    return ReceiveAnswer{*id, answer, false};
}

// The marks are read and written back with one changed, so the others are kept. A repeated call
// writes nothing.
Result<void> mark_spent_elsewhere(const WalletEnv& env, TxId id) {
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto marks = lift(s.get_tx_marks(id));
        if (!marks) return std::unexpected(marks.error());
        if (marks->inputs_spent_elsewhere) return {};
        marks->inputs_spent_elsewhere = true;
        return lift(s.put_tx_marks(id, *marks));
    });
}

// Counts one try at sending an outbox entry. After a failed try the entry stays Pending and can be
// tried again.
Result<void> record_delivery_attempt(const WalletEnv& env, std::int64_t entry_id, bool delivered) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) -> Result<void> {
        auto pending = lift(s.list_outbox(false));
        if (!pending) return std::unexpected(pending.error());
        auto it = std::find_if(pending->begin(), pending->end(), [&](const store::OutboxRecord& e) {
            return e.id == entry_id && e.status == store::OutboxStatus::Pending;
        });
        // An entry that is gone or no longer Pending is no error: a late report of failure must
        // not change one already delivered.
        if (it == pending->end()) return {};
        auto entry = *it;
        entry.attempts = sat_inc(entry.attempts);
        entry.updated_at = now;
        if (delivered) {
            entry.status = store::OutboxStatus::Delivered;
            // One delivery settles this stage of the slate, so its other Pending entries are
            // deleted; otherwise the peer would be sent the same step again.
            for (const auto& other : *pending) {
                if (other.id != entry.id && other.status == store::OutboxStatus::Pending &&
                    other.slate_id == entry.slate_id && other.stage == entry.stage) {
                    if (auto d = lift(s.delete_outbox_entry(other.id)); !d) return d;
                }
            }
        }
        return lift(s.update_outbox_entry(entry.id, entry));
    });
}

Result<std::optional<tx_state::StateChange>> mark_posted(const WalletEnv& env, TxId id) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) { return tx_state::set_state(s, id, store::TxStatus::Posted, now); });
}

// ------------------------------------------------------- cancel, release

Result<std::vector<tx_state::StateChange>> write_cancel(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                        const std::optional<tx_state::WatchInfo>& kernel) {
    // The caller saw the expected state before its node checks, which run outside any store
    // transaction, so it is handed on together with their result. An empty kernel means that none
    // was known and none was looked for.
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) { return tx_state::cancel_records(s, id, expected, kernel, now); });
}

Result<std::vector<tx_state::StateChange>> write_release(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                         const tx_state::WatchInfo& watch) {
    const Timestamp now = env.clock->now();
    return write(env, [&](store::StoreTx& s) { return tx_state::release_records(s, id, expected, watch, now); });
}

// ------------------------------------------------------- refresh and scan

Result<std::uint32_t> close_covered_spends(const WalletEnv& env, std::uint64_t first, std::uint64_t last) {
    return write(env, [&](store::StoreTx& s) -> Result<std::uint32_t> {
        auto spends = lift(s.list_other_wallet_spends());
        if (!spends) return std::unexpected(spends.error());
        std::uint32_t closed = 0;
        for (auto [id, spend] : *spends) {
            // At UINT64_MAX the addition below would wrap to 0, so such a spend is skipped and
            // stays open.
            if (!spend.open || spend.after_height == UINT64_MAX) continue;
            // A spend covers the blocks from after_height + 1 to to_height. With first 101 and
            // last 200, one after 100 up to 150 is closed. One after 99 stays open, as block 100
            // was not covered, and so does one that reaches 201.
            if (spend.after_height + 1 >= first && spend.to_height <= last) {
                spend.open = false;
                if (auto r = lift(s.put_other_wallet_spend(id, spend)); !r) return std::unexpected(r.error());
                closed = sat_inc(closed);
            }
        }
        return closed;
    });
}

// Gives transactions the time of their block, found in block_times under the key paired with each
// id. The result counts the dates that changed, not the pairs.
Result<std::uint32_t> date_imported(const WalletEnv& env, const std::vector<std::pair<TxId, std::string>>& pairs,
                                    const std::map<std::string, Timestamp>& block_times) {
    return write(env, [&](store::StoreTx& s) -> Result<std::uint32_t> {
        std::uint32_t count = 0;
        for (const auto& [id, key] : pairs) {
            auto it = block_times.find(key);
            // An unknown time or a missing transaction skips just this pair; a store error fails
            // the whole step.
            if (it == block_times.end()) continue;
            auto tx = lift(s.get_transaction(id));
            if (!tx) return std::unexpected(tx.error());
            if (!*tx) continue;
            if ((*tx)->created_at != it->second) {
                auto rec = **tx;
                rec.created_at = it->second;
                rec.updated_at = it->second;
                if (auto r = lift(s.update_transaction(id, rec)); !r) return std::unexpected(r.error());
                count = sat_inc(count);
            }
            // Done even if the date was already right, because an equal time alone does not show
            // that it came from a block.
            auto found = lift(s.get_scan_found(id));
            if (!found) return std::unexpected(found.error());
            if (*found && !(*found)->dated_by_block) {
                auto f = **found;
                f.dated_by_block = true;
                if (auto r = lift(s.put_scan_found(id, f)); !r) return std::unexpected(r.error());
            }
        }
        return count;
    });
}

}  // namespace korvo::wallet::db_tasks

namespace korvo::wallet::marks {

// Runs in the caller's transaction. An empty cutoff clears the stored one, and the other marks are
// written back as read.
std::expected<void, errors::WalletError> set_local_cutoff(store::StoreOps& s, TxId id,
                                                          std::optional<std::int64_t> cutoff) {
    auto m = errors::lift(s.get_tx_marks(id));
    if (!m) return std::unexpected(m.error());
    m->local_cutoff = cutoff;
    return errors::lift(s.put_tx_marks(id, *m));
}

}  // namespace korvo::wallet::marks
