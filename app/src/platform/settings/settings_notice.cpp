#include "settings/settings_notice.hpp"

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
    return out;
}

size_t qHash(const SettingsNotice& n, size_t seed) {
    return qHashMulti(seed, static_cast<int>(n.kind), SettingsNotice::file(), n.line.value_or(-1),
                      n.line.has_value(), n.key.value_or(QString()), n.key.has_value(),
                      n.problem ? static_cast<int>(*n.problem) : -1, n.savedAs.value_or(QString()),
                      n.savedAs.has_value());
}

}  // namespace korvo::app::settings
