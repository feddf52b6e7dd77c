/*
 * Holds the desktop's single DeskState and emits stateChanged once a change has really altered it.
 * Reads go through the coroutine API in providers_; their answers are compared with the state and
 * moved in slice by slice, since the list of payments may be huge. Between startLive and stopLive,
 * backend events and a status timer start background reads; such a read notes generation_ before
 * it waits and drops its answer if that live period has ended. User actions run the backend call
 * first in most cases, then read back just the part it touched and return any error to the caller.
 * Locking, or a wallet closing underneath, stops the live period before the state is replaced by
 * its locked form.
 */
#include "desk_controller.hpp"

#include <QLocale>
#include <QThreadPool>

#include <utility>

#include "l10n/app_localizations.h"
#include "process/shortened_wait.hpp"

namespace korvo::app::desk {
namespace {

/// `field` takes `value` when they differ; whether it did.
template <typename T>
bool putSlice(T& field, T value) {
    // Both parameters deduce the same T, so a caller with an optional field has to wrap the value
    // in that optional type itself.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

/// Why the wallet closed, in the language the desktop speaks: the settings'
/// choice, else the system's (as start-up picks the catalogue).
QString closedText(const DeskError& why, const DeskSettings& settings) {
    auto catalogue = AppLocalizations::lookup(
        AppLocalizations::windowLanguage(settings.language.value_or(QString()), AppLocalizations::systemLocales()));
    // A language without a catalogue falls back to English, so there is a text to show in any
    // case.
    return why.text(catalogue ? **catalogue : AppLocalizations::english());
}

/// Lets go of a list of payments on the application's thread pool: freeing
/// tens of thousands of rows takes long on the UI thread.
void freeOnWorker(std::optional<std::vector<Tx>> rows) {
    // A list that was not loaded, or has no rows, costs nothing to free and starts no task.
    if (!rows || rows->empty()) return;
    // The closure may be copied on its way into the pool; behind a shared pointer such a copy
    // takes a pointer and not the rows.
    auto held = std::make_shared<std::vector<Tx>>(std::move(*rows));
    QThreadPool::globalInstance()->start([held]() mutable { held.reset(); });
}

/// The list of payments moved in where it differs from `field`; whichever
/// list is left over (the one replaced, or the new one when equal) is freed
/// on a worker.
bool putRows(std::optional<std::vector<Tx>>& field, std::vector<Tx> value) {
    // A field without a list differs from any list, even an empty one: nullopt against {} counts
    // as moved, so "not loaded" and "no payments" stay distinct to the window.
    if (field && *field == value) {
        freeOnWorker(std::move(value));
        return false;
    }
    // On a first load the exchange gives back nullopt, which freeOnWorker ignores.
    freeOnWorker(std::exchange(field, std::move(value)));
    return true;
}

// Leaves the calling coroutine with the error of `expr`, which is evaluated once. On success the
// value is dropped, so a call whose answer is needed is awaited by hand instead. The do/while
// makes it one statement, which lets it stand under a bare `if`, as in setTor.
#define DESK_TRY(expr)                                                                        \
    do {                                                                                      \
        if (auto r_ = co_await (expr); !r_) co_return std::unexpected(std::move(r_.error())); \
    } while (0)

}  // namespace

// The environment is read on the first call and the result kept for the life of the process;
// setting the variable later changes nothing.
Millis DeskController::statusEvery() {
    static const Millis every =
        platform::shortenedWaitFromEnvironment("KORVO_STATUS_PERIOD_MS", kStatusEvery, Millis{250});
    return every;
}

DeskController::DeskController(std::shared_ptr<DeskProviders> providers, QObject* parent)
    : QObject(parent), providers_(std::move(providers)) {
    // The settings known at boot fill the state before anything is read from the wallet. With host
    // settings present, their status-site choice replaces the one from boot.
    DeskSettings settings = providers_->boot.settings;
    if (providers_->hostSettings) {
        settings.useStatusSite = providers_->hostSettings->statusSite();
        // The host settings may change outside this class. The handler passes the choice to the
        // switch first, then to the state, and skips the state when saveSettings has already put
        // the same value there.
        statusSite_ =
            connect(providers_->hostSettings.get(), &DeskHostSettings::statusSiteChanged, this, [this](bool on) {
                if (providers_->statusSiteSwitch) providers_->statusSiteSwitch(on);
                if (on != state_.settings.useStatusSite) update([on](DeskState& s) { s.settings.useStatusSite = on; });
            });
    }
    // Run once even without host settings, so that the switch and the state start out with the
    // same choice.
    if (providers_->statusSiteSwitch) providers_->statusSiteSwitch(settings.useStatusSite);
    state_.settings = settings;
}

// The clock's callbacks hold a bare `this`; stopLive cancels them before the object goes.
DeskController::~DeskController() { stopLive(); }

// Replaces the whole state, list of payments included, and is meant for a full read or a lock. A
// change of a few fields goes through update, which leaves the list out of the comparison.
void DeskController::set(DeskState next) {
    // The list of payments let go of is freed on a worker.
    if (next == state_) {
        freeOnWorker(std::move(next.txs));
        return;
    }
    // Taken out before the assignment, which would otherwise free the old rows right here on the
    // UI thread.
    std::optional<std::vector<Tx>> old = std::exchange(state_.txs, std::nullopt);
    state_ = std::move(next);
    freeOnWorker(std::move(old));
    emit stateChanged();
}

// `change` sees a state whose txs is nullopt, and whatever it writes there is overwritten
// afterwards; rows go through putRows, placeRow or set. It runs at once, before update returns, so
// it may capture locals by reference.
void DeskController::update(const std::function<void(DeskState&)>& change) {
    // The change is made on a copy of the state without its list of payments,
    // which stays where it is: a copy, a comparison and a release of tens of
    // thousands of rows for a change of a setting stalled the window.
    std::optional<std::vector<Tx>> rows = std::exchange(state_.txs, std::nullopt);
    DeskState next = state_;
    change(next);
    const bool moved = next != state_;
    if (moved) state_ = std::move(next);
    // Put back before the signal, so that a slot reading the state finds the list in place.
    state_.txs = std::move(rows);
    if (moved) emit stateChanged();
}

void DeskController::putBalanceAndRows(Balance balance, std::vector<Tx> rows) {
    // In place: the list is compared and the one let go of freed off the UI thread.
    bool moved = putSlice(state_.balance, std::optional<Balance>(std::move(balance)));
    // `|=` and not `||`: the rows must be placed even when the balance has already moved. One
    // signal then covers both.
    moved |= putRows(state_.txs, std::move(rows));
    if (moved) emit stateChanged();
}

// The two flags go from false to true and not back: settings read from a wallet with tourSeen
// false, while the state holds true, come out true. Without this an older saved copy would show
// the tour or the warning again.
DeskSettings DeskController::keepTourSeen(DeskSettings s) const {
    s.tourSeen = s.tourSeen || state_.settings.tourSeen;
    s.importWarningSeen = s.importWarningSeen || state_.settings.importWarningSeen;
    return s;
}

// Settings read from the wallet pass through here before they enter the state. It reads
// state_.settings, which is still in place while update runs its change.
DeskSettings DeskController::loaded(DeskSettings s) const {
    s = keepTourSeen(std::move(s));
    // The wallet keeps no status-site choice: the settings file holds it.
    if (providers_->hostSettings) s.useStatusSite = providers_->hostSettings->statusSite();
    return s;
}

// Marks the tour in memory without saving. The reference returned is to the live state, so later
// changes show through it; a second call emits nothing.
const DeskState& DeskController::holdTourSeen() {
    update([](DeskState& s) { s.settings.tourSeen = true; });
    return state_;
}

const DeskState& DeskController::holdImportWarningSeen() {
    update([](DeskState& s) { s.settings.importWarningSeen = true; });
    return state_;
}

// Reads everything and replaces the state in one step, so the window gets one signal. If any read
// fails, the state stays as it was. It needs no live period, unlike refreshQuietly.
DeskTask<void> DeskController::refresh() {
    auto api = providers_->api;
    // All nine reads run at once.
    auto account = api->wallets.account();
    auto balance = api->payments.balance();
    auto txs = api->payments.transactions();
    auto contacts = api->contacts.contacts();
    auto status = api->nodes.status();
    auto nodes = api->nodes.nodes();
    auto muraboxes = api->receiving.muraboxes();
    auto address = api->receiving.muraboxAddress();
    auto wallets = api->wallets.wallets();
    auto a = co_await std::move(account);
    auto b = co_await std::move(balance);
    auto t = co_await std::move(txs);
    auto c = co_await std::move(contacts);
    auto st = co_await std::move(status);
    auto n = co_await std::move(nodes);
    auto m = co_await std::move(muraboxes);
    auto ad = co_await std::move(address);
    auto w = co_await std::move(wallets);
    // Checked after all nine have been awaited, so none is left running when an error is returned.
    // With several failures the first in this order is reported: a failed account read hides a
    // failed balance.
    for (const DeskError* e : {a ? nullptr : &a.error(), b ? nullptr : &b.error(), t ? nullptr : &t.error(),
                               c ? nullptr : &c.error(), st ? nullptr : &st.error(), n ? nullptr : &n.error(),
                               m ? nullptr : &m.error(), ad ? nullptr : &ad.error(), w ? nullptr : &w.error()})
        if (e) co_return std::unexpected(*e);
    auto settings = co_await api->settings.settings();
    if (!settings) co_return std::unexpected(settings.error());
    // Starts from an empty DeskState and not a copy, so a field not filled below falls back to its
    // default.
    DeskState next;
    next.account = *a;
    next.balance = *b;
    next.txs = std::move(*t);
    next.contacts = *c;
    next.status = *st;
    next.nodes = *n;
    next.muraboxes = *m;
    next.settings = loaded(*settings);
    next.muraboxAddress = *ad;
    next.wallets = *w;
    // A backend without a history part has no conflicts to show.
    next.oldHistory = (api->history ? api->history->oldHistoryConflicts() : std::vector<ImportConflict>{});
    // Read after the last await, so the revision belongs to the moment the state is set.
    next.session = api->wallets.sessionRevision();
    set(std::move(next));
    co_return DeskResult<void>();
}

// Without a store the settings come from the wallet API. With one, state_.settings stays as it is
// and just the node and murabox lists are read; both must succeed before either is written.
DeskTask<void> DeskController::loadSettings() {
    auto api = providers_->api;
    if (!providers_->store) {
        auto s = co_await api->settings.settings();
        if (!s) co_return std::unexpected(s.error());
        update([&](DeskState& st) { st.settings = loaded(*s); });
        co_return DeskResult<void>();
    }
    auto n = co_await api->nodes.nodes();
    if (!n) co_return std::unexpected(n.error());
    auto m = co_await api->receiving.muraboxes();
    if (!m) co_return std::unexpected(m.error());
    update([&](DeskState& st) {
        st.nodes = *n;
        st.muraboxes = *m;
    });
    co_return DeskResult<void>();
}

QCoro::Task<void> DeskController::startLive() {
    // Ends a period still running, so a second call does not connect the events twice or leave two
    // status timers.
    stopLive();
    auto api = providers_->api;
    live_ = true;
    // Reads begun in an earlier period hold the old number and write nothing into this one.
    ++generation_;
    emit liveChanged();
    auto* events = &api->events;
    events_ = {
        connect(events, &DeskEvents::changes, this, &DeskController::onChange),
        connect(events, &DeskEvents::transactionChanged, this, &DeskController::onTxChanged),
        connect(events, &DeskEvents::balanceChanged, this, [this] { loadBalance(); }),
        connect(events, &DeskEvents::nodeStatusChanged, this, [this] { loadStatus(); }),
        connect(events, &DeskEvents::listenersChanged, this, [this] { loadStatus(); }),
        // Closed underneath (its folder gone, the core's session ended): the
        // backend has locked; the desktop follows as after a failed reopen.
        connect(events, &DeskEvents::walletClosed, this,
                [this](const DeskError& why) {
                    // Stopped first, so no event or timer starts a read on the closed wallet. The
                    // text is built last, from the settings that the locked state keeps.
                    stopLive();
                    if (providers_->clearCopiedPhrase) providers_->clearCopiedPhrase();
                    toLockedState();
                    providers_->closed->set(closedText(why, state_.settings));
                }),
    };
    armStatusTimer();
    // A reload asked for before the live period began runs now, once. live_ must already be true
    // here, or reloadWallet would just mark it as due again.
    if (std::exchange(reloadDue_, false)) reloadWallet();
    const quint64 generation = generation_;
    auto s = co_await api->settings.settings();
    if (!s || !stillLive(generation)) co_return;
    // Copied after the await, so settings changed while the read was under way are kept; just the
    // fields below are taken from the wallet.
    DeskSettings next = state_.settings;
    next.payments = s->payments;
    next.publicMode = s->publicMode;
    if (auto port = s->httpPort()) next.storedHttpPort = *port;
    // One stored choice, linkHttp, drives two flags of the desktop: with linkHttp true, both
    // httpAutostart and directHttp become true.
    next.httpAutostart = s->payments.linkHttp;
    next.muraboxAutostart = s->muraboxAutostart;
    next.torAutostart = s->torAutostart;
    next.directHttp = s->payments.linkHttp;
    next.tor = s->tor;
    // Shown before the save and the autostart, whose failures are ignored: the live period goes on
    // without them.
    update([&](DeskState& st) { st.settings = next; });
    (void)co_await api->settings.saveSettings(next);
    (void)co_await api->settings.startAutostart();
    // Read again after the autostart, and only tor is taken over, so the switch shows what the
    // settings say now and other changes made meanwhile stay.
    auto after = co_await api->settings.settings();
    if (!after || !stillLive(generation)) co_return;
    const bool tor = after->tor;
    update([tor](DeskState& st) { st.settings.tor = tor; });
}

// The status is read at once, the rest after things settle. A further change restarts the wait, so
// a burst of ten ends in one refreshQuietly, kSettleAfter past the tenth.
void DeskController::onChange() {
    loadStatus();
    auto& clock = *providers_->clock;
    if (settleTimer_) clock.cancel(settleTimer_);
    settleTimer_ = clock.callAfter(kSettleAfter, [this] {
        // Zero means no timer. Cleared before the reload, because onTxChanged takes a set timer to
        // mean that a reload is still to come and skips its row.
        settleTimer_ = 0;
        refreshQuietly();
    });
}

// Queues a single row to be read alone, which is cheaper than the list as long as few have
// changed.
void DeskController::onTxChanged(const TxChange& change) {
    // A quiet reload is due: it reads the list, this row with it.
    if (!live_ || settleTimer_) return;
    // A burst of changes reads the list once: the quiet reload after the last.
    if (pendingRows_.size() >= kRowsAlone) {
        pendingRows_.clear();
        pendingIds_.clear();
        pendingKeys_.clear();
        onChange();
        return;
    }
    // A change whose id or key is already waiting needs no second place: the row is read when its
    // turn comes and brings the later change too.
    if ((change.txId && pendingIds_.contains(*change.txId)) || (change.key && pendingKeys_.contains(*change.key)))
        return;
    if (change.txId) pendingIds_.insert(*change.txId);
    if (change.key) pendingKeys_.insert(*change.key);
    pendingRows_.push_back(change);
    readChangedRows();
}

// One reader works through the queue at a time; a call made while it runs returns at once, and the
// running loop picks up the new entry.
QCoro::Task<void> DeskController::readChangedRows() {
    if (readingRows_) co_return;
    readingRows_ = true;
    const quint64 generation = generation_;
    auto api = providers_->api;
    bool failed = false;
    while (!pendingRows_.empty() && stillLive(generation)) {
        const TxChange next = pendingRows_.front();
        pendingRows_.erase(pendingRows_.begin());
        // Forgotten before the read starts: a change to the same row during the read must queue
        // again, as the answer under way may predate it.
        if (next.txId) pendingIds_.erase(*next.txId);
        if (next.key) pendingKeys_.erase(*next.key);
        auto reading = api->payments.transaction(next);
        auto row = co_await reading;
        if (!stillLive(generation)) break;
        // A failed read is not the same as an empty row. The failure leaves the list alone and
        // asks for a full reload; an empty row makes placeRow remove the payment.
        if (!row) {
            failed = true;
            continue;
        }
        placeRow(next, *row);
    }
    readingRows_ = false;
    if (!live_) co_return;
    // A row that could not be read alone comes with the list.
    if (failed) onChange();
    // The loop also ends when its live period does. If a new period began during the wait, its
    // changes found readingRows_ set and were left in the queue; this starts a reader for them
    // under the new generation.
    if (!pendingRows_.empty()) readChangedRows();
}

// One read at a time. Requests that come during a read are folded into one more: three balance
// events while an answer is awaited cause a single further read, whose answer covers all three.
QCoro::Task<void> DeskController::loadBalance() {
    if (!live_) co_return;
    if (readingBalance_) {
        balanceAgain_ = true;
        co_return;
    }
    readingBalance_ = true;
    const quint64 generation = generation_;
    auto api = providers_->api;
    std::optional<Balance> read;
    do {
        balanceAgain_ = false;
        auto reading = api->payments.balance();
        auto b = co_await reading;
        // A failed repeat keeps the balance of the round before it, if there was one.
        if (b) read = *b;
    } while (balanceAgain_ && stillLive(generation));
    readingBalance_ = false;
    if (!read || !stillLive(generation) || state_.balance == read) co_return;
    // In place: the list of payments is not copied for a change of the balance.
    state_.balance = std::move(read);
    emit stateChanged();
}

// Brings the list in line with one row as just read: an empty `row` removes the payment, an
// unknown one goes to the top, a known one is replaced where it stands. The order of the other
// rows does not change.
void DeskController::placeRow(const TxChange& change, const std::optional<Tx>& row) {
    // Without a list yet the next read of the list brings the row.
    if (!state_.txs) return;
    auto& list = *state_.txs;
    // Matched by what the change named and also by what the row read now names, so a listed
    // payment is found, and not inserted twice, when just one of the two fits.
    const std::optional<TxChange> found = row ? std::optional<TxChange>(TxChange::of(*row)) : std::nullopt;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Tx& t) { return change.names(t) || (found && found->names(t)); });
    QString key;
    if (!row) {
        if (it == list.end()) return;
        // Taken before the erase, which ends the life of the element `it` points to.
        key = it->key();
        list.erase(it);
    } else if (it == list.end()) {
        key = row->key();
        list.insert(list.begin(), *row);
    } else {
        // An equal row emits nothing, so reading the same payment twice does not stir the window.
        if (*it == *row) return;
        key = row->key();
        *it = *row;
    }
    // Set just while the signal is delivered: a slot called directly can tell that a single row
    // moved and which one. A queued slot would find it reset.
    changedRow_ = key;
    emit stateChanged();
    changedRow_.reset();
}

