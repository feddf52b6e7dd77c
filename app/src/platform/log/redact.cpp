/*
 * Rewrites text through a fixed chain of passes, each taking the whole string left by the one
 * before. `redact` runs them: slates, recovery phrases, keyed values, then four passes over
 * character runs for UUIDs, hex, long tokens and base58. Later passes see the markers that earlier
 * ones wrote, so a change of marker, threshold or order in one can alter what another matches.
 * `redactQuoted` is a separate entry point outside that chain.
 */
#include "log/redact.hpp"

#include <QSet>

#include <algorithm>
#include <vector>

namespace korvo::app::platform {
namespace {

const char* const kBip39[] = {
#include "bip39_english.inc"
};

const QString kRedacted = QStringLiteral("[redacted]");
const QString kEllipsis = QString(QChar(0x2026));

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return isAsciiDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

struct Span {
    qsizetype start;
    qsizetype end;  // one past
};

/// Replaces every maximal run of `inRun` characters that `qualifies` by what `replace` gives.
template <class InRun, class Qualifies, class Replace>
QString replaceRuns(const QString& text, InRun inRun, Qualifies qualifies, Replace replace) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (!inRun(text[i])) {
            out += text[i++];
            continue;
        }
        // The maximal run is judged as a whole: 40 hex digits followed directly by "z" form one
        // run of 41, which fails the hex test.
        qsizetype j = i;
        while (j < text.size() && inRun(text[j])) ++j;
        const QStringView run = QStringView(text).mid(i, j - i);
        out += qualifies(run) ? replace(run) : run.toString();
        i = j;
    }
    return out;
}

// One of the quoted keys is enough to drop everything from the first brace on, words after the
// JSON included: `got {"part_sig":1} ok` becomes `got [slate]`. With no brace the whole text is
// replaced.
QString redactSlate(const QString& text) {
    static const QString keys[] = {QStringLiteral("\"participant_data\""), QStringLiteral("\"public_blind_excess\""),
                                   QStringLiteral("\"part_sig\"")};
    if (std::none_of(std::begin(keys), std::end(keys), [&](const QString& k) { return text.contains(k); })) return text;
    const qsizetype brace = text.indexOf(QLatin1Char('{'));
    return brace < 0 ? QStringLiteral("[slate]") : text.left(brace) + QStringLiteral("[slate]");
}

// Grows a run over listed words and replaces it once its count reaches 8. A single unlisted word
// between two listed ones is bridged and counted too: seven listed words with one stray after the
// first count 1, 3, 4, 5, 6, 7, 8 and are replaced.
QString redactPhrases(const QString& text) {
    std::vector<Span> words;
    for (qsizetype i = 0; i < text.size();) {
        if (!isAsciiLetter(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isAsciiLetter(text[j])) ++j;
        words.push_back({i, j});
        i = j;
    }
    std::vector<Span> replaced;
    bool open = false;
    Span run{0, 0};
    int count = 0;
    int misses = 0;
    bool prevMiss = false;
    auto close = [&] {
        if (open && count >= 8) replaced.push_back(run);
        open = false;
    };
    qsizetype prevEnd = 0;
    for (const Span& w : words) {
        const QString word = text.mid(w.start, w.end - w.start);
        if (open) {
            int gap = 0;
            for (qsizetype k = prevEnd; k < w.start; ++k) {
                if (!text[k].isSpace()) ++gap;
            }
            // White space adds nothing to the gap, so line breaks and numbering such as "3. " keep
            // a run together. After a close here the current word is still tested and can open the
            // next run.
            if (gap > 12) close();
        }
        const bool phrase = isPhraseWord(word);
        if (!open) {
            if (phrase) {
                open = true;
                run = w;
                count = 1;
                misses = 0;
                prevMiss = false;
            }
        } else if (phrase) {
            run.end = w.end;
            count += prevMiss ? 2 : 1;
            prevMiss = false;
        } else if (!prevMiss && word.size() < 17 && misses <= count / 8) {
            // The allowance grows with the run: a count below 8 permits one miss, 8 to 15 two in
            // total, 16 to 23 three. Two unlisted words in a row end the run, as does one of 17
            // letters or more.
            ++misses;
            prevMiss = true;
        } else {
            close();
        }
        prevEnd = w.end;
    }
    close();
    QString out = text;
    // Back to front, so that a replacement leaves the offsets of the spans before it valid.
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it)
        out.replace(it->start, it->end - it->start, QStringLiteral("[words]"));
    return out;
}

