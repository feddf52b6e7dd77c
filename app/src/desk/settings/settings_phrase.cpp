/*
 * Asks the controller's wallets for the recovery phrase with the typed password, keeps it as UTF-8
 * bytes and shows it until a one-second countdown runs out. An accepted answer goes through
 * `keep`, which fills the buffer that the word list, the QR text and the clipboard copy are all
 * built from. `hide` ends a showing, whether called from outside or by the last tick, and also
 * invalidates an answer still on its way. A demonstration fills the same buffer without a password
 * or a timer.
 */
#include "settings_phrase.hpp"

#include <cstring>

#include "phrase_clipboard.hpp"
#include "process/shortened_wait.hpp"

namespace korvo::app::desk {

namespace {
/// The phrase of the help pictures.
constexpr const char* kPicturePhrase =
    "zebra quantum glimpse minimum frost ocean plate shrug novel fiber kitten rocket jungle spoon copper vivid "
    "walnut humble oyster flavor bridge cotton summit raven";
/// The countdown the help pictures stop at.
constexpr int kPictureSeconds = 48;

/// Empties a text that held a secret before it is let go (a sole owner's buffer is overwritten).
void wipeText(QString& s) {
    s.fill(QChar(0));
    s.clear();
}
}  // namespace

int SettingsPhraseModel::showSeconds() {
    return int(platform::shortenedWaitFromEnvironment("KORVO_PHRASE_SECONDS", std::chrono::seconds(kShowSeconds),
                                                      std::chrono::seconds(5))
                   .count());
}

SettingsPhraseModel::SettingsPhraseModel(QObject* parent) : QObject(parent) {}

SettingsPhraseModel::~SettingsPhraseModel() {
    stopTimer();
    wipeText(password_);
}

void SettingsPhraseModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    controller_ = controller;
    emit changed();
}

void SettingsPhraseModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    texts_ = texts;
    emit changed();
}

// The pending timer is cancelled first because its handle belongs to the old clock.
void SettingsPhraseModel::setClock(DeskClockPtr clock) {
    stopTimer();
    clock_ = std::move(clock);
}

QVariant SettingsPhraseModel::demo() const {
    if (!demo_) return {};
    return *demo_ == PhraseDemo::shown ? QStringLiteral("shown") : QStringLiteral("qr");
}

// Anything but the two known names, including a value that is not a string, counts as no
// demonstration.
void SettingsPhraseModel::setDemo(const QVariant& demo) {
    const QString name = demo.typeId() == QMetaType::QString ? demo.toString() : QString();
    std::optional<PhraseDemo> next;
    if (name == QLatin1String("shown")) next = PhraseDemo::shown;
    if (name == QLatin1String("qr")) next = PhraseDemo::qr;
    if (next == demo_) return;
    demo_ = next;
    if (demo_) {
        // A fixed picture: shown from the start, and no countdown runs.
        stopTimer();
        keep(QString::fromLatin1(kPicturePhrase).split(QLatin1Char(' ')));
        secondsLeft_ = kPictureSeconds;
        qrShown_ = *demo_ == PhraseDemo::qr;
    }
    emit changed();
}

void SettingsPhraseModel::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    error_.clear();
    emit changed();
}

QStringList SettingsPhraseModel::words() const {
    // Splitting an empty text would give a list with one empty word, so the empty case returns
    // early.
    if (phrase_.empty()) return {};
    return phraseText().split(QLatin1Char(' '));
}

// Returns an ordinary string copy of the secret; a caller that holds it has to empty it itself, as
// `copy` does.
QString SettingsPhraseModel::phraseText() const {
    return QString::fromUtf8(reinterpret_cast<const char*>(phrase_.data()), qsizetype(phrase_.size()));
}

void SettingsPhraseModel::setQrShown(bool on) {
    // Turning the QR code on needs a phrase on show; turning it off is accepted at any time.
    if (on == qrShown_ || (on && !shown())) return;
    qrShown_ = on;
    emit changed();
}