// A listed payment gives all the names it has; for one not in the list the key alone must do.
TxChange DeskController::changeOfKey(const QString& key) const {
    if (state_.txs)
        for (const Tx& t : *state_.txs)
            if (t.key() == key) return TxChange::of(t);
    return TxChange{std::nullopt, key, std::nullopt};
}

// Used after an action on one payment, in place of reading the whole list. A failed read is
// returned and leaves the list as it was.
DeskTask<void> DeskController::reloadRow(TxChange change) {
    auto reading = providers_->api->payments.transaction(change);
    auto row = co_await reading;
    if (!row) co_return std::unexpected(row.error());
    placeRow(change, *row);
    co_return DeskResult<void>();
}

void DeskController::armStatusTimer() {
    statusTimer_ = providers_->clock->callAfter(statusEvery(), [this] {
        // The timer fires once, so its id is spent. It is armed again before the status is asked
        // for, which keeps the period from stretching by the time the answer takes.
        statusTimer_ = 0;
        if (!live_) return;
        armStatusTimer();
        loadStatus();
    });
}

// May be called when nothing is live: the disconnects and cancels find nothing, and liveChanged is
// emitted just on a real change. Reads under way are not cancelled; stillLive turns their answers
// away.
void DeskController::stopLive() {
    for (auto& c : events_) disconnect(c);
    events_.clear();
    pendingRows_.clear();
    pendingIds_.clear();
    pendingKeys_.clear();
    auto& clock = *providers_->clock;
    if (statusTimer_) clock.cancel(statusTimer_);
    if (settleTimer_) clock.cancel(settleTimer_);
    statusTimer_ = settleTimer_ = 0;
    if (live_) {
        live_ = false;
        emit liveChanged();
    }
}

