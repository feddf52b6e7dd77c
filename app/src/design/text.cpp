/*
 * Turns addresses, names, sentences and ages into short display text. Addresses are either cut in
 * the middle to a fixed shape, or kept whole and split into runs that carry emphasis and line
 * breaks, which fullAddressLines then joins into lines. Width-dependent fitting is left to
 * callbacks from the caller, so nothing here measures fonts. The functions keep no state between
 * calls apart from constant patterns and character sets.
 */
#include "text.hpp"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace korvo::design {

namespace {

QString middleCut(const QString& s) {
    // From 15 characters on, the result is 13 long: six, the ellipsis, six. Shorter text is
    // returned whole, as a cut would save at most one character.
    if (s.size() < 15) return s;
    return s.left(6) + QStringLiteral("…") + s.right(6);
}

bool startsWithHttp(const QString& s) {
    const QString l = s.toLower();
    return l.startsWith(QLatin1String("http://")) || l.startsWith(QLatin1String("https://"));
}

// The first grapheme cluster of a word.
QString firstGraphemes(const QString& word, int count) {
    // Counts grapheme clusters, not QChars, so a letter with combining marks or a surrogate pair
    // is not split. At the end of the word the finder returns -1 and the last boundary found is
    // kept.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, word);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = f.toNextBoundary();
        if (next < 0) break;
        end = static_cast<int>(next);
    }
    return word.left(end);
}

}  // namespace

AddressParts splitAddress(const QString& address) {
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // The tail keeps its '@'. With '@' in first place there is nothing before it, so the whole
    // address stays in main.
    if (at >= 1) return {address.left(at), address.mid(at)};
    if (at < 0 && address.toLower().endsWith(QLatin1String(".onion")))
        return {address.left(address.size() - 6), address.right(6)};
    return {address, QString()};
}

bool isUrlAddress(const QString& address) {
    static const QRegularExpression re(QStringLiteral("^\\s*https?://"), QRegularExpression::CaseInsensitiveOption);
    return re.match(address).hasMatch();
}

QString shortAddress(const QString& address, bool compact) {
    const QString t = address.trimmed();
    if (!startsWithHttp(t)) {
        if (t.toLower().endsWith(QLatin1String(".onion"))) {
            return middleCut(t.left(t.size() - 6)) + (compact ? QString() : t.right(6));
        }
        const qsizetype at = t.indexOf(QLatin1Char('@'));
        if (at < 0) return middleCut(t);
        return middleCut(t.left(at)) + (compact ? QString() : t.mid(at));
    }
    // startsWithHttp has matched, so "://" is present and the index cannot be -1.
    const qsizetype schemeEnd = t.indexOf(QLatin1String("://")) + 3;
    const QString scheme = t.left(schemeEnd);
    const QString rest = t.mid(schemeEnd);
    qsizetype cut = rest.size();
    for (QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype i = rest.indexOf(c);
        if (i >= 0 && i < cut) cut = i;
    }
    const QString hostPort = rest.left(cut);
    const QString path = rest.mid(cut);
    QString host = hostPort;
    QString port;
    // A bracketed IPv6 host contains colons itself, so it is not split and any port stays part of
    // host.
    if (!hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = hostPort.left(colon);
            port = hostPort.mid(colon);
        }
    }
    if (host.toLower().endsWith(QLatin1String(".onion"))) {
        host = middleCut(host.left(host.size() - 6)) + host.right(6);
    } else if (host.size() > 32) {
        host = middleCut(host);
    }
    QString out = compact ? QString() : scheme;
    out += host + port;
    if (!path.isEmpty() && path != QLatin1String("/")) out += QStringLiteral("/…");
    return out;
}

// Runs end at line ends and at the edges of the emphasised first and last six characters. With 20
// characters and lineLength 8 they are 0-6, 6-8, 8-14, 14-16 and 16-20, with breaks before 8 and
// 16.
std::vector<AddressRun> fullAddressRuns(const QString& address, int lineLength) {
    std::vector<AddressRun> runs;
    // Zero would divide by zero below, and a negative length could keep pos from advancing.
    if (lineLength < 1) lineLength = 1;
    const AddressParts parts = splitAddress(address);
    const qsizetype n = parts.main.size();
    // Fifteen is the shortest length that leaves three plain characters between the two emphasised
    // groups.
    const bool ends = n >= 15 && !parts.main.toLower().startsWith(QLatin1String("http"));
    qsizetype pos = 0;
    bool pendingBreak = false;
    while (pos < n) {
        qsizetype next = (pos / lineLength + 1) * lineLength;
        if (ends && pos < 6) next = std::min<qsizetype>(next, 6);
        if (ends && pos < n - 6) next = std::min<qsizetype>(next, n - 6);
        next = std::min(next, n);
        AddressRun run;
        run.text = parts.main.mid(pos, next - pos);
        run.emphasis = ends && (pos < 6 || pos >= n - 6);
        run.breakBefore = pendingBreak;
        runs.push_back(run);
        // Held over to the next run, because the break belongs before it. The end of the text
        // leaves no break behind.
        pendingBreak = next % lineLength == 0 && next < n;
        pos = next;
    }
    if (!parts.tail.isEmpty()) {
        AddressRun run;
        run.text = parts.tail;
        run.tail = true;
        // An '@' tail starts its own line, while ".onion" continues the last one. The tail is not
        // wrapped, so its line can exceed lineLength.
        run.breakBefore = parts.tail.startsWith(QLatin1Char('@')) && n > 0;
        runs.push_back(run);
    }
    return runs;
}

