/*
 * Keeps the raw text of 24 phrase boxes and derives words, span, length and checksum state from
 * them on each call, so only marks, paste facts and focus are stored beside the boxes. Typing
 * enters through edited(), which hands any text of two or more words to paste(). A paste of an
 * accepted length fixes the phrase length; otherwise the length has to be inferred from the boxes
 * and the checksum. Changes are announced through notify(), which goes quiet after wipe().
 */
#include "phrase_entry.hpp"

#include <QRegularExpression>

namespace korvo::app::desk::onboarding {
namespace {

const char* const kWords[] = {
#include "bip39_english.inc"
};
static_assert(sizeof kWords / sizeof kWords[0] == 2048);

constexpr std::array<int, 5> kLengths{12, 15, 18, 21, 24};
bool acceptedLength(qsizetype n) { return std::find(kLengths.begin(), kLengths.end(), n) != kLengths.end(); }

const QSet<QString>& wordSet() {
    // Both calls return the same static list, so the two iterators belong to one container.
    static const QSet<QString> set(bip39Words().cbegin(), bip39Words().cend());
    return set;
}

}  // namespace

const QStringList& bip39Words() {
    static const QStringList list = [] {
        QStringList l;
        l.reserve(2048);
        for (const char* w : kWords) l.append(QString::fromLatin1(w));
        return l;
    }();
    return list;
}

bool isBip39Word(const QString& word) { return wordSet().contains(word); }

PhraseEntry::PhraseEntry(Checker checker, QObject* parent) : QObject(parent), checker_(std::move(checker)) {}

PhraseEntry::~PhraseEntry() { wipe(); }

QStringList PhraseEntry::split(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    // A number standing alone becomes empty and is dropped by the letter test, while "3.abandon"
    // keeps "abandon".
    static const QRegularExpression numbering(QStringLiteral("^\\d+[.):-]?"));
    static const QRegularExpression letter(QStringLiteral("[a-z]"));
    QStringList out;
    for (QString piece : text.toLower().split(separators, Qt::SkipEmptyParts)) {
        piece.remove(numbering);
        if (piece.endsWith(QLatin1Char('.'))) piece.chop(1);
        if (piece.contains(letter)) out.append(piece);
    }
    return out;
}

QStringList PhraseEntry::texts() const { return QStringList(boxes_.begin(), boxes_.end()); }

QString PhraseEntry::text(int index) const {
    return index >= 0 && index < kBoxes ? boxes_[std::size_t(index)] : QString();
}

QStringList PhraseEntry::words() const {
    QStringList w;
    w.reserve(kBoxes);
    for (const auto& b : boxes_) w.append(b.trimmed().toLower());
    return w;
}

// Counts up to the last filled box, gaps included: words in boxes 0 and 4 give 5, while filled()
// gives 2.
int PhraseEntry::span() const {
    const QStringList w = words();
    for (int i = kBoxes - 1; i >= 0; --i)
        if (!w[i].isEmpty()) return i + 1;
    return 0;
}

bool PhraseEntry::contiguous() const {
    const QStringList w = words();
    const int n = span();
    for (int i = 0; i < n; ++i)
        if (w[i].isEmpty()) return false;
    return true;
}

int PhraseEntry::filled() const {
    int n = 0;
    for (const auto& w : words()) n += w.isEmpty() ? 0 : 1;
    return n;
}

bool PhraseEntry::listed(int n) const {
    const QStringList w = words();
    for (int i = 0; i < n && i < kBoxes; ++i)
        if (!isBip39Word(w[i])) return false;
    return true;
}

// A length counts as typed only when the boxes up to it have no gap and hold listed words.
std::optional<int> PhraseEntry::typedLength() const {
    const int n = span();
    if (acceptedLength(n) && contiguous() && listed(n)) return n;
    return std::nullopt;
}

// Remembers only the latest phrase, so repeated property reads don't call the checker again, but
// returning to an earlier phrase does. Without a checker the result is false.
bool PhraseEntry::check(const QStringList& w) const {
    const QString joined = w.join(QLatin1Char(' '));
    if (joined != lastChecked_) {
        lastChecked_ = joined;
        ++checkerCalls_;
        lastResult_ = checker_ ? checker_(w) : false;
    }
    return lastResult_;
}

std::optional<bool> PhraseEntry::checksumOk() const {
    // After a paste the verdict is withheld until the boxes again hold exactly that many listed
    // words, so deleting one of 12 gives no answer, not a failure.
    if (pastedLength_) {
        const int p = *pastedLength_;
        if (span() != p || !contiguous() || !listed(p)) return std::nullopt;
        return check(words().mid(0, p));
    }
    const auto n = typedLength();
    if (!n) return std::nullopt;
    return check(words().mid(0, *n));
}

int PhraseEntry::checksumValue() const {
    const auto ok = checksumOk();
    return ok ? (*ok ? 1 : 0) : -1;
}

// Unpasted input counts as 24 words until a shorter phrase passes its checksum: 12 valid words
// give 12, and a thirteenth turns it back to 24.
int PhraseEntry::length() const {
    if (pastedLength_) return *pastedLength_;
    if (checksumOk() == true) return span();
    return kBoxes;
}

QStringList PhraseEntry::phrase() const { return words().mid(0, length()); }

bool PhraseEntry::typingLast() const {
    const int n = span();
    return !pastedLength_ && n >= 1 && focused_ == n - 1;
}

std::optional<int> PhraseEntry::firstInvalid() const {
    if (invalid_.isEmpty()) return std::nullopt;
    return *std::min_element(invalid_.cbegin(), invalid_.cend());
}

QList<int> PhraseEntry::invalidList() const {
    QList<int> l(invalid_.cbegin(), invalid_.cend());
    std::sort(l.begin(), l.end());
    return l;
}

// Text without words leaves everything as it was; otherwise all boxes are replaced, the unused
// ones emptied. Words past the 24th are not stored but still count: 30 words set pasteCount_ to
// 30.
QStringList PhraseEntry::paste(const QString& text) {
    const QStringList found = split(text);
    if (found.isEmpty()) return {};
    for (int i = 0; i < kBoxes; ++i) boxes_[std::size_t(i)] = i < found.size() ? found[i] : QString();
    invalid_.clear();
    for (int i = 0; i < kBoxes && i < found.size(); ++i)
        if (!isBip39Word(found[i])) invalid_.insert(i);
    // Exactly one of the two is set after a paste: the fixed length, or the count of an unaccepted
    // length.
    if (acceptedLength(found.size())) {
        pastedLength_ = int(found.size());
        pasteCount_.reset();
    } else {
        pastedLength_.reset();
        pasteCount_ = int(found.size());
    }
    notify();
    return found;
}

void PhraseEntry::pasteInto(int index, const QString& text) {
    if (index < 0 || index >= kBoxes) return;
    const QStringList found = split(text);
    if (found.isEmpty()) return;
    if (found.size() >= 2) {
        paste(text);
        focusAfter(int(found.size()));
        return;
    }
    boxes_[std::size_t(index)] = found[0];
    emit focusRequested(index);
    // edited() only takes marks away, so validate() must follow to mark an unlisted word.
    edited(index, found[0]);
    validate(index);
}

QStringList PhraseEntry::pasteAndFocus(const QString& text) {
    QStringList found = paste(text);
    if (!found.isEmpty()) focusAfter(int(found.size()));
    return found;
}

// An unlisted word gets focus first; otherwise the box after the words, so 12 words lead to index
// 12, and 24 stay on index 23.
void PhraseEntry::focusAfter(int count) {
    if (const auto bad = firstInvalid())
        emit focusRequested(*bad);
    else
        emit focusRequested(count >= kBoxes ? kBoxes - 1 : count);
}

void PhraseEntry::edited(int index, const QString& text) {
    if (index < 0 || index >= kBoxes) return;
    const QStringList found = split(text);
    if (found.size() >= 2) {
        paste(text);
        focusAfter(int(found.size()));
        return;
    }
    boxes_[std::size_t(index)] = text;
    // Text beyond the pasted phrase ends its fixed length; edits inside it, or emptying a later
    // box, keep it.
    if (pastedLength_ && index >= *pastedLength_ && !text.trimmed().isEmpty()) pastedLength_.reset();
    pasteCount_.reset();
    // A mark goes as soon as the word is listed or empty, but typing never sets one, so half-typed
    // words stay unmarked.
    if (invalid_.contains(index)) {
        const QString w = text.trimmed().toLower();
        if (w.isEmpty() || isBip39Word(w)) invalid_.remove(index);
    }
    notify();
}

void PhraseEntry::validate(int index) {
    if (index < 0 || index >= kBoxes) return;
    const QString w = words()[index];
    const bool bad = !w.isEmpty() && !isBip39Word(w);
    const bool was = invalid_.contains(index);
    if (bad == was) return;
    if (bad)
        invalid_.insert(index);
    else
        invalid_.remove(index);
    notify();
}

// Gives the first list word with the typed prefix, so "ab" yields "abandon". A complete word gets
// none, even if longer words begin with it.
QString PhraseEntry::suggestion(int index) const {
    const QString typed = text(index).toLower();
    if (typed.size() < 2 || isBip39Word(typed)) return {};
    for (const auto& w : bip39Words())
        if (w.startsWith(typed)) return w;
    return {};
}

// English BIP39 words differ within their first four letters, so four typed letters leave at most
// one completion.
bool PhraseEntry::acceptsOnEnter(int index) const { return text(index).trimmed().size() >= 4; }

bool PhraseEntry::accept(int index) {
    const QString s = suggestion(index);
    if (s.isEmpty()) return false;
    boxes_[std::size_t(index)] = s;
    invalid_.remove(index);
    notify();
    return true;
}

void PhraseEntry::focusField(int index) {
    if (index < 0 || index >= kBoxes) return;
    emit focusRequested(index);
}

void PhraseEntry::clear() {
    for (auto& b : boxes_) b.clear();
    invalid_.clear();
    pastedLength_.reset();
    pasteCount_.reset();
    notify();
}

void PhraseEntry::setFocused(int index) {
    // typingLast() depends on the focus, so a focus move alone must also announce a change.
    focused_ = index;
    notify();
}

void PhraseEntry::wipe() {
    for (auto& b : boxes_) {
        b.fill(QChar(0));
        b.clear();
    }
    invalid_.clear();
    pastedLength_.reset();
    pasteCount_.reset();
    if (lastChecked_) lastChecked_->fill(QChar(0));
    lastChecked_.reset();
    // From here notify() emits nothing, which also covers the destructor's call to wipe().
    disposed_ = true;
}

void PhraseEntry::notify() {
    if (!disposed_) emit changed();
}

}  // namespace korvo::app::desk::onboarding