QCoro::Task<void> DeskController::loadStatus() {
    if (!live_) co_return;
    const quint64 generation = generation_;
    auto api = providers_->api;
    auto status = co_await api->nodes.status();
    if (!status || !stillLive(generation)) co_return;
    // Read with no await between it and the writes below, so status and session revision enter the
    // state together.
    const qint64 session = api->wallets.sessionRevision();
    if (state_.status == *status && state_.session == session) co_return;
    // In place: the list of payments is not copied for a change of the status.
    state_.status = std::move(*status);
    state_.session = session;
    emit stateChanged();
}

// The background counterpart of refresh: one read after another, and any failure gives up silently
// with the state unchanged, since nobody waits for an answer. Nothing is written until the last
// read is in and the period is found still live.
QCoro::Task<void> DeskController::refreshQuietly() {
    if (!live_) co_return;
    const quint64 generation = generation_;
    auto api = providers_->api;
    auto b = co_await api->payments.balance();
    if (!b) co_return;
    auto t = co_await api->payments.transactions();
    if (!t) co_return;
    auto c = co_await api->contacts.contacts();
    if (!c) co_return;
    auto n = co_await api->nodes.nodes();
    if (!n) co_return;
    auto m = co_await api->receiving.muraboxes();
    if (!m) co_return;
    auto st = co_await api->nodes.status();
    if (!st || !stillLive(generation)) co_return;
    // Written in place, each slice moved in where it differs: a copy of the
    // whole state would copy the list of payments, of tens of thousands of rows.
    bool moved = false;
    moved |= putSlice(state_.balance, std::optional<Balance>(std::move(*b)));
    moved |= putRows(state_.txs, std::move(*t));
    moved |= putSlice(state_.contacts, std::optional<std::vector<Contact>>(std::move(*c)));
    moved |= putSlice(state_.nodes, std::optional<std::vector<NodeServer>>(std::move(*n)));
    moved |= putSlice(state_.muraboxes, std::optional<std::vector<MuraboxServer>>(std::move(*m)));
    moved |= putSlice(state_.status, std::optional<ServiceStatus>(std::move(*st)));
    moved |=
        putSlice(state_.oldHistory, api->history ? api->history->oldHistoryConflicts() : std::vector<ImportConflict>{});
    if (moved) emit stateChanged();
}

