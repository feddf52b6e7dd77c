/*
 * Collects the user's text, application facts and the log tail into a report, previews it and
 * sends or saves it. Edits restart a timer that leads to rebuildPreview; sending and saving build
 * again through the same report coroutine, which does the heavy work on a worker thread. Since the
 * model can be destroyed or closed while a coroutine waits, each one checks a guarded pointer
 * before touching members again. Services come from the model's own set if it has one, otherwise
 * from the set shared by the process.
 */
#include "report_problem.hpp"

#include <QFuture>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <qcoro/qcorofuture.h>

#include "logs_view.hpp"
#include "net_views.hpp"
#include "shell_host.hpp"
#include "support/support_send.hpp"

namespace korvo::app::desk {

namespace {
const QString kTag = QStringLiteral("support");

// Created on first use, so the defaults apply until setReportServices replaces them and no other
// static object has to exist first.
ReportServices& services() {
    static ReportServices s = defaultReportServices();
    return s;
}
}  // namespace

ReportServices defaultReportServices() {
    ReportServices s;
    s.logFiles = [] { return platform::AppLog::sink().files(); };
    s.logTail = [](qint64 maxBytes) { return platform::AppLog::sink().readTail(maxBytes); };
    s.url = []() -> std::optional<QUrl> {
        const auto url = platform::feedbackUrl();
        // A failed lookup of the address counts the same as no address: sending is off.
        return url ? *url : std::nullopt;
    };
    s.platform = [] { return QStringLiteral("linux ") + QSysInfo::kernelVersion(); };
    s.version = [] { return deskVersion(); };
    s.now = [] { return QDateTime::currentDateTime(); };
    s.clean = platform::CleanContext::fromEnvironment();
    return s;
}

void setReportServices(ReportServices s) { services() = std::move(s); }
const ReportServices& reportServices() { return services(); }

platform::FeedbackDetails reportDetails(const DeskState& state, const QString& platformText, const QString& version) {
    const QString unknown = QStringLiteral("Unknown");
    platform::FeedbackDetails d;
    d.version = version;
    d.platform = platformText;
    d.network = state.account ? state.account->network : unknown;
    const auto& status = state.status;
    // Without a status the account tells the two cases apart: an account means the data is still
    // loading, no account means a locked wallet.
    if (!status) {
        d.node = unknown;
        d.relay = unknown;
        d.sync = state.account ? QStringLiteral("Loading") : QStringLiteral("Wallet locked");
    } else {
        // Only the host of the node's address goes into the report; path, query and any user name
        // in it stay out.
        const QString host = QUrl(status->node.url).host();
        d.node = host.isEmpty() ? QStringLiteral("?") : host;
        d.relay = status->relay.host.isEmpty() ? unknown : status->relay.host;
        QStringList parts;
        // Progress is a fraction, so 0.427 becomes "Syncing, 43%".
        if (status->syncProgress) parts << QStringLiteral("Syncing, %1%").arg(qRound(*status->syncProgress * 100.0));
        parts
            << QStringLiteral("node %1 at height %2").arg(serviceHealthName(status->nodeHealth)).arg(status->tipHeight);
        parts << QStringLiteral("murabox ") + serviceHealthName(status->relayHealth);
        d.sync = parts.join(QStringLiteral(", "));
    }
    const LogsState logs{platform::AppLog::detailedUntil(), platform::AppLog::detailedAtStart()};
    d.logLevel = logs.label();
    return d;
}

ReportProblemModel::ReportProblemModel(QObject* parent) : QObject(parent) {
    // Single shot, so one run of edits leads to one rebuild.
    previewTimer_.setSingleShot(true);
    connect(&previewTimer_, &QTimer::timeout, this, [this] { rebuildPreview(); });
}

ReportProblemModel::~ReportProblemModel() = default;

void ReportProblemModel::setController(DeskController* controller) {
    if (controller_ == controller) return;
    // Without this the former controller would go on triggering changed.
    if (controller_) disconnect(controller_, nullptr, this, nullptr);
    controller_ = controller;
    if (controller_) connect(controller_, &DeskController::stateChanged, this, &ReportProblemModel::changed);
    emit changed();
}

void ReportProblemModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    texts_ = texts;
    emit changed();
}

void ReportProblemModel::setServices(ReportServices s) { own_ = std::move(s); }

// Falls back to the default texts when none are set or the set object has been destroyed, so
// callers always get a usable reference.
const AppLocalizations& ReportProblemModel::l() const {
    static const AppLocalizations english;
    return texts_ ? *texts_ : english;
}

