/*
 * Turns what happens in the wallet into what the shell shows: toasts for invoices and pairing,
 * badges, visible routes and the question about old history. Signals of the controller, the
 * invoices and the pairing service come in, and most reactions depend on whether the shell is
 * mounted. Pairing events also depend on the application being active; those that can't be read
 * yet wait in `untold_`. While mounted, a timer that arms itself again keeps collecting from the
 * pairing service.
 */
#include "shell_reactions.hpp"

#include "process/shortened_wait.hpp"

#include <QGuiApplication>

#include <utility>

#include "desk_controller.hpp"
#include "desk_invoices.hpp"
#include "desk_nav.hpp"
#include "desk_pairing.hpp"

namespace korvo::app::desk {

namespace {
/// Pairing events kept while the shell is not shown: a collect's worth.
constexpr std::size_t kUntoldKept = 16;
}  // namespace

// An empty text in the result means there is no toast to show, and `onInvoice` checks for that.
DeskToastText invoiceToast(const AppLocalizations& l, const InvoiceNotice& n,
                           const std::function<QString(std::int64_t)>& amountText) {
    using K = InvoiceNoticeKind;
    using T = DeskToastTone;
    switch (n.kind) {
        case K::paid: {
            // Without a formatter the bare integer is shown, so an amount of 1500 reads "1500".
            const QString amount = amountText ? amountText(n.amount) : QString::number(n.amount);
            // An invoice paid by file may come back with no payer known.
            if (n.party.trimmed().isEmpty()) return {l.deskInvNoticePaidUnnamed(amount), T::ok};
            return {l.deskInvNoticePaid(n.party, amount), T::ok};
        }
        case K::declined: return {l.deskInvNoticeDeclined(n.party), T::warn};
        case K::issuedExpired: return {l.deskInvNoticeIssuedExpired(), T::neutral};
        case K::bounced: return {l.deskInvIssuerBounced(n.party), T::warn};
        case K::withdrawn: return {l.deskInvNoticeWithdrawn(n.party), T::neutral};
        case K::expired: return {l.deskInvNoticeExpired(), T::neutral};
        case K::unknownPayment: return {l.deskInvNoticeUnknownPayment(), T::warn};
        case K::unknownAnswer: return {l.deskInvNoticeUnknownAnswer(), T::warn};
        case K::receiveSuperseded: return {l.deskInvNoticeReceiveSuperseded(), T::neutral};
    }
    return {};
}

DeskShellReactions::DeskShellReactions(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), oldHistory_(std::make_unique<DeskHistoryConflicts>()) {
    oldHistory_->setWords({parts_.amountText, parts_.dayText, parts_.methodText});
    // The default captures its own copy of the amount formatter, so it does not depend on `parts_`
    // later.
    if (!parts_.noticeOf)
        parts_.noticeOf = [amount = parts_.amountText](const AppLocalizations& l, const core::PairingEvent& e) {
            return pairingNoticeOf(l, e, amount);
        };
    if (!parts_.onScreen) parts_.onScreen = pairingEventOnScreen;
    if (parts_.invoices) connect(parts_.invoices, &DeskInvoices::notice, this, &DeskShellReactions::onInvoice);
    if (parts_.pairing) connect(parts_.pairing, &DeskPairing::pairingEvent, this, &DeskShellReactions::onPairing);
    // The routes and badges below are worked out from the state on each call, so a counter and a
    // signal tell their readers when to ask again.
    auto bump = [this] {
        ++navRevision_;
        emit navChanged();
    };
    if (parts_.controller) {
        connect(parts_.controller, &DeskController::stateChanged, this, bump);
        connect(parts_.controller, &DeskController::stateChanged, this, &DeskShellReactions::checkOldHistory);
    }
    if (parts_.invoices) connect(parts_.invoices, &DeskInvoices::bookChanged, this, bump);
    if (parts_.pairing) connect(parts_.pairing, &DeskPairing::apiChanged, this, bump);
    // Another wallet's pairing service: what the last one told is not this
    // wallet's. A lock and the unlock of the same wallet keep them.
    if (parts_.pairing) connect(parts_.pairing, &DeskPairing::apiChanged, this, &DeskShellReactions::walletChanged);
    // Only a GUI application reports its state; under a plain core application the cast gives null
    // and `away_` is not changed by this signal.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &DeskShellReactions::applicationStateChanged);
}

void DeskShellReactions::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        away_ = true;
        return;
    }
    // Becoming active counts as a return only after an absence was seen, so a repeated active
    // state neither tells events nor syncs devices again.
    if (!std::exchange(away_, false)) return;
    tellUntold();
    if (mounted_ && parts_.controller) parts_.controller->syncDevices();
}

