#pragma once
// Delivering a problem report to the support service: the request body,
// the application tag, reading the answer, the failures with their texts,
// which addresses may receive reports, and the name of a saved report.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

namespace korvo::app::platform {

enum class SupportFailure { offline, timeout, tooBig, rate, server };

struct SupportSendError {
    SupportFailure failure{SupportFailure::server};
    std::optional<int> status;
    QString text() const;
};

/// {"v":2,"bundle":<Base64>,"app":<tag>}
QByteArray supportRequestBody(const QByteArray& bundle, const QString& appTag);
/// "qvk-" and the first word of the version, at most 24 characters.
QString supportAppTag(const QString& version);
/// The report id of a 200 answer with "ok" true, else the failure.
std::expected<QString, SupportSendError> supportReportId(int status, const QByteArray& body);
/// An https address, or plain http only to the local hosts.
std::optional<QUrl> parseFeedbackUrl(const QString& text);
/// "mura-wallet-feedback-20260301-0905.txt"
QString feedbackFileName(const QDateTime& time);

}  // namespace korvo::app::platform
