// Device-link codes as people pass them on: pasted with spaces and line
// breaks, in upper case, inside a sentence, cut short.
#include <gtest/gtest.h>

#include "qt_print.hpp"

#include "devices/link_code.hpp"

using namespace korvo::app::devices;

namespace {
// The four last letters take 7 bytes in UTF-8, 43 in all. As 43 is 3 * 14 + 1, padded Base64 would
// end in two equals signs, which gives the check for none something to catch.
const QString kInvite = QStringLiteral("invite:relay.example/p/abc?k=1&name=Żółw");
const QString kPrint = QStringLiteral("0123456789abcdef");
}  // namespace

TEST(LinkCode, ReadsBackAsPassedOn) {
    const QString code = deviceLinkText(kInvite, kPrint);
    EXPECT_FALSE(code.contains(QLatin1Char('=')));
    const DeviceLink want{kPrint, kInvite};
    QString spaced = code;
    // Works from the end to the front so that an insert does not shift the places still to come.
    // The step of 7 is odd, so spaces and line breaks alternate.
    for (int i = static_cast<int>(spaced.size()) - 5; i > 0; i -= 7)
        spaced.insert(i, i % 2 ? QStringLiteral(" ") : QStringLiteral("\n"));
    // Only the 25-character prefix and the 16 digits change case. The Base64 between them must
    // keep its own, since there case carries data.
    const QString prefixUpper =
        QStringLiteral("RAVIDERI://DEVICE-LINK/1/") + code.mid(25, code.size() - 25 - 16) + kPrint.toUpper();
    for (const QString& text :
         {code, spaced, QStringLiteral("Scan this: ") + code + QStringLiteral(" thanks."), prefixUpper})
        EXPECT_EQ(deviceLinkIn(text), std::optional(want)) << text.toStdString();
}

TEST(LinkCode, AFingerprintIsTakenOnlyWhenSixteenDigitsFollow) {
    const QString code = deviceLinkText(kInvite, kPrint);
    // Cuts the slash and the 16 digits after it.
    const QString bare = code.left(code.size() - 17);
    EXPECT_EQ(deviceLinkIn(bare), std::optional(DeviceLink{std::nullopt, kInvite}));
    // Four digits are too few for a fingerprint, yet the link itself is still read.
    EXPECT_EQ(deviceLinkIn(bare + QStringLiteral("/0123"))->fingerprint, std::nullopt);
    EXPECT_EQ(deviceLinkIn(code + QStringLiteral("ff"))->fingerprint, kPrint);
}

TEST(LinkCode, TextThatIsNoCodeReadsAsNone) {
    const QString prefix = QStringLiteral("ravideri://device-link/1/");
    // Five Base64 characters (4k+1) decode to nothing; the shape is still a code's.
    EXPECT_EQ(deviceLinkIn(prefix + QStringLiteral("abcde")), std::nullopt);
    // This test looks at the shape only, so it can be true where deviceLinkIn gives nothing.
    EXPECT_TRUE(isDeviceLinkText(prefix + QStringLiteral("abcde")));
    // Bytes that are not UTF-8 (0xff 0xfe).
    EXPECT_EQ(deviceLinkIn(prefix + QStringLiteral("__4")), std::nullopt);
    // The payload decodes to plain "hi", so neither Base64 nor UTF-8 is at fault here.
    EXPECT_EQ(deviceLinkIn(QStringLiteral("ravideri://device-link/2/aGk")), std::nullopt);
    EXPECT_FALSE(isDeviceLinkText(QStringLiteral("mura:relay.example")));
}

TEST(LinkCode, TheFingerprintMessageIsTheSameOnEveryInstallation) {
    const QByteArray m = deviceLinkFingerprintMessage(kInvite);
    const qsizetype bar = m.indexOf('|');
    // A label of 26 bytes, the bar, then the invite as UTF-8 from byte 27.
    EXPECT_EQ(bar, 26);
    EXPECT_EQ(m.mid(27), kInvite.toUtf8());
    // sha256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(deviceLinkFingerprint(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
}