void DeskShellReactions::walletChanged() {
    const std::optional<QString> now = parts_.pairing ? parts_.pairing->wallet() : std::nullopt;
    // A locked wallet has no name here, and the last known one is kept. Going from A to none to A
    // keeps the waiting events; going from A to none to B clears them.
    if (!now) return;
    if (untoldOf_ && *untoldOf_ != *now) untold_.clear();
    untoldOf_ = now;
}

void DeskShellReactions::tellUntold() {
    if (!mounted_ || away_) return;
    // The list is emptied before the first event is told, so an event that arrives meanwhile goes
    // into a fresh list and not into the one being walked.
    for (const core::PairingEvent& e : std::exchange(untold_, {})) tellPairing(e);
}

// One transaction that is not posted and not cancelled is enough to show the outputs, even with
// the advanced feature off.
bool DeskShellReactions::outputsShown() const {
    if (!parts_.controller) return false;
    const DeskState& s = parts_.controller->state();
    if (s.txs)
        for (const Tx& t : *s.txs)
            if (t.notPosted && t.state != TxState::cancelled) return true;
    return s.settings.advanced.has(platform::AdvancedFeature::outputs);
}

bool DeskShellReactions::invoicesShown() const {
    return parts_.controller && deskInvoicesShown(parts_.controller->state(), parts_.controller->api());
}

int DeskShellReactions::activityBadge() const { return parts_.controller ? parts_.controller->pendingFiles() : 0; }

int DeskShellReactions::invoiceBadge() const { return parts_.invoices ? parts_.invoices->badge() : 0; }

// Routes not listed are shown, and without a controller every route is. The pairing pages need
// pairing switched on and, when a pairing service object exists, its consent too.
bool DeskShellReactions::routeShown(const QString& name) const {
    if (!parts_.controller) return true;
    const DeskState& s = parts_.controller->state();
    switch (deskRouteNamed(name)) {
        case DeskRoute::pair:
        case DeskRoute::pairPending: return deskPairingOn(s) && (!parts_.pairing || parts_.pairing->pairs());
        case DeskRoute::invoices:
        case DeskRoute::invoiceIssue:
        case DeskRoute::invoiceReview:
        case DeskRoute::settingsInvoices: return invoicesShown();
        case DeskRoute::settingsDevices: return s.settings.advanced.linkedDevicesOn();
        default: return true;
    }
}

DeskShellReactions::~DeskShellReactions() {
    // The timer's callback uses this object, so it must not outlive it. A `timer_` of 0 means none
    // is armed.
    if (timer_) parts_.clock->cancel(timer_);
}

const AppLocalizations& DeskShellReactions::strings() const {
    return parts_.strings ? parts_.strings() : AppLocalizations::english();
}

void DeskShellReactions::setMounted(bool on) {
    if (on == mounted_) return;
    mounted_ = on;
    // Cancelled in both directions: hiding the shell stops the collecting, and showing it starts
    // from a clean timer, so two chains never run side by side.
    if (timer_) parts_.clock->cancel(timer_);
    timer_ = 0;
    emit mountedChanged();
    if (!on) return;
    // Events kept from before are told ahead of the new collection, whose events can then only
    // come after them.
    tellUntold();
    collect(core::PairingCollectTrigger::open);
    armCollect();
    checkOldHistory();
}

void DeskShellReactions::checkOldHistory() {
    // State changes call this often; `askingOld_` keeps a second question from opening while one
    // is open or its answer is still being resolved.
    if (!mounted_ || askingOld_ || !parts_.controller) return;
    const std::vector<ImportConflict>& pending = parts_.controller->state().oldHistory;
    if (pending.empty()) return;
    askingOld_ = true;
    oldHistory_->ask(pending, true);
    emit oldHistoryAsked();
}

