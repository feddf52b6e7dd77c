#include "password_estimate.hpp"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_map>

#include <malloc.h>
#include <qcoro/qcorofuture.h>
#include <zlib.h>
#include <zxcvbn.h>

#include "licence/licences.hpp"

namespace korvo::app::desk::transfer {

namespace {

std::optional<WordListKind> kindNamed(const QString& name) {
    if (name == QLatin1String("passwords")) return WordListKind::passwords;
    if (name == QLatin1String("diceware")) return WordListKind::diceware;
    if (name == QLatin1String("commonWords")) return WordListKind::commonWords;
    if (name == QLatin1String("names")) return WordListKind::names;
    if (name == QLatin1String("wikipedia")) return WordListKind::wikipedia;
    return std::nullopt;
}

const QStringList kOwnWords{QStringLiteral("mura"),   QStringLiteral("ravideri"), QStringLiteral("mura cash"),
                            QStringLiteral("wallet"), QStringLiteral("korvo"),    QStringLiteral("quillfen")};

/// What the matcher (zxcvbn-c) may read a password character as: the
/// character itself, and for each character that stands in for letters
/// ("leet") those letters. Characters joined here may match each other;
/// the matcher then decides exactly.
constexpr const char* kLeetRows[] = {"!i", "$s", "%x",  "(c", "+t", "0o", "1il", "2z", "3e", "4a",
                                     "5s", "6g", "7lt", "8b", "9g", "<c", "@a",  "[c", "{c", "|il"};

std::array<unsigned char, 256> foldTable() {
    std::array<unsigned char, 256> root{};
    for (int i = 0; i < 256; ++i) root[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    const auto find = [&](unsigned char c) {
        while (root[c] != c) c = root[c];
        return c;
    };
    for (const char* row : kLeetRows)
        for (const char* q = row + 1; *q; ++q) {
            const unsigned char a = find(static_cast<unsigned char>(row[0]));
            const unsigned char b = find(static_cast<unsigned char>(*q));
            root[std::max(a, b)] = std::min(a, b);
        }
    std::array<unsigned char, 256> out{};
    for (int i = 0; i < 256; ++i) out[static_cast<std::size_t>(i)] = find(static_cast<unsigned char>(i));
    return out;
}

/// A byte as the matcher compares it: lower case (as it lowers both the
/// word and the password; bytes of other characters than ASCII ones stay),
/// then its class of stand-ins.
unsigned char foldByte(char c) {
    static const std::array<unsigned char, 256> table = foldTable();
    const auto b = static_cast<unsigned char>(c);
    return table[b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b];
}

std::string folded(std::string_view text) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(foldByte(text[i]));
    return out;
}

/// Orders texts by their folded bytes, folding as it goes.
bool foldedLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldByte(a[i]), y = foldByte(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}
/// A word (folded as it goes) against a folded key.
int foldedCompare(std::string_view word, std::string_view key) {
    const std::size_t n = std::min(word.size(), key.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = foldByte(word[i]), y = static_cast<unsigned char>(key[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return word.size() < key.size() ? -1 : word.size() > key.size() ? 1 : 0;
}
bool foldedBefore(std::string_view word, std::string_view key) { return foldedCompare(word, key) < 0; }
bool foldedAfter(std::string_view word, std::string_view key) { return foldedCompare(word, key) > 0; }

}  // namespace

std::vector<WordListSection> parseWordLists(const QString& text) {
    std::vector<WordListSection> sections;
    bool inKnown = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('@'))) {
            const auto kind = kindNamed(line.mid(1));
            inKnown = kind.has_value();
            if (kind) sections.push_back({*kind, {}});
            continue;
        }
        if (line.isEmpty() || !inKnown) continue;
        sections.back().words << line;
    }
    return sections;
}

PasswordEstimator::PasswordEstimator(const std::vector<WordListSection>& sections) {
    // One entry per word (its letters compared without case), at its best
    // rank: its place in the user-input section or in any list section.
    std::unordered_map<std::string, std::size_t> seen;
    const auto add = [&](const QString& word, std::uint32_t rank) {
        std::string text = word.toStdString();
        if (text.empty()) return;
        std::string key = text;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        const auto [it, fresh] = seen.try_emplace(std::move(key), words_.size());
        if (fresh)
            words_.push_back({std::move(text), rank});
        else
            words_[it->second].rank = std::min(words_[it->second].rank, rank);
    };
    auto listed = static_cast<std::size_t>(kOwnWords.size());
    for (const auto& s : sections) listed += static_cast<std::size_t>(s.words.size());
    words_.reserve(listed);
    seen.reserve(listed);
    std::uint32_t own = 0;
    for (const QString& w : kOwnWords) add(w, ++own);
    for (const auto& s : sections) {
        std::uint32_t rank = 0;
        for (const QString& w : s.words) add(w, ++rank);
    }
    seen = {};
    words_.shrink_to_fit();
    std::sort(words_.begin(), words_.end(), [](const Word& a, const Word& b) { return foldedLess(a.text, b.text); });
    std::set<std::size_t> lengths;
    for (const auto& w : words_) lengths.insert(w.text.size());
    lengths_.assign(lengths.begin(), lengths.end());
}

std::pair<std::size_t, std::size_t> PasswordEstimator::foldedRange(std::string_view folded) const {
    const auto lo = std::lower_bound(words_.begin(), words_.end(), folded,
                                     [](const Word& w, std::string_view key) { return foldedBefore(w.text, key); });
    const auto hi = std::upper_bound(lo, words_.end(), folded,
                                     [](std::string_view key, const Word& w) { return foldedAfter(w.text, key); });
    return {static_cast<std::size_t>(lo - words_.begin()), static_cast<std::size_t>(hi - words_.begin())};
}

std::uint32_t PasswordEstimator::rankOf(const QString& word) const {
    const std::string text = word.toStdString();
    const auto [lo, hi] = foldedRange(folded(text));
    for (std::size_t i = lo; i < hi; ++i)
        if (QString::fromStdString(words_[i].text).compare(word, Qt::CaseInsensitive) == 0) return words_[i].rank;
    return 0;
}

double PasswordEstimator::guesses(const QString& password) const {
    const std::string p = password.left(256).toStdString();
    const std::string f = folded(p);
    // The listed words that the matcher could find in the password: each
    // run of its characters, read as the matcher may read it, looked up.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < f.size(); ++i) {
        for (std::size_t len : lengths_) {
            if (i + len > f.size()) break;
            const auto [lo, hi] = foldedRange(std::string_view(f).substr(i, len));
            for (std::size_t w = lo; w < hi; ++w) found.push_back(w);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::sort(found.begin(), found.end(),
              [&](std::size_t a, std::size_t b) { return words_[a].rank < words_[b].rank; });
    // The matcher ranks a word by its place in the list it is handed, and
    // walks every place at every position of the password: each found word
    // stands at the place of its rank with empty places between, and ranks
    // past the cap count as the cap, so that one estimate stays within a
    // frame. Two words of one rank take neighbouring places.
    static const char* const kEmpty = "";
    std::vector<const char*> dict;
    for (std::size_t w : found) {
        const std::size_t at = std::min<std::uint32_t>(words_[w].rank, kPasswordRankCap) - 1;
        if (at > dict.size()) dict.resize(at, kEmpty);
        dict.push_back(words_[w].text.c_str());
    }
    dict.push_back(nullptr);
    const double bits = ZxcvbnMatch(p.c_str(), dict.data(), nullptr);
    return std::pow(2.0, bits);
}

double PasswordEstimator::crackSeconds(const QString& password) const { return guesses(password) / 100000.0; }

std::optional<QByteArray> gunzip(const QByteArray& data) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
    QByteArray out;
    char buf[16384];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            rc = Z_DATA_ERROR;  // the stream ended before its end mark
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

std::expected<std::shared_ptr<const PasswordEstimator>, QString> buildPasswordEstimator(
    const std::vector<QByteArray>& files) {
    std::vector<WordListSection> sections;
    for (const auto& f : files) {
        const auto raw = gunzip(f);
        if (!raw) return std::unexpected(QStringLiteral("a password word list is damaged"));
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(*raw);
        if (decoder.hasError()) return std::unexpected(QStringLiteral("a password word list is not UTF-8"));
        auto parsed = parseWordLists(text);
        sections.insert(sections.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
    }
    return std::make_shared<const PasswordEstimator>(sections);
}

QCoro::Task<std::shared_ptr<const PasswordEstimator>> loadPasswordEstimator(QString folder) {
    std::vector<QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : passwordListFiles) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;  // a missing list is skipped
        files.push_back(f.readAll());
    }
    // Built on the thread pool. A future that is done before it is awaited
    // still resumes the wait; a thread's finished signal sent before the wait
    // was connected left the caller waiting for good.
    QFuture<std::shared_ptr<const PasswordEstimator>> building =
        QtConcurrent::run([files = std::move(files)]() -> std::shared_ptr<const PasswordEstimator> {
            auto built = buildPasswordEstimator(files);
            return built ? *built : nullptr;
        });
    auto estimator = co_await building;
    // The lists' text and the building's tables were freed on a pool
    // thread, whose heap would otherwise keep the pages.
    ::malloc_trim(0);
    co_return estimator;
}

void registerPasswordListLicences(const QString& assetsFolder) {
    const QString notice = QDir(assetsFolder).filePath(QStringLiteral("passwords/NOTICE.txt"));
    if (!QFile::exists(notice)) return;
    platform::LicenceRegistry::add(passwordListLicence, [notice] {
        QFile f(notice);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    });
}

std::shared_ptr<const PasswordHintEstimator> passwordHintEstimator(std::shared_ptr<const PasswordEstimator> estimator) {
    auto hint = std::make_shared<PasswordHintEstimator>();
    hint->crackSeconds = [estimator](const QString& password) { return estimator->crackSeconds(password); };
    return hint;
}

}  // namespace korvo::app::desk::transfer
