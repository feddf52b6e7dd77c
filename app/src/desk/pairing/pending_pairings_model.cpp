/*
 * Builds display rows from the wallet's unfinished pairings and runs the actions on them. No row
 * is stored: each read works from the service's records and the present time, so a bare `changed`
 * is enough to refresh the page. Cancelling and removing go to the service through one helper,
 * while a pasted reply is handed to the opener.
 */
#include "pending_pairings_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

#include "check_words_model.hpp"
#include "pairing_clip_watch.hpp"
#include "pairing_texts.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;

/// Runs one pairing call; its failure is logged by the call and shown nowhere here.
template <typename T>
void callOn(DeskPairing* p, std::function<QCoro::Task<AppResult<T>>(PairingApi&)> action,
            std::function<void(bool)> done = {}) {
    // Without a pairing service the action is dropped and `done` is not run either.
    if (!p) return;
    p->call(std::move(action)).then([done](AppResult<T> r) {
        if (done) done(r.has_value());
    });
}
}  // namespace

QString pairingInvitedLine(const AppLocalizations& t, const QDateTime& created, const QDateTime& now) {
    const qint64 days = wallet::dayCount(created, now);
    if (days == 0) return t.pairInvitedAt(wallet::timeOf(created));
    if (days == 1) return t.pairInvitedYesterday();
    return t.pairInvitedOn(wallet::shortDayMonth(t, created));
}

QVariantMap pendingPairingRow(const AppLocalizations& t, const PairingRecord& r, const QString& name,
                              const QDateTime& now) {
    const std::int64_t nowMs = now.toMSecsSinceEpoch();
    const bool labelled = r.label && !r.label->trimmed().isEmpty();
    QString shown;
    if (labelled)
        shown = *r.label;
    else if (r.state == core::PairingState::pendingInvite)
        shown = t.pairUnnamedInvite();
    else
        shown = name;
    // The icon stands in only when both the label and the record's own name are blank. The `name`
    // argument plays no part, so a row can show that name and still carry an icon.
    const bool blank = !labelled && r.name.value_or(QString()).trimmed().isEmpty();
    QVariantMap row{
        {QStringLiteral("id"), r.id},
        {QStringLiteral("name"), shown},
        {QStringLiteral("avatar"), labelled ? *r.label : r.name.value_or(QString())},
        {QStringLiteral("avatarIcon"),
         blank ? (r.way == core::PairingWay::words ? QStringLiteral("keyboard") : QStringLiteral("send")) : QString()},
        {QStringLiteral("alert"), false},
        {QStringLiteral("link"), r.inviteLink.value_or(QString())},
        {QStringLiteral("words"), wordTilesOf(r.words)}};
    // Must come before the plain invite branch, which tests the same state. The expiry is read
    // unchecked below, so this relies on expiredAt being false for a record without one.
    if (r.state == core::PairingState::pendingInvite && r.expiredAt(nowMs)) {
        row.insert(QStringLiteral("state"), QStringLiteral("expired"));
        row.insert(QStringLiteral("status"),
                   t.pendingExpired() + QStringLiteral(" · ") +
                       wallet::shortDayMonth(t, QDateTime::fromMSecsSinceEpoch(*r.expiresAtMs)));
        row.insert(QStringLiteral("alert"), true);
    } else if (r.state == core::PairingState::pendingInvite) {
        // An expiry 3,660,000 ms ahead reads "1 h 1 min"; a record without one gets 0 and reads
        // "under a minute".
        const auto left = std::chrono::milliseconds(r.expiresAtMs ? *r.expiresAtMs - nowMs : 0);
        const QString span = pairingSpan(t, left);
        row.insert(QStringLiteral("state"), QStringLiteral("invite"));
        row.insert(QStringLiteral("status"),
                   r.way == core::PairingWay::words ? t.pendingWords(span) : t.pendingLink(span));
    } else if (r.state == core::PairingState::pendingReply) {
        row.insert(QStringLiteral("state"), QStringLiteral("waiting"));
        row.insert(QStringLiteral("status"),
                   t.pendingWaitingConfirm() + QStringLiteral(" · ") +
                       pairingInvitedLine(t, QDateTime::fromMSecsSinceEpoch(r.createdAtMs), now));
    } else {
        // Whatever state is left lands here, so the service's pending list decides which pairings
        // get this row.
        row.insert(QStringLiteral("state"), QStringLiteral("paired"));
        row.insert(QStringLiteral("status"), t.pendingPairedCheck());
    }
    return row;
}

