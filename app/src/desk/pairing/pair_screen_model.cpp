/*
 * Runs the pairing screen: it makes word invites, message invites and in-person cards, and opens
 * what the other side sent. Each way keeps its own result (wordsInvite_, sent_, card_), so
 * switching ways discards nothing and open() makes only what is missing. The longer work runs in
 * coroutines that hold a QPointer to the model and test it after each wait, because the screen can
 * close meanwhile. follow() ties the events of the current pairing service to onEvent(), which
 * records replies and hands them to the opener. Properties share the one changed signal, so a
 * single emit refreshes the whole screen.
 */
#include "pair_screen_model.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "check_words_model.hpp"
#include "devices/link_code.hpp"
#include "pairing_link.hpp"
#include "pairing_links.hpp"
#include "pairing_texts.hpp"
#include "pairing_words.hpp"
#include "shell/pairing_notices.hpp"
#include "transfer/send_pairing.hpp"

namespace korvo::app::desk::pairing {

namespace {
constexpr int kToneOk = 1;
constexpr int kToneWarn = 2;
constexpr int kToneRisk = 3;
// Ten minutes for words, whatever ttl_ says; ttl_ applies only to invites sent by message.
constexpr auto kWordsValidity = std::chrono::seconds(600);
}  // namespace

PairScreenModel::PairScreenModel(QObject* parent) : WalletViewModel(parent) {
    // Remaining times are worked out from the clock when they are read, so no member changes as
    // time passes. This signal once a second is what moves the countdowns and turns an invite to
    // expired on screen; without an invite it stays quiet.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] {
        if (sent_ || wordsInvite_) emit changed();
    });
    // The service is looked up at each firing, so one that appears or is replaced later is used
    // without restarting the timer.
    collect_.setInterval(10000);
    connect(&collect_, &QTimer::timeout, this, [this] {
        if (auto* p = pairing()) p->api()->collect(core::PairingCollectTrigger{}).then([](int) {});
    });
    // Fires after 700 ms without typing, so that no invite or card is made for a half-typed name.
    // The way may have changed or an invite arrived by then, hence the tests inside.
    nameTimer_.setSingleShot(true);
    nameTimer_.setInterval(700);
    connect(&nameTimer_, &QTimer::timeout, this, [this] {
        if (way_ == QLatin1String("words") && !wordsInvite_) makeWords();
        if (way_ == QLatin1String("inPerson") && !card_) makeCardTask().then([] {});
    });
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(600);
    // The settings are copied when the timer fires, not when typing began, so changes made
    // elsewhere in between are not overwritten. A name equal to the stored one saves nothing.
    connect(&saveTimer_, &QTimer::timeout, this, [this] {
        if (!controller() || !name_) return;
        DeskSettings s = controller()->state().settings;
        if (s.pairingSeenAs == *name_) return;
        s.pairingSeenAs = *name_;
        controller()->saveSettings(s).then([](auto) {});
    });
    tick_.start();
    collect_.start();
    connect(this, &WalletViewModel::controllerChanged, this, &PairScreenModel::follow);
    // While the screen is up it shows every reply itself.
    addPairingWordsOnScreen(this,
                            [](const core::PairingEvent& e) { return e.kind == core::PairingEventKind::replied; });
}

// Takes back the registrations made for this screen. Only the message invite has an entry in the
// steps set, added by copyInviteTask(); the words invite gets none here.
PairScreenModel::~PairScreenModel() {
    removePairingWordsOnScreen(this);
    if (sent_) deskPairingStepsOnScreen().remove(sent_->id);
}

// The old connections go before the new service is looked up. Otherwise a replaced service would
// still reach this model, and a repeated controller change would deliver each event twice.
void PairScreenModel::follow() {
    disconnect(events_);
    disconnect(cardKept_);
    if (auto* p = pairing()) {
        events_ = connect(p, &DeskPairing::pairingEvent, this, &PairScreenModel::onEvent);
        cardKept_ = connect(&p->ownCard(), &DeskOwnCard::changed, this, &PairScreenModel::ownCardChanged);
    }
}