QCoro::Task<void> DeskController::reloadWallet() {
    // With an account in the state but no live period yet, the wish is kept for startLive. Without
    // an account there is nothing to reload, as opening a wallet reads it afresh.
    if (!live_) {
        // The opening's own read may have come before what asked for this one.
        if (state_.account) reloadDue_ = true;
        co_return;
    }
    const quint64 generation = generation_;
    auto api = providers_->api;
    auto b = co_await api->payments.balance();
    if (!b) co_return;
    auto t = co_await api->payments.transactions();
    if (!t || !stillLive(generation)) co_return;
    putBalanceAndRows(std::move(*b), std::move(*t));
}

void DeskController::toLockedState() {
    // A reload still due was meant for the wallet now closed and must not run for the next one
    // opened.
    reloadDue_ = false;
    set(state_.locked());
}

DeskTask<void> DeskController::lock() {
    // The copied phrase is cleared before the lock is tried, so it goes even when the wallet
    // refuses to lock.
    if (providers_->clearCopiedPhrase) providers_->clearCopiedPhrase();
    auto api = providers_->api;
    // A lock the wallet refused leaves it open: the desktop stays on it, and
    // its updates go on. Reads still under way when the lock went through are
    // of the last live period and write nothing.
    DESK_TRY(api->wallets.lock());
    stopLive();
    toLockedState();
    co_return DeskResult<void>();
}

