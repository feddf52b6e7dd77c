#include "logs_view.hpp"

#include <QProcess>
#include <QUrl>

#include <cmath>

#include "l10n/locale_format.h"

namespace korvo::app::desk {

namespace {

using platform::AppLog;

const QString kKey = QStringLiteral("desk.logs");
const QString kTag = QStringLiteral("log");

QPointer<LogsController>& installedLogs() {
    static QPointer<LogsController> logs;
    return logs;
}

QString& opener() {
    static QString program = QStringLiteral("xdg-open");
    return program;
}

/// The saved end of detailed logging; none when absent, damaged or unreadable.
QCoro::Task<std::optional<QDateTime>> savedUntil(DeskStore& store) {
    auto read = store.readJson(kKey);
    auto doc = co_await std::move(read);
    if (!doc) {
        platform::logWarn(kTag, QStringLiteral("level not read: SecretStoreError"));
        co_return std::nullopt;
    }
    if (!*doc) co_return std::nullopt;
    const auto& v = (*doc)->value;
    if (!v.is_object() || !v.contains("until") || !v["until"].is_number_integer()) co_return std::nullopt;
    co_return QDateTime::fromMSecsSinceEpoch(v["until"].get<qint64>());
}

nlohmann::ordered_json untilJson(const std::optional<QDateTime>& until) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (until)
        j["until"] = until->toMSecsSinceEpoch();
    else
        j["until"] = nullptr;
    return j;
}

}  // namespace

QString LogsState::label() const {
    if (!until) return QStringLiteral("normal");
    return coreToo ? QStringLiteral("detailed") : QStringLiteral("detailed (app only)");
}

QCoro::Task<void> applySavedLogLevel(std::shared_ptr<DeskStore> store, DeskClockPtr clock) {
    AppLog::setDetailedAtStart(false);
    if (!store) co_return;
    auto reading = savedUntil(*store);
    const auto end = co_await std::move(reading);
    if (end && *end > clock->now()) {
        AppLog::setDetailedUntil(end);
        AppLog::setDetailedAtStart(true);
        platform::logInfo(kTag, QStringLiteral("detailed logging until ") + end->toUTC().toString(Qt::ISODate));
        co_return;
    }
    if (end) {
        auto clearing = store->writeJson(kKey, untilJson(std::nullopt));
        (void)co_await std::move(clearing);
    }
}

LogsController::LogsController(std::shared_ptr<DeskStore> store, DeskClockPtr clock, QObject* parent)
    : QObject(parent), store_(std::move(store)), clock_(std::move(clock)) {
    installedLogs() = this;
    if (AppLog::detailed()) state_.until = AppLog::detailedUntil();
    state_.coreToo = AppLog::detailedAtStart();
    load();
}

LogsController* LogsController::installed() { return installedLogs(); }

void LogsController::apply(std::optional<QDateTime> until) {
    AppLog::setDetailedUntil(until);
    LogsState next{std::move(until), AppLog::detailedAtStart()};
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

QCoro::Task<void> LogsController::load() {
    if (!store_) {
        loaded_ = true;
        co_return;
    }
    auto reading = savedUntil(*store_);
    const auto end = co_await std::move(reading);
    if (!end || *end <= clock_->now()) {
        if (state_.until) apply(std::nullopt);
    } else {
        apply(end);
    }
    loaded_ = true;
}

QCoro::Task<void> LogsController::loaded() {
    const Millis pause(5);
    while (!loaded_) co_await clock_->sleep(pause);
}

QCoro::Task<void> LogsController::setDetailed(bool on) {
    std::optional<QDateTime> end;
    if (on) end = clock_->now().addSecs(kDetailedFor.count());
    apply(end);
    platform::logInfo(kTag, on ? QStringLiteral("detailed logging on") : QStringLiteral("detailed logging off"));
    if (!store_) co_return;
    auto writing = store_->writeJson(kKey, untilJson(end));
    const auto written = co_await std::move(writing);
    if (!written) platform::logWarn(kTag, QStringLiteral("level not saved: SecretStoreError"));
}

QString logSize(qint64 bytes, const AppLocalizations& l) {
    if (bytes > 1048575)
        return l.deskSizeMegabytes(korvo::l10n::localDigits(l, QString::number(double(bytes) / 1048576.0, 'f', 1)));
    // Under a megabyte: no digit groups ("1024 KB"), as every size under a gigabyte.
    return l.deskSizeKilobytes(korvo::l10n::localDigits(l, QString::number((bytes + 1023) / 1024)));
}

QStringList describeLogFiles(const std::vector<platform::LogFileInfo>& files, const AppLocalizations& l) {
    QStringList out;
    qint64 left = kReportLogBudget;
    for (const auto& f : files) {
        if (left <= 0) {
            out << l.deskSetReportFileNone(f.name);
        } else if (f.size > left) {
            out << l.deskSetReportFilePart(f.name, logSize(left, l), logSize(f.size, l));
            left = 0;
        } else {
            out << l.deskSetReportFileAll(f.name, logSize(f.size, l));
            left -= f.size;
        }
    }
    return out;
}

void setDesktopOpener(QString program) { opener() = std::move(program); }

QCoro::Task<bool> openInBrowser(QString address) {
    // Only web pages over TLS: the opener would run any other kind of address
    // through whatever program claims it.
    if (QUrl(address).scheme() != QLatin1String("https")) co_return false;
    co_return QProcess::startDetached(opener(), {address});
}

QCoro::Task<bool> openInFileManager(QString path) { co_return QProcess::startDetached(opener(), {path}); }

}  // namespace korvo::app::desk
