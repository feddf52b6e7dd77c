// The open wallet's transactions read by id, and the user's labels and details
// of a transaction written to its history for the rows that share its keys.
#include <algorithm>

#include "session/history_failure.hpp"
#include "session/session_calls.hpp"
#include "session/wallet_session.hpp"
#include "session/worker_task.hpp"

namespace korvo::app::core {

using namespace session_calls;

QCoro::Task<AppResult<TxEntry>> KorvoWalletSession::transaction(std::uint32_t txId) {
    auto reading = transactionsOf({txId});
    auto read = co_await reading;
    if (!read) co_return std::unexpected(read.error());
    co_return std::move(read->front());
}

QCoro::Task<AppResult<std::vector<TxEntry>>> KorvoWalletSession::transactionsOf(std::vector<std::uint32_t> txIds) {
    std::vector<TxEntry> rows;
    rows.reserve(txIds.size());
    for (const std::uint32_t id : txIds) {
        auto reading = liveOne(id);
        auto read = co_await reading;
        if (!read) co_return std::unexpected(read.error());
        rows.push_back(std::move(*read));
    }
    if (!history_) co_return rows;
    // The merge of the rows goes over the whole sidecar: on a worker.
    std::shared_ptr<const history::Meta> meta = history_->snapshot();
    auto merging = onWorker([live = std::move(rows), meta = std::move(meta),
                             txIds = std::move(txIds)]() -> std::optional<std::vector<TxEntry>> {
        std::vector<TxEntry> merged = history::mergedEntries(live, *meta);
        std::vector<TxEntry> out;
        out.reserve(txIds.size());
        for (const std::uint32_t id : txIds) {
            const auto it = std::find_if(merged.begin(), merged.end(),
                                         [id](const TxEntry& e) { return e.txId && *e.txId == std::int64_t(id); });
            if (it == merged.end()) return std::nullopt;
            out.push_back(*it);
        }
        return out;
    });
    std::optional<std::vector<TxEntry>> merged = co_await merging;
    if (!merged) co_return std::unexpected(AppError::state(QStringLiteral("the transaction is not in the list")));
    co_return std::move(*merged);
}

std::vector<std::uint32_t> rowsSharingKeys(const std::vector<TxEntry>& rows, const QString& key) {
    // The key is read once, not written out again for every row it is compared with.
    bool isId = false;
    const std::int64_t id = key.startsWith(QLatin1String("l:")) ? QStringView(key).mid(2).toLongLong(&isId) : 0;
    const bool isSlate = key.startsWith(QLatin1String("s:"));
    const QStringView slate = isSlate ? QStringView(key).mid(2) : QStringView();
    const TxEntry* row = nullptr;
    for (const auto& e : rows)
        if (e.key == key || (isId && e.txId && *e.txId == id && key == QStringLiteral("l:") + QString::number(id)) ||
            (isSlate && e.slateId && *e.slateId == slate)) {
            row = &e;
            break;
        }
    if (!row || !row->txId || *row->txId <= 0) return {};
    std::vector<std::uint32_t> out;
    for (const auto& e : rows) {
        if (!e.txId || *e.txId <= 0) continue;
        const bool shares = &e == row || (row->slateId && e.slateId == row->slateId) ||
                            (row->kernelExcess && e.kernelExcess == row->kernelExcess) ||
                            std::any_of(e.outputCommitments.begin(), e.outputCommitments.end(),
                                        [&](const QString& c) { return row->outputCommitments.contains(c); });
        if (shares) out.push_back(static_cast<std::uint32_t>(*e.txId));
    }
    return out;
}

QCoro::Task<AppResult<std::vector<TxEntry>>> KorvoWalletSession::rowsOfEdit(QString key,
                                                                            std::vector<std::uint32_t> rows) {
    // The row's keys are its own unless one of the named rows shares them;
    // the rest of a large wallet's list has no say in that. A named row the
    // core does not answer for brings the whole list after all.
    std::vector<TxEntry> live;
    live.reserve(rows.size());
    for (const std::uint32_t id : rows) {
        auto reading = liveOne(id);
        auto one = co_await reading;
        if (!one) break;
        live.push_back(std::move(*one));
    }
    if (!live.empty() && live.size() == rows.size()) co_return live;
    auto reading = this->live();
    auto all = co_await reading;
    if (!all) co_return std::unexpected(all.error());
    if (!history_) co_return std::move(*all);
    // The change keeps only the rows the key's row shares keys with, as
    // if they had been named; they are found on a worker, where the rest
    // of the list is freed. A key that is not a core's row keeps them all.
    auto narrowing =
        onWorker([all = std::move(*all), meta = history_->snapshot(), key]() mutable -> std::vector<TxEntry> {
            const std::vector<std::uint32_t> ids = rowsSharingKeys(history::mergedEntries(all, *meta), key);
            if (ids.empty()) return std::move(all);
            std::vector<TxEntry> own;
            for (auto& e : all)
                if (e.txId && std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(*e.txId)) != ids.end())
                    own.push_back(std::move(e));
            return own;
        });
    std::vector<TxEntry> narrowed = co_await narrowing;
    co_return narrowed;
}

QCoro::Task<AppResult<history::MetaStep>> KorvoWalletSession::editHistory(QString key, std::vector<std::uint32_t> rows,
                                                                          HistoryEdit edit) {
    // The history outlives a dispose that comes while the edit waits its turn.
    const auto kept = history_;
    if (!kept) co_return std::unexpected(AppError::state(QStringLiteral("the wallet has no history")));
    auto reading = rowsOfEdit(key, std::move(rows));
    auto live = co_await reading;
    if (!live) co_return std::unexpected(live.error());
    auto setting = edit(*kept, std::move(*live), std::move(key));
    auto set = co_await std::move(setting);
    if (!set) co_return std::unexpected(historyFailure(set.error()));
    co_return *set;
}

QCoro::Task<AppResult<history::MetaStep>> KorvoWalletSession::setTxLabel(QString key, std::optional<QString> label,
                                                                         std::vector<std::uint32_t> rows) {
    return editHistory(std::move(key), std::move(rows),
                       [label = std::move(label)](history::WalletHistory& h, std::vector<TxEntry> live, QString key) {
                           return h.setLabel(std::move(live), std::move(key), label);
                       });
}

QCoro::Task<AppResult<history::MetaStep>> KorvoWalletSession::setTxDetails(QString counterparty, QString key,
                                                                           QString note, QString method,
                                                                           std::vector<std::uint32_t> rows) {
    return editHistory(std::move(key), std::move(rows),
                       [counterparty = std::move(counterparty), note = std::move(note), method = std::move(method)](
                           history::WalletHistory& h, std::vector<TxEntry> live, QString key) {
                           return h.setDetails(std::move(live), std::move(key), counterparty, note, method);
                       });
}

}  // namespace korvo::app::core
