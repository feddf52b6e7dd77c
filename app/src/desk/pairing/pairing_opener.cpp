/*
 * Opens any pairing text the user brings, be it words or a link, and leads the pairing to its next
 * screen. The text is sorted by kind, the matching step is called on the pairing API, and the
 * result leaves as a signal: an invite preview, a finish link, the check words or an outcome.
 * Accepting an invite is a second entry that answers it and then listens for the pairing's events.
 * Much of this runs in coroutines that can outlive the opener or the pairing state, so both are
 * held by guarded pointers and tested again after a wait. Two process-wide id sets tell other
 * screens which pairings are being handled here.
 */
#include "pairing_opener.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "devices/link_code.hpp"
#include "pairing_link.hpp"
#include "pairing_links.hpp"
#include "pairing_words.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneInfo = 4;
using core::PairingFailure;
using transfer::PairingLinkKind;
}  // namespace

// These failures concern reaching a relay and not the pairing itself, which is why a caller can
// ask for advice on them instead of the outcome dialog.
bool isRelayFailure(const core::AppError& e) {
    const auto f = core::pairingFailureOf(e);
    return f == PairingFailure::noRelay || f == PairingFailure::relaysBlocked || f == PairingFailure::relayUnreachable;
}

void PairingOpener::runStarted() {
    // Runs may overlap, so they are counted and the signal is sent only at the edges: with two
    // runs the count goes 0, 1, 2, 1, 0 and the signal comes at the first and the last change.
    // Each start needs its matching end.
    if (running_++ == 0) emit changed();
}

void PairingOpener::runEnded() {
    if (--running_ == 0) emit changed();
}

void PairingOpener::open(const QString& text, const QString& contactId) {
    // The guard is captured instead of the bare object, as the answer may come after the opener is
    // gone.
    QPointer<PairingOpener> self(this);
    run(text, contactId).then([self](QString error) {
        if (self) emit self->opened(error);
    });
}

QCoro::Task<QString> PairingOpener::run(QString text, QString contactId, bool relayAdvice) {
    QPointer<PairingOpener> self(this);
    runStarted();
    auto stepping = step(std::move(text), std::move(contactId), relayAdvice);
    QString error = co_await stepping;
    // If the opener is gone its counter went with it, so there is nothing left to end.
    if (self) runEnded();
    co_return error;
}

