/*
 * Puts a phrase on the clipboard, remembers its SHA-256 digest and starts a timer that takes the
 * phrase off again. A clear, from the timer or from a caller, ends both and empties the clipboard
 * only if the text there still has that digest or nothing is left on it. The clipboard and the
 * clock come in through the constructor, and sharedPhraseClipboard supplies the system ones.
 */
#include "phrase_clipboard.hpp"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>

#include "process/shortened_wait.hpp"

namespace korvo::app::desk::transfer {

namespace {
class SystemClipboard final : public TextClipboard {
  public:
    bool setText(const QString& text) override {
        auto* cb = QGuiApplication::clipboard();
        if (!cb) return false;
        cb->setText(text);
        // QClipboard reports no failure when setting text, so the text is read back; a mismatch
        // makes copy return false.
        return cb->text() == text;
    }
    std::optional<QString> text() const override {
        auto* cb = QGuiApplication::clipboard();
        if (!cb) return std::nullopt;
        const QMimeData* data = cb->mimeData();
        if (!data || !data->hasText()) return std::nullopt;
        return data->text();
    }
    bool empty() const override {
        auto* cb = QGuiApplication::clipboard();
        const QMimeData* data = cb ? cb->mimeData() : nullptr;
        return !data || data->formats().isEmpty();
    }
};
}  // namespace

std::unique_ptr<TextClipboard> systemClipboard() { return std::make_unique<SystemClipboard>(); }

namespace {
QByteArray digestOf(const QString& text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); }
}  // namespace

PhraseClipboard& sharedPhraseClipboard() {
    // Declared before the object that refers to it: statics are destroyed in reverse order, so the
    // board outlives the reference.
    static const std::unique_ptr<TextClipboard> board = systemClipboard();
    static PhraseClipboard shared(*board, systemDeskClock());
    return shared;
}

std::chrono::seconds PhraseClipboard::keepTime() {
    return platform::shortenedWaitFromEnvironment("KORVO_PHRASE_SECONDS", keepFor, std::chrono::seconds(5));
}

PhraseClipboard::PhraseClipboard(TextClipboard& clipboard, DeskClockPtr clock, QObject* parent)
    : QObject(parent), clipboard_(clipboard), clock_(std::move(clock)) {}

bool PhraseClipboard::copy(const QString& phrase) {
    if (!clipboard_.setText(phrase)) return false;
    // The timer of an earlier copy would take the new phrase off early: copies at 0 and 50 seconds
    // would lose the second after 10.
    if (timer_) clock_->cancel(timer_);
    digest_ = digestOf(phrase);
    timer_ = clock_->callAfter(std::chrono::duration_cast<Millis>(keepTime()), [this] {
        // This timer has fired, so its number is dropped before clear could cancel it.
        timer_ = 0;
        clear();
    });
    return true;
}

void PhraseClipboard::clear() {
    // Forgetting the digest first makes a second clear return without touching the clipboard.
    const std::optional<QByteArray> digest = std::exchange(digest_, std::nullopt);
    if (timer_) clock_->cancel(std::exchange(timer_, 0));
    if (!digest) return;
    // Only the phrase itself, or a clipboard left with nothing at all, is
    // emptied: other text, an image or files copied since stay.
    const std::optional<QString> now = clipboard_.text();
    if (now ? digestOf(*now) != *digest : !clipboard_.empty()) return;
    clipboard_.setText(QString());
}

}  // namespace korvo::app::desk::transfer
