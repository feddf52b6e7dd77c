/*
 * Turns atomic units into decimal text and typed text back into atomic units, in integer
 * arithmetic so that no digit is lost to floating point. Typed text first goes through
 * normalizeAmountText, which settles what "." and "," mean, and then through parseMura, which
 * takes that as settled; parseMuraIn joins the two. amountError runs the same path for a form and
 * then compares the result with the balance. Amounts are written with "." and "," first, and
 * localDecimal swaps in a language's own signs afterwards.
 */
#include "amount.hpp"

#include <QLocale>
#include <QRegularExpression>

#include <cstdlib>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

namespace {

// A comma goes in where the number of digits still to come is a multiple of three: "1234567" gets
// one at i = 1 (six left) and at i = 4 (three left), giving "1,234,567". The input must be digits
// alone, as a minus sign would be counted like a digit.
QString group(const QString& digits) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.append(QLatin1Char(','));
        out.append(digits[i]);
    }
    return out;
}

bool isDigits(const QString& s, qsizetype min, qsizetype max) {
    if (s.size() < min || s.size() > max) return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

}  // namespace

// 150000000 gives "1.5", or "1.50" with minDecimals 2. A whole amount with minDecimals 0 loses its
// entire fraction and the point with it.
QString formatMura(std::int64_t amount, bool grouped, int minDecimals) {
    const bool negative = amount < 0;
    // Magnitude as unsigned so that the most negative value does not overflow.
    const std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const std::uint64_t whole = abs / atomicPerMura;
    // The remainder as a number has no leading zeros, so it is padded back to eight places: 5
    // units must read "00000005", or they would print as 0.5.
    QString fraction = QString::number(abs % atomicPerMura).rightJustified(8, QLatin1Char('0'));
    const int keep = std::clamp(minDecimals, 0, 8);
    while (fraction.size() > keep && fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    QString text = QString::number(whole);
    if (grouped) text = group(text);
    if (!fraction.isEmpty()) text += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + text : text;
}

QString cutMura(std::int64_t amount, int decimals) {
    decimals = std::clamp(decimals, 0, 8);
    std::int64_t step = 1;
    // For 4 decimals the step is 10,000 units: 123456789 loses 6789 and prints as "1.2345". The
    // places after the cut are then zeros, which formatMura strips down to `decimals`.
    for (int i = 0; i < 8 - decimals; ++i) step *= 10;
    const std::int64_t cut = amount - amount % step;  // C++ remainder keeps the sign: toward zero
    return formatMura(cut, true, decimals);
}

QString exactMura(std::int64_t amount) { return formatMura(amount, true, 8); }
QString displayMura(std::int64_t amount) { return cutMura(amount, 4); }

// Only the ambiguous message carries the two readings; the decimal one is stored with "." and gets
// the language's sign here.
QString AmountTextError::text(const AppLocalizations& l10n) const {
    switch (kind) {
        case Kind::negative: return l10n.sendAmountNegative();
        case Kind::unclear: return l10n.sendAmountUnclear();
        case Kind::ambiguous: return l10n.sendAmountAmbiguous(plain, localDecimal(decimal, l10n));
    }
    return {};
}

QString AmountTextError::message() const { return text(AppLocalizations::english()); }

bool isGrouped(const QString& text, QChar sign) {
    const QString s = QRegularExpression::escape(QString(sign));
    // The sign is escaped because a bare "." would match any character. "1,234,567" passes and
    // "1,23" does not; up to three digits without a sign pass too.
    const QRegularExpression re(QStringLiteral("^[0-9]{1,3}(%1[0-9]{3})*$").arg(s));
    return re.match(text).hasMatch();
}

// Settles the signs only. Letters and other stray characters stay in the result, and parseMura's
// pattern turns them down.
std::expected<QString, AmountTextError> normalizeAmountText(const QString& text, QChar groupSeparator) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0) || c == QChar(0x2009) || c == QChar(0x202F) || c == QLatin1Char('\''))
            continue;
        s.append(c);
    }
    if (s.toLower().endsWith(QLatin1String("mura"))) s.chop(4);
    // Both the ASCII hyphen and the typographic minus U+2212 count as a minus.
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QChar(0x2212)))
        return std::unexpected(AmountTextError{AmountTextError::Kind::negative, text, {}, {}});
    const qsizetype d = s.lastIndexOf(QLatin1Char('.'));
    const qsizetype c = s.lastIndexOf(QLatin1Char(','));
    const AmountTextError unclear{AmountTextError::Kind::unclear, text, {}, {}};
    if (d < 0 && c < 0) return s;
    if (d < 0 || c < 0) {
        const QChar sign = d >= 0 ? QLatin1Char('.') : QLatin1Char(',');
        if (s.count(sign) == 1) {
            const qsizetype at = s.indexOf(sign);
            const QString head = s.left(at);
            const QString tail = s.mid(at + 1);
            // With "," as group separator, "1,234" could be 1234 or 1.234, so it is refused with
            // both readings. "0,234" and "1234,567" cannot be grouped numbers and are read as
            // decimals.
            if (sign == groupSeparator && tail.size() == 3 && isDigits(head, 1, 3) &&
                !head.startsWith(QLatin1Char('0')))
                return std::unexpected(AmountTextError{AmountTextError::Kind::ambiguous, text, head + tail,
                                                       head + QLatin1Char('.') + tail});
            QString out = s;
            out.replace(sign, QLatin1Char('.'));
            return out;
        }
        // A sign that occurs more than once cannot be the decimal sign, so it has to form proper
        // groups: "1,234,567" becomes "1234567", while "1,23,4" is unclear.
        if (isGrouped(s, sign)) {
            QString out = s;
            out.remove(sign);
            return out;
        }
        return std::unexpected(unclear);
    }
    // With both signs present the later one is the decimal sign, whatever the language: "1.234,56"
    // becomes "1234.56". The groupSeparator argument plays no part here.
    const bool pointLast = d > c;
    const QChar decimalSign = pointLast ? QLatin1Char('.') : QLatin1Char(',');
    const QChar groupSign = pointLast ? QLatin1Char(',') : QLatin1Char('.');
    const qsizetype last = std::max(d, c);
    const QString head = s.left(last);
    if (!head.contains(decimalSign) && isGrouped(head, groupSign)) {
        QString out = head;
        out.remove(groupSign);
        return out + QLatin1Char('.') + s.mid(last + 1);
    }
    return std::unexpected(unclear);
}

