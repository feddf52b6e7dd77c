#pragma once
// A copied recovery phrase stays on the clipboard for at most a minute and
// is taken off at once when the wallet locks; a clipboard that meanwhile
// holds anything else (text, an image, files) is left alone.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "desk_clock.hpp"

namespace korvo::app::desk::transfer {

/// What the phrase clipboard needs of the system clipboard.
class TextClipboard {
  public:
    virtual ~TextClipboard() = default;
    virtual bool setText(const QString& text) = 0;
    /// The plain text it holds; none when it holds something that is no
    /// text (an image, files) or cannot be read.
    virtual std::optional<QString> text() const = 0;
    /// Whether it holds anything at all.
    virtual bool empty() const = 0;
};

/// The system clipboard of the running application.
std::unique_ptr<TextClipboard> systemClipboard();

class PhraseClipboard : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds keepFor{60};
    /// How long a copied phrase stays: keepFor, or shorter when the
    /// environment's KORVO_PHRASE_SECONDS says so (the window tests).
    static std::chrono::seconds keepTime();
    PhraseClipboard(TextClipboard& clipboard, DeskClockPtr clock, QObject* parent = nullptr);

    /// False (and nothing changed) when the clipboard refused the phrase.
    bool copy(const QString& phrase);
    /// Empties the clipboard when it still holds the phrase.
    void clear();
    bool holding() const { return digest_.has_value(); }

  private:
    TextClipboard& clipboard_;
    /// Only a digest of the copied phrase is kept, to know it again.
    std::optional<QByteArray> digest_;
    DeskClockPtr clock_;
    int timer_{0};
};

/// The phrase clipboard of the running application, over the system
/// clipboard: every page that copies a phrase uses it, and a lock clears it.
PhraseClipboard& sharedPhraseClipboard();

}  // namespace korvo::app::desk::transfer