void DeskShellReactions::answerOldHistory(const QVariant& choices) {
    if (!askingOld_) return;
    // With the shell gone the answer is not passed on. The question only ends, and the next mount
    // asks again if conflicts are still pending.
    if (!mounted_ || !parts_.controller) {
        askingOld_ = false;
        emit oldHistoryAsked();
        return;
    }
    std::optional<std::map<QString, QString>> answer;
    // A null or invalid value is passed on as no answer at all, which differs from an empty map,
    // an answer without choices. The controller takes texts, so a true choice for a key becomes
    // "true" and any other "false".
    if (choices.isValid() && !choices.isNull()) {
        answer.emplace();
        const QVariantMap map = choices.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            (*answer)[it.key()] = it.value().toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    resolveOld(std::move(answer));
}

QCoro::Task<void> DeskShellReactions::resolveOld(std::optional<std::map<QString, QString>> choices) {
    QPointer<DeskShellReactions> self(this);
    QPointer<DeskController> controller = parts_.controller;
    auto resolving = controller->resolveOldHistory(std::move(choices));
    auto done = co_await resolving;
    // This object may be deleted during the wait, so no member may be touched before this check.
    if (!self) co_return;
    if (!done && mounted_) emit toast(done.error().text(strings()), int(DeskToastTone::warn));
    // Cleared after a failure too; conflicts that are still pending then lead to the question
    // being asked again.
    askingOld_ = false;
    emit oldHistoryAsked();
    // A list that arrived while this answer was on its way is asked now.
    checkOldHistory();
}

// The environment is read on the first call only, so changing the variable later has no effect in
// the same run.
Millis DeskShellReactions::collectPeriod() {
    static const Millis period =
        platform::shortenedWaitFromEnvironment("KORVO_COLLECT_PERIOD_MS", kCollectPeriod, Millis{500});
    return period;
}

void DeskShellReactions::armCollect() {
    // The timer fires once and is armed again after each collection. `timer_` is set to 0 first,
    // so that a spent timer is not cancelled later.
    timer_ = parts_.clock->callAfter(collectPeriod(), [this] {
        timer_ = 0;
        if (!mounted_) return;
        collect(core::PairingCollectTrigger::foreground);
        armCollect();
    });
}

void DeskShellReactions::collect(core::PairingCollectTrigger trigger) {
    if (!parts_.pairing) return;
    auto api = parts_.pairing->api();
    if (!api || !api->supported()) return;
    // Not awaited: what the collection finds arrives as pairing events.
    [](std::shared_ptr<PairingApi> api, core::PairingCollectTrigger trigger) -> QCoro::Task<> {
        // The service pointer and the trigger are parameters and not captures: parameters live in
        // the coroutine's frame, while captures would die with the temporary lambda at the end of
        // the calling statement.
        auto collecting = api->collect(trigger);
        co_await collecting;
    }(std::move(api), trigger);
}

void DeskShellReactions::onInvoice(const InvoiceNotice& notice) {
    // Unlike pairing events, an invoice notice that arrives without a mounted shell is not kept
    // for later.
    if (!mounted_) return;
    const DeskToastText t = invoiceToast(strings(), notice, parts_.amountText);
    if (!t.text.isEmpty()) emit toast(t.text, int(t.tone));
}

void DeskShellReactions::onPairing(const core::PairingEvent& event) {
    // The refresh comes before the checks below, so a finalized payment updates the wallet's state
    // even when its toast has to wait or is never shown.
    if (event.kind == core::PairingEventKind::paymentFinalized && parts_.controller)
        parts_.controller->refresh().then([](DeskResult<void>) {});
    if (!parts_.noticeOf) return;
    // A toast nobody can read (no shell, or the window behind another one)
    // would spend a notice the core gives once: it waits for the user.
    if (!mounted_ || away_) {
        // When the list is full, new events are dropped and the oldest stay: of 20 events, the
        // first 16 are told later.
        if (untold_.size() < kUntoldKept) untold_.push_back(event);
        return;
    }
    tellPairing(event);
}

void DeskShellReactions::tellPairing(const core::PairingEvent& event) {
    const auto notice = parts_.noticeOf(strings(), event);
    if (!notice) return;
    // An event the current page already shows gets no toast. This is asked at the time of telling,
    // so a kept event is judged by the page open then.
    if (parts_.onScreen && parts_.onScreen(event)) return;
    const DeskToastTone tone = notice->level == PairingNoticeLevel::success   ? DeskToastTone::ok
                               : notice->level == PairingNoticeLevel::warning ? DeskToastTone::warn
                                                                              : DeskToastTone::info;
    // A notice with a check-words id goes out by its own signal, which carries the id along with
    // the text and tone.
    if (!notice->checkWordsId.isEmpty())
        emit checkWordsToast(notice->text, int(tone), notice->checkWordsId);
    else
        emit toast(notice->text, int(tone));
}

}  // namespace korvo::app::desk
