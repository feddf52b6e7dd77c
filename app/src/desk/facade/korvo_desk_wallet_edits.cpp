// The user's labels and details of a transaction: the edit through the session's
// history, and the rows held kept current through the facade's own edits.
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include "desk_errors.hpp"
#include "history/merge.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "log/app_log.hpp"
#include "session/worker_task.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;

void KorvoDeskWallet::takeSessionHistory() {
    // The session opened the wallet's history; a reopened session closed the one before.
    historyFile_ = session_ ? session_->history() : nullptr;
    history_ = historyFile_ ? std::shared_ptr<history::MetaStore>(historyFile_, &historyFile_->sidecar()) : nullptr;
}

// ---------------------------------------------------------------- contacts and history

std::uint64_t KorvoDeskWallet::sidecarRevision() const { return history_ ? history_->revision() : 0; }

void KorvoDeskWallet::keepEntries(std::vector<core::TxEntry> rows, std::uint64_t revision) {
    // The rows held before go on a worker: no other hold keeps them here.
    ownEdit_ = {};
    core::releaseOnWorker(std::exchange(entries_, std::make_shared<const std::vector<core::TxEntry>>(std::move(rows))));
    entriesRevision_ = revision;
    entriesBehind_ = false;
}

bool KorvoDeskWallet::entriesCurrent() const {
    return entries_ && !entriesBehind_ && entriesRevision_ == sidecarRevision();
}

// The contact book is in korvo_desk_wallet_backup.cpp.

std::vector<std::uint32_t> KorvoDeskWallet::rowsOfEdit(const QString& key) const {
    // The rows held are the core's as it lists them now (a change of the
    // core's list leaves them behind): the edit reads those the key's row
    // shares keys with, one by one, not the whole list.
    if (!entries_ || entriesBehind_) return {};
    return core::rowsSharingKeys(*entries_, key);
}

QCoro::Task<void> KorvoDeskWallet::keepOwnEdit(core::SessionPtr session, EntriesPtr held, std::uint64_t before,
                                               std::vector<std::uint32_t> rows, history::MetaStep step) {
    const std::weak_ptr<int> life = life_;
    // Still the rows the edit started from, and nothing but this edit changed the sidecar since.
    auto same = [&] {
        return session_.get() == session.get() && entries_ == held && !entriesBehind_ && entriesRevision_ == before;
    };
    if (!held || rows.empty() || !same()) co_return;
    const std::uint64_t now = sidecarRevision();
    if (now == before) co_return;  // the edit changed nothing: the rows held stand
    if (step.from != before || step.to != now) co_return;
    auto reading = session->transactionsOf(rows);
    auto read = co_await reading;
    if (life.expired() || !read || !same() || sidecarRevision() != now) co_return;
    // The edited rows take their places in a copy of the rows held; an edit
    // moves no row and changes no key. A row merged otherwise than as held
    // (its place, key or anything but the user's own fields) leaves the rows
    // held as they are.
    auto placing = core::onWorker([held, fresh = std::move(*read)]() -> std::optional<std::vector<core::TxEntry>> {
        std::vector<core::TxEntry> out = *held;
        for (const core::TxEntry& f : fresh) {
            const auto it =
                std::find_if(out.begin(), out.end(), [&](const core::TxEntry& e) { return e.txId == f.txId; });
            if (it == out.end()) return std::nullopt;
            core::TxEntry own = *it;
            own.label = f.label;
            own.counterparty = f.counterparty;
            own.transport = f.transport;
            own.note = f.note;
            own.userFields = f.userFields;
            own.userEditedAt = f.userEditedAt;
            if (own != f) return std::nullopt;
            *it = f;
        }
        return out;
    });
    std::optional<std::vector<core::TxEntry>> placed = co_await placing;
    if (life.expired() || !placed || !same() || sidecarRevision() != now) co_return;
    keepEntries(std::move(*placed), now);
    ownEdit_ = {entries_, std::vector<std::int64_t>(rows.begin(), rows.end())};
}

DeskTask<void> KorvoDeskWallet::editRow(QString key, RowEdit edit) {
    if (!session_) co_return fail<void>(refusals::walletLocked);
    // The session outlives a lock that comes while the edit waits its turn.
    const core::SessionPtr session = session_;
    const QString changedKey = key;
    std::vector<std::uint32_t> rows = rowsOfEdit(key);
    const EntriesPtr held = entriesCurrent() ? entries_ : nullptr;
    const std::uint64_t before = entriesRevision_;
    auto setting = edit(session, std::move(key), rows);
    auto set = co_await setting;
    if (!set) co_return std::unexpected(deskError(set.error()));
    auto keeping = keepOwnEdit(session, held, before, std::move(rows), *set);
    co_await keeping;
    emit transactionChanged(TxChange{std::nullopt, changedKey, std::nullopt});
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::setTxLabel(QString key, std::optional<QString> label) {
    auto editing = editRow(std::move(key), [label = std::move(label)](const core::SessionPtr& session, QString key,
                                                                      std::vector<std::uint32_t> rows) {
        return session->setTxLabel(std::move(key), label, std::move(rows));
    });
    co_return co_await std::move(editing);
}

DeskTask<void> KorvoDeskWallet::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    auto editing =
        editRow(std::move(key),
                [counterparty = std::move(counterparty), note = std::move(note), transport = std::move(transport)](
                    const core::SessionPtr& session, QString key, std::vector<std::uint32_t> rows) {
                    return session->setTxDetails(counterparty, std::move(key), note, transport, std::move(rows));
                });
    co_return co_await std::move(editing);
}

DeskTask<std::vector<core::TxEntry>> KorvoDeskWallet::mergedRows(core::SessionPtr session) {
    // The rows held, unless the sidecar changed since they were merged.
    if (entriesCurrent() && session_.get() == session.get()) co_return std::vector<core::TxEntry>(*entries_);
    auto reading = session->transactions();
    auto list = co_await reading;
    if (!list) co_return std::unexpected(deskError(list.error()));
    co_return std::move(*list);
}

}  // namespace korvo::app::desk::facade
