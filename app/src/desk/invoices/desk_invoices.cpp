/*
 * Keeps an invoice book current while invoices are switched on and an account exists, and runs
 * timed drains beside it. DeskInvoices follows the controller's state: start() loads the book,
 * then checks it, events reload it, and a tick moves its time forward between loads. User actions
 * go through then(), which reloads the book afterwards. InvoiceScheduler is independent of the
 * book and calls the drain functions it was given, on two timers and on application focus.
 */
#include "desk_invoices.hpp"

#include <QCoreApplication>

#include "desk_controller.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk {

namespace {
const QString kTag = QStringLiteral("invoices");
}

bool deskInvoicesOn(const DeskState& state) { return state.settings.advanced.invoicesOn(); }

bool deskInvoicesShown(const DeskState& state, const DeskWalletApi& api) {
    return deskInvoicesOn(state) && api.invoices != nullptr;
}

// Needs the invoices switch and both API parts, so request files are never offered where invoices
// are hidden.
bool deskRequestFilesOn(const DeskState& state, const DeskWalletApi& api) {
    return deskInvoicesShown(state, api) && api.requestFiles != nullptr;
}

DeskInvoices::DeskInvoices(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

DeskInvoices::~DeskInvoices() { stop(); }

// The direct call handles the state the controller already has; the signal alone would leave it
// unnoticed until the next change.
void DeskInvoices::watch(DeskController* controller) {
    connect(controller, &DeskController::stateChanged, this, [this, controller] { follow(controller->state()); });
    follow(controller->state());
}

// Starts, stops or reloads according to the new state. The relay address is stored on each path,
// so the next call compares against the latest one.
void DeskInvoices::follow(const DeskState& state) {
    const bool wanted = deskInvoicesOn(state) && state.account.has_value();
    if (!wanted) {
        relayAddress_ = state.muraboxAddress;
        if (active_) stop();
        return;
    }
    if (!active_) {
        relayAddress_ = state.muraboxAddress;
        start();
        return;
    }
    const auto previous = relayAddress_;
    relayAddress_ = state.muraboxAddress;
    // Only a replaced or lost address reloads a running book. A first address arriving where there
    // was none does not.
    if (previous && previous != state.muraboxAddress) load();
}

void DeskInvoices::start() {
    // Set before loadThenCheck(), because load() returns at once while this is false.
    active_ = true;
    changes_ = connect(&parts_.api->events, &DeskEvents::changes, this, [this] { load(); });
    connect(&parts_.api->events, &DeskEvents::invoicesChanged, this, [this] { load(); });
    notices_ = connect(&parts_.api->events, &DeskEvents::invoiceNotice, this, &DeskInvoices::notice);
    armTick();
    loadThenCheck();
}

void DeskInvoices::stop() {
    // Loads and checks still suspended hold the old number, so their late results are dropped
    // instead of refilling the book cleared below.
    ++run_;
    active_ = false;
    disconnect(changes_);
    disconnect(&parts_.api->events, &DeskEvents::invoicesChanged, this, nullptr);
    disconnect(notices_);
    if (tickTimer_) parts_.clock->cancel(tickTimer_);
    tickTimer_ = 0;
    loadedAt_.reset();
    // Listeners get bookChanged here if a book was present.
    setBook(std::nullopt);
}

void DeskInvoices::armTick() {
    tickTimer_ = parts_.clock->callAfter(kTick, [this] {
        // The timer has fired, so its handle is cleared before tick(); a listener that reacts to
        // the new book by calling for a stop then finds nothing to cancel. For the same reason
        // active_ is read again before arming the next one.
        tickTimer_ = 0;
        tick();
        if (active_) armTick();
    });
}

// Recomputes the book for the present moment without asking the API. The time is the one the
// loaded book carried plus the milliseconds elapsed since: a book loaded as 12:00:00 at elapsed
// 5000 is shown as of 12:01:00 when the clock reads 65000.
void DeskInvoices::tick() {
    if (!loadedAt_ || !book_) return;
    setBook(book_->at(loadedAt_->addMSecs(parts_.clock->elapsedMs() - loadedMs_)));
}

// Each change of the book passes through here, so an equal book causes no signal, even when a tick
// or reload runs.
void DeskInvoices::setBook(std::optional<InvoiceBook> book) {
    if (book == book_) return;
    book_ = std::move(book);
    emit bookChanged();
}

// The load comes first so that check() normally has a book to mark as checking. The invoices may
// be switched off during the load, hence the test before going on.
QCoro::Task<void> DeskInvoices::loadThenCheck() {
    auto first = load();
    co_await std::move(first);
    if (!active_) co_return;
    auto checking = check();
    (void)co_await std::move(checking);
}

QCoro::Task<void> DeskInvoices::load() {
    if (!active_) co_return;
    const quint64 run = run_;
    auto read =
        (parts_.api->invoices ? parts_.api->invoices->invoices() : deskRefused<InvoiceBook>(invoicesUnavailable()));
    auto result = co_await std::move(read);
    // A failed read leaves the previous book on display.
    if (!result || run != run_) co_return;
    // These two values are the base tick() counts from and must be set together, before listeners
    // see the new book.
    loadedAt_ = result->now;
    loadedMs_ = parts_.clock->elapsedMs();
    setBook(std::move(*result));
}

// Marks the book as checking, asks for a check and shows its outcome. A failed check is recorded
// in the book and the task still succeeds; the caller gets an error only when there is also no
// book and reading one fails.
DeskTask<void> DeskInvoices::check() {
    const quint64 run = run_;
    if (book_) setBook(book_->withCheck(InvoiceCheck::checking));
    auto ask = (parts_.api->invoices ? parts_.api->invoices->checkInvoices()
                                     : deskRefused<InvoiceBook>(invoicesUnavailable()));
    auto checked = co_await std::move(ask);
    if (run != run_) co_return {};
    if (checked) {
        setBook(std::move(*checked));
        co_return {};
    }
    // Read again after the wait, since a load may have replaced the book while the check ran.
    std::optional<InvoiceBook> base = book_;
    if (!base) {
        auto read =
            (parts_.api->invoices ? parts_.api->invoices->invoices() : deskRefused<InvoiceBook>(invoicesUnavailable()));
        auto fallback = co_await std::move(read);
        if (!fallback) co_return std::unexpected(fallback.error());
        if (run != run_) co_return {};
        base = std::move(*fallback);
    }
    // A problem the book already names is kept; "relay" is used only when it names none.
    const QString problem = base->problem.value_or(QStringLiteral("relay"));
    setBook(base->withCheck(InvoiceCheck::failed, problem));
    co_return {};
}

// Common ending of the user actions. The book is reloaded and the refresh hook called after
// failure as well as success, and the action's own result is returned unchanged, whatever the
// reload does. The name appears only in the log.
template <typename T>
DeskTask<T> DeskInvoices::then(QString name, DeskTask<T> action) {
    auto result = co_await std::move(action);
    if (!result) platform::logWarn(kTag, name + QStringLiteral(" failed: ") + deskFailureKind(result.error()));
    auto reload = load();
    co_await std::move(reload);
    if (parts_.refresh) parts_.refresh();
    co_return result;
}

// Like payFile(), this runs inside sending->during(); the other actions go straight to then().
DeskTask<IncomingInvoice> DeskInvoices::pay(QString id, std::int64_t amount, QString password) {
    return then(QStringLiteral("pay"),
                parts_.sending->during((parts_.api->invoices ? parts_.api->invoices->payInvoice(id, amount, password)
                                                             : deskRefused<IncomingInvoice>(invoicesUnavailable()))));
}
DeskTask<void> DeskInvoices::decline(QString id) {
    return then(QStringLiteral("decline"), (parts_.api->invoices ? parts_.api->invoices->declineInvoice(id)
                                                                 : deskRefused<void>(invoicesUnavailable())));
}
DeskTask<void> DeskInvoices::cancelPayment(QString id) {
    return then(QStringLiteral("cancelPayment"), (parts_.api->invoices ? parts_.api->invoices->cancelInvoicePayment(id)
                                                                       : deskRefused<void>(invoicesUnavailable())));
}
DeskTask<IncomingInvoice> DeskInvoices::retry(QString id) {
    return then(QStringLiteral("retry"), (parts_.api->invoices ? parts_.api->invoices->retryInvoiceReply(id)
                                                               : deskRefused<IncomingInvoice>(invoicesUnavailable())));
}
// Uses the payments part of the API, so it does not depend on the invoices part being present.
DeskTask<wallet::SelfSend> DeskInvoices::spendToSelf(QString id) {
    return then(QStringLiteral("spendToSelf"), parts_.api->payments.spendCancelledToSelf(id));
}
DeskTask<IssuedRequest> DeskInvoices::request(PaymentRequestDraft draft) {
    return then(QStringLiteral("request"),
                (parts_.api->invoices ? parts_.api->invoices->requestPayment(std::move(draft))
                                      : deskRefused<IssuedRequest>(invoicesUnavailable())));
}
// Tests for the request files part, not the invoices part, but refuses with the same error.
DeskTask<RequestFileMade> DeskInvoices::requestFile(std::int64_t amount, QString message) {
    return then(QStringLiteral("requestFile"),
                (parts_.api->requestFiles ? parts_.api->requestFiles->requestFile(amount, message)
                                          : deskRefused<RequestFileMade>(invoicesUnavailable())));
}
DeskTask<void> DeskInvoices::withdraw(QString id) {
    return then(QStringLiteral("withdraw"), (parts_.api->invoices ? parts_.api->invoices->withdrawRequest(id)
                                                                  : deskRefused<void>(invoicesUnavailable())));
}
DeskTask<void> DeskInvoices::repost(QString id) {
    return then(QStringLiteral("repost"), (parts_.api->invoices ? parts_.api->invoices->repostRequest(id)
                                                                : deskRefused<void>(invoicesUnavailable())));
}
DeskTask<void> DeskInvoices::cancelRequestPayment(QString id) {
    return then(QStringLiteral("cancelRequestPayment"),
                (parts_.api->invoices ? parts_.api->invoices->cancelRequestPayment(id)
                                      : deskRefused<void>(invoicesUnavailable())));
}
DeskTask<SendFileReady> DeskInvoices::payFile(RequestFile file, QString password) {
    return then(QStringLiteral("payRequestFile"),
                parts_.sending->during((parts_.api->requestFiles ? parts_.api->requestFiles->payRequestFile(
                                                                       std::move(file), std::move(password))
                                                                 : deskRefused<SendFileReady>(invoicesUnavailable()))));
}
DeskTask<void> DeskInvoices::setExpiry(std::chrono::seconds expiry) {
    return then(QStringLiteral("setExpiry"), (parts_.api->invoices ? parts_.api->invoices->setInvoiceExpiry(expiry)
                                                                   : deskRefused<void>(invoicesUnavailable())));
}

InvoiceScheduler::InvoiceScheduler(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

InvoiceScheduler::~InvoiceScheduler() { stop(); }

void InvoiceScheduler::start() {
    // A nonzero handle means started, so a second call adds no timers or connection.
    if (mainTimer_) return;
    armMain();
    armPayments();
    if (!parts_.onFocus) return;
    // Only a GUI application has a foreground; the timers run without one.
    QCoreApplication* app = QCoreApplication::instance();
    // The signal belongs to QGuiApplication, so it is looked up and connected by name at run time.
    // The strings must match the signal and the slot exactly, since the compiler does not check
    // them.
    if (app && app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        lifecycle_ = connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                             SLOT(applicationStateChanged(Qt::ApplicationState)));
    if (!lifecycle_) platform::logDebug(kTag, QStringLiteral("no focus drain: no application lifecycle"));
}

void InvoiceScheduler::stop() {
    if (mainTimer_) parts_.clock->cancel(mainTimer_);
    if (paymentsTimer_) parts_.clock->cancel(paymentsTimer_);
    // Zero lets start() run again and makes both tick functions return early. A drain already
    // under way is not cancelled.
    mainTimer_ = paymentsTimer_ = 0;
    disconnect(lifecycle_);
    lifecycle_ = {};
}

void InvoiceScheduler::armMain() {
    mainTimer_ = parts_.clock->callAfter(parts_.period, [this] {
        // Armed before the drain, so a slow one does not push back the next tick.
        armMain();
        tick();
    });
}

void InvoiceScheduler::armPayments() {
    paymentsTimer_ = parts_.clock->callAfter(parts_.paymentsPeriod, [this] {
        armPayments();
        paymentsTick();
    });
}

// Drains on return to the foreground without waiting for the period; the timer keeps its own
// schedule.
void InvoiceScheduler::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) tick();
}

