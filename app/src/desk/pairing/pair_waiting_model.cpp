/*
 * Follows one pairing from our reply to its finish, which comes either as a service event or as a
 * finish link from the clipboard. start() registers the pairing as on screen and begins
 * collecting, and stop() undoes that; a finish, a failure and a change of id all pass through
 * stop(). look() only notes that a finish link is there, while useFound() and pasteFinish() open
 * one through openFinish(). done_ makes the outcome final until another pairing id is set.
 */
#include "pair_waiting_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "pairing_links.hpp"
#include "shell/pairing_notices.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneRisk = 3;

/// Only finish links are awaited: a reply waits for its finish link.
PairingClipPending finishLinksOnly() {
    PairingClipPending wanted;
    wanted.replyOut = true;
    return wanted;
}

/// The finish link in `text`, seen or not; empty for anything else.
QString finishLinkIn(const QString& text) {
    if (transfer::pairingLinkKind(text) != transfer::PairingLinkKind::confirm) return {};
    // An empty seen list is passed on purpose: look() marks a link as seen before the user accepts
    // it, and useFound() must still recognize it afterwards.
    const auto offer = pairingClipOffer(text, finishLinksOnly(), PairingClipSeen{});
    return offer ? offer->link : QString();
}

// States in which the pairing exists. keysChanged is among them, so such a pairing does not go on
// waiting.
bool made(core::PairingState s) {
    return s == core::PairingState::paired || s == core::PairingState::verified || s == core::PairingState::keysChanged;
}
}  // namespace

PairWaitingModel::PairWaitingModel(QObject* parent)
    : PairWaitingModel(std::make_shared<PlatformClipboardProbe>(), true, parent) {}

// probe_ and reader_ share one probe: the reader looks for offers, and useFound() reads the
// clipboard again directly.
PairWaitingModel::PairWaitingModel(std::shared_ptr<ClipboardProbe> probe, bool followApplication, QObject* parent)
    : WalletViewModel(parent), probe_(probe), reader_(std::move(probe)) {
    collect_.setInterval(5000);
    connect(&collect_, &QTimer::timeout, this, [this] {
        if (auto* p = pairing()) p->api()->collect(core::PairingCollectTrigger{}).then([](int) {});
    });
    if (!followApplication) return;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &PairWaitingModel::applicationStateChanged);
}

PairWaitingModel::~PairWaitingModel() { stop(); }

void PairWaitingModel::setPairingId(const QString& id) {
    if (id == id_) return;
    // Must run while id_ is still the old one, because it removes that id from the steps set. The
    // new id is not followed until start() is called again.
    stop();
    id_ = id;
    reply_.clear();
    awaitingFinish_ = false;
    done_ = false;
    found_.clear();
    emit changed();
}

void PairWaitingModel::setViaLink(bool on) {
    if (on == viaLink_) return;
    viaLink_ = on;
    emit changed();
}

std::optional<PairingRecord> PairWaitingModel::record() const {
    const DeskPairing* p = pairing();
    return p ? p->byId(id_) : std::nullopt;
}

QString PairWaitingModel::name() const {
    const DeskPairing* p = pairing();
    return p ? p->name(id_) : QString();
}

QString PairWaitingModel::net() const {
    const DeskPairing* p = pairing();
    switch (p ? p->pairNet() : DeskPairNet::offline) {
        case DeskPairNet::online: return QStringLiteral("online");
        case DeskPairNet::muraboxOff: return QStringLiteral("muraboxOff");
        case DeskPairNet::offline: break;
    }
    return QStringLiteral("offline");
}

bool PairWaitingModel::relayDown() const {
    const auto r = record();
    return r && r->relayDown;
}

void PairWaitingModel::rebuild() {
    // Already made (the finish came while nobody looked): straight to the words.
    if (started_ && !done_) {
        const auto r = record();
        if (r && made(r->state)) {
            // The zero timer runs finish() after the present call has returned, so start()
            // completes before stop() undoes it. Several rebuilds may queue several calls; done_
            // lets only the first through.
            QTimer::singleShot(0, this, [this] { finish(); });
        }
    }
    emit changed();
}

void PairWaitingModel::start() {
    if (started_ || id_.isEmpty()) return;
    // Set before rebuild() and before events arrive, since both rebuild() and onEvent() ignore a
    // model that has not started.
    started_ = true;
    const QString id = id_;
    addPairingWordsOnScreen(this, [id](const core::PairingEvent& e) { return e.pairingId == id; });
    deskPairingStepsOnScreen().insert(id);
    collect_.start();
    if (auto* p = pairing()) events_ = connect(p, &DeskPairing::pairingEvent, this, &PairWaitingModel::onEvent);
    if (viaLink_) byHand();
    // A pairing finished before the connection was made may send no further event, so its record
    // is checked once here.
    rebuild();
}

void PairWaitingModel::stop() {
    if (!started_) return;
    started_ = false;
    removePairingWordsOnScreen(this);
    deskPairingStepsOnScreen().remove(id_);
    collect_.stop();
    disconnect(events_);
}

