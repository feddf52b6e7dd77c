/*
 * Runs a wallet recheck from the settings page and turns its progress and outcome into text, rows
 * and a log. start() settles the inputs and clears the last result, then run() reads the balance,
 * scans through the port's history, and reads the balance again, while onStep() gathers percent,
 * counts and phases in between. stop() only asks: running_ stays set until run() has wound up, and
 * the result methods return nothing until it has set end_. Each wait in run() is followed by a
 * check that the model still exists and the run is still the current one.
 */
#include "settings_rescan.hpp"

#include "net_views.hpp"
#include "onb_parts.hpp"
#include "wallet_words.hpp"

#include <algorithm>
#include <limits>

namespace korvo::app::desk {

SettingsRescanModel::SettingsRescanModel(QObject* parent) : QObject(parent) {}

SettingsRescanModel::~SettingsRescanModel() {
    if (running_ && port_ && port_->history) {
        // Not awaited: the scan ends by itself once told.
        auto stopping = port_->history->stopRescan();
        Q_UNUSED(stopping);
    }
}

void SettingsRescanModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    // Without this the previous controller would keep triggering changed() here.
    disconnect(stateWatch_);
    controller_ = controller;
    if (controller)
        stateWatch_ = connect(controller, &DeskController::stateChanged, this, &SettingsRescanModel::changed);
    emit changed();
    // The controller and the demo value can be set in either order, so both setters try the start;
    // demoStarted_ keeps it to one run.
    if (demo_ && controller_ && !demoStarted_) {
        demoStarted_ = true;
        start();
    }
}

void SettingsRescanModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    texts_ = texts;
    emit changed();
}

QVariant SettingsRescanModel::demo() const { return demo_ ? QVariant(QStringLiteral("running")) : QVariant(); }

void SettingsRescanModel::setDemo(const QVariant& demo) {
    // Anything but the string "running", a null value included, turns the demo off.
    const bool on = demo.typeId() == QMetaType::QString && demo.toString() == QLatin1String("running");
    if (on == demo_) return;
    demo_ = on;
    emit changed();
    if (demo_ && controller_ && !demoStarted_) {
        demoStarted_ = true;
        start();
    }
}

QString SettingsRescanModel::ended() const {
    if (!end_) return {};
    return *end_ == End::finished ? QStringLiteral("finished") : QStringLiteral("stopped");
}

bool SettingsRescanModel::fromHeightOffered() const {
    return controller_ && controller_->state().settings.advanced.has(platform::AdvancedFeature::recheckFromHeight);
}

bool SettingsRescanModel::datesOk() const {
    // The conditional yields a temporary optional, which the const reference keeps alive to the
    // end of the function.
    const auto& account = controller_ ? controller_->state().account : std::nullopt;
    // With no account known yet, dates are allowed; otherwise only on mainnet, since startHeight()
    // converts a date with a mainnet table or formula.
    return !account || account->network == QLatin1String("mainnet");
}

SettingsRescanModel::From SettingsRescanModel::from() const {
    // A choice made by the user wins; until then the default follows the network, so it can change
    // when the account's state arrives.
    if (startKind_) return *startKind_;
    return datesOk() ? From::date : From::height;
}

QString SettingsRescanModel::startKind() const {
    switch (from()) {
        case From::date: return QStringLiteral("date");
        case From::height: return QStringLiteral("height");
        case From::wholeChain: return QStringLiteral("wholeChain");
    }
    return {};
}

void SettingsRescanModel::setStartKind(const QString& kind) {
    std::optional<From> next;
    if (kind == QLatin1String("date")) next = From::date;
    if (kind == QLatin1String("height")) next = From::height;
    if (kind == QLatin1String("wholeChain")) next = From::wholeChain;
    // An unknown kind leaves the current choice and its error as they are.
    if (!next) return;
    startKind_ = next;
    // The error belongs to the input just replaced, so every change of start kind, date or height
    // text clears it.
    startError_.clear();
    emit changed();
}

void SettingsRescanModel::setStartDate(const QDate& date) {
    startDate_ = date;
    startError_.clear();
    emit changed();
}

void SettingsRescanModel::setHeightText(const QString& text) {
    if (text == heightText_) return;
    heightText_ = text;
    startError_.clear();
    emit changed();
}

void SettingsRescanModel::setDeleteUnconfirmed(bool on) {
    if (on == deleteUnconfirmed_) return;
    deleteUnconfirmed_ = on;
    emit changed();
}

QString SettingsRescanModel::statusText() const {
    const AppLocalizations& l = l10n();
    // Stopping goes first because percent_ keeps its last value while the scan winds down.
    if (stopping_) return l.deskSetRescanStopping();
    if (!percent_) return l.deskSetFrameChecking();
    return l.deskSetRescanChecking(QString::number(*percent_));
}

