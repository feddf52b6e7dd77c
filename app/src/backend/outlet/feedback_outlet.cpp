/*
 * Turns a problem report into a sealed bundle, posts it to the support service and reduces
 * whatever goes wrong to one error with a text. PlatformFeedbackOutlet reads the timeout from the
 * loaded settings and creates an HttpSupportSender for each post. The sender builds the bundle,
 * hands it to a replaceable post function and reads the report id from the answer. Failures travel
 * back as SupportSendFailure and become a FeedbackSendError at the outlet. The settings must be
 * loaded before a post, or it ends with the settings error and sends nothing.
 */
#include "outlet/feedback_outlet.hpp"

#include "l10n/app_localizations.h"
#include "settings/settings_globals.hpp"

namespace korvo::app::platform {

QCoro::Task<std::expected<net::HttpBytes, net::NetError>> postSupportJson(QUrl url, QByteArray body,
                                                                          std::chrono::milliseconds timeout) {
    net::HttpHeaders headers{{QStringLiteral("content-type"), QStringLiteral("application/json")},
                             {QStringLiteral("accept"), QStringLiteral("application/json")}};
    // Redirects are refused, so the report goes to the given address and is not passed on to
    // another one.
    auto task = net::httpSendRaw(QByteArrayLiteral("POST"), std::move(url), std::move(headers), std::move(body),
                                 timeout, kSupportAnswerLimit, net::Redirects::refuse);
    auto answer = co_await std::move(task);
    co_return answer;
}

// An empty post function is replaced by postSupportJson, so send can call post_ without checking
// it.
HttpSupportSender::HttpSupportSender(QUrl url, std::chrono::milliseconds timeout, SupportSealKey key, SupportPost post)
    : url_(std::move(url)),
      timeout_(timeout),
      key_(std::move(key)),
      post_(post ? std::move(post) : SupportPost(postSupportJson)) {}

QCoro::Task<std::expected<QString, SupportSendFailure>> HttpSupportSender::send(SupportReport report,
                                                                                QString appTag) const {
    const auto bundle = buildSupportBundle(report, key_);
    // A bundle that cannot be built ends here, before any network use; build is set and send stays
    // empty.
    if (!bundle) co_return std::unexpected(SupportSendFailure{bundle.error(), std::nullopt});
    auto task = post_(url_, supportRequestBody(*bundle, appTag), timeout_);
    auto answer = co_await std::move(task);
    // Here no usable answer arrived, so no status is recorded. A blocked or broken connection both
    // count as offline.
    if (!answer) {
        using K = net::NetError::Kind;
        // An answer over the limit is no answer the service gives.
        const SupportFailure kind = answer.error().kind == K::timeout    ? SupportFailure::timeout
                                    : answer.error().kind == K::tooLarge ? SupportFailure::server
                                                                         : SupportFailure::offline;
        co_return std::unexpected(SupportSendFailure{std::nullopt, SupportSendError{kind, std::nullopt}});
    }
    // An HTTP answer alone is not success: the status and the body together decide whether there
    // is an id.
    auto id = supportReportId(answer->status, answer->bytes);
    if (!id) co_return std::unexpected(SupportSendFailure{std::nullopt, id.error()});
    QString value = *id;
    co_return value;
}

FeedbackSendError FeedbackSendError::from(const SupportSendFailure& failure) {
    if (failure.build) return FeedbackSendError{failure.build->message, failure.build, std::nullopt};
    FeedbackSendError out{QString(), std::nullopt, failure.send};
    // The text is made after out.send is set, because feedbackSendText reads it. The English
    // catalogue keeps logged texts the same in every user language.
    out.text = feedbackSendText(AppLocalizations::english(), out);
    return out;
}

QString feedbackSendText(const AppLocalizations& l, const FeedbackSendError& error) {
    if (!error.send) return error.text;
    switch (error.send->failure) {
        case SupportFailure::timeout: return l.feedbackSendTimeout();
        case SupportFailure::offline: return l.feedbackSendOffline();
        // Without a status the text shows 0, as after an answer over the limit.
        default: return l.feedbackSendRefused(error.send->status.value_or(0));
    }
}

PlatformFeedbackOutlet::PlatformFeedbackOutlet(SupportSealKey key, SaveToDevice saver, SupportPost post)
    : key_(std::move(key)), saver_(std::move(saver)), post_(std::move(post)) {}

QCoro::Task<std::expected<QString, FeedbackSendError>> PlatformFeedbackOutlet::post(QUrl url, SupportReport report) {
    const auto timeout = supportTimeout();
    if (!timeout) co_return std::unexpected(FeedbackSendError{timeout.error().message, std::nullopt, std::nullopt});
    // The version is read before the report is moved into send. If the name occurs twice the last
    // value counts; without it the version stays empty.
    QString version;
    for (const auto& [name, value] : report.app) {
        if (name == QLatin1String("version")) version = value;
    }
    // The sender lives in this coroutine's frame and so outlasts the awaited task, which uses its
    // members.
    const HttpSupportSender sender(std::move(url), *timeout, key_, post_);
    auto task = sender.send(std::move(report), supportAppTag(version));
    auto sent = co_await std::move(task);
    if (!sent) co_return std::unexpected(FeedbackSendError::from(sent.error()));
    QString id = *sent;
    co_return id;
}

QCoro::Task<std::expected<bool, QString>> PlatformFeedbackOutlet::save(QString title, QString fileName, QString text) {
    // Without a saver the result is the same as when the user cancels: false, not an error.
    if (!saver_) co_return false;
    auto task = saver_(std::move(title), std::move(fileName), text.toUtf8());
    auto saved = co_await std::move(task);
    co_return saved;
}

std::expected<std::chrono::seconds, settings::SettingsStateError> supportTimeout() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    return s->config().seconds(QStringLiteral("support.timeout_s"));
}

std::expected<std::optional<QString>, settings::SettingsStateError> supportUrlSetting() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    return s->config().optionalText(QStringLiteral("support.report"));
}

// Three outcomes: an error when the settings are not loaded, an empty optional when no address is
// set, else what parseFeedbackUrl makes of the text.
std::expected<std::optional<QUrl>, settings::SettingsStateError> feedbackUrl() {
    const auto setting = supportUrlSetting();
    if (!setting) return std::unexpected(setting.error());
    if (!*setting) return std::optional<QUrl>();
    return parseFeedbackUrl(**setting);
}

}  // namespace korvo::app::platform