void PairWaitingModel::onEvent(const core::PairingEvent& e) {
    if (e.pairingId != id_ || done_ || !started_) return;
    if (e.kind == core::PairingEventKind::confirmed) {
        finish();
    } else if (e.kind == core::PairingEventKind::failed && e.failure) {
        done_ = true;
        stop();
        emit changed();
        emit failed(core::pairingFailureName(*e.failure), e.name);
    }
}

void PairWaitingModel::finish() {
    if (done_) return;
    // An event, rebuild() and openFinish() can all report the same finish, and the first one wins.
    // The flag and stop() come before the signals, so a slot that calls back finds the waiting
    // over.
    done_ = true;
    stop();
    emit changed();
    emit finished(id_);
}

void PairWaitingModel::byHand() {
    DeskPairing* p = pairing();
    if (!p || id_.isEmpty()) return;
    const QString id = id_;
    QPointer self(this);
    std::function<QCoro::Task<AppResult<QString>>(PairingApi&)> ask = [id](PairingApi& api) {
        return api.replyLink(id);
    };
    p->call(ask).then([self, id](AppResult<QString> r) {
        // The id may have changed during the call; a late answer must not show the former
        // pairing's link under the new one.
        if (!self || self->id_ != id) return;
        if (!r) {
            emit self->toast(kToneRisk, transfer::pairingErrorText(self->texts(), r.error()), QString());
            return;
        }
        self->reply_ = *r;
        emit self->changed();
    });
}

void PairWaitingModel::copyReply() {
    if (reply_.isEmpty()) return;
    if (DeskController* c = controller()) deskMarkPairingLinkSeen(*c, reply_).then([] {});
    if (auto* clip = QGuiApplication::clipboard()) clip->setText(viaLink_ ? replyMessage() : reply_);
    emit toast(kToneOk, viaLink_ ? texts().pairMessageCopied() : texts().pairCopied(), QString());
    // A finish link is expected back only when the reply travels by link. This flag is what allows
    // look() to search the clipboard.
    if (viaLink_ && !awaitingFinish_) {
        awaitingFinish_ = true;
        emit changed();
    }
}

void PairWaitingModel::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        away_ = true;
        return;
    }
    // Only a return after having been away counts; an active state reported without that is
    // ignored.
    if (!away_) return;
    away_ = false;
    if (!viaLink_) return;
    QPointer self(this);
    // look() tests its conditions when the timer fires, so a pairing finished or stopped within
    // the 300 ms is not searched for.
    QTimer::singleShot(300, this, [self] {
        if (self) self->look();
    });
}

void PairWaitingModel::look() {
    if (!started_ || !viaLink_ || !awaitingFinish_ || done_ || found()) return;
    const DeskPairing* p = pairing();
    if (!p) return;
    const auto offer = reader_.look(p->pairs(), finishLinksOnly(), p->clipSeen());
    // Only a finish link is taken; anything else stays unseen for the other entry points.
    if (!offer || offer->kind != transfer::PairingLinkKind::confirm) return;
    // Marked as soon as it is noticed, not when accepted. After a dismissal pasteFinish() can
    // still take the link, because finishLinkIn() disregards what was seen.
    if (DeskController* c = controller()) deskMarkPairingLinkSeen(*c, offer->link).then([] {});
    found_ = pairingClipHash(offer->link);
    emit changed();
}

void PairWaitingModel::dismissFound() {
    if (found_.isEmpty()) return;
    found_.clear();
    emit changed();
}

void PairWaitingModel::useFound() {
    if (found_.isEmpty()) return;
    // Copied before the clear, as the comparison below needs it. The offer is used up even if the
    // clipboard has changed.
    const QString wanted = found_;
    found_.clear();
    emit changed();
    // The link itself was not kept: it is used while the clipboard still holds it.
    const auto text = probe_ ? probe_->read() : std::nullopt;
    const QString link = text ? finishLinkIn(*text) : QString();
    // Another finish link copied in the meantime has a different hash and is refused, not opened
    // in place of the one offered.
    if (link.isEmpty() || pairingClipHash(link) != wanted) {
        emit toast(kToneWarn, texts().pairInvalidLink(), QString());
        return;
    }
    openFinish(link);
}

void PairWaitingModel::pasteFinish() {
    const auto* clip = QGuiApplication::clipboard();
    const QString text = clip ? clip->text() : QString();
    const QString link = finishLinkIn(text);
    if (link.isEmpty()) {
        emit toast(kToneWarn, texts().pairInvalidLink(), QString());
        return;
    }
    if (DeskController* c = controller()) deskMarkPairingLinkSeen(*c, link).then([] {});
    openFinish(link);
}

void PairWaitingModel::openFinish(const QString& link) {
    DeskPairing* p = pairing();
    if (!p || done_) return;
    QPointer self(this);
    std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> confirm = [link](PairingApi& api) {
        return api.openConfirm(link);
    };
    p->call(confirm).then([self](AppResult<PairingRecord> r) {
        if (!self) return;
        // done_ stays false after an error, so the waiting goes on and another link can be tried.
        if (!r) {
            emit self->toast(kToneWarn, transfer::pairingErrorText(self->texts(), r.error()), QString());
            return;
        }
        self->finish();
    });
}

}  // namespace korvo::app::desk::pairing
