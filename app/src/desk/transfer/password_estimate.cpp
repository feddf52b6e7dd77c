#include "password_estimate.hpp"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QThread>

#include <cmath>

#include <qcoro/qcorothread.h>
#include <zlib.h>
#include <zxcvbn.h>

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

struct Unit {
    const char* name;
    double seconds;
    int limit;  // 0: none
};
constexpr Unit kUnits[] = {
    {"minute", 60, 60}, {"hour", 3600, 24}, {"day", 86400, 30}, {"month", 2629800, 12}, {"year", 31557600, 0}};

const QStringList kOwnWords{QStringLiteral("mura"),   QStringLiteral("ravideri"), QStringLiteral("mura cash"),
                            QStringLiteral("wallet"), QStringLiteral("korvo"),    QStringLiteral("quillfen")};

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

long long roughly(double value) {
    if (!(value >= 1)) return 1;
    const int e = static_cast<int>(std::floor(std::log(value) / 2.302585092994046));
    long long p = 1;
    for (int i = 0; i < e; ++i) p *= 10;
    const long long r = static_cast<long long>(std::round(value / static_cast<double>(p))) * p;
    return std::max(r, p);
}

QString crackTimeText(double seconds) {
    if (std::isnan(seconds) || seconds < 60) return QStringLiteral("under a minute to crack");
    if (seconds >= 31557600000.0) return QStringLiteral("more than 1,000 years to crack");
    std::size_t u = 0;
    for (std::size_t i = 0; i < std::size(kUnits); ++i)
        if (kUnits[i].seconds <= seconds) u = i;
    const Unit& unit = kUnits[u];
    const double value = seconds / unit.seconds;
    const long long n = roughly(value);
    if (unit.limit > 0 && (n >= unit.limit || std::round(value) >= unit.limit))
        return QStringLiteral("about 1 %1 to crack").arg(QLatin1String(kUnits[u + 1].name));
    const QString number = n >= 1000 ? QLocale(QLocale::English).toString(n) : QString::number(n);
    return QStringLiteral("about %1 %2%3 to crack")
        .arg(number, QLatin1String(unit.name), n == 1 ? QString() : QStringLiteral("s"));
}

QString characterCount(int count) {
    return count == 1 ? QStringLiteral("1 character") : QString::number(count) + QStringLiteral(" characters");
}

PasswordEstimator::PasswordEstimator(const std::vector<WordListSection>& sections) {
    // Every listed word counts as a known bad word; the built-in dictionaries
    // of the estimator carry their own ranks.
    for (const QString& w : kOwnWords) words_.push_back(w.toStdString());
    for (const auto& s : sections)
        for (const QString& w : s.words) words_.push_back(w.toStdString());
    dict_.reserve(words_.size() + 1);
    for (const auto& w : words_) dict_.push_back(w.c_str());
    dict_.push_back(nullptr);
}

double PasswordEstimator::guesses(const QString& password) const {
    const std::string p = password.left(256).toStdString();
    const double bits = ZxcvbnMatch(p.c_str(), const_cast<const char**>(dict_.data()), nullptr);
    return std::pow(2.0, bits);
}

QString PasswordEstimator::crackTime(const QString& password) const {
    return crackTimeText(guesses(password) / 100000.0);
}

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
    auto result = std::make_shared<std::shared_ptr<const PasswordEstimator>>();
    std::unique_ptr<QThread> worker(QThread::create([files = std::move(files), result] {
        if (auto built = buildPasswordEstimator(files)) *result = *built;
    }));
    worker->start();
    co_await qCoro(worker.get()).waitForFinished();
    worker->wait();
    co_return *result;
}

std::shared_ptr<const PasswordHintEstimator> passwordHintEstimator(std::shared_ptr<const PasswordEstimator> estimator) {
    auto hint = std::make_shared<PasswordHintEstimator>();
    hint->count = [](int count) { return characterCount(count); };
    hint->crackTime = [estimator](const QString& password) { return estimator->crackTime(password); };
    return hint;
}

}  // namespace korvo::app::desk::transfer
