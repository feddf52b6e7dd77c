#pragma once
// How long an attacker would need to guess a password: the strength
// estimator of zxcvbn-c, given the application's word lists and words of
// its own. The lists load in a worker; a damaged list leaves the estimate
// unavailable rather than silently weaker.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "password_hint.hpp"

namespace korvo::app::desk::transfer {

enum class WordListKind { passwords, diceware, commonWords, names, wikipedia, userInputs };

struct WordListSection {
    WordListKind kind{WordListKind::passwords};
    QStringList words;  ///< rank order
    bool operator==(const WordListSection&) const = default;
};

/// Lines "@kind" start a section; other non-empty lines are words, as written.
std::vector<WordListSection> parseWordLists(const QString& text);

/// "under a minute to crack" ... "more than 1,000 years to crack".
QString crackTimeText(double seconds);
/// Rounded to one significant digit; at least 1.
long long roughly(double value);
QString characterCount(int count);

class PasswordEstimator {
  public:
    explicit PasswordEstimator(const std::vector<WordListSection>& sections);
    /// Guesses of the most guessable reading of the first 256 characters.
    double guesses(const QString& password) const;
    QString crackTime(const QString& password) const;

  private:
    std::vector<std::string> words_;
    std::vector<const char*> dict_;
};

/// The word-list files in load order; a missing one is skipped.
inline const QStringList passwordListFiles{QStringLiteral("common.txt.gz"), QStringLiteral("en.txt.gz"),
                                           QStringLiteral("de.txt.gz"),     QStringLiteral("pl.txt.gz"),
                                           QStringLiteral("ru.txt.gz"),     QStringLiteral("zh.txt.gz")};

/// gzip data to bytes; none when damaged.
std::optional<QByteArray> gunzip(const QByteArray& data);
/// Builds the estimator from the loaded files (gzip, UTF-8, sections). A file
/// that does not unpack or decode makes the estimate unavailable: an error.
std::expected<std::shared_ptr<const PasswordEstimator>, QString> buildPasswordEstimator(
    const std::vector<QByteArray>& files);
/// Reads the files present in the folder and builds the estimator in a
/// worker thread; null when the estimate is unavailable (a damaged list).
QCoro::Task<std::shared_ptr<const PasswordEstimator>> loadPasswordEstimator(QString folder);
/// The password hint's count and crack-time texts over the estimator.
std::shared_ptr<const PasswordHintEstimator> passwordHintEstimator(std::shared_ptr<const PasswordEstimator> estimator);

}  // namespace korvo::app::desk::transfer