bool SettingsRescanModel::restoreRunning() const {
    const auto& status = controller_ ? controller_->state().status : std::nullopt;
    return status && status->restoreScan && status->restoreScan->state == RestoreScanState::running;
}

int SettingsRescanModel::restorePercent() const {
    // -1 stands both for no restore scan and for a running one that has no percent yet. The check
    // also makes the dereferences below valid.
    if (!restoreRunning()) return -1;
    return controller_->state().status->restoreScan->percent.value_or(-1);
}

QString SettingsRescanModel::blockReason() const {
    if (!controller_) return {};
    // The same test as in canStart(), so the reason matches the block. A running recheck or
    // restore scan also prevents a start but gives no reason here.
    const NetBlock block = deskNetBlock(controller_->state(), {.nodeOnly = true});
    return netBlockReason(l10n(), block).value_or(QString());
}

bool SettingsRescanModel::canStart() const {
    return controller_ && !running_ && deskNetBlock(controller_->state(), {.nodeOnly = true}) == NetBlock::none &&
           !restoreRunning();
}

QString SettingsRescanModel::startLabel() const {
    return end_ || !failure_.isEmpty() ? l10n().deskSetRescanRecheckAgain() : l10n().deskSetRescanRecheck();
}

// The first value says whether to go on, the second where to start. {true, none} means no height
// was chosen because the option isn't offered; {false, none} means the input was refused and
// startError_ says why.
std::pair<bool, std::optional<std::int64_t>> SettingsRescanModel::startHeight() {
    if (!fromHeightOffered()) return {true, std::nullopt};
    switch (from()) {
        case From::wholeChain: return {true, 0};
        case From::height: {
            bool ok = false;
            const qlonglong h = heightText_.trimmed().toLongLong(&ok);
            // " 2500 " gives 2500; "abc", an empty text and "0" are refused, as height 0 is
            // reached through wholeChain.
            if (ok && h >= 1) return {true, std::int64_t(h)};
            startError_ = l10n().deskSetRescanHeightInvalid();
            emit changed();
            return {false, std::nullopt};
        }
        case From::date:
            if (startDate_.isValid()) return {true, onboarding::mainnetHeightForDate(startDate_.startOfDay(Qt::UTC))};
            startError_ = l10n().deskSetRescanPickDateFirst();
            emit changed();
            return {false, std::nullopt};
    }
    return {false, std::nullopt};
}

void SettingsRescanModel::start() {
    if (running_ || !controller_) return;
    // A deletion choice left over from when the option was offered has no effect once it is not.
    const bool deletes = fromHeightOffered() && deleteUnconfirmed_;
    const auto [go, height] = startHeight();
    // Refused input returns before anything is reset, so the previous result stays on the page.
    if (!go) return;
    running_ = true;
    stopping_ = false;
    end_.reset();
    // Kept apart from deleteUnconfirmed_, which can be switched during the run; the result must
    // describe what this run was told to do.
    runDeletes_ = deletes;
    failure_.clear();
    percent_.reset();
    finished_ = false;
    counts_.reset();
    before_.reset();
    after_.reset();
    gotStep_ = false;
    log_.clear();
    // Held for the whole run, so stop() and the destructor reach the wallet being scanned even if
    // the controller is replaced meanwhile.
    port_ = controller_->port();
    emit changed();
    run(deletes, height);
}

// None means the balance could not be read, which is not zero. No member is touched after the
// wait, so it may resume once the model is gone.
QCoro::Task<std::optional<std::int64_t>> SettingsRescanModel::total() {
    if (!port_) co_return std::nullopt;
    auto reading = port_->payments.balance();
    auto r = co_await reading;
    if (!r) co_return std::nullopt;
    co_return r->total();
}

bool SettingsRescanModel::onStep(const ScanStep& step) {
    gotStep_ = true;
    if (step.percent) percent_ = step.percent;
    // Once a step has reported done, later steps cannot undo it.
    finished_ = finished_ || step.done;
    if (step.counts) counts_ = step.counts;
    // Newest first, with repeats in a row dropped: phases A, A, B leave B, A.
    if (!step.phase.isEmpty() && (log_.isEmpty() || log_.first() != step.phase)) log_.prepend(step.phase);
    emit changed();
    // A Stop that came before the wallet could be told is told here.
    return !stopping_;
}

