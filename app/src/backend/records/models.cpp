/*
 * Turns typed text into atomic units, cuts messages to a byte budget, and answers small questions
 * about activity rows, relay addresses and slate messages. The functions share no mutable state
 * and can be called in any order. Unusable input comes back as an empty optional, except that too
 * many decimals yield -1.
 */
#include "records/models.hpp"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace korvo::app::core {

bool TxEntry::awaitingPayer() const {
    return flow == TxFlow::invoice && (kind == TxKind::received || kind == TxKind::receivedCancelled) &&
           status == TxStatus::awaitingConfirmation && unfinalized && !confirmedHeight;
}

QString SendOptions::text() const {
    return QStringLiteral("SendOptions(%1, %2)")
        .arg(strategy == SelectionStrategy::smallest ? QStringLiteral("smallest") : QStringLiteral("all"))
        .arg(changeOutputs);
}

std::optional<std::int64_t> parseMura(const QString& input) {
    QString t = input.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("^(\\d*)(?:\\.(\\d*))?$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const QString whole = m.captured(1);
    const QString frac = m.captured(2);
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    // Tested before the range checks, so a ninth decimal gives -1 even when the whole part is too
    // large.
    if (frac.size() > 8) return -1;
    // Amounts beyond what a 64-bit count of atomic units holds are refused.
    bool ok = true;
    const auto w = whole.isEmpty() ? 0ull : whole.toULongLong(&ok);
    // Bounding the whole part at 92233720368 keeps the multiplication below from wrapping; the
    // fraction can still push the sum past INT64_MAX, hence the second check on the total.
    if (!ok || w > static_cast<unsigned long long>(INT64_MAX / 100'000'000)) return std::nullopt;
    // Right-padding to eight digits gives the fraction its place value: "1,5" becomes "50000000"
    // here and 150000000 in total.
    const auto f = frac.isEmpty() ? 0ull : (frac + QString(8 - frac.size(), QLatin1Char('0'))).toULongLong(&ok);
    if (!ok) return std::nullopt;
    const auto total = w * 100'000'000ull + f;
    if (total > static_cast<unsigned long long>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(total);
}

std::optional<QString> cutMessage(const std::optional<QString>& text) {
    const QString t = text.value_or(QString()).trimmed();
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, t);
    qsizetype kept = 0, bytes = 0;
    qsizetype start = 0;
    for (qsizetype next = f.toNextBoundary(); next != -1; next = f.toNextBoundary()) {
        const auto len = t.mid(start, next - start).toUtf8().size();
        // A grapheme is kept whole or not at all: after 255 ASCII characters, a two-byte "é" would
        // make 257, so the cut falls before it.
        if (bytes + len > 256) break;
        bytes += len;
        kept = next;
        start = next;
    }
    // The cut can leave a space at the end, so the result is trimmed again.
    const QString out = t.left(kept).trimmed();
    if (out.isEmpty()) return std::nullopt;
    return out;
}

QString muraboxKey(const QString& address) {
    const QString t = address.trimmed();
    const auto at = t.indexOf(QLatin1Char('@'));
    return at < 0 ? t : t.left(at);
}

std::optional<QString> messageBy(const std::vector<SlateMessage>& messages, SlateRole role) {
    for (const auto& m : messages)
        if (m.role == role) return m.message;
    return std::nullopt;
}

}  // namespace korvo::app::core