void ReportProblemModel::setDescription(const QString& text) {
    // Setting the same text again neither signals nor restarts the preview timer.
    if (text == description_) return;
    description_ = text;
    emit changed();
    refreshPreview();
}

void ReportProblemModel::setContact(const QString& text) {
    if (text == contact_) return;
    contact_ = text;
    emit changed();
    refreshPreview();
}

void ReportProblemModel::setAttachLog(bool on) {
    if (on == attachLog_) return;
    attachLog_ = on;
    emit changed();
    refreshPreview();
}

// Stays empty until the first Send, so a freshly opened dialog does not start with an error. Text
// of only spaces counts as empty.
QString ReportProblemModel::descriptionError() const {
    return tried_ && description_.trimmed().isEmpty() ? l().deskSetReportDescribe() : QString();
}

QString ReportProblemModel::sentText() const {
    if (!sentRef_) return {};
    // An empty reference means the report arrived without one; no value at all means nothing has
    // been sent yet.
    return sentRef_->isEmpty() ? l().deskSetReportArrived() : l().deskSetReportArrivedRef(*sentRef_);
}

QString ReportProblemModel::parts() const {
    QStringList out{l().deskSetReportText()};
    if (attachLog_) {
        // Without log files the size shown is that of the text in UTF-8 bytes, not in characters.
        if (logFiles_.empty())
            out << l().deskSetReportAppLog(logSize(logText_ ? logText_->toUtf8().size() : 0, l()));
        else
            out << describeLogFiles(logFiles_, l());
    }
    return out.join(QStringLiteral(" · "));
}

std::optional<QUrl> ReportProblemModel::address() const {
    const ReportServices& s = own_ ? *own_ : services();
    return s.url ? s.url() : std::nullopt;
}

// Needs an address and, when a controller is set, no network block; without a controller the
// address alone decides.
bool ReportProblemModel::canSend() const {
    if (!address()) return false;
    return !controller_ || deskNetBlock(controller_->state()) == NetBlock::none;
}

QString ReportProblemModel::offReason() const {
    if (canSend()) return {};
    const NetBlock block = controller_ ? deskNetBlock(controller_->state()) : NetBlock::none;
    // A network block is named first; if it has no text of its own, the general "off" text is
    // shown.
    return netBlockReason(l(), block).value_or(l().deskSetReportOff());
}

void ReportProblemModel::open() {
    closed_ = false;
    // The log is read once per model, so reopening keeps the same log text.
    if (!logRead_) readLog();
    refreshPreview();
}

void ReportProblemModel::close() {
    closed_ = true;
    previewTimer_.stop();
    // Makes a rebuild already under way stale. The closed flag alone would not do: reopening
    // clears it before the old result may arrive.
    ++generation_;
}

void ReportProblemModel::readLog() {
    const ReportServices& s = own_ ? *own_ : services();
    // The log is read on the UI thread: the sink is written from it.
    logFiles_ = s.logFiles ? s.logFiles() : std::vector<platform::LogFileInfo>{};
    const auto tail = s.logTail ? s.logTail(platform::kTailBytes) : std::expected<QString, QString>(QString());
    // A log that cannot be read goes into the report as the reason, in English.
    logText_ = tail ? *tail : QStringLiteral("The log could not be read: ") + tail.error() + QLatin1Char('\n');
    logRead_ = true;
    emit changed();
}

void ReportProblemModel::refreshPreview() {
    if (closed_) return;
    const ReportServices& s = own_ ? *own_ : services();
    // Starting a running timer restarts it. With a delay of 300 ms, edits at 0 and 200 ms give one
    // rebuild at 500 ms.
    previewTimer_.start(s.previewDelayMs);
}

QCoro::Task<std::expected<platform::SupportReport, platform::SupportError>> ReportProblemModel::report() {
    const ReportServices& s = own_ ? *own_ : services();
    // The time is fixed by the first build, so preview, sent report and saved file carry the same
    // one.
    if (!at_) at_ = s.now ? s.now() : QDateTime::currentDateTime();
    const DeskState state = controller_ ? controller_->state() : DeskState{};
    const platform::FeedbackDetails details =
        reportDetails(state, s.platform ? s.platform() : QString(), s.version ? s.version() : deskVersion());
    std::optional<QString> log;
    if (attachLog_) log = logText_.value_or(QString());
    // Everything the worker needs is copied into the lambda, so it never reads members that the
    // user may be editing or that may be gone.
    QFuture<std::expected<platform::SupportReport, platform::SupportError>> building =
        QtConcurrent::run([at = *at_, clean = s.clean, details, contact = contact_, log, description = description_] {
            return platform::buildFeedbackReport(at, clean, details, contact, log, description);
        });
    auto built = co_await building;
    co_return built;
}