QCoro::Task<void> SettingsRescanModel::run(bool deletes, std::optional<std::int64_t> height) {
    QPointer<SettingsRescanModel> self(this);
    const int runNo = ++run_;
    DeskWalletApiPtr port = port_;
    auto reading = total();
    const std::optional<std::int64_t> before = co_await reading;
    if (!self || runNo != run_) co_return;
    before_ = before;
    emit changed();
    if (!port->history) {
        running_ = false;
        failure_ = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskSetRescanFailed).text(l10n());
        emit changed();
        co_return;
    }
    std::optional<DeskResult<void>> result;
    // A Stop during the first balance read skips the scan; result then stays empty and the run
    // ends as stopped.
    if (!stopping_) {
        ScanListener listener = [self, runNo](const ScanStep& step) {
            if (!self || runNo != self->run_) return false;
            return self->onStep(step);
        };
        auto scanning = port->history->rescan(deletes, height, listener);
        result = co_await scanning;
        if (!self || runNo != run_ || !running_) co_return;
    }
    // An empty result is no failure. A failed scan leaves end_ unset, so the page shows failure_
    // and no result.
    if (result && !*result) {
        running_ = false;
        stopping_ = false;
        failure_ = result->error().text(l10n());
        emit changed();
        co_return;
    }
    auto rereading = total();
    const std::optional<std::int64_t> after = co_await rereading;
    if (!self || runNo != run_) co_return;
    after_ = after;
    running_ = false;
    stopping_ = false;
    // The done step decides, not the Stop: one pressed after the scan reported done still ends as
    // finished.
    end_ = finished_ ? End::finished : End::stopped;
    const QString last = finished_ ? l10n().deskSetRescanComplete() : l10n().deskSetRescanStoppedLine();
    if (log_.isEmpty() || log_.first() != last) log_.prepend(last);
    emit changed();
}

void SettingsRescanModel::stop() {
    if (!running_ || stopping_) return;
    stopping_ = true;
    emit changed();
    if (port_ && port_->history) {
        // A QCoro task starts when called, so dropping it does not cancel the request.
        auto stopping = port_->history->stopRescan();
        Q_UNUSED(stopping);
    }
}

QString SettingsRescanModel::resultTitle() const {
    if (!end_) return {};
    return *end_ == End::finished ? l10n().deskSetRescanFinished() : l10n().deskSetRescanStoppedLine();
}

QString SettingsRescanModel::resultText() const {
    if (!end_) return {};
    const AppLocalizations& l = l10n();
    QStringList parts;
    if (*end_ == End::finished) {
        // A recheck that brought outputs back says so: "up to date" would
        // hide that the balance was wrong until now.
        const std::int64_t found = counts_ ? counts_->restored + counts_->revived : 0;
        // The text takes an int, so the 64-bit sum is capped; 2 restored and 1 revived show as 3.
        if (found > 0)
            parts << l.deskSetRescanFoundMissing(int(std::min<std::int64_t>(found, std::numeric_limits<int>::max())),
                                                 after_ ? wallet::formatMuraL(l, *after_) : l.deskSetRescanNotRead());
        else
            parts << l.deskSetRescanUpToDate();
        if (runDeletes_ && counts_)
            parts << (counts_->released + counts_->deleted > 0 ? l.deskSetRescanCancelled()
                                                               : l.deskSetRescanNoneFound());
        if (counts_ && counts_->resumed) parts << l.deskSetRescanResumed();
    } else {
        parts << l.deskSetRescanStoppedEarly();
        if (runDeletes_) parts << l.deskSetRescanNotDeleted();
    }
    // Chinese sentences are joined without a space.
    return parts.join(l.localeName() == QLatin1String("zh") ? QString() : QStringLiteral(" "));
}

QVariantList SettingsRescanModel::resultFacts() const {
    if (!end_) return {};
    const AppLocalizations& l = l10n();
    QVariantList out;
    auto fact = [&](const QString& label, const QString& value) {
        out << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    auto money = [&](const std::optional<std::int64_t>& v) {
        return v ? wallet::formatMuraL(l, *v) : l.deskSetRescanNotRead();
    };
    fact(l.deskSetRescanBefore(), money(before_));
    fact(l.deskSetRescanAfter(), money(after_));
    // Counts exist only if a step carried them, so a run stopped early may show just the two
    // balances.
    if (counts_) {
        fact(l.deskSetRescanFound(), QString::number(counts_->recognised));
        fact(l.deskSetRescanRestored(), QString::number(counts_->restored));
        fact(l.deskSetRescanRevived(), QString::number(counts_->revived));
        if (runDeletes_) {
            fact(l.deskSetRescanUnlocked(), QString::number(counts_->released));
            fact(l.deskSetRescanDeleted(), QString::number(counts_->deleted));
        }
    }
    return out;
}

}  // namespace korvo::app::desk