void PairScreenModel::ownCardChanged() {
    // The kept card is gone: a scan used it (a card serves one pairing) or the
    // pairing service changed. The code on screen goes with it, and the open
    // in-person way shows a fresh one.
    auto* p = pairing();
    // Three cases need no new card: no service, a card still kept, or no card on screen. The last
    // one keeps a screen that never showed a card from making one here.
    if (!p || p->ownCard().value() || !card_) return;
    card_.reset();
    cardFor_.clear();
    emit changed();
    if (way_ == QLatin1String("inPerson")) makeCardTask().then([] {});
}

void PairScreenModel::start() {
    // Only a string can name a way. A map with a contact id, or an unknown string, takes the
    // default below, which is the message way when there is no service to ask.
    const QString way = arg_.typeId() == QMetaType::QString ? arg_.toString() : QString();
    if (way == QLatin1String("words") || way == QLatin1String("message") || way == QLatin1String("inPerson"))
        open(way);
    else
        open(pairing() && pairing()->pairNet() == DeskPairNet::online ? QStringLiteral("words")
                                                                      : QStringLiteral("message"));
}

void PairScreenModel::setArg(const QVariant& arg) {
    // Stored before anything else, because start() reads it. Until the first open() way_ is empty,
    // so an argument set early is only remembered.
    arg_ = arg;
    const QString way = arg.typeId() == QMetaType::QString ? arg.toString() : QString();
    const QVariantMap map = arg.toMap();
    // The first contact id stays: a later argument does not replace it. A plain string converts to
    // an empty map and so leaves contactId_ empty.
    if (contactId_.isEmpty()) contactId_ = map.value(QStringLiteral("contactId")).toString();
    // A new way in the route opens it once the screen is up.
    if (!way_.isEmpty() && way != way_ &&
        (way == QLatin1String("words") || way == QLatin1String("message") || way == QLatin1String("inPerson")))
        open(way);
    emit changed();
}

void PairScreenModel::setOpener(PairingOpener* opener) {
    if (opener_ == opener) return;
    opener_ = opener;
    emit changed();
}

QString PairScreenModel::title() const {
    // While the contacts are not there yet, or when none has this id, the general title is used.
    if (!contactId_.isEmpty() && state() && state()->contacts)
        for (const auto& c : *state()->contacts)
            if (c.id == contactId_) return texts().pairWithName(c.name);
    return texts().pairTitle();
}

QString PairScreenModel::net() const {
    if (!pairing()) return QStringLiteral("offline");
    switch (pairing()->pairNet()) {
        case DeskPairNet::online: return QStringLiteral("online");
        case DeskPairNet::offline: return QStringLiteral("offline");
        case DeskPairNet::muraboxOff: return QStringLiteral("muraboxOff");
    }
    return QStringLiteral("offline");
}

// A typed name wins over the stored one even when it is empty. Clearing the field therefore counts
// at once, instead of bringing back the saved name until the save timer has run.
QString PairScreenModel::seenAs() const {
    if (name_) return name_->trimmed();
    return state() ? state()->settings.pairingSeenAs.trimmed() : QString();
}

void PairScreenModel::setTtlSeconds(int seconds) {
    // A new value counts from the next invite on; one already made keeps its expiry.
    if (seconds == ttl_) return;
    ttl_ = seconds;
    emit changed();
}

// sent_ and wordsInvite_ are snapshots taken when the invite was made or found. The service's
// record with the same id carries later states such as paired; if it has none, the snapshot is
// used so that the screen does not go blank.
std::optional<PairingRecord> PairScreenModel::current(const std::optional<PairingRecord>& r) const {
    if (!r) return std::nullopt;
    if (auto* p = pairing())
        if (auto now = p->byId(r->id)) return now;
    return r;
}

bool PairScreenModel::answered() const {
    const auto r = current(sent_);
    if (!r) return false;
    // gotReply_ is enough by itself: it is set by a reply event or a pasted reply, whatever state
    // the record shows at that moment.
    return gotReply_ || r->state == core::PairingState::paired || r->state == core::PairingState::verified ||
           r->state == core::PairingState::keysChanged;
}

QString PairScreenModel::answeredText() const {
    return sent_ && pairing() ? texts().noticePairingReplied(pairing()->name(sent_->id)) : QString();
}

