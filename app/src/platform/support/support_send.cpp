/*
 * Wraps a sealed bundle in the JSON body of a report and turns the service's answer into either a
 * report id or a failure with a text for the user. The tag from supportAppTag goes into
 * supportRequestBody, and supportReportId fills the SupportSendError that text() puts into words.
 * Nothing here touches the network, so the offline and timeout failures are not produced here and
 * have to come from the code that sends.
 */
#include "support/support_send.hpp"

#include <nlohmann/json.hpp>

namespace korvo::app::platform {

QString SupportSendError::text() const {
    switch (failure) {
        case SupportFailure::offline:
            return QStringLiteral("The support server could not be reached. Check the connection.");
        case SupportFailure::timeout: return QStringLiteral("The support server did not answer in time.");
        case SupportFailure::tooBig:
            return QStringLiteral("The report is too big. Turn off Attach logs and try again.");
        case SupportFailure::rate: return QStringLiteral("Too many reports from this connection. Try again later.");
        case SupportFailure::server:
            return QStringLiteral("The support server refused the report") +
                   (status ? QStringLiteral(" (") + QString::number(*status) + QLatin1Char(')') : QString()) +
                   QLatin1Char('.');
    }
    return {};
}

QByteArray supportRequestBody(const QByteArray& bundle, const QString& appTag) {
    // The ordered type keeps keys as inserted, so the body reads v, bundle, app; the plain json
    // type would sort them.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["v"] = 2;
    j["bundle"] = bundle.toBase64().toStdString();
    j["app"] = appTag.toStdString();
    const std::string text = j.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// "1.4.0+7 beta" gives "qvk-1.4.0+7". An empty version, or one that starts with a space, has an
// empty first word and gives "qvk-unknown".
QString supportAppTag(const QString& version) {
    QString word = version.section(QLatin1Char(' '), 0, 0);
    QString kept;
    for (QChar c : word) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.' || u == '+' ||
            u == '-') {
            kept += c;
        }
    }
    return (QStringLiteral("qvk-") + (kept.isEmpty() ? QStringLiteral("unknown") : kept)).left(24);
}

std::expected<QString, SupportSendError> supportReportId(int status, const QByteArray& body) {
    // With exceptions turned off, a malformed body becomes a discarded value, which is no object
    // and so falls through to the failures below.
    const auto j = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (status == 200 && j.is_object()) {
        auto ok = j.find("ok");
        if (ok != j.end() && ok->is_boolean() && ok->get<bool>()) {
            // A missing or non-string id still counts as delivered and returns an empty text, so
            // callers must test the expected, not the id.
            auto id = j.find("id");
            const QString text =
                id != j.end() && id->is_string() ? QString::fromStdString(id->get<std::string>()) : QString();
            return text.left(40);
        }
    }
    if (status == 413) return std::unexpected(SupportSendError{SupportFailure::tooBig, status});
    if (status == 429) return std::unexpected(SupportSendError{SupportFailure::rate, status});
    return std::unexpected(SupportSendError{SupportFailure::server, status});
}

std::optional<QUrl> parseFeedbackUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() == QLatin1String("https")) return url;
    static const QStringList local{"localhost", "127.0.0.1", "10.0.2.2", "::1"};
    if (url.scheme() == QLatin1String("http") && local.contains(url.host())) return url;
    return std::nullopt;
}

QString feedbackFileName(const QDateTime& time) {
    return QStringLiteral("mura-wallet-feedback-") + time.toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".txt");
}

}  // namespace korvo::app::platform
