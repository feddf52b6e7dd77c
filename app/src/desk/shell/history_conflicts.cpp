/*
 * Holds one question about differing details and the answer to it so far. `ask` replaces the
 * conflicts and resets the choices, `payments` builds display rows from them on each read, and
 * `choose` flips single flags that `choices` and `choiceMap` report. The conflict id ties these
 * together: it is the key of the choice map, and its front part names the payment a row is grouped
 * under.
 */
#include "history_conflicts.hpp"

#include <algorithm>

namespace korvo::app::desk {

QString conflictSlate(const QString& id) {
    // Splitting at the last bar lets the payment part hold bars itself: "a|b|transport" gives
    // "a|b".
    const auto bar = id.lastIndexOf(QLatin1Char('|'));
    return bar < 0 ? id : id.left(bar);
}

std::vector<ConflictPayment> conflictsByPayment(const std::vector<ImportConflict>& conflicts) {
    std::vector<ConflictPayment> out;
    for (const ImportConflict& c : conflicts) {
        const QString slate = conflictSlate(c.key);
        auto it = std::find_if(out.begin(), out.end(), [&](const ConflictPayment& p) { return p.slate == slate; });
        // `insert` may move the vector's storage, so `it` is taken from its result.
        if (it == out.end()) it = out.insert(out.end(), ConflictPayment{slate, {}});
        it->conflicts.push_back(c);
    }
    return out;
}

std::map<QString, bool> keepAllChoices(const std::vector<ImportConflict>& conflicts) {
    std::map<QString, bool> out;
    // Two conflicts with the same key share one entry and so one choice.
    for (const ImportConflict& c : conflicts) out[c.key] = false;
    return out;
}

void DeskHistoryConflicts::setWords(Words words) {
    words_ = std::move(words);
    emit changed();
}

void DeskHistoryConflicts::ask(std::vector<ImportConflict> conflicts, bool oldWallet) {
    conflicts_ = std::move(conflicts);
    oldWallet_ = oldWallet;
    // Conflicts and choices are both replaced before either signal, so a handler does not read new
    // rows with old flags.
    useBackup_ = keepAllChoices(conflicts_);
    ++choiceRevision_;
    emit changed();
    emit choicesChanged();
}

int DeskHistoryConflicts::paymentCount() const { return int(conflictsByPayment(conflicts_).size()); }

QVariantMap DeskHistoryConflicts::side(const ImportConflict& c, const QString& value) const {
    // A value of spaces alone counts as empty; otherwise the text is passed on untrimmed.
    const bool empty = value.trimmed().isEmpty();
    QString text = value;
    if (!empty && c.field == QLatin1String(kConflictTransport) && words_.method) text = words_.method(value);
    return {{QStringLiteral("text"), empty ? QString() : text},
            {QStringLiteral("empty"), empty},
            {QStringLiteral("mono"), !empty && c.field == QLatin1String(kConflictCounterparty)}};
}

QVariantList DeskHistoryConflicts::payments() const {
    QVariantList rows;
    for (const ConflictPayment& p : conflictsByPayment(conflicts_)) {
        // A group is created together with its first conflict, so `front()` exists. Amount and
        // time are read from that one and stand for the whole payment.
        const ImportConflict& first = p.conflicts.front();
        const QDateTime when = QDateTime::fromSecsSinceEpoch(first.time);
        QString amount = words_.amount ? words_.amount(first.amount) : QString::number(first.amount);
        // A plus is added unless the formatter wrote one: with the plain default 5 becomes "+5
        // MURA", -5 stays "-5 MURA" and 0 gets no sign.
        if (first.amount > 0 && !amount.startsWith(QLatin1Char('+'))) amount.prepend(QLatin1Char('+'));
        QVariantList fields;
        for (const ImportConflict& c : p.conflicts) {
            fields.push_back(QVariantMap{{QStringLiteral("id"), c.key},
                                         {QStringLiteral("field"), c.field},
                                         {QStringLiteral("mine"), side(c, c.live)},
                                         {QStringLiteral("theirs"), side(c, c.imported)}});
        }
        rows.push_back(
            QVariantMap{{QStringLiteral("slate"), p.slate},
                        {QStringLiteral("amount"), amount + QStringLiteral(" MURA")},
                        {QStringLiteral("negative"), first.amount < 0},
                        {QStringLiteral("day"), words_.day ? words_.day(when) : when.date().toString(Qt::ISODate)},
                        {QStringLiteral("fields"), fields}});
    }
    return rows;
}

void DeskHistoryConflicts::choose(const QString& id, bool useBackup) {
    auto it = useBackup_.find(id);
    // An unknown id or an unchanged choice leaves the revision alone, so bindings are not run
    // again for nothing.
    if (it == useBackup_.end() || it->second == useBackup) return;
    it->second = useBackup;
    ++choiceRevision_;
    emit choicesChanged();
}

bool DeskHistoryConflicts::usesBackup(const QString& id) const {
    auto it = useBackup_.find(id);
    return it != useBackup_.end() && it->second;
}

QVariantMap DeskHistoryConflicts::choices() const {
    QVariantMap out;
    for (const auto& [id, flag] : useBackup_) out.insert(id, flag);
    return out;
}

QVariantMap DeskHistoryConflicts::keepAll() const {
    QVariantMap out;
    // Built afresh from the conflicts; the user's choices in `useBackup_` stay as they are.
    for (const auto& [id, flag] : keepAllChoices(conflicts_)) out.insert(id, flag);
    return out;
}

}  // namespace korvo::app::desk