QString PairScreenModel::sentExpiry() const {
    const auto r = current(sent_);
    if (!r || !r->expiresAtMs) return {};
    // An invite whose expiry equals the present millisecond already counts as late.
    if (*r->expiresAtMs <= nowMs()) return texts().pairLateCheck();
    return texts().pairExpiresIn() + QLatin1Char(' ') +
           pairingSpan(texts(), std::chrono::milliseconds(*r->expiresAtMs - nowMs()));
}

QString PairScreenModel::relayDown() const {
    const auto r = current(sent_);
    return r && r->relayDown ? r->homeRelay.value_or(QString()) : QString();
}

QVariantList PairScreenModel::words() const { return wordsInvite_ ? wordTilesOf(wordsInvite_->words) : QVariantList(); }

bool PairScreenModel::wordsExpired() const { return wordsInvite_ && wordsInvite_->expiredAt(nowMs()); }

QString PairScreenModel::wordsAnswer() const {
    const auto r = current(wordsInvite_);
    if (!r) return {};
    // Tested first, because wordsReplied_ stays set after the check words matched and would hold
    // the answer at "replied".
    if (r->state == core::PairingState::verified) return QStringLiteral("verified");
    if (wordsReplied_ || r->state == core::PairingState::paired || r->state == core::PairingState::keysChanged)
        return QStringLiteral("replied");
    return {};
}

QString PairScreenModel::wordsAnswerText() const {
    const QString answer = wordsAnswer();
    if (answer.isEmpty() || !pairing()) return {};
    // An answer that is not empty implies wordsInvite_, since current() gives nothing for an empty
    // record. That is why it is dereferenced without a test.
    const QString name = pairing()->name(wordsInvite_->id);
    return answer == QLatin1String("verified") ? texts().sasMatchedTitle(name) : texts().noticePairingReplied(name);
}

void PairScreenModel::verifyWords() {
    if (wordsInvite_ && opener_) opener_->afterReply(wordsInvite_->id);
}

QString PairScreenModel::wordsLeft() const {
    // The countdown is for words still waiting: it disappears once they expire or somebody
    // answers.
    if (!wordsInvite_ || !wordsInvite_->expiresAtMs || wordsExpired() || !wordsAnswer().isEmpty()) return {};
    // The expiry is a point in time, so the rest is a subtraction: expiry at 1,000,000 ms and now
    // at 910,000 ms leave 90,000 ms, a minute and a half.
    return texts().pairWordsDesktopChip(pairingClock(std::chrono::milliseconds(*wordsInvite_->expiresAtMs - nowMs())));
}

void PairScreenModel::open(const QString& way) {
    // The way is set and announced before anything is made, so the screen switches at once and the
    // words or the card follow when ready.
    way_ = way;
    emit changed();
    if (way == QLatin1String("inPerson") && !card_) makeCardTask().then([] {});
    if (way == QLatin1String("words") && !wordsInvite_) makeWords();
}

void PairScreenModel::setName(const QString& name) {
    // Trimmed here, so a name of spaces only counts as empty. Words or a card already on screen
    // are not remade for the new name; copyCard() compares names when the card is copied.
    name_ = name.trimmed();
    nameMissing_ = false;
    // Stopped in every case, so clearing the field also cancels a making that was about to start.
    // It restarts only if the open way still has nothing to show.
    nameTimer_.stop();
    saveTimer_.start();
    emit changed();
    if (!name_->isEmpty() &&
        ((way_ == QLatin1String("words") && !wordsInvite_) || (way_ == QLatin1String("inPerson") && !card_)))
        nameTimer_.start();
}

void PairScreenModel::submitName() {
    if (seenAs().isEmpty()) {
        nameMissing_ = true;
        emit changed();
        return;
    }
    // The card is asked for even if one is shown, so that Enter after a change of name gives a
    // card under the new name. Words already made are kept.
    if (way_ == QLatin1String("inPerson")) makeCardTask().then([] {});
    if (way_ == QLatin1String("words") && !wordsInvite_) makeWords();
}

