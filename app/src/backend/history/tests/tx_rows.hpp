#pragma once
// Rows of the core as the history tests build them: a confirmed row of
// 100 atomic units credited, under the key "l:<id>".
#include "records/models.hpp"

inline korvo::app::core::TxEntry confirmedRow(std::int64_t id, korvo::app::core::TxKind kind, std::int64_t time,
                                              std::optional<QString> slate = {}, QStringList commits = {},
                                              korvo::app::core::TxSource source = korvo::app::core::TxSource::wallet) {
    korvo::app::core::TxEntry e;
    e.key = QStringLiteral("l:") + QString::number(id);
    e.txId = id;
    e.kind = kind;
    e.status = korvo::app::core::TxStatus::confirmed;
    e.confirmed = true;
    e.source = source;
    e.createdAt = time;
    e.shownAt = time;
    e.slateId = std::move(slate);
    e.outputCommitments = std::move(commits);
    e.amountCredited = 100;
    return e;
}
