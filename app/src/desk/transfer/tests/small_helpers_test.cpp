// Address display, relay probe addresses, the message byte limit and QR frame labels.
#include <gtest/gtest.h>

#include "address_display.hpp"
#include "relay_probe.hpp"
#include "slate_qr.hpp"
#include "transfer_test_support.hpp"
#include "utf8_limit.hpp"

namespace korvo::app::desk::transfer {
namespace {

const QString kEll = QString(QChar(0x2026));

TEST(AddressDisplay, ShortForms) {
    struct Case {
        QString address;
        bool compact;
        QString shown;
    };
    const QString onion = test::kOnion + ".onion";
    const QString host32 = QString(28, 'h') + ".org";
    const QString host33 = QString(29, 'h') + ".org";
    const Case cases[] = {
        {test::kKey + "@relay.example.org:8443", false, "es7Xq9" + kEll + "ijkmno@relay.example.org:8443"},
        {test::kKey + "@relay.example.org", true, "es7Xq9" + kEll + "ijkmno"},
        {"abcdefghijklmn@x", false, "abcdefghijklmn@x"},
        {"abcdefghijklmno@x", false, "abcdef" + kEll + "jklmno@x"},
        {"http://wallet.example.org:3415/v2/foreign", false, "http://wallet.example.org:3415/" + kEll},
        {"https://wallet.example.org/", true, "wallet.example.org"},
        {"http://" + host32, true, host32},
        {"http://" + host33, true, "hhhhhh" + kEll + "hh.org"},
        {"http://" + onion, true, "abcdef" + kEll + "stuvwd.onion"},
        {onion, false, "abcdef" + kEll + "stuvwd.onion"},
        {onion, true, "abcdef" + kEll + "stuvwd"},
        {"http://[2001:db8::1]:3415/x", true, "[2001:db8::1]:3415/" + kEll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(shortAddress(c.address, c.compact), c.shown);
    }
    EXPECT_EQ(shownUrl("HTTPS://example.org/about/"), "example.org/about");
    EXPECT_EQ(railHost("Node", "node.example.org"), "example.org");
    EXPECT_EQ(railHost("Node", "node.org"), "node.org");
    EXPECT_EQ(railHost("Murabox", "relay.example.org"), "relay.example.org");
}

// An animated code's frames are labelled as its text parts are numbered;
// the frames past them, which mix parts, are extra parts.
TEST(QrFrames, LabelledByTheirOwnNumbering) {
    const auto& en = AppLocalizations::english();
    const QStringList frames{QStringLiteral("ur:mura-slate/1-2/ab"), QStringLiteral("ur:mura-slate/2-2/cd"),
                             QStringLiteral("UR:MURA-SLATE/3-2/EF"), QStringLiteral("ur:mura-slate/5-2/gh")};
    const struct {
        QStringList frames;
        int index;
        const char* label;
    } cases[] = {
        {frames, 0, "Part 1 of 2"},
        {frames, 1, "Part 2 of 2"},
        {frames, 2, "Extra part 1"},
        {frames, 3, "Extra part 3"},
        {{QStringLiteral("plain"), QStringLiteral("text")}, 1, "Part 2 of 2"},
        {{QStringLiteral("ur:mura-slate/1-1/ab")}, 0, ""},
        {frames, 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qrFrameLabel(en, c.frames, c.index), QString::fromUtf8(c.label)) << c.index << " " << c.label;
}

TEST(RelayProbe, PlainOnlyOnThisComputer) {
    struct Case {
        QString host;
        QString uri;
    };
    const Case cases[] = {
        {"LocalHost", "ws://localhost:443"},
        {"127.0.0.1", "ws://127.0.0.1:443"},
        {"127.255.255.255", "ws://127.255.255.255:443"},
        {"127.0.0.256", "wss://127.0.0.256:443"},
        {"127.1", "wss://127.1:443"},
        {"::1", "ws://[::1]:443"},
        {"[::1]", "ws://[::1]:443"},
        {"0.0.0.0", "wss://0.0.0.0:443"},
        {"192.168.1.5", "wss://192.168.1.5:443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(relayProbeUri(c.host, 443), c.uri);
    }
}

TEST(Utf8Limit, EditsKeepWholeCharactersWithinTheLimit) {
    const QString body(250, 'a');
    // A paste into the middle: only what fits in the 6 bytes left.
    const FieldValue before{body, 100, 100};
    const FieldValue pasted{body.left(100) + "0123456789" + body.mid(100), 110, 110};
    EXPECT_EQ(limitUtf8Edit(before, pasted), (FieldValue{body.left(100) + "012345" + body.mid(100), 106, 106}));
    // A two-byte letter when 255 bytes are used is refused.
    const QString full(255, 'a');
    EXPECT_EQ(limitUtf8Edit({full, 255, 255}, {full + QChar(0x00e9), 256, 256}).text, full);
    // An emoji sequence is one character: whole or not at all.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 18 bytes
    const QString base(240, 'a');
    EXPECT_EQ(limitUtf8Edit({base, 240, 240}, {base + family, 248, 248}).text, base);
    const QString base2(238, 'a');
    EXPECT_EQ(limitUtf8Edit({base2, 238, 238}, {base2 + family, 246, 246}).text, base2 + family);
    const QString exact(256, 'a');
    EXPECT_EQ(limitUtf8Edit({QString(), 0, 0}, {exact, 256, 256}).text, exact);
    // Text set by the program beyond the limit: an insertion adds nothing.
    const QString over(300, 'b');
    EXPECT_EQ(limitUtf8Edit({over, 10, 10}, {over.left(10) + "x" + over.mid(10), 11, 11}), (FieldValue{over, 10, 10}));
    // An edit that cannot be told apart is cut as a whole.
    EXPECT_EQ(limitUtf8Edit({"abc", 0, 0}, {QString(300, 'z'), 0, 0}), (FieldValue{QString(256, 'z'), 256, 256}));
    EXPECT_EQ(utf8Length(QString::fromUtf8("é€")), 5);
}

}  // namespace
}  // namespace korvo::app::desk::transfer