void PairScreenModel::copy(const QString& text, const QString& toastText) {
    if (auto* clip = QGuiApplication::clipboard()) clip->setText(text);
    emit toast(kToneOk, toastText, QString());
}

// ---------------------------------------------------------------- by message

void PairScreenModel::copyInvite() {
    copyInviteTask().then([] {});
}

QCoro::Task<void> PairScreenModel::copyInviteTask() {
    // Name, contact and validity are read before the first wait, so edits made while the invite is
    // under way do not alter it.
    const QString name = seenAs();
    if (name.isEmpty()) {
        nameMissing_ = true;
        emit changed();
        co_return;
    }
    QPointer<PairScreenModel> self(this);
    QPointer<DeskPairing> state(pairing());
    if (!state || !controller()) co_return;
    const std::optional<QString> contact = contactId_.isEmpty() ? std::nullopt : std::optional(contactId_);
    // ttl_ counts seconds while the call takes microseconds: the default 86400 becomes
    // 86,400,000,000.
    const auto validity = std::chrono::microseconds(std::chrono::seconds(ttl_));
    std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> making =
        [contact, validity, name](PairingApi& a) { return a.makeInvite(contact, validity, std::nullopt, name, false); };
    auto inviting = state->call(making);
    const auto record = co_await inviting;
    if (!self) co_return;
    if (!record) {
        emit toast(kToneRisk, transfer::pairingErrorText(texts(), record.error()), QString());
        co_return;
    }
    const QString link = record->inviteLink.value_or(QString());
    // Awaited before the text reaches the clipboard. In the other order the clipboard watch could
    // offer users their own invite.
    auto marking = deskMarkPairingLinkSeen(*controller(), link);
    co_await marking;
    if (!self) co_return;
    copy(texts().pairInviteMessage(link), texts().pairMessageCopied());
    // One message invite is followed at a time, so the former id leaves the steps set before the
    // new one enters. The former invite is not cancelled by this, and gotReply_ is reset because
    // it spoke of that one.
    if (sent_) deskPairingStepsOnScreen().remove(sent_->id);
    deskPairingStepsOnScreen().insert(record->id);
    sent_ = *record;
    gotReply_ = false;
    emit changed();
}

void PairScreenModel::copySentAgain() {
    if (sent_) copy(texts().pairInviteMessage(sent_->inviteLink.value_or(QString())), texts().pairMessageCopied());
}

void PairScreenModel::cancelSent() {
    if (!sent_ || !pairing()) return;
    QPointer<PairScreenModel> self(this);
    const QString id = sent_->id;
    std::function<QCoro::Task<AppResult<void>>(PairingApi&)> cancelling = [id](PairingApi& a) {
        return a.cancelInvite(id);
    };
    pairing()->call(cancelling).then([self, id](AppResult<void> done) {
        // A failed cancel changes nothing, so the invite stays on screen. If the screen has
        // closed, its destructor has already removed the id.
        if (!done || !self) return;
        deskPairingStepsOnScreen().remove(id);
        // A newer invite may have taken the place of this one during the call; without comparing
        // ids it would be dropped.
        if (self->sent_ && self->sent_->id == id) self->sent_.reset();
        emit self->changed();
    });
}

void PairScreenModel::pasteReply() {
    const auto* clip = QGuiApplication::clipboard();
    const QString text = clip ? clip->text() : QString();
    if (transfer::pairingLinkKind(text) != transfer::PairingLinkKind::reply) {
        emit toast(kToneWarn, texts().pairInvalidLink(), QString());
        return;
    }
    if (!opener_) return;
    // Remembered as seen, so that the clipboard watch does not offer it back.
    if (const auto link = pairingLinkIn(text); link && controller())
        deskMarkPairingLinkSeen(*controller(), *link).then([] {});
    QPointer<PairScreenModel> self(this);
    // An empty string means success. A reply can also be pasted when this screen has sent no
    // invite, and then there is nothing to mark as answered.
    opener_->run(text, contactId_).then([self](QString error) {
        if (!self) return;
        if (!error.isEmpty())
            emit self->toast(kToneWarn, error, QString());
        else if (self->sent_) {
            self->gotReply_ = true;
            emit self->changed();
        }
    });
}

