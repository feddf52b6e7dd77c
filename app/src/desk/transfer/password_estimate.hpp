#pragma once
// How long an attacker would need to guess a password: the strength
// estimator of zxcvbn-c, given the application's word lists and words of
// its own. The lists load in a worker; a damaged list leaves the estimate
// unavailable rather than silently weaker.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

/// Ranks past this one count as this one in an estimate (see `guesses`).
inline constexpr std::uint32_t kPasswordRankCap = 4096;

class PasswordEstimator {
  public:
    explicit PasswordEstimator(const std::vector<WordListSection>& sections);
    /// Guesses of the most guessable reading of the first 256 characters.
    double guesses(const QString& password) const;
    /// The guesses at 100,000 a second.
    double crackSeconds(const QString& password) const;
    /// The best (lowest) rank of a listed word, matched without regard to
    /// case; 0 for a word that no list holds.
    std::uint32_t rankOf(const QString& word) const;

  private:
    struct Word {
        std::string text;  ///< as listed
        std::uint32_t rank;
    };
    /// The words in the order of their letters as the estimator's matcher
    /// may read them (without case, characters that stand in for letters
    /// read as those letters), so that a run of a password finds its words.
    std::vector<Word> words_;
    std::vector<std::size_t> lengths_;  ///< the byte lengths words have, ascending
    /// The words whose folded letters are the given folded key: [first, last).
    std::pair<std::size_t, std::size_t> foldedRange(std::string_view folded) const;
};

/// The word-list files in load order; a missing one is skipped.
inline const QStringList passwordListFiles{QStringLiteral("common.txt.gz"), QStringLiteral("en.txt.gz"),
                                           QStringLiteral("de.txt.gz"),     QStringLiteral("pl.txt.gz"),
                                           QStringLiteral("ru.txt.gz"),     QStringLiteral("zh.txt.gz")};

/// gzip data to bytes; none when damaged.
std::optional<QByteArray> gunzip(const QByteArray& data);
/// The licence entry of the word lists: their projects' copyright texts
/// ("passwords/NOTICE.txt" of the assets), read when first shown. Nothing
/// is registered when the assets hold no lists.
void registerPasswordListLicences(const QString& assetsFolder);
inline const QString passwordListLicence = QStringLiteral("SCOWL, igerman98 and SJP.PL word lists");

/// Builds the estimator from the loaded files (gzip, UTF-8, sections). A file
/// that does not unpack or decode makes the estimate unavailable: an error.
std::expected<std::shared_ptr<const PasswordEstimator>, QString> buildPasswordEstimator(
    const std::vector<QByteArray>& files);
/// Reads the files present in the folder and builds the estimator in a
/// worker thread; null when the estimate is unavailable (a damaged list).
QCoro::Task<std::shared_ptr<const PasswordEstimator>> loadPasswordEstimator(QString folder);
/// The password hint's crack time over the estimator.
std::shared_ptr<const PasswordHintEstimator> passwordHintEstimator(std::shared_ptr<const PasswordEstimator> estimator);

}  // namespace korvo::app::desk::transfer