QString SettingsPhraseModel::qrText() const { return qrShown() ? phraseText() : QString(); }

// Joins with single spaces, the separator `words` splits on: "zebra" and "quantum" become 13 bytes
// and come back as two words.
void SettingsPhraseModel::keep(const QStringList& words) {
    QByteArray utf8 = words.join(QLatin1Char(' ')).toUtf8();
    ::korvo::bridge::Bytes bytes(std::size_t(utf8.size()));
    if (!bytes.empty()) std::memcpy(bytes.data(), utf8.constData(), bytes.size());
    ::korvo::bridge::wipe(utf8.data(), std::size_t(utf8.size()));
    phrase_ = ::korvo::bridge::WipedBytes(std::move(bytes));
}

void SettingsPhraseModel::show() {
    if (revealing_ || shown()) return;
    if (password_.isEmpty()) {
        error_ = l10n().deskSetPhraseEnterPassword();
        emit changed();
        return;
    }
    if (!controller_) return;
    revealing_ = true;
    error_.clear();
    emit changed();
    reveal(password_);
}

// The password is taken by value because `hide` may empty the member while the answer is awaited.
QCoro::Task<void> SettingsPhraseModel::reveal(QString password) {
    QPointer<SettingsPhraseModel> self(this);
    const int attempt = ++attempt_;
    auto revealing = controller_->api().wallets.revealPhrase(std::move(password));
    auto r = co_await revealing;
    // The model may be gone, or `hide` may have raised the attempt number: an answer to attempt 1
    // arriving when the counter is 2 is emptied and dropped, so a hidden phrase cannot reappear.
    if (!self || attempt != attempt_) {
        if (r) {
            for (QString& w : *r) wipeText(w);
        }
        co_return;
    }
    revealing_ = false;
    if (!r) {
        const DeskError& e = r.error();
        error_ = e.kind == DeskErrorKind::wrongPassword ? l10n().deskErrWrongPassword() : e.text(l10n());
        emit changed();
        co_return;
    }
    keep(*r);
    for (QString& w : *r) wipeText(w);
    secondsLeft_ = showSeconds();
    emit changed();
    startTimer();
}

void SettingsPhraseModel::startTimer() {
    stopTimer();
    QPointer<SettingsPhraseModel> self(this);
    timer_ = clock_->callAfter(Millis(1000), [self] {
        if (self) self->tick();
    });
}

void SettingsPhraseModel::tick() {
    // This timer has already fired, so its handle is forgotten before `hide` or `startTimer` could
    // cancel it.
    timer_ = 0;
    --secondsLeft_;
    // With 2 seconds left, one tick announces 1 and the next hides the phrase; a count of 0 is
    // never announced.
    if (secondsLeft_ < 1) {
        hide();
        return;
    }
    emit changed();
    startTimer();
}

void SettingsPhraseModel::stopTimer() {
    if (timer_) clock_->cancel(std::exchange(timer_, 0));
}

void SettingsPhraseModel::hide() {
    stopTimer();
    ++attempt_;
    phrase_.clear();
    qrShown_ = false;
    revealing_ = false;
    // The password goes together with the phrase, so showing it again requires typing it again.
    wipeText(password_);
    secondsLeft_ = showSeconds();
    emit changed();
    emit hidden();
}

void SettingsPhraseModel::copy() {
    if (!shown()) return;
    transfer::PhraseClipboard& board = clipboard_ ? *clipboard_ : transfer::sharedPhraseClipboard();
    QString text = phraseText();
    const bool copied = board.copy(text);
    wipeText(text);
    const AppLocalizations& l = l10n();
    if (copied)
        emit notice(QStringLiteral("ok"), l.deskSetPhraseCopied(), l.deskSetPhraseCleared());
    else
        emit notice(QStringLiteral("risk"), l.deskSetPhraseNotCopied(), l.deskSetPhraseClipboardRefused());
}

}  // namespace korvo::app::desk
