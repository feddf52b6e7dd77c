/*
 * Recognizes pasted animated-QR parts, merges and filters them, and steps a model through the
 * frames of one slate file. showTask fetches the parts for the current path, next moves the index
 * round them, and the label and the copied text are derived from the stored list. The filter and
 * the label read the numbering with the same pattern, so they agree on which frames are extra. A
 * new path or request raises serial_, which tells a late answer from the current one.
 */
#include "slate_qr.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <variant>

#include "l10n/app_localizations.h"
#include "scan_code.hpp"

namespace korvo::app::desk::transfer {

QStringList qrPartsOf(const QString& text) {
    QStringList parts;
    const auto lines = text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        // The one classifier of pasted text decides what a frame is.
        const auto code = classifyScan(line, [](const Recipient&) { return AddressVerdict::invalid; });
        const auto* frame = std::get_if<SlateFrames>(&code);
        // One line that is no frame, or that the classifier gives back altered, rejects the whole
        // text, so the caller can treat it as something else.
        if (!frame || frame->line != line) return {};
        parts << line;
    }
    return parts;
}

namespace {

/// A multi-part frame's sequence number and part count ("ur:…/5-7/…").
const QRegularExpression& numberedFrame() {
    // Ten digits at most keep both numbers within the 64 bits that toULongLong returns.
    static const QRegularExpression numbered(QStringLiteral("^ur:[a-z0-9-]+/([0-9]{1,10})-([0-9]{1,10})/"),
                                             QRegularExpression::CaseInsensitiveOption);
    return numbered;
}

}  // namespace

QStringList plainQrParts(const QStringList& parts) {
    const QRegularExpression& numbered = numberedFrame();
    QStringList out;
    for (const QString& p : parts) {
        const auto m = numbered.match(p);
        // "5-7" stays and "8-7" is dropped. A part without such numbering stays too.
        if (!m.hasMatch() || m.captured(1).toULongLong() <= m.captured(2).toULongLong()) out << p;
    }
    return out;
}

QStringList mergedQrParts(const QStringList& held, const QStringList& added) {
    // Case is ignored in the comparison: a frame held in lower case and read again in upper case
    // is not added, and the held spelling remains.
    QStringList out = held;
    for (const QString& p : added)
        if (!out.contains(p, Qt::CaseInsensitive)) out << p;
    return out;
}

SlateQrModel::SlateQrModel(QObject* parent) : QObject(parent) {}

QObject* SlateQrModel::l10nObject() const { return l10n_; }
void SlateQrModel::setL10nObject(QObject* catalogue) { setL10n(qobject_cast<AppLocalizations*>(catalogue)); }
void SlateQrModel::setL10n(AppLocalizations* catalogue) {
    // Otherwise the former catalogue would go on triggering changed.
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SlateQrModel::changed);
    emit changed();
}
const AppLocalizations& SlateQrModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

DeskWalletApi* SlateQrModel::api() const {
    if (api_) return api_;
    return controller_ ? &controller_->api() : nullptr;
}

void SlateQrModel::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    // An answer under way for the old path no longer matches and is dropped. It will not clear
    // loading_ either, so that is done here, and the new path can be asked for at once.
    ++serial_;
    parts_.clear();
    index_ = 0;
    failed_ = false;
    loading_ = false;
    emit changed();
}

QString qrFrameLabel(const AppLocalizations& l10n, const QStringList& frames, int index) {
    if (frames.size() < 2 || index < 0 || index >= frames.size()) return {};
    // Numbered as the text parts are: a frame past them mixes several parts
    // for a scanner that missed one, and is told as an extra part.
    const auto m = numberedFrame().match(frames.at(index));
    if (!m.hasMatch()) return l10n.slateQrPart(index + 1, static_cast<int>(frames.size()));
    // Ten digits can exceed an int, so the number is limited before the cast.
    const auto cap = [](qulonglong n) { return static_cast<int>(std::min<qulonglong>(n, 1'000'000)); };
    const qulonglong seq = m.captured(1).toULongLong();
    const qulonglong count = m.captured(2).toULongLong();
    // Frame "9-7" is labelled as extra part 2.
    if (seq > count) return l10n.slateQrExtraPart(cap(seq - count));
    return l10n.slateQrPart(cap(seq), cap(count));
}

QString SlateQrModel::partLabel() const { return qrFrameLabel(l10n(), parts_, index_); }

QStringList SlateQrModel::textParts() const { return plainQrParts(parts_); }

QString SlateQrModel::error() const { return failed_ ? l10n().slateQrNotMade() : QString(); }

void SlateQrModel::show() {
    showTask().then([] {});
}

QCoro::Task<void> SlateQrModel::showTask() {
    auto* wallet = api();
    if (!wallet || path_.isEmpty() || loading_) co_return;
    const quint64 serial = ++serial_;
    loading_ = true;
    failed_ = false;
    emit changed();
    QPointer<SlateQrModel> self(this);
    auto making = wallet->slates.slateQrParts(path_);
    const DeskResult<QStringList> made = co_await making;
    // The model may be destroyed or given another path during the wait. self is tested first,
    // because serial_ belongs to the model.
    if (!self || serial != serial_) co_return;
    loading_ = false;
    if (made && !made->isEmpty()) {
        parts_ = *made;
        index_ = 0;
    } else {
        // An empty list counts as a failure too. Parts already shown stay in place.
        failed_ = true;
    }
    emit changed();
}

void SlateQrModel::next() {
    if (parts_.size() < 2) return;
    // With five frames, index 4 is followed by 0.
    index_ = (index_ + 1) % static_cast<int>(parts_.size());
    emit changed();
}

}  // namespace korvo::app::desk::transfer