// Runs an action that may close and reopen the wallet, then reads what a reopening can change:
// status, murabox address and session revision. `action` is held by reference, so the caller must
// keep it until this task ends.
DeskTask<void> DeskController::reopening(const std::function<DeskTask<void>()>& action) {
    auto api = providers_->api;
    auto r = co_await action();
    if (!r) {
        // The wallet did not come back after the action, so the desktop goes to the locked state
        // and says why. Other errors leave the wallet open and go to the caller alone.
        if (r.error().kind == DeskErrorKind::locked) {
            stopLive();
            toLockedState();
            providers_->closed->set(closedText(r.error(), state_.settings));
        }
        co_return std::unexpected(r.error());
    }
    auto status = co_await api->nodes.status();
    if (!status) co_return std::unexpected(status.error());
    // With no wallet open there is no address or session to read, just the status.
    if (!state_.account) {
        update([&](DeskState& s) { s.status = *status; });
        co_return DeskResult<void>();
    }
    auto address = co_await api->receiving.muraboxAddress();
    if (!address) co_return std::unexpected(address.error());
    const qint64 session = api->wallets.sessionRevision();
    update([&](DeskState& s) {
        s.status = *status;
        s.muraboxAddress = *address;
        s.session = session;
    });
    co_return DeskResult<void>();
}

