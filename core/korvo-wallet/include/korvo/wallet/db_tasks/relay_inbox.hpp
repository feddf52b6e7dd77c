#pragma once
// The store steps of the relay inbox: messages seen, answers for unknown
// slates, and the inbox's own bookkeeping.
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

Result<std::optional<store::InboxRecord>> read_inbox_message(const WalletEnv& env, std::string_view msg_id);
/// nullopt when the message is new (now recorded), else its earlier status.
Result<std::optional<store::InboxStatus>> record_inbox_message(const WalletEnv& env, std::string_view msg_id);
/// Deletes relay-inbox rows received more than seven days ago.
Result<std::uint64_t> prune_relay_inbox(const WalletEnv& env);
Result<void> acknowledge_relay_message(const WalletEnv& env, std::string_view msg_id);

Result<std::optional<store::SlateRecord>> read_slate_s3(const WalletEnv& env, const SlateId& id);
Result<std::optional<store::ContactId>> read_notice_contact(const WalletEnv& env, const SlateId& id);
Result<void> mark_cancelled_answered(const WalletEnv& env, TxId id);
Result<void> mark_withdrawn_answered(const WalletEnv& env, TxId id);
Result<void> record_no_invoices(const WalletEnv& env, std::string_view key);
/// Writes "1" under the key when it holds nothing.
Result<void> mark_contact_stamped(const WalletEnv& env, std::string_view key);
/// True when the caller should refresh the tip now (at most once a minute).
Result<bool> claim_tip_refresh(const WalletEnv& env);

inline constexpr std::string_view kTwinAnswersKey = "inbox.twin_answers";
inline constexpr std::string_view kTipRefreshedKey = "inbox.tip_refreshed_at";
struct TwinVerdict {
    std::uint8_t verdict{0};
    bool flag{false};
    bool operator==(const TwinVerdict&) const = default;
};
/// Records one sighting of an answer for an unknown slate and decides: held
/// (0, or 1 when its first receipt is stale) with whether the record is new,
/// or refused (2) with whether its day ran out; new records are refused past
/// 4 within an hour or 32 in all, whoever sent them.
Result<TwinVerdict> answer_unknown_slate(const WalletEnv& env, const SlateId& id, store::SlateStage stage,
                                         std::optional<std::int64_t> reference_time);
Result<std::uint32_t> count_requeue(const WalletEnv& env, const SlateId& id, store::SlateStage stage);
Result<void> forget_unknown_answer(const WalletEnv& env, const SlateId& id, store::SlateStage stage);

}  // namespace korvo::wallet::db_tasks