QString redactKeyed(const QString& text) {
    static const char* const secretKeys[] = {"password", "passphrase", "pin",    "mnemonic", "phrase", "seed",
                                             "mask",     "token",      "secret", "api_key",  "apikey", "authorization"};
    static const char* const schemeWords[] = {"bearer", "basic"};
    // Lower-cased by hand, A to Z only, because offsets found in `lower` are used on `text`;
    // QString::toLower can change the length of some texts and shift them.
    const QString lower = [&] {
        QString l = text;
        for (QChar& c : l) {
            if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
        }
        return l;
    }();
    auto endsValue = [](QChar c) {
        static const QString enders = QStringLiteral(" \t\r\n\"',;})]&<");
        return enders.contains(c);
    };
    auto skippable = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"') || c == QLatin1Char('\'');
    };
    auto valueFrom = [&](qsizetype p) {
        qsizetype e = p;
        while (e < text.size() && !endsValue(text[e])) ++e;
        return Span{p, e};
    };
    std::vector<Span> values;
    auto consider = [&](const char* key, bool scheme) {
        const QString k = QLatin1String(key);
        for (qsizetype at = lower.indexOf(k); at >= 0; at = lower.indexOf(k, at + 1)) {
            const qsizetype after = at + k.size();
            // A letter or digit on either side rules a hit out, an underscore does not:
            // "db_password=x" matches, "tokens=x" does not.
            if (at > 0 && isAsciiAlnum(text[at - 1])) continue;
            if (after < text.size() && isAsciiAlnum(text[after])) continue;
            qsizetype p = after;
            while (p < text.size() && skippable(text[p])) ++p;
            Span v{0, 0};
            if (scheme) {
                // A scheme word needs a space, tab or quote after it. In "Authorization: Bearer
                // abc" the keyed value ends after "Bearer", and this branch takes "abc".
                if (p == after) continue;
                v = valueFrom(p);
            } else if (p < text.size() && (text[p] == QLatin1Char(':') || text[p] == QLatin1Char('='))) {
                ++p;
                while (p < text.size() && skippable(text[p])) ++p;
                v = valueFrom(p);
            } else if (k == QLatin1String("pin")) {
                // Without a separator, "pin" needs 4 to 8 digits after it: "pin 1234" matches,
                // "pin 123" and "pin 1234a" do not.
                qsizetype d = p;
                while (d < text.size() && isAsciiDigit(text[d])) ++d;
                const qsizetype n = d - p;
                if (n < 4 || n > 8 || (d < text.size() && isAsciiAlnum(text[d]))) continue;
                v = Span{p, d};
            } else {
                continue;
            }
            if (v.end <= v.start) continue;
            // "]" ends a value, so an existing marker would be read as "[redacted" and gain
            // another "]" with each pass.
            if (QStringView(text).mid(v.start).startsWith(kRedacted)) continue;
            values.push_back(v);
        }
    };
    for (const char* key : secretKeys) consider(key, false);
    for (const char* word : schemeWords) consider(word, true);
    // Hits arrive key by key, not in text order, and can nest. "token=secret=abc" gives spans 6 to
    // 16 and 13 to 16; once sorted, the second starts before `copied` and is skipped.
    std::sort(values.begin(), values.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    QString out;
    qsizetype copied = 0;
    for (const Span& v : values) {
        if (v.start < copied) continue;
        out += QStringView(text).mid(copied, v.start - copied);
        out += kRedacted;
        copied = v.end;
    }
    out += QStringView(text).mid(copied);
    return out;
}

bool isUuid(QStringView run) {
    static const int groups[] = {8, 4, 4, 4, 12};
    qsizetype p = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (p >= run.size() || run[p] != QLatin1Char('-')) return false;
            ++p;
        }
        for (int i = 0; i < groups[g]; ++i, ++p) {
            if (p >= run.size() || !isHexDigit(run[p])) return false;
        }
    }
    return p == run.size();
}

bool isBase58(QChar c) {
    return isAsciiAlnum(c) && c != QLatin1Char('0') && c != QLatin1Char('I') && c != QLatin1Char('O') &&
           c != QLatin1Char('l');
}

}  // namespace

bool isPhraseWord(const QString& word) {
    static const QSet<QString> list = [] {
        QSet<QString> s;
        for (const char* w : kBip39) s.insert(QString::fromLatin1(w));
        return s;
    }();
    if (word.size() < 3 || word.size() > 8) return false;
    return list.contains(word.toLower());
}

QString redact(const QString& input) {
    QString t = redactSlate(input);
    t = redactPhrases(t);
    // Follows the phrase pass because a keyed value stops at the first space: run earlier, it
    // could take one word after "mnemonic:" and leave an eight-word phrase below the count.
    t = redactKeyed(t);
    t = replaceRuns(
        t, [](QChar c) { return isAsciiAlnum(c) || c == QLatin1Char('-'); }, isUuid,
        [](QStringView run) { return run.left(8).toString() + kEllipsis; });
    // Precedes the token and base58 passes, which could claim the same digits: 64 of them would
    // end as "[redacted]", 40 without a zero as a six-character stub.
    t = replaceRuns(
        t, isAsciiAlnum,
        [](QStringView run) { return run.size() >= 32 && std::all_of(run.begin(), run.end(), isHexDigit); },
        [](QStringView) { return QStringLiteral("[hex]"); });
    static const QString tokenChars = QStringLiteral("_-+/=:.~");
    // A run holding "//", such as a long URL, is kept here, but its letter-and-digit pieces still
    // meet the base58 pass.
    t = replaceRuns(
        t, [](QChar c) { return isAsciiAlnum(c) || tokenChars.contains(c); },
        [](QStringView run) { return run.size() >= 64 && !run.contains(QStringLiteral("//")); },
        [](QStringView) { return kRedacted; });
    t = replaceRuns(
        t, isAsciiAlnum,
        [](QStringView run) { return run.size() >= 40 && std::all_of(run.begin(), run.end(), isBase58); },
        [](QStringView run) { return run.left(6).toString() + kEllipsis; });
    return t;
}

// Writes one marker per quoted part, even an empty one. A backslash hides the next character
// inside double quotes only, so `"a\"b"` is one part. If no closing quote follows, the rest of the
// text is dropped.
QString redactQuoted(const QString& text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        out += c;
        ++i;
        if (c != QLatin1Char('"') && c != QLatin1Char('`')) continue;
        out += kRedacted;
        qsizetype j = i;
        bool closed = false;
        while (j < text.size()) {
            if (c == QLatin1Char('"') && text[j] == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (text[j] == c) {
                closed = true;
                break;
            }
            ++j;
        }
        if (!closed) return out;
        out += c;
        i = j + 1;
    }
    return out;
}

}  // namespace korvo::app::platform