void PairScreenModel::verifySent() {
    if (sent_ && opener_) opener_->afterReply(sent_->id);
}

void PairScreenModel::onEvent(const core::PairingEvent& e) {
    if (e.kind == core::PairingEventKind::replied && !e.pairingId.isEmpty()) {
        // A reply opened by hand is finished by whoever opened it.
        const QString id = e.pairingId;
        // The finishing set is read after the 300 ms, so a reply entered there in the meantime is
        // left alone. With this model as the context object, Qt drops the call if the screen
        // closes first.
        QTimer::singleShot(300, this, [this, id] {
            if (deskPairingFinishing().contains(id)) return;
            if (sent_ && sent_->id == id) gotReply_ = true;
            if (wordsInvite_ && wordsInvite_->id == id) wordsReplied_ = true;
            emit changed();
            // Called for replies to other invites too, since the constructor registered this
            // screen as the one that shows every reply.
            if (opener_) opener_->afterReply(id);
        });
    } else if (e.kind == core::PairingEventKind::failed && e.failure && sent_ && sent_->id == e.pairingId) {
        // The id must leave the set while sent_ still holds it; after the reset there would be
        // nothing to remove it by.
        deskPairingStepsOnScreen().remove(sent_->id);
        sent_.reset();
        emit changed();
        emit outcome(core::pairingFailureName(*e.failure), e.name);
    }
}

// ---------------------------------------------------------------- by words

void PairScreenModel::makeWords(bool fresh) {
    makeWordsTask(fresh).then([] {});
}

QCoro::Task<void> PairScreenModel::makeWordsTask(bool fresh) {
    const QString name = seenAs();
    // Without a name nothing is made and no error is shown; setName() starts the making again once
    // a name is typed.
    if (name.isEmpty()) co_return;
    QPointer<PairScreenModel> self(this);
    QPointer<DeskPairing> state(pairing());
    if (!state) co_return;
    const std::optional<QString> contact = contactId_.isEmpty() ? std::nullopt : std::optional(contactId_);
    // An invite still open in the reloaded records is taken up again, so coming back to the screen
    // shows the same words and not a second set. A call with fresh set wants new words and skips
    // this search.
    if (!wordsInvite_ && !fresh) {
        auto listing = state->reload();
        co_await listing;
        if (!self || !state) co_return;
        if (auto live = openWordsInvite(state->records(), contact, nowMs())) {
            wordsInvite_ = live;
            wordsReplied_ = false;
            emit changed();
            co_return;
        }
    }
    std::function<QCoro::Task<AppResult<PairingRecord>>(PairingApi&)> making = [contact, name](PairingApi& a) {
        return a.makeInvite(contact, kWordsValidity, std::nullopt, name, true);
    };
    auto inviting = state->call(making);
    const auto record = co_await inviting;
    if (!self || !state) co_return;
    // wordsInvite_ is left as it is, so words already on screen stay there beside the error.
    if (!record) {
        wordsError_ = transfer::pairingErrorText(texts(), record.error());
        relayTrouble_ = isRelayFailure(record.error());
        emit changed();
        co_return;
    }
    // The old words go only once the new ones exist; words that made a
    // pairing are no invite any more and stay with it.
    if (wordsInvite_ && wordsAnswer().isEmpty()) {
        const QString old = wordsInvite_->id;
        std::function<QCoro::Task<AppResult<void>>(PairingApi&)> cancelling = [old](PairingApi& a) {
            return a.cancelInvite(old);
        };
        auto dropping = state->call(cancelling);
        // The result is not looked at: the new invite exists by now and is shown whether or not
        // the old one could be cancelled.
        co_await dropping;
        if (!self) co_return;
    }
    wordsInvite_ = *record;
    wordsReplied_ = false;
    wordsError_.clear();
    relayTrouble_ = false;
    emit changed();
}

void PairScreenModel::copyWords() {
    if (wordsInvite_ && !wordsExpired()) copy(pairingWordsText(wordsInvite_->words), texts().pairCopied());
}

// ---------------------------------------------------------------- in person