DeskTask<void> DeskController::useMurabox(QString address) {
    auto api = providers_->api;
    // A named local, kept in this coroutine's frame while reopening refers to it. It captures by
    // value, so the address outlives the call that passed it; the node functions below work the
    // same way.
    const std::function<DeskTask<void>()> action = [api, address] { return api->receiving.useMurabox(address); };
    co_return co_await reopening(action);
}
DeskTask<void> DeskController::useNode(QString url) {
    auto api = providers_->api;
    const std::function<DeskTask<void>()> action = [api, url] { return api->nodes.useNode(url); };
    co_return co_await reopening(action);
}
DeskTask<void> DeskController::useBuiltInNode() {
    auto api = providers_->api;
    const std::function<DeskTask<void>()> action = [api] { return api->nodes.useBuiltInNode(true); };
    co_return co_await reopening(action);
}
DeskTask<void> DeskController::followBuiltInNode() {
    auto api = providers_->api;
    const std::function<DeskTask<void>()> action = [api] { return api->nodes.followBuiltInNode(); };
    co_return co_await reopening(action);
}
DeskTask<void> DeskController::useNodeForSession(QString url) {
    auto api = providers_->api;
    const std::function<DeskTask<void>()> action = [api, url] { return api->nodes.useNodeForSession(url); };
    co_return co_await reopening(action);
}

// For actions whose caller waits for the result: unlike loadStatus it returns the error and works
// outside a live period.
DeskTask<void> DeskController::reloadStatus() {
    auto st = co_await providers_->api->nodes.status();
    if (!st) co_return std::unexpected(st.error());
    update([&](DeskState& s) { s.status = *st; });
    co_return DeskResult<void>();
}

// Takes its pointers by value, so the API and the device service stay alive in the coroutine's
// frame until the payment is done. Without a device service the payment goes out directly.
DeskTask<SendResult> DeskController::sendAfterDevices(std::shared_ptr<DeskWalletApi> api,
                                                      std::shared_ptr<DeskDeviceService> devices, SendRequest request) {
    if (devices) co_await devices->beforeSend();
    co_return co_await api->payments.send(std::move(request));
}

DeskTask<SendResult> DeskController::send(SendRequest request) {
    auto api = providers_->api;
    // Held for the whole send, so the service told of the payment afterwards is the one asked
    // before it, even if the handle has changed.
    auto devices = providers_->deviceHandle->service;
    auto sending = sendAfterDevices(api, devices, request);
    auto result = co_await providers_->sending->during(std::move(sending));
    if (!result) co_return std::unexpected(result.error());
    if (devices) devices->announceNow();
    // The payment's row came with the answer; of the rest only the balance moved.
    const Tx* row = nullptr;
    if (const auto* done = std::get_if<SendDone>(&*result))
        row = &done->tx;
    else if (const auto* file = std::get_if<SendFileReady>(&*result))
        row = &file->tx;
    if (row) placeRow(TxChange::of(*row), *row);
    auto reading = api->payments.balance();
    auto b = co_await reading;
    // A failed balance read is passed over: the payment has gone through, and an error here would
    // report it as failed.
    if (b && state_.balance != *b) {
        state_.balance = *b;
        emit stateChanged();
    }
    co_return *result;
}

DeskTask<void> DeskController::cancelTx(std::int64_t id) {
    DESK_TRY(providers_->api->payments.cancelTx(id));
    // Reached just when the cancel succeeded. An error returned after this point comes from
    // reading the row again, not from the cancel.
    if (auto devices = providers_->deviceHandle->service) devices->announceNow();
    auto reloading = reloadRow(TxChange{id, std::nullopt, std::nullopt});
    co_return co_await reloading;
}

DeskTask<void> DeskController::repostTx(std::int64_t id) {
    DESK_TRY(providers_->api->payments.repostTx(id));
    auto reloading = reloadRow(TxChange{id, std::nullopt, std::nullopt});
    co_return co_await reloading;
}

DeskTask<void> DeskController::resendTx(std::int64_t id) {
    DESK_TRY(providers_->api->payments.resendTx(id));
    auto reloading = reloadRow(TxChange{id, std::nullopt, std::nullopt});
    co_return co_await reloading;
}

DeskTask<void> DeskController::setTxLabel(QString key, std::optional<QString> label) {
    DESK_TRY(providers_->api->payments.setTxLabel(key, label));
    // The key is looked up after the call, in the list as it stands now, which may have changed
    // during the wait.
    auto reloading = reloadRow(changeOfKey(key));
    co_return co_await reloading;
}

