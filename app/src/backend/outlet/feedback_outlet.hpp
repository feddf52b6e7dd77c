#pragma once
// Delivering a problem report: the sealed bundle posted to the support
// service over the application's own HTTP client (through the network gate,
// with a bounded answer), the failures in five kinds with a text for the
// user, and saving the report's text to a file instead.
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "http_client.hpp"
#include "settings/settings_read.hpp"
#include "support/support_report.hpp"
#include "support/support_send.hpp"

class AppLocalizations;

namespace korvo::app::platform {

/// The support service's answer is read up to this many bytes.
inline constexpr qint64 kSupportAnswerLimit = 65536;

/// A report that could not be delivered: the bundle could not be built, or
/// the post failed.
struct SupportSendFailure {
    std::optional<SupportError> build;
    std::optional<SupportSendError> send;
    QString text() const { return build ? build->message : send->text(); }
};

/// One POST of a JSON body; the answer's status and bytes.
using SupportPost = std::function<QCoro::Task<std::expected<net::HttpBytes, net::NetError>>(QUrl, QByteArray,
                                                                                            std::chrono::milliseconds)>;
/// The application's POST: through the gate, no redirects followed, the answer bounded.
QCoro::Task<std::expected<net::HttpBytes, net::NetError>> postSupportJson(QUrl url, QByteArray body,
                                                                          std::chrono::milliseconds timeout);

class HttpSupportSender {
  public:
    HttpSupportSender(QUrl url, std::chrono::milliseconds timeout, SupportSealKey key, SupportPost post = {});
    /// Seals the report, posts it and answers the report id.
    QCoro::Task<std::expected<QString, SupportSendFailure>> send(SupportReport report, QString appTag) const;

  private:
    QUrl url_;
    std::chrono::milliseconds timeout_;
    SupportSealKey key_;
    SupportPost post_;
};

/// A failure ready to log (from the English catalogue), with the bundle's
/// own failure when it could not be built and the post's when it failed.
struct FeedbackSendError {
    QString text;
    std::optional<SupportError> build;
    std::optional<SupportSendError> send;
    static FeedbackSendError from(const SupportSendFailure& failure);
};

/// A failed post in the words of `l`: the service did not answer, could not be
/// reached, or answered with its status (0 when it gave none); any other
/// failure keeps its own text.
QString feedbackSendText(const AppLocalizations& l, const FeedbackSendError& error);

/// What the report dialog delivers through.
class FeedbackOutlet {
  public:
    virtual ~FeedbackOutlet() = default;
    virtual QCoro::Task<std::expected<QString, FeedbackSendError>> post(QUrl url, SupportReport report) = 0;
    /// True when a file was written; false when the user cancelled; the
    /// reason when the file could not be written.
    virtual QCoro::Task<std::expected<bool, QString>> save(QString title, QString fileName, QString text) = 0;
};

/// Saves bytes to a file the user picks (the platform's save dialog): true
/// when written, false when cancelled, else why it was not written.
using SaveToDevice =
    std::function<QCoro::Task<std::expected<bool, QString>>(QString title, QString fileName, QByteArray bytes)>;

class PlatformFeedbackOutlet : public FeedbackOutlet {
  public:
    PlatformFeedbackOutlet(SupportSealKey key, SaveToDevice saver, SupportPost post = {});
    QCoro::Task<std::expected<QString, FeedbackSendError>> post(QUrl url, SupportReport report) override;
    QCoro::Task<std::expected<bool, QString>> save(QString title, QString fileName, QString text) override;

  private:
    SupportSealKey key_;
    SaveToDevice saver_;
    SupportPost post_;
};

/// "support.timeout_s" of the loaded settings.
std::expected<std::chrono::seconds, settings::SettingsStateError> supportTimeout();
/// "support.report" of the loaded settings, none when empty.
std::expected<std::optional<QString>, settings::SettingsStateError> supportUrlSetting();
/// The address reports may be sent to, none when sending is off.
std::expected<std::optional<QUrl>, settings::SettingsStateError> feedbackUrl();

}  // namespace korvo::app::platform
