/*
 * Turns the wallet's rows into CSV text, one line a row, by passing values through small functions
 * that keep no state between calls. Each row's amounts are worked out in 128-bit integers and cut
 * into decimal text without floating point. Its time, status and method become fixed words or
 * digits, and every cell then goes through the same quoting step before the commas are put in. The
 * status depends on the chain tip and the wanted confirmations the caller passes, so the same rows
 * can read differently at another tip.
 */
#include "history/csv.hpp"

#include <QStringList>

#include <limits>

#include "korvo/bridge/maturity.hpp"

namespace korvo::app::history {

// The activity list counts a reward's confirmations against the application's
// constant; the export asks the bridge's rule, the one the core's balance
// follows. The two must name the same maturity.
static_assert(static_cast<std::uint64_t>(core::kCoinbaseMaturity) == korvo::bridge::kCoinbaseMaturity);

using core::ManualField;
using core::TxEntry;
using core::TxKind;
using core::TxStatus;

namespace {

// Eight decimal places; the zero padding in `muraDecimal` must have the same width.
constexpr std::int64_t kAtomsPerCoin = 100'000'000;

// Takes digits from the low end and prepends them. Zero needs its own return, as the loop would
// leave the text empty.
QString decimal(NetMagnitude v) {
    if (v == 0) return QStringLiteral("0");
    QString out;
    while (v > 0) {
        out.prepend(QChar(u'0' + static_cast<char16_t>(v % 10)));
        v /= 10;
    }
    return out;
}

// Pads but does not cut: 12345 at width 4 keeps five digits. A minus sign would end up behind the
// zeros, so callers pass the magnitude.
QString pad(std::int64_t v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

bool receivedKind(TxKind k) { return k == TxKind::received || k == TxKind::receivedCancelled; }

// The names follow the fixed order of the table, not that of the set, so equal sets give equal
// text, such as "label;note".
QString userFieldsText(const TxEntry& row) {
    QStringList names;
    static const std::pair<ManualField, const char*> order[] = {{ManualField::label, "label"},
                                                                {ManualField::counterparty, "counterparty"},
                                                                {ManualField::transport, "method"},
                                                                {ManualField::note, "note"}};
    for (const auto& [f, name] : order) {
        if (row.userFields.contains(static_cast<int>(f))) names.append(QString::fromLatin1(name));
    }
    return names.join(QLatin1Char(';'));
}

}  // namespace

QString csvField(const QString& text, bool guard) {
    QString t = text;
    if (guard && !t.isEmpty()) {
        const QChar c = t.front();
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r') t.prepend(QLatin1Char('\''));
    }
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair goes on, or the outer pair would be
        // doubled too. Guarded `=1,2` ends as `"'=1,2"`.
        t.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

QString isoUtc(std::int64_t secs) {
    // Floor division, so times before 1970 fall on the day before.
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // The remainder takes the sign of the dividend: -1 second gives day 0 and -1, corrected here
    // to day -1 and 86399, which is 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Days to the civil date, eras of 146097 days counted from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so the year of the era stays within 0 to
    // 399. For 1970-01-01, z is 719468, the era 4, the day of the era 135080 and this year 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, which puts the leap day at the end of the year. Day 306 gives
    // month 10, January.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year: 369 + 1600 + 1 is 1970.
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    const QString year = y < 0 ? QStringLiteral("-") + pad(-y, 4) : pad(y, 4);
    return year + QLatin1Char('-') + pad(m, 2) + QLatin1Char('-') + pad(d, 2) + QLatin1Char('T') + pad(rem / 3600, 2) +
           QLatin1Char(':') + pad(rem / 60 % 60, 2) + QLatin1Char(':') + pad(rem % 60, 2) + QLatin1Char('Z');
}

QString typeWord(TxKind kind) {
    switch (kind) {
        case TxKind::coinbase: return QStringLiteral("Mining reward");
        case TxKind::received:
        case TxKind::receivedCancelled: return QStringLiteral("Received");
        case TxKind::sent:
        case TxKind::sentCancelled: return QStringLiteral("Sent");
    }
    return QStringLiteral("Received");
}

// The first matching test wins, so their order is part of the result. A cancelled row shows no
// count whatever its height.
QString statusWords(const TxEntry& row, std::optional<std::uint64_t> tip, int n) {
    std::optional<NetAmount> k;
    if (row.confirmedHeight && tip) {
        // The block itself counts as one: height 100 at tip 104 gives 5. The signed wide type lets
        // a tip below the height go negative, and the next line makes that 0.
        const NetAmount v = static_cast<NetAmount>(*tip) + 1 - static_cast<NetAmount>(*row.confirmedHeight);
        k = v < 0 ? 0 : v;
    }
    const QString of = QLatin1Char('/') + QString::number(n);
    if (row.status == TxStatus::cancelled) return QStringLiteral("Cancelled");
    if (!row.txId && !row.confirmed) return QStringLiteral("Imported");
    // As the balance counts it: a reward in a block is immature until it may be spent.
    if (row.kind == TxKind::coinbase && k && *k >= 1 && korvo::bridge::reward_immature(*row.confirmedHeight, *tip))
        return QStringLiteral("Immature");
    if (row.status == TxStatus::awaitingRecipient) return QStringLiteral("Waiting for recipient");
    if (row.status == TxStatus::awaitingConfirmation) {
        // Without a height, a received row waits for the sender, while a sent one reads
        // "Confirming 0/10" when ten are wanted.
        if (!row.confirmedHeight && receivedKind(row.kind)) return QStringLiteral("Waiting for sender");
        return QStringLiteral("Confirming ") + decimal(static_cast<NetMagnitude>(k.value_or(0))) + of;
    }
    // When height or tip is unknown there is no count, and the row reads as completed.
    if (k && *k < n) return QStringLiteral("Confirming ") + decimal(static_cast<NetMagnitude>(*k)) + of;
    return QStringLiteral("Completed");
}

QString muraDecimal(NetAmount a) {
    const bool negative = a < 0;
    // The magnitude of any value of the type, the lowest included.
    const NetMagnitude mag =
        negative ? static_cast<NetMagnitude>(0) - static_cast<NetMagnitude>(a) : static_cast<NetMagnitude>(a);
    // The sign is kept apart from the magnitude, since -5 atoms have a whole part of 0 that could
    // not carry it.
    const NetMagnitude whole = mag / kAtomsPerCoin;
    const auto frac = static_cast<std::int64_t>(mag % kAtomsPerCoin);
    return (negative ? QStringLiteral("-") : QString()) + decimal(whole) + QLatin1Char('.') + pad(frac, 8);
}

NetAmount netAmount(const TxEntry& row) {
    const NetAmount c = row.amountCredited;
    const NetAmount d = row.amountDebited;
    if (row.kind == TxKind::sent || row.kind == TxKind::sentCancelled) {
        // The fee has its own column, so it is taken out here: 100 debited, 30 credited and a fee
        // of 2 give -68. An unknown fee counts as 0.
        const NetAmount f = row.fee.value_or(0);
        return -((d - c) - f);
    }
    return c - d;
}

std::int64_t netAmountClamped(const TxEntry& row) {
    const NetAmount v = netAmount(row);
    // Both bounds are compared in 128 bits, before the cast that would otherwise change the value.
    if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

QString methodWord(const TxEntry& row) {
    std::optional<QString> method = row.transport;
    // A row with a pairing but no counterparty counts as murabox, whatever transport it holds.
    if (row.pairingId && !row.counterparty) method = QStringLiteral("murabox");
    if (!method) return QString();
    if (*method == QLatin1String("murabox")) return QStringLiteral("Murabox");
    if (*method == QLatin1String("http")) return QStringLiteral("Link \u00b7 HTTP");
    if (*method == QLatin1String("tor")) return QStringLiteral("Link \u00b7 Tor");
    if (*method == QLatin1String("file")) return QStringLiteral("Direct \u00b7 File Transfer");
    // An unknown method is passed on as it stands, which is why its cell is guarded.
    return *method;
}

// The cells must stay in the order of the header. A missing value becomes an empty cell, so later
// columns do not shift.
QString historyCsv(const std::vector<TxEntry>& rows, std::optional<std::uint64_t> tip, int n) {
    QString out = QStringLiteral(
        "date,type,status,amount_mura,fee_mura,counterparty,note,slate_id,kernel,block_height,label,method,user_"
        "fields\n");
    for (const TxEntry& r : rows) {
        // Numbers the application writes itself stand bare; every text
        // cell is guarded, whoever wrote it.
        const QStringList fields{
            csvField(isoUtc(r.shownAt), false),
            csvField(typeWord(r.kind), true),
            csvField(statusWords(r, tip, n), true),
            csvField(muraDecimal(netAmount(r)), false),
            csvField(r.fee ? muraDecimal(*r.fee) : QString(), false),
            csvField(r.counterparty.value_or(QString()), true),
            csvField(r.note.value_or(QString()), true),
            csvField(r.slateId.value_or(QString()), true),
            csvField(r.kernelExcess.value_or(QString()), true),
            csvField(r.confirmedHeight ? QString::number(*r.confirmedHeight) : QString(), false),
            csvField(r.label.value_or(QString()), true),
            csvField(methodWord(r), true),
            csvField(userFieldsText(r), true),
        };
        out += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

}  // namespace korvo::app::history