// Returns the text of an error for the caller to show. An empty string means there is nothing more
// to show: the step went through, a signal already told the outcome, or the opener or state
// disappeared on the way.
QCoro::Task<QString> PairingOpener::step(QString text, QString contactId, bool relayAdvice) {
    // Tested first, since a device link is handed over by signal and needs neither a pairing state
    // nor a controller.
    if (devices::isDeviceLinkText(text)) {
        emit deviceLink(text.trimmed());
        co_return QString();
    }
    QPointer<PairingOpener> self(this);
    QPointer<DeskPairing> state(pairing());
    if (!state || !controller()) co_return NoPairing::refusal(QStringLiteral("open")).text();
    const auto kind = transfer::pairingLinkKind(text);
    // The link is cut out of a surrounding message; when none is found the trimmed text itself is
    // used.
    const QString link = pairingLinkIn(text).value_or(text.trimmed());

    // What was paired before the text was opened.
    auto listing = state->reload();
    co_await listing;
    if (!self || !state) co_return QString();
    // The ids are copied now because the steps below may change the list. Compared later, a
    // pairing that has just been made could pass for an old one.
    QSet<QString> pairedBefore;
    for (const auto& r : state->paired()) pairedBefore.insert(r.id);
    // Stops a link opened a second time from leading through the finish again: the user gets a
    // notice with the name and the step ends.
    auto already = [&](const PairingRecord& r) {
        if (!pairedBefore.contains(r.id)) return false;
        emit toast(kToneInfo, texts().pairAlreadyPaired(state->name(r.id)), QString());
        return true;
    };

    // A failure of the pairing itself ends in the outcome dialog; the rest goes to the caller.
    auto failed = [&](const core::AppError& e) {
        const auto f = core::pairingFailureOf(e);
        // The order of the tests matters. A relay failure is also a pairing failure, so without
        // this early return it would end in the outcome dialog even for a caller that wants the
        // advice to send the invite by message.
        if (relayAdvice && isRelayFailure(e))
            return transfer::pairingErrorText(texts(), e) + QLatin1Char(' ') + texts().pairAskForMessage();
        if (f && *f != PairingFailure::notFound) {
            emit outcome(core::pairingFailureName(*f), QString());
            return QString();
        }
        // Here the failure can only be that the pairing was not found; for a reply this gets its
        // own text.
        if (f && kind == PairingLinkKind::reply) return texts().pairReplyNotHere();
        return transfer::pairingErrorText(texts(), e);
    };
    auto preview = [](const PairingInvitePreview& p) {
        return QVariantMap{{QStringLiteral("link"), p.link},
                           {QStringLiteral("name"), p.name},
                           {QStringLiteral("expiresAtMs"), qint64(p.expiresAtMs)},
                           {QStringLiteral("invoices"), p.flag}};
    };
    // Held in the frame, so the calls below do not depend on the state still being there.
    auto api = state->api();

    // A text without a link kind is taken as words, so any unknown text ends up here and is left
    // to the API to refuse.
    if (!kind) {
        // Five words: the invite they find on the meeting relays.
        const QStringList words = pairingWordParts(text);
        auto finding = api->openWords(words);
        const auto found = co_await finding;
        if (!self) co_return QString();
        if (!found) co_return failed(found.error());
        // The last argument says whether the invite came as a link; words pass false and the link
        // case below passes true.
        emit incoming(preview(*found), contactId, false);
        co_return QString();
    }
    switch (*kind) {
        case PairingLinkKind::invite: {
            auto opening = api->openInvite(link);
            const auto opened = co_await opening;
            if (!self) co_return QString();
            if (!opened) co_return failed(opened.error());
            emit incoming(preview(*opened), contactId, true);
            co_return QString();
        }
        case PairingLinkKind::reply: {
            // The link is captured by value, so the function does not lean on this frame for it.
            std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> replying = [link](PairingApi& a) {
                return a.openReply(link);
            };
            auto opening = state->call(replying);
            const auto record = co_await opening;
            if (!self || !state) co_return QString();
            if (!record) co_return failed(record.error());
            if (already(*record)) co_return QString();
            // Entered before the finish link is fetched, so a reply event arriving during that
            // wait is left to this run.
            deskPairingFinishing().insert(record->id);
            auto finishing = runAfterReply(record->id);
            co_await finishing;
            co_return QString();
        }
        case PairingLinkKind::confirm: {
            std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> confirming = [link](PairingApi& a) {
                return a.openConfirm(link);
            };
            auto opening = state->call(confirming);
            const auto record = co_await opening;
            if (!self || !state) co_return QString();
            if (!record) co_return failed(record.error());
            if (already(*record)) co_return QString();
            // A screen showing this pairing's steps takes the finish itself.
            if (!deskPairingStepsOnScreen().contains(record->id)) emit checkWords(record->id);
            co_return QString();
        }
        case PairingLinkKind::card: {
            const auto current = state->ownCard().value();
            const QString name = controller()->state().settings.pairingSeenAs.trimmed();
            // Scanning needs a card of this wallet: the one on display, or a new one under the
            // remembered name. With neither there is nothing to pair with.
            if (!current && name.isEmpty()) {
                emit outcome(core::pairingFailureName(PairingFailure::invalid), QString());
                co_return QString();
            }
            PairingCard card;
            if (current) {
                card = *current;
            } else {
                auto making = api->showCard(name);
                const auto made = co_await making;
                if (!self || !state) co_return QString();
                if (!made) co_return failed(made.error());
                card = *made;
            }
            const QString cardId = card.id;
            std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> scanning = [cardId, link](PairingApi& a) {
                return a.scanCard(cardId, link);
            };
            auto pairingUp = state->call(scanning);
            const auto record = co_await pairingUp;
            if (!self || !state) co_return QString();
            if (!record) co_return failed(record.error());
            // Only after the scan succeeded are older pairings of the same name removed; the
            // reload then brings the list in line with what is left.
            auto dropping = dropOlderInPersonPairings(api, *record);
            co_await dropping;
            if (!self || !state) co_return QString();
            auto reload = state->reload();
            co_await reload;
            if (!self || !state) co_return QString();
            // A card serves one pairing.
            state->ownCard().set(std::nullopt);
            // A card made in this step was not on display, so the other side still has to get it
            // and it is handed out now. If one was already shown, the check words follow at once.
            // The label goes before the name, and without both the string is empty.
            if (!current)
                emit cardBack(record->id, record->label.value_or(record->name.value_or(QString())), card.card);
            else
                emit checkWords(record->id);
            co_return QString();
        }
    }
    co_return QString();
}

QString PairingOpener::seenAsError(const QString& name) const {
    const QString seenAs = name.trimmed();
    if (seenAs.isEmpty()) return texts().pairSeenAsMissing();
    // The limit counts UTF-8 bytes and not characters: ten letters é make 20 bytes.
    if (seenAs.toUtf8().size() > transfer::kSeenAsBytes) return texts().pairSeenAsTooLong();
    return {};
}

void PairingOpener::accept(const QString& link, const QString& name, bool allowInvoices, const QString& contactId) {
    // A refused name ends here, before anything is saved or sent.
    if (const QString refused = seenAsError(name); !refused.isEmpty()) {
        emit acceptFailed(refused);
        return;
    }
    runAccept(link, name.trimmed(), allowInvoices, contactId).then([] {});
}