QCoro::Task<void> PairScreenModel::makeCardTask() {
    const QString name = seenAs();
    if (name.isEmpty()) co_return;
    QPointer<PairScreenModel> self(this);
    QPointer<DeskPairing> state(pairing());
    if (!state) co_return;
    auto making = state->ownCard().cardFor(state->api(), name);
    const auto made = co_await making;
    if (!self) co_return;
    if (!made) {
        emit toast(kToneRisk, transfer::pairingErrorText(texts(), made.error()), QString());
        co_return;
    }
    card_ = *made;
    // This is the name the card was made for, not the present one. The name may have changed
    // during the wait, and copyCard() finds that out by comparing the two.
    cardFor_ = name;
    emit changed();
}

void PairScreenModel::copyCard() {
    if (seenAs().isEmpty()) {
        nameMissing_ = true;
        emit changed();
        return;
    }
    QPointer<PairScreenModel> self(this);
    // The pointer is passed as a parameter and not captured. Parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which is gone once copyCard()
    // returns at the first wait.
    auto copying = [](QPointer<PairScreenModel> self) -> QCoro::Task<void> {
        if (!self->card_ || self->cardFor_ != self->seenAs()) {
            auto making = self->makeCardTask();
            co_await making;
            if (!self || !self->card_) co_return;
        }
        const QString text = self->card_->card;
        if (self->controller()) {
            auto marking = deskMarkPairingLinkSeen(*self->controller(), text);
            co_await marking;
            if (!self) co_return;
        }
        self->copy(text, self->texts().pairCopied());
    };
    copying(self).then([] {});
}

// ---------------------------------------------------------------- what they sent

bool PairScreenModel::ready(const QString& text) const {
    // A device-link code goes on to the linked devices' own dialog.
    const bool devicesOn = controller() && controller()->state().settings.advanced.linkedDevicesOn();
    return transfer::pairingLinkKind(text).has_value() || pairingWordsReady(text) ||
           (devicesOn && devices::isDeviceLinkText(text));
}

void PairScreenModel::clearEnterError() {
    if (enterError_.isEmpty()) return;
    enterError_.clear();
    emit changed();
}

void PairScreenModel::go(const QString& text) {
    goTask(text).then([] {});
}

// The text is taken by value because the coroutine still needs it after go(), which holds only a
// reference, has returned.
QCoro::Task<void> PairScreenModel::goTask(QString text) {
    // going_ lets one opening run at a time; a second press during the waits does nothing.
    if (going_ || !ready(text) || !opener_) co_return;
    const auto kind = transfer::pairingLinkKind(text);
    // Opening a card needs a name for this side, unless a card of our own is already kept. Other
    // links and words are not held up here.
    if (kind == transfer::PairingLinkKind::card && !(pairing() && pairing()->ownCard().value()) && seenAs().isEmpty()) {
        nameMissing_ = true;
        enterError_ = texts().pairSeenAsMissing();
        emit changed();
        co_return;
    }
    QPointer<PairScreenModel> self(this);
    QPointer<PairingOpener> opener(opener_);
    going_ = true;
    enterError_.clear();
    emit changed();
    // Words and device-link codes that have no pairing link kind are not marked as seen.
    if (kind && controller()) {
        auto marking = deskMarkPairingLinkSeen(*controller(), text);
        co_await marking;
        if (!self || !opener) co_return;
    }
    // The card path reads the name from the settings: store a name just typed first.
    if (kind == transfer::PairingLinkKind::card && controller() && name_ &&
        controller()->state().settings.pairingSeenAs != *name_) {
        // This save takes the place of the pending one. Unlike the timer's it is awaited, because
        // the opener must find the new name in the settings.
        saveTimer_.stop();
        DeskSettings s = controller()->state().settings;
        s.pairingSeenAs = *name_;
        auto saving = controller()->saveSettings(s);
        co_await saving;
        if (!self || !opener) co_return;
    }
    // A failure to reach the relays stays by the field, with the advice to pair by message.
    auto opening = opener->run(text, contactId_, true);
    const QString error = co_await opening;
    if (!self) co_return;
    going_ = false;
    enterError_ = error;
    emit changed();
    if (error.isEmpty()) emit entered();
}

}  // namespace korvo::app::desk::pairing