DeskTask<void> DeskController::setTxDetails(QString key, QString counterparty, QString note, QString transport) {
    DESK_TRY(providers_->api->payments.setTxDetails(key, counterparty, note, transport));
    auto reloading = reloadRow(changeOfKey(key));
    co_return co_await reloading;
}

// The count affects the balance as well as the rows, so both are read again and written under one
// signal.
DeskTask<void> DeskController::setMinConfirmations(int count) {
    auto api = providers_->api;
    DESK_TRY(api->settings.setMinimumConfirmations(count));
    auto b = co_await api->payments.balance();
    if (!b) co_return std::unexpected(b.error());
    auto t = co_await api->payments.transactions();
    if (!t) co_return std::unexpected(t.error());
    putBalanceAndRows(std::move(*b), std::move(*t));
    co_return DeskResult<void>();
}

DeskTask<void> DeskController::syncNow() {
    if (auto devices = providers_->deviceHandle->service) devices->sync();
    auto synced = co_await providers_->api->nodes.syncNow();
    // Runs even when the sync failed, so the window shows what is known. The sync's error is
    // reported ahead of one from the refresh.
    auto refreshed = co_await refresh();
    if (!synced) co_return std::unexpected(synced.error());
    co_return refreshed;
}

DeskTask<void> DeskController::saveSettings(DeskSettings settings) {
    auto api = providers_->api;
    const DeskSettings s = keepTourSeen(std::move(settings));
    // The state takes the settings before any of them is saved, so the window answers at once.
    update([&](DeskState& st) { st.settings = s; });
    if (providers_->statusSiteSwitch) providers_->statusSiteSwitch(s.useStatusSite);
    // Skipped when the host already holds this choice. The state has it by now, so the handler
    // connected in the constructor finds nothing left to update.
    if (providers_->hostSettings && providers_->hostSettings->statusSite() != s.useStatusSite)
        co_await providers_->hostSettings->setStatusSite(s.useStatusSite);
    DESK_TRY(api->settings.saveSettings(s));
    if (auto store = providers_->store) {
        auto saved = co_await store->saveSettings(s);
        if (!saved) co_return std::unexpected(settingsNotSaved(saved.error().message));
    }
    // Settings can be saved without an open wallet; the status is read again just with one.
    if (state_.account) co_return co_await reloadStatus();
    co_return DeskResult<void>();
}

DeskTask<void> DeskController::setTor(bool on) {
    auto api = providers_->api;
    DeskSettings s = state_.settings;
    s.tor = s.torAutostart = on;
    update([&](DeskState& st) { st.settings = s; });
    auto current = co_await api->settings.settings();
    if (!current) co_return std::unexpected(current.error());
    // Saved just when the stored autostart differs: with torAutostart already true and `on` true
    // the save is skipped, but setTor(true) below still runs, as Tor may be off for now.
    if (current->torAutostart != on) DESK_TRY(api->settings.saveSettings(s));
    DESK_TRY(api->receiving.setTor(on));
    co_return co_await reloadStatus();
}

DeskTask<void> DeskController::setHttp(bool on) {
    auto api = providers_->api;
    // Kept whole for the way back: if listening cannot be switched, the state and the wallet both
    // get these settings again.
    const DeskSettings previous = state_.settings;
    DeskSettings s = previous;
    s.payments.linkHttp = s.directHttp = s.httpAutostart = on;
    update([&](DeskState& st) { st.settings = s; });
    DESK_TRY(api->settings.saveSettings(s));
    auto listening = co_await api->receiving.setHttpListening(on);
    if (!listening) {
        // The result of the second save is ignored, so the caller hears why listening failed and
        // not about the undoing.
        update([&](DeskState& st) { st.settings = previous; });
        (void)co_await api->settings.saveSettings(previous);
        co_return std::unexpected(listening.error());
    }
    co_return co_await reloadStatus();
}

DeskTask<void> DeskController::setMuraboxListening(bool on) {
    DESK_TRY(providers_->api->receiving.setMuraboxListening(on));
    co_return co_await reloadStatus();
}

DeskTask<void> DeskController::setListening(bool on) {
    DESK_TRY(providers_->api->receiving.setListening(on));
    co_return co_await reloadStatus();
}

/// Contacts, and the activity when it is shown (contact names appear in it).
DeskTask<void> DeskController::reloadContactsAndActivity() {
    auto api = providers_->api;
    auto c = co_await api->contacts.contacts();
    if (!c) co_return std::unexpected(c.error());
    std::optional<std::vector<Tx>> txs;
    // A list not loaded yet is not fetched for the sake of a name. Both reads finish before either
    // slice is written, so the names in the list do not lag behind the contacts.
    if (state_.txs) {
        auto t = co_await api->payments.transactions();
        if (!t) co_return std::unexpected(t.error());
        txs = *t;
    }
    bool moved = putSlice(state_.contacts, std::optional<std::vector<Contact>>(std::move(*c)));
    if (txs) moved |= putRows(state_.txs, std::move(*txs));
    if (moved) emit stateChanged();
    co_return DeskResult<void>();
}

