// The support service's request and answers, and the addresses that may receive reports.
#include <gtest/gtest.h>

#include "support/support_send.hpp"

using namespace korvo::app::platform;

// Checks the steps around sending a report that need no network: naming the app, building the
// request, reading the answer and choosing where reports may go. Printing a QString as text keeps
// failed comparisons readable.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

TEST(SupportSend, AppTag) {
    // What follows the first space is left out of the tag.
    EXPECT_EQ(supportAppTag("1.2.3 (abc)"), QString("qvk-1.2.3"));
    EXPECT_EQ(supportAppTag(""), QString("qvk-unknown"));
    // The version is cut to 20 characters, which makes the tag 24 with its prefix.
    EXPECT_EQ(supportAppTag("1.0.0-rc.1+build.2026.12.17.extra"), QString("qvk-1.0.0-rc.1+build.202"));
}

TEST(SupportSend, RequestBody) {
    EXPECT_EQ(supportRequestBody("\x01\x02", "qvk-1"), QByteArray(R"({"v":2,"bundle":"AQI=","app":"qvk-1"})"));
}

TEST(SupportSend, Answers) {
    EXPECT_EQ(*supportReportId(200, R"({"ok":true})"), QString());
    // An id of 50 characters is cut to 40.
    EXPECT_EQ(*supportReportId(200, R"({"ok":true,"id":")" + QByteArray(50, 'a') + "\"}"), QString(40, 'a'));
    // Status 200 is not enough: without a true ok the report counts as refused.
    const auto refused = supportReportId(200, R"({"ok":false})");
    EXPECT_EQ(refused.error().text(), QString("The support server refused the report (200)."));
    // The status decides here, so an empty or unreadable body does no harm.
    EXPECT_EQ(supportReportId(413, "").error().failure, SupportFailure::tooBig);
    EXPECT_EQ(supportReportId(429, "x").error().failure, SupportFailure::rate);
    EXPECT_EQ(supportReportId(500, "not json").error().failure, SupportFailure::server);
    EXPECT_EQ((SupportSendError{SupportFailure::server, std::nullopt}).text(),
              QString("The support server refused the report."));
}

TEST(SupportSend, WhereReportsMayGo) {
    EXPECT_TRUE(parseFeedbackUrl(" https://support.example/report ").has_value());
    // Plain http is accepted for loopback addresses, where nothing leaves the machine; other hosts
    // need https.
    EXPECT_TRUE(parseFeedbackUrl("http://127.0.0.1:8080/r").has_value());
    EXPECT_TRUE(parseFeedbackUrl("http://[::1]/r").has_value());
    EXPECT_FALSE(parseFeedbackUrl("http://support.example/r").has_value());
    EXPECT_FALSE(parseFeedbackUrl("ftp://support.example/r").has_value());
    EXPECT_FALSE(parseFeedbackUrl("/r").has_value());
}

TEST(SupportSend, SavedFileName) {
    EXPECT_EQ(feedbackFileName(QDateTime(QDate(2026, 3, 1), QTime(9, 5))),
              QString("mura-wallet-feedback-20260301-0905.txt"));
}
