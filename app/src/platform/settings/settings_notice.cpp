#include "settings/settings_notice.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::settings {

QString settingsNoticeKindName(SettingsNoticeKind kind) {
    switch (kind) {
        case SettingsNoticeKind::syntaxError: return QStringLiteral("syntaxError");
        case SettingsNoticeKind::badValue: return QStringLiteral("badValue");
        case SettingsNoticeKind::unknownKey: return QStringLiteral("unknownKey");
        case SettingsNoticeKind::conflict: return QStringLiteral("conflict");
        case SettingsNoticeKind::brokenSaved: return QStringLiteral("brokenSaved");
        case SettingsNoticeKind::recreated: return QStringLiteral("recreated");
        case SettingsNoticeKind::writeFailed: return QStringLiteral("writeFailed");
        case SettingsNoticeKind::readFailed: return QStringLiteral("readFailed");
    }
    return {};
}

QString SettingsNotice::plainText() const {
    QString out = file();
    if (line) out += QStringLiteral(", line ") + QString::number(*line);
    out += QStringLiteral(": ") + settingsNoticeKindName(kind);
    if (key) out += QLatin1Char(' ') + *key;
    if (problem) out += QLatin1Char(' ') + valueProblemName(*problem);
    if (savedAs) out += QLatin1Char(' ') + *savedAs;
    if (moreKeys > 0) out += QStringLiteral(" +") + QString::number(moreKeys);
    return out;
}

size_t qHash(const SettingsNotice& n, size_t seed) {
    return qHashMulti(seed, static_cast<int>(n.kind), SettingsNotice::file(), n.line.value_or(-1), n.line.has_value(),
                      n.key.value_or(QString()), n.key.has_value(), n.problem ? static_cast<int>(*n.problem) : -1,
                      n.savedAs.value_or(QString()), n.savedAs.has_value(), n.moreKeys);
}

QString settingsNoticeText(const AppLocalizations& l10n, const SettingsNotice& n) {
    const QString file = SettingsNotice::file();
    const qint64 line = n.line.value_or(1);
    const QString key = n.key.value_or(QString());
    switch (n.kind) {
        case SettingsNoticeKind::syntaxError: return l10n.settingsFileSyntaxError(file, line);
        case SettingsNoticeKind::unknownKey:
            return n.moreKeys > 0 ? l10n.settingsFileUnknownKeys(file, line, key, n.moreKeys)
                                  : l10n.settingsFileUnknownKey(file, line, key);
        case SettingsNoticeKind::conflict: return l10n.settingsFileConflict(file, key);
        case SettingsNoticeKind::brokenSaved: return l10n.settingsFileBrokenSaved(file, n.savedAs.value_or(QString()));
        case SettingsNoticeKind::recreated: return l10n.settingsFileRecreated(file);
        case SettingsNoticeKind::writeFailed: return l10n.settingsFileWriteFailed(file);
        case SettingsNoticeKind::readFailed: return l10n.settingsFileReadFailed(file);
        case SettingsNoticeKind::badValue: break;
    }
    switch (n.problem.value_or(ValueProblem::notText)) {
        case ValueProblem::notText: return l10n.settingsFileNotText(file, line);
        case ValueProblem::notNumber: return l10n.settingsFileNotNumber(file, line);
        case ValueProblem::notSwitch: return l10n.settingsFileNotSwitch(file, line);
        case ValueProblem::notList: return l10n.settingsFileNotList(file, line);
        case ValueProblem::notNodeAddress: return l10n.settingsFileNotNodeAddress(file, line);
        case ValueProblem::notMuraboxServer: return l10n.settingsFileNotMuraboxServer(file, line);
        case ValueProblem::notHostName: return l10n.settingsFileNotHostName(file, line);
        case ValueProblem::notWebAddress: return l10n.settingsFileNotWebAddress(file, line);
        case ValueProblem::notOnion: return l10n.settingsFileNotOnion(file, line);
        case ValueProblem::notPort: return l10n.settingsFileNotPort(file, line);
        case ValueProblem::notEmail: return l10n.settingsFileNotEmail(file, line);
        case ValueProblem::notMuraboxAddress: return l10n.settingsFileNotMuraboxAddress(file, line);
    }
    return {};
}

}  // namespace korvo::app::settings