PendingPairingsModel::PendingPairingsModel(QObject* parent) : WalletViewModel(parent) {
    tick_.setInterval(30000);
    // A tick changes no data; it makes the page read the rows again, so an invite may have run out
    // up to 30 s before its row says so.
    connect(&tick_, &QTimer::timeout, this, [this] { emit changed(); });
}

void PendingPairingsModel::setOpener(PairingOpener* o) {
    if (o == opener_) return;
    opener_ = o;
    emit changed();
}

QVariantList PendingPairingsModel::rows() const {
    QVariantList out;
    const DeskPairing* p = pairing();
    if (!p || !p->pairs()) return out;
    const QDateTime at = now();
    for (const PairingRecord& r : p->pending()) out << pendingPairingRow(texts(), r, p->name(r.id), at);
    return out;
}

int PendingPairingsModel::count() const {
    const DeskPairing* p = pairing();
    // The same conditions as in rows(), so that the count matches the list.
    return p && p->pairs() ? int(p->pending().size()) : 0;
}

void PendingPairingsModel::inviteAgain(const QString& id) {
    // The call may end after this model is gone, hence the guarded pointer. A failed cancel emits
    // nothing, so the page does not move on to a fresh invite.
    QPointer self(this);
    callOn<void>(
        pairing(), [id](PairingApi& api) { return api.cancelInvite(id); },
        [self](bool ok) {
            if (self && ok) emit self->goPair();
        });
}

void PendingPairingsModel::copyMessage(const QString& id) {
    const DeskPairing* p = pairing();
    const auto r = p ? p->byId(id) : std::nullopt;
    if (!r || !r->inviteLink) return;
    if (auto* clip = QGuiApplication::clipboard()) clip->setText(texts().pairInviteMessage(*r->inviteLink));
    emit toast(kToneOk, texts().pairMessageCopied(), QString());
}

void PendingPairingsModel::pasteReply() {
    const auto* clip = QGuiApplication::clipboard();
    const QString text = clip ? clip->text() : QString();
    if (transfer::pairingLinkKind(text) != transfer::PairingLinkKind::reply) {
        emit toast(kToneWarn, texts().pairInvalidLink(), QString());
        return;
    }
    PairingClipPending replies;
    // A reply is offered only while an invite is out, so that is set by hand, and the empty seen
    // list lets through a link offered before. The offer serves to pick the bare link out of the
    // text, to be marked so that the clipboard watch does not bring it up again.
    replies.inviteOut = true;
    if (const auto offer = pairingClipOffer(text, replies, PairingClipSeen{}); offer && controller())
        deskMarkPairingLinkSeen(*controller(), offer->link).then([] {});
    if (!opener_) return;
    QPointer self(this);
    opener_->run(text, QString()).then([self](QString error) {
        if (self && !error.isEmpty()) emit self->toast(kToneWarn, error, QString());
    });
}

void PendingPairingsModel::cancel(const QString& id) {
    // `id` is copied into the action, as the caller's reference may be gone when the call runs.
    callOn<void>(pairing(), [id](PairingApi& api) { return api.cancelInvite(id); });
}

void PendingPairingsModel::removePairing(const QString& id) {
    callOn<void>(pairing(), [id](PairingApi& api) { return api.removePairing(id); });
}

}  // namespace korvo::app::desk::pairing