QCoro::Task<void> ReportProblemModel::rebuildPreview() {
    QPointer<ReportProblemModel> self(this);
    // Numbers this rebuild so that only the newest may publish: if number 5 starts while 4 is
    // still building, 4 finds a different number and drops its result.
    const int generation = ++generation_;
    auto building = report();
    auto built = co_await std::move(building);
    if (!self || self->closed_ || generation != self->generation_) co_return;
    // A report that cannot be built says why in place of its text.
    preview_ = built ? built->text() : built.error().message;
    emit changed();
    emit previewChanged();
}

void ReportProblemModel::send() {
    // Set before the checks, so that a refused Send with an empty description makes
    // descriptionError appear.
    tried_ = true;
    error_.clear();
    emit changed();
    if (description_.trimmed().isEmpty() || sending_ || !canSend()) return;
    // Set before the coroutine starts; a second click meanwhile is turned away by the check above.
    sending_ = true;
    emit changed();
    runSend();
}

QCoro::Task<void> ReportProblemModel::runSend() {
    QPointer<ReportProblemModel> self(this);
    if (!logRead_) readLog();
    const auto url = address();
    const ReportServices& s = own_ ? *own_ : services();
    // A copy of the shared pointer keeps the outlet alive across the waits, even if the services
    // are replaced or the model is destroyed.
    const std::shared_ptr<platform::FeedbackOutlet> outlet = s.outlet;
    auto building = report();
    auto built = co_await std::move(building);
    if (!self) co_return;
    std::expected<QString, platform::FeedbackSendError> posted =
        std::unexpected(platform::FeedbackSendError{QString(), std::nullopt, std::nullopt});
    if (!built) {
        posted = std::unexpected(platform::FeedbackSendError{built.error().message, std::nullopt, std::nullopt});
    } else if (!outlet || !url) {
        // No outlet or address leaves the error text empty, which the log shows as "no outlet" and
        // the user sees as the general failure text.
        posted = std::unexpected(platform::FeedbackSendError{QString(), std::nullopt, std::nullopt});
    } else {
        auto posting = outlet->post(*url, std::move(*built));
        posted = co_await std::move(posting);
    }
    // Logged before the model is checked, so the outcome is recorded even when the dialog is
    // already gone.
    if (posted) {
        platform::logInfo(kTag, QStringLiteral("report sent, ") + *posted);
    } else {
        const QString why = posted.error().text.isEmpty() ? QStringLiteral("no outlet") : posted.error().text;
        platform::logWarn(kTag, QStringLiteral("report not sent: ") + why);
    }
    if (!self) co_return;
    if (posted)
        sentRef_ = *posted;
    else
        // The post's failure in the window's language; the log keeps the English.
        error_ = posted.error().send             ? platform::feedbackSendText(l(), posted.error())
                 : posted.error().text.isEmpty() ? l().deskSetReportNotSent()
                                                 : posted.error().text;
    sending_ = false;
    emit changed();
}

void ReportProblemModel::save() {
    // A save is refused while a send or another save is running, as they share the error text.
    if (sending_ || saving_) return;
    saving_ = true;
    savedNote_.clear();
    error_.clear();
    emit changed();
    runSave();
}

QCoro::Task<void> ReportProblemModel::runSave() {
    QPointer<ReportProblemModel> self(this);
    if (!logRead_) readLog();
    const ReportServices& s = own_ ? *own_ : services();
    const std::shared_ptr<platform::FeedbackOutlet> outlet = s.outlet;
    auto building = report();
    auto built = co_await std::move(building);
    if (!self) co_return;
    // Ends in one of three ways: true sets the saved note, false leaves both note and error empty,
    // and an error shows the failure text.
    std::expected<bool, QString> saved = std::unexpected(QStringLiteral("no outlet"));
    if (!built) {
        saved = std::unexpected(built.error().message);
    } else if (outlet) {
        const QString title = l().deskSetReportSaveDialog();
        // Relies on report having run first, which sets the time; the file name then matches the
        // report's own time.
        const QString name = platform::feedbackFileName(*at_);
        auto saving = outlet->save(title, name, built->text());
        saved = co_await std::move(saving);
    }
    if (saved && *saved) platform::logInfo(kTag, QStringLiteral("report saved to a file"));
    // The detailed reason goes to the log only; the user gets a general text.
    if (!saved) platform::logWarn(kTag, QStringLiteral("report not saved: ") + saved.error());
    if (!self) co_return;
    if (saved && *saved) savedNote_ = l().deskSetReportSaved();
    if (!saved) error_ = l().deskSetReportNotSaved();
    saving_ = false;
    emit changed();
}

}  // namespace korvo::app::desk
