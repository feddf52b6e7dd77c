#include "logs_group.hpp"

namespace korvo::app::desk {

LogFilesAccess LogFilesAccess::app() {
    LogFilesAccess a;
    a.files = [] { return platform::AppLogFiles::files(); };
    a.clear = [] { platform::AppLogFiles::clear(); };
    a.folder = [] { return platform::AppLogFiles::folder(); };
    a.openFolder = [](QString path) { return openInFileManager(std::move(path)); };
    return a;
}

LogsGroupModel::LogsGroupModel(QObject* parent) : QObject(parent) { setController(LogsController::installed()); }

void LogsGroupModel::setController(LogsController* c) {
    if (controller_ == c) return;
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &LogsController::stateChanged, this, &LogsGroupModel::changed);
    emit changed();
}

void LogsGroupModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    disconnect(textsWatch_);
    texts_ = t;
    if (t) textsWatch_ = connect(t, &AppLocalizations::revisionChanged, this, &LogsGroupModel::changed);
    emit changed();
}

void LogsGroupModel::setDesk(DeskController* d) {
    if (desk_ == d) return;
    disconnect(deskWatch_);
    desk_ = d;
    if (d) deskWatch_ = connect(d, &DeskController::stateChanged, this, &LogsGroupModel::changed);
    emit changed();
}

bool LogsGroupModel::featureOn() const {
    return desk_ && desk_->state().settings.advanced.has(platform::AdvancedFeature::logs);
}

QString LogsGroupModel::untilText(const QDateTime& until) const {
    const QDateTime end = until.toLocalTime();
    const QString time = end.toString(QStringLiteral("HH:mm"));
    const QDateTime now = controller_ ? controller_->clock()->now().toLocalTime() : QDateTime::currentDateTime();
    return end.date() == now.date() ? texts_->deskSetLogsToday(time) : texts_->deskSetLogsTomorrow(time);
}

QString LogsGroupModel::levelLine() const {
    if (!texts_) return {};
    const LogsState state = controller_ ? controller_->state() : LogsState{};
    if (!state.until) return texts_->deskSetLogsLevelNormal();
    const QString until = untilText(*state.until);
    return state.coreToo ? texts_->deskSetLogsLevelDetailed(until) : texts_->deskSetLogsLevelDetailedCore(until);
}

QString LogsGroupModel::sizeLine() const {
    if (!texts_) return {};
    if (!total_) return texts_->deskSetLndReading();
    return texts_->deskSetLogsSize(logSize(*total_, *texts_), logSize(kLogFilesLimit, *texts_));
}

void LogsGroupModel::read() {
    if (!access_.files) return;
    qint64 sum = 0;
    for (const auto& f : access_.files()) sum += f.size;
    total_ = sum;
    emit changed();
}

void LogsGroupModel::setDetailed(bool on) {
    if (!controller_ || on == detailed()) return;
    controller_->setDetailed(on).then([] {});
}

void LogsGroupModel::openFolder() {
    openFolderTask().then([] {});
}

QCoro::Task<void> LogsGroupModel::openFolderTask() {
    QPointer<LogsGroupModel> self(this);
    const std::optional<QString> folder = access_.folder ? access_.folder() : std::nullopt;
    if (folder && access_.openFolder) {
        auto opening = access_.openFolder(*folder);
        const bool opened = co_await std::move(opening);
        if (opened) co_return;
    }
    if (!self || !self->texts_) co_return;
    // Titled as every folder that did not open; the text says which, or that there is none.
    emit self->notice(QStringLiteral("warn"), self->texts_->deskSetLnodeFolderNotOpened(),
                      folder ? *folder : self->texts_->deskSetLogsMemoryOnly());
}

void LogsGroupModel::clearLogs() {
    if (access_.clear) access_.clear();
    read();
    if (texts_) emit notice(QStringLiteral("ok"), texts_->deskSetLogsCleared(), QString());
}

}  // namespace korvo::app::desk
