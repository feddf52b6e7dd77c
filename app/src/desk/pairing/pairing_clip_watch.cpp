/*
 * Reads the clipboard after the window comes back and offers a pairing link that fits what the
 * wallet is waiting for. A return from the inactive state starts a short delay, then one look goes
 * through the reader, which checks the stamp, reads the text and filters the link by kind and by
 * what was seen before. A hit leaves only the link's fingerprint behind, is marked as seen and is
 * announced by a signal. Taking the offer reads the clipboard again and yields the link only if
 * its fingerprint still matches.
 */
#include "pairing_clip_watch.hpp"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>

#include "desk_controller.hpp"
#include "log/app_log.hpp"
#include "pairing_link.hpp"

namespace korvo::app::desk::pairing {

namespace {

using transfer::PairingLinkKind;

QString kindName(PairingLinkKind kind) {
    switch (kind) {
        case PairingLinkKind::invite: return QStringLiteral("invite");
        case PairingLinkKind::reply: return QStringLiteral("reply");
        case PairingLinkKind::confirm: return QStringLiteral("confirm");
        case PairingLinkKind::card: return QStringLiteral("card");
    }
    // Reached only by a value outside the four kinds; the switch has no default, so compilers can
    // warn when a new kind is not handled.
    return QString();
}

void note(const QString& text) { platform::logInfo(QStringLiteral("pairing"), text); }

/// A look is under way somewhere in the application.
bool lookBusy = false;

}  // namespace

std::optional<QString> PlatformClipboardProbe::read() {
    const auto* clip = QGuiApplication::clipboard();
    if (!clip) return std::nullopt;
    const QString text = clip->text();
    // An empty text counts as nothing to read, so callers get either no value or a text with
    // content.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<PairingClipOffer> pairingClipOffer(const QString& text, const PairingClipPending& wanted,
                                                 const PairingClipSeen& seen) {
    const auto link = pairingLinkIn(text);
    const auto kind = transfer::pairingLinkKind(text);
    // A link needs both a recognised kind and no earlier offer; the kind alone decides the rest.
    if (!link || !kind || seen.has(*link)) return std::nullopt;
    switch (*kind) {
        // An invite answers nothing this wallet sent, so it needs no pending step. The other kinds
        // do: a reply link with no invite out is dropped here.
        case PairingLinkKind::invite: break;
        case PairingLinkKind::reply:
            if (!wanted.inviteOut) return std::nullopt;
            break;
        case PairingLinkKind::confirm:
            if (!wanted.replyOut) return std::nullopt;
            break;
        case PairingLinkKind::card:
            if (!wanted.cardOut) return std::nullopt;
            break;
    }
    return PairingClipOffer{*kind, *link};
}

std::optional<PairingClipOffer> PairingClipReader::look(bool on, const PairingClipPending& wanted,
                                                        const PairingClipSeen& seen) {
    if (!on || !probe_) return std::nullopt;
    const auto stamp = probe_->stamp();
    if (!stamp || !stamp->hasText) return std::nullopt;
    if (stamp->count) {
        // With a count of 7 at two looks in a row, the second stops here without reading. A stamp
        // without a count skips this test, so the text is read at each look.
        if (stamp->count == lastCount_) return std::nullopt;
        lastCount_ = stamp->count;
    }
    const auto text = probe_->read();
    if (!text || text->isEmpty()) return std::nullopt;
    return pairingClipOffer(*text, wanted, seen);
}

PairingClipWatch::PairingClipWatch(QObject* parent)
    : PairingClipWatch(std::make_shared<PlatformClipboardProbe>(), true, parent) {}

// The pointer is copied into the watch's own member first and moved into the reader second. That
// order comes from the declaration of the members, so they must not be swapped there.
PairingClipWatch::PairingClipWatch(std::shared_ptr<ClipboardProbe> probe, bool followApplication, QObject* parent)
    : QObject(parent), probe_(probe), reader_(std::move(probe)) {
    if (!followApplication) return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &PairingClipWatch::applicationStateChanged);
}

PairingClipWatch::~PairingClipWatch() {
    // The delayed call captures this object and must not fire after it is gone.
    if (pending_) clock_->cancel(pending_);
}

void PairingClipWatch::setCalm(bool on) {
    if (on == calm_) return;
    calm_ = on;
    emit calmChanged();
}

void PairingClipWatch::setController(DeskController* c) {
    if (controller_ == c) return;
    controller_ = c;
    emit calmChanged();
}

void PairingClipWatch::setCardOpen(bool on) {
    if (on == cardOpen_) return;
    cardOpen_ = on;
    emit calmChanged();
}

DeskPairing* PairingClipWatch::pairing() const { return transfer::sendPairingOf(controller_); }

void PairingClipWatch::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        away_ = true;
        return;
    }
    // Only a return to the window is a reason to look.
    if (!away_) return;
    away_ = false;
    // Leaving and returning again within the delay restarts it, so two quick returns end in one
    // look. Zero stands for no delay running.
    if (pending_) clock_->cancel(pending_);
    pending_ = clock_->callAfter(kResumeDelay, [this] {
        pending_ = 0;
        look();
    });
}

void PairingClipWatch::look() {
    auto* state = pairing();
    if (lookBusy || !state || !state->pairs() || !controller_) return;
    lookBusy = true;
    if (!calm_) {
        note(QStringLiteral("clipboard (screen): not read, a dialog is up"));
        lookBusy = false;
        return;
    }
    // Cards count as out when the screen says so or when the wallet has a current card of its own.
    const auto wanted = PairingClipPending::of(state->records(), cardOpen_ || state->ownCard().value().has_value(),
                                               QDateTime::currentMSecsSinceEpoch());
    const auto found = reader_.look(true, wanted, state->clipSeen());
    // The log gets the kind of link, not the link itself.
    note(QStringLiteral("clipboard (screen): ") +
         (found ? QStringLiteral("a ") + kindName(found->kind) + QStringLiteral(" link")
                : QStringLiteral("nothing to offer")));
    lookBusy = false;
    if (!found) return;
    // Offered once, whatever the answer; the link itself is not kept.
    offered_ = pairingClipHash(found->link);
    deskMarkPairingLinkSeen(*controller_, found->link).then([] {});
    emit offer(kindName(found->kind));
}

QString PairingClipWatch::take() {
    const QString wanted = offered_;
    // Cleared before the check, so an offer can be taken once: a second call, or one after the
    // clipboard changed, returns an empty string.
    offered_.clear();
    if (wanted.isEmpty()) return {};
    const auto text = probe_->read();
    const auto link = text ? pairingLinkIn(*text) : std::nullopt;
    if (!link || pairingClipHash(*link) != wanted) return {};
    return *link;
}

}  // namespace korvo::app::desk::pairing