QCoro::Task<void> PairingOpener::runAccept(QString link, QString seenAs, bool allowInvoices, QString contactId) {
    QPointer<PairingOpener> self(this);
    QPointer<DeskPairing> state(pairing());
    if (!state) co_return;
    runStarted();
    // The name is remembered for the next pairing whatever becomes of this one.
    if (QPointer<DeskController> c(controller()); c && c->state().settings.pairingSeenAs != seenAs) {
        DeskSettings settings = c->state().settings;
        settings.pairingSeenAs = seenAs;
        auto saving = c->saveSettings(settings);
        const auto saved = co_await saving;
        // The result is dropped on purpose: a failed save must not stop the answer to the invite.
        static_cast<void>(saved);
        if (!self) co_return;
        if (!state) {
            // The opener lives on here, so the run has to be ended by hand or it would look busy
            // for good.
            runEnded();
            co_return;
        }
    }
    // Read after the save, so the answer goes by the network state of this moment; anything but
    // online counts as offline.
    const bool offline = state->pairNet() != DeskPairNet::online;
    const std::optional<QString> contact = contactId.isEmpty() ? std::nullopt : std::optional(contactId);
    std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> accepting = [allowInvoices, offline, contact,
                                                                                   seenAs, link](PairingApi& a) {
        return a.acceptInvite(allowInvoices, offline, contact, seenAs, link);
    };
    auto answering = state->call(accepting);
    const AppResult<PairingRecord> record = co_await answering;
    if (!self) co_return;
    // Ended before the signals, so their receivers no longer count this run.
    runEnded();
    if (record) {
        // Registered before the signal, so the wait is already in place when a receiver reacts to
        // it.
        waitFor(record->id);
        emit accepted(record->id);
    } else {
        emit acceptFailed(transfer::pairingErrorText(texts(), record.error()));
    }
}

void PairingOpener::waitFor(const QString& id) {
    auto* state = pairing();
    if (!state) return;
    // One connection serves all waits. When the wallet's pairing state is another object, the old
    // connection is cut first, so an event is not handled twice.
    if (listened_ != state) {
        if (listened_) disconnect(listened_, nullptr, this, nullptr);
        listened_ = state;
        connect(state, &DeskPairing::pairingEvent, this, &PairingOpener::onEvent);
    }
    waiting_.insert(id);
    deskPairingStepsOnScreen().insert(id);
}

void PairingOpener::onEvent(const core::PairingEvent& e) {
    if (!waiting_.contains(e.pairingId)) return;
    if (e.kind == core::PairingEventKind::confirmed) {
        // Removed before the signal, so a repeated event for the same pairing finds no wait and
        // shows nothing again.
        waiting_.remove(e.pairingId);
        deskPairingStepsOnScreen().remove(e.pairingId);
        emit checkWords(e.pairingId);
    } else if (e.kind == core::PairingEventKind::failed && e.failure) {
        waiting_.remove(e.pairingId);
        deskPairingStepsOnScreen().remove(e.pairingId);
        emit outcome(core::pairingFailureName(*e.failure), e.name);
    }
}

void PairingOpener::copyFinish(const QString& link) {
    QPointer<PairingOpener> self(this);
    // Guard and link are parameters and not captures: the lambda object is gone when the outer
    // method returns, while parameters are copied into the coroutine frame and last through the
    // wait.
    auto copying = [](QPointer<PairingOpener> self, QString link) -> QCoro::Task<void> {
        if (self->controller()) {
            auto marking = deskMarkPairingLinkSeen(*self->controller(), link);
            // Marked as seen before it reaches the clipboard, so the clipboard watch does not
            // offer this wallet its own link.
            co_await marking;
            if (!self) co_return;
        }
        if (auto* clip = QGuiApplication::clipboard()) clip->setText(self->texts().pairFinishMessage(link));
        emit self->toast(1, self->texts().pairMessageCopied(), QString());
    };
    copying(self, link).then([] {});
}

// The counterpart of the entry made for a reply: until this is called, reply events for the
// pairing are left to the screen that finishes it.
void PairingOpener::replyFinished(const QString& id) { deskPairingFinishing().remove(id); }

void PairingOpener::afterReply(const QString& id) {
    deskPairingFinishing().insert(id);
    runAfterReply(id).then([] {});
}

QCoro::Task<void> PairingOpener::runAfterReply(QString id) {
    QPointer<PairingOpener> self(this);
    QPointer<DeskPairing> state(pairing());
    std::optional<QString> link;
    if (state) {
        auto api = state->api();
        auto asking = api->confirmLink(id);
        const auto asked = co_await asking;
        // A failed request and an empty link are treated alike: no link is set, and the check
        // words are shown instead of the finish link.
        if (asked && !asked->isEmpty()) link = *asked;
    }
    if (!self) {
        // With the opener gone no signal can be sent, so no screen would give the id back later.
        // In the other case it stays in the set until the finish is reported.
        deskPairingFinishing().remove(id);
        co_return;
    }
    if (link)
        emit finishLink(id, *link);
    else
        emit checkWords(id);
}

}  // namespace korvo::app::desk::pairing