QStringList fullAddressLines(const QString& address, int lineLength) {
    QStringList lines;
    for (const AddressRun& r : fullAddressRuns(address, lineLength)) {
        if (lines.isEmpty() || r.breakBefore)
            lines.append(r.text);
        else
            lines.last() += r.text;
    }
    return lines;
}

// The same length bound as in fullAddressRuns: more than 14 is 15 or more.
bool addressBlockEmphasised(const QString& head) { return head.size() > 14 && !head.startsWith(QLatin1String("http")); }

// Takes the first size that fits, so sizes should run from largest to smallest. If none fits, the
// last one is returned although it is too wide; an empty list gives 0.
double fitFontSize(const std::vector<double>& sizes, double maxWidth, double extra,
                   const std::function<double(double)>& widthAt) {
    for (double size : sizes)
        if (widthAt(size) + extra <= maxWidth) return size;
    return sizes.empty() ? 0 : sizes.back();
}

// Searches by halving for the fewest characters to remove. This relies on fits staying true once
// enough has been removed.
QString middleEllipsis(const QString& text, const std::function<bool(const QString&)>& fits) {
    const qsizetype len = text.size();
    if (len < 5 || fits(text)) return text;
    auto candidate = [&](qsizetype r) {
        const qsizetype kept = len - r;
        // For ten characters with r = 4, six are kept, three on each side: "abcdefghij" becomes
        // "abc…hij".
        const qsizetype head = kept / 2;
        return text.left(head) + QStringLiteral("…") + text.mid(head + r);
    };
    qsizetype low = 0;
    qsizetype high = len;
    QString best;
    // Removing low characters is known not to fit; high is the smallest removal that fitted, or
    // len at the start. r stays below len, so at least one character is kept.
    while (high - low > 1) {
        const qsizetype r = (low + high) / 2;
        const QString c = candidate(r);
        if (fits(c)) {
            best = c;
            high = r;
        } else {
            low = r;
        }
    }
    // best is empty when not even one character with the ellipsis fits; the text then comes back
    // uncut.
    return best.isEmpty() ? text : best;
}

QString nameInitials(const QString& name) {
    QStringList words;
    QString cur;
    // Works on whole code points, so letters outside the basic plane are recognised. Marks count
    // as part of a word, or a combining accent would split it.
    for (char32_t c : name.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            cur += QString::fromUcs4(&c, 1);
        } else if (!cur.isEmpty()) {
            words.append(cur);
            cur.clear();
        }
    }
    if (!cur.isEmpty()) words.append(cur);
    if (words.isEmpty()) return QString();
    // One word gives its first two letters, several give one from each of the first two: "north"
    // is "NO", "north star lake" is "NS".
    if (words.size() == 1) return firstGraphemes(words.first(), 2).toUpper();
    return (firstGraphemes(words[0], 1) + firstGraphemes(words[1], 1)).toUpper();
}

QString avatarInitials(const QString& name) {
    const QString i = nameInitials(name);
    return i.isEmpty() ? QStringLiteral("·") : i;
}

QString reachAddress(const QString& ip, int port) {
    // Without an IP the result is empty instead of an address with no host.
    if (ip.isEmpty()) return QString();
    return QStringLiteral("http://") + ip + QLatin1Char(':') + QString::number(port);
}

QString joinSentences(const QString& first, const QString& second) {
    const QString a = first.trimmed();
    const QString b = second.trimmed();
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    static const QString fullWidth = QStringLiteral("\u3002\uFF01\uFF1F\uFF1A\uFF1B");  // 。！？：；
    static const QString ends = QStringLiteral(".!?:;\u2026");
    const QChar last = a.back();
    // Full-width marks bring their own spacing, so no space is added. Otherwise "Saved!" gets a
    // space and "Saved" gets ". " before the next sentence.
    if (fullWidth.contains(last)) return a + b;
    if (ends.contains(last)) return a + QLatin1Char(' ') + b;
    return a + QStringLiteral(". ") + b;
}

Age ageOf(long long seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return {seconds, AgeUnit::seconds};
    // Minutes run on to 89, so 5399 seconds is 89 minutes and 5400 is 1 hour. Likewise hours run
    // to 47, and 172800 seconds becomes 2 days. Division drops the remainder.
    if (seconds < 90 * 60) return {seconds / 60, AgeUnit::minutes};
    if (seconds < 48 * 3600) return {seconds / 3600, AgeUnit::hours};
    return {seconds / 86400, AgeUnit::days};
}

}  // namespace korvo::design