// Skips the turn if stopped, if no drain was given, or if the previous drain still runs, as a
// focus change can coincide with the timer. A failure is only logged, and the next tick tries
// again.
QCoro::Task<void> InvoiceScheduler::tick() {
    if (!mainTimer_ || running_ || !parts_.drain) co_return;
    running_ = true;
    // Clears the flag on each way out, including an exception; a flag left set would block later
    // drains.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{running_};
    auto drain = parts_.drain();
    const auto result = co_await std::move(drain);
    if (!result)
        platform::logDebug(kTag, QStringLiteral("scheduled invoice drain failed: ") + deskFailureKind(result.error()));
}

QCoro::Task<void> InvoiceScheduler::paymentsTick() {
    // One payments drain at a time: a slow relay must not stack them up.
    if (!mainTimer_ || paymentsRunning_ || !parts_.wanted || !parts_.wanted() || !parts_.drainPayments) co_return;
    // Separate from running_, so a payments drain and a main drain may overlap. wanted() is asked
    // at each tick, so the answer can change while the timer keeps running.
    paymentsRunning_ = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{paymentsRunning_};
    auto drain = parts_.drainPayments();
    const auto result = co_await std::move(drain);
    if (!result)
        platform::logDebug(kTag, QStringLiteral("scheduled payments drain failed: ") + deskFailureKind(result.error()));
}

}  // namespace korvo::app::desk