std::optional<std::int64_t> parseMura(const QString& plain) {
    QString t = plain.trimmed();
    // Any comma left is taken as a decimal sign, so grouped text must pass normalizeAmountText
    // first: "1,234" would be read here as 1.234.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression form(QStringLiteral("^([0-9]*)(?:\\.([0-9]*))?$"));
    const auto m = form.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const QString whole = m.captured(1);
    const QString frac = m.captured(2);
    // The pattern also matches "" and ".", which hold no number. ".5" and "5." are accepted, the
    // empty side counting as zero.
    if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
    // The pattern admits no minus, so -1 cannot collide with a real amount. Trailing zeros count
    // as decimals too.
    if (frac.size() > 8) return -1;
    // More whole digits than the 64-bit range holds are no amount.
    QString w = whole;
    while (w.size() > 1 && w.startsWith(QLatin1Char('0'))) w.remove(0, 1);
    // Ten digits give at most 9,999,999,999 coins, just under 10^18 units, which fits; eleven
    // could overflow the multiplication below.
    if (w.size() > 10) return std::nullopt;
    const std::int64_t units = (w.isEmpty() ? 0 : w.toLongLong()) * atomicPerMura +
                               (frac.isEmpty() ? 0 : frac.leftJustified(8, QLatin1Char('0')).toLongLong());
    return units;
}

std::expected<std::optional<std::int64_t>, AmountTextError> parseMuraIn(const QString& text, QChar groupSeparator) {
    auto plain = normalizeAmountText(text, groupSeparator);
    if (!plain) return std::unexpected(plain.error());
    return parseMura(*plain);
}

// The order of the checks picks the message: unreadable text, no number, too many decimals, zero,
// then the balance.
std::optional<QString> amountError(const AmountCheck& c, const AppLocalizations& l10n) {
    const auto parsed = parseMuraIn(c.text, c.groupSeparator);
    if (!parsed) return parsed.error().text(l10n);
    if (c.text.trimmed().isEmpty() || !*parsed) return l10n.deskSendErrAmountEnter();
    const std::int64_t amount = **parsed;
    // Must come before the test for less than 1, which -1 would also meet.
    if (amount == -1) return l10n.deskSendErrAmountDecimals();
    if (amount < 1) return l10n.deskSendErrAmountZero();
    // Without a known balance the amount is accepted as far as this check goes.
    if (!c.spendable) return std::nullopt;
    const std::int64_t need = amount + c.fee;
    if (*c.spendable >= need) return std::nullopt;
    if (!c.held.empty()) {
        std::int64_t sum = 0;
        QStringList names;
        for (const auto& h : c.held) {
            sum += h.value;
            names << h.device;
        }
        // The devices are named only if their coins would close the gap. With 300 spendable, 400
        // typed and a fee of 10, 150 held elsewhere is enough (450 against 410), but 100 is not.
        if (*c.spendable + sum >= need)
            return l10n.sendHeldByDevice(localDecimal(formatMura(sum, true), l10n), names.join(QStringLiteral(", ")));
    }
    return l10n.deskSendErrAmountMore();
}

// Each character is replaced at most once. Where "," is the decimal sign and "." the group sign,
// "1,234.5" becomes "1.234,5"; two replacements in a row would merge the signs.
QString localDecimal(const QString& plain, const AppLocalizations& l10n) {
    const QLocale locale(l10n.localeName());
    QString out = plain;
    const QString dec = locale.decimalPoint();
    const QString grp = locale.groupSeparator();
    // Swap both signs at once so that grouped forms stay readable.
    for (QChar& ch : out) {
        if (ch == QLatin1Char('.'))
            ch = dec.isEmpty() ? QLatin1Char('.') : dec.front();
        else if (ch == QLatin1Char(','))
            ch = grp.isEmpty() ? QLatin1Char(',') : grp.front();
    }
    return out;
}

QChar groupSeparatorOf(const AppLocalizations& l10n) {
    const QString g = QLocale(l10n.localeName()).groupSeparator();
    return g.isEmpty() ? QLatin1Char(',') : g.front();
}

FieldValue keepAmountCharacters(const FieldValue& edit) {
    const auto allowed = [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'.' || c == u','; };
    FieldValue kept;
    // The loop runs one step past the last character so that a cursor at the end is mapped too. In
    // "1a2" a cursor at 2 lands at 1 in "12", as one kept character stands before it.
    for (qsizetype at = 0; at <= edit.text.size(); ++at) {
        if (at == edit.selectionStart) kept.selectionStart = kept.text.size();
        if (at == edit.selectionEnd) kept.selectionEnd = kept.text.size();
        if (at < edit.text.size() && allowed(edit.text[at])) kept.text += edit.text[at];
    }
    // A position beyond the text is never met in the loop and goes to the end of the kept text.
    if (edit.selectionStart > edit.text.size()) kept.selectionStart = kept.text.size();
    if (edit.selectionEnd > edit.text.size()) kept.selectionEnd = kept.text.size();
    return kept;
}

}  // namespace korvo::app::desk::transfer