DeskTask<QString> DeskController::saveContact(Contact contact) {
    auto id = co_await providers_->api->contacts.saveContact(contact);
    if (!id) co_return std::unexpected(id.error());
    // The contact is saved by now; an error from here concerns the reading back.
    DESK_TRY(reloadContactsAndActivity());
    co_return *id;
}

DeskTask<void> DeskController::deleteContact(QString id) {
    DESK_TRY(providers_->api->contacts.deleteContact(id));
    co_return co_await reloadContactsAndActivity();
}

// Stops at the first failure: of five contacts with the third refused, two stay saved and the last
// two are not tried. The list is therefore read again in either case, and the failed save is
// reported ahead of a failed read.
DeskTask<void> DeskController::saveContacts(std::vector<Contact> contacts) {
    auto api = providers_->api;
    std::optional<DeskError> failure;
    for (const Contact& c : contacts) {
        auto r = co_await api->contacts.saveContact(c);
        if (!r) {
            failure = r.error();
            break;
        }
    }
    auto c = co_await api->contacts.contacts();
    if (c) update([&](DeskState& s) { s.contacts = *c; });
    if (failure) co_return std::unexpected(*failure);
    if (!c) co_return std::unexpected(c.error());
    co_return DeskResult<void>();
}

DeskTask<void> DeskController::addNode(NodeServer node) {
    auto api = providers_->api;
    DESK_TRY(api->nodes.addNode(node));
    // Read back rather than appended here, so the state shows the list as the backend keeps it.
    auto n = co_await api->nodes.nodes();
    if (!n) co_return std::unexpected(n.error());
    update([&](DeskState& s) { s.nodes = *n; });
    co_return DeskResult<void>();
}

DeskTask<std::vector<WalletEntry>> DeskController::loadWallets() {
    auto w = co_await providers_->api->wallets.wallets();
    if (!w) co_return std::unexpected(w.error());
    update([&](DeskState& s) { s.wallets = *w; });
    co_return *w;
}

DeskTask<void> DeskController::removeWallet(QString id, WalletRemoval removal, std::optional<QString> password) {
    auto api = providers_->api;
    // Noted before the first await and used after the removal, so the later steps do not depend on
    // what the state holds by then.
    const bool open = state_.account && state_.account->id == id;
    // Removing the open wallet asks for its password first, before anything is touched. For a
    // wallet that is not open, or another kind of removal, the password is handed on unchecked.
    if (open && removal == WalletRemoval::remove) {
        if (!password || password->isEmpty())
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrEnterPassword));
        auto ok = co_await api->wallets.checkPassword(*password);
        // A check that could not run and a wrong password are separate outcomes: the first returns
        // its own error, the second wrongPassword.
        if (!ok) co_return std::unexpected(ok.error());
        if (!*ok)
            co_return std::unexpected(
                DeskError::keyed(DeskErrorKind::wrongPassword, &AppLocalizations::deskErrWrongPassword));
    }
    const QString givenPassword = password.value_or(QString());
    auto removed = co_await api->wallets.removeWallet(id, removal, givenPassword);
    // Locked and listed again whether or not the removal went through.
    if (open) {
        auto locked = co_await lock();
        // Returned here just when the removal went through; if both failed, the removal's error is
        // the one reported below.
        if (!locked && removed) co_return locked;
    }
    auto listed = co_await loadWallets();
    if (!removed) co_return std::unexpected(removed.error());
    if (!listed) co_return std::unexpected(listed.error());
    co_return DeskResult<void>();
}

// The account is read again just when the renamed wallet is the open one. Account and list are
// written in one update, so the window does not show the old name beside the new.
DeskTask<void> DeskController::renameWallet(QString id, QString name) {
    auto api = providers_->api;
    DESK_TRY(api->wallets.renameWallet(id, name));
    std::optional<WalletAccount> account;
    if (state_.account && state_.account->id == id) {
        auto a = co_await api->wallets.account();
        if (!a) co_return std::unexpected(a.error());
        account = *a;
    }
    auto w = co_await api->wallets.wallets();
    if (!w) co_return std::unexpected(w.error());
    update([&](DeskState& s) {
        if (account) s.account = *account;
        s.wallets = *w;
    });
    co_return DeskResult<void>();
}

DeskTask<void> DeskController::resolveOldHistory(std::optional<std::map<QString, QString>> choices) {
    // Cleared before the answer, so the question leaves the window at once.
    update([](DeskState& s) { s.oldHistory.clear(); });
    // Noted now because `choices` is moved from below.
    const bool given = choices.has_value();
    auto* history = providers_->api->history;
    auto resolving =
        history ? history->resolveOldHistory(std::move(choices)) : deskRefused<void>(historyBackupUnavailable());
    DESK_TRY(std::move(resolving));
    // With choices given the history may have changed, so everything is read again; without them
    // the cleared list is the one change to the state.
    if (given) co_return co_await refresh();
    co_return DeskResult<void>();
}

}  // namespace korvo::app::desk
