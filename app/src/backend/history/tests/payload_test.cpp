// The history export document: key order, refusals, and the wallet fingerprint.
#include <gtest/gtest.h>

#include "history/payload.hpp"
#include "text/json_nesting.hpp"

using namespace korvo::app::history;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. A failed comparison then prints readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {
// `extra` is spliced in as raw JSON before the closing brace, so it has to bring its own leading
// comma.
QByteArray doc(const char* extra) {
    return QByteArray(
               R"({"format":"qvk-history","version":2,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"qvk-korvo")") +
           extra + "}";
}
/// An export whose settings hold a member `levels` arrays deep (two levels
/// more in all: the document and the settings).
QByteArray withSettingsNested(std::size_t levels) {
    // With `levels` = 3 the text ends in "a":[[[]]]}}, which is three arrays inside the settings
    // object inside the document, five levels in all.
    const QByteArray extra = R"(,"settings":{"a":)" + QByteArray(static_cast<qsizetype>(levels), '[') +
                             QByteArray(static_cast<qsizetype>(levels), ']') + "}";
    return doc(extra.constData());
}
}  // namespace

TEST(HistoryPayload, WritesItsKeysInOrder) {
    HistoryPayload p;
    p.walletFp = "ab";
    p.exportedAtUnix = 7;
    EXPECT_EQ(
        p.encode(),
        QByteArray(
            R"({"format":"qvk-history","version":2,"chain":"Mainnet","wallet_fp":"ab","exported_at_unix":7,"app_version":"qvk-korvo","last_confirmed_height":null,"txs":[],"contacts":[]})"));
    const auto extras = p.withExtras(Json::object({{"theme", "dark"}}), QString("Savings"));
    const auto back = HistoryPayload::decode(extras.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->walletName, std::optional<QString>("Savings"));
    EXPECT_EQ(back->settings->at("theme"), "dark");
}

TEST(HistoryPayload, DecodeRefusals) {
    const QString damaged = "This history file is damaged";
    const QString newer = "This history file was made by a newer version of the app";
    // Version 3 is newer, while 2.0 is damaged because the version must be written as an integer.
    // A foreign format name reads as newer even at version 1. Nesting of limit - 1 arrays makes
    // limit + 1 levels, the first depth refused. The last case is a complete document followed by
    // a NUL and a second object; the NUL is appended separately because a string literal would be
    // cut short there.
    const std::pair<QByteArray, QString> cases[] = {
        {"not json", damaged},
        {QByteArray(
             R"({"format":"qvk-history","version":3,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"a"})"),
         newer},
        {QByteArray(
             R"({"format":"qvk-history","version":2.0,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"a"})"),
         damaged},
        {QByteArray(
             R"({"format":"other","version":1,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"a"})"),
         newer},
        {doc(R"(,"favourites":[1])"), damaged},
        {QByteArray("{\"format\":\"qvk-history\",\"version\":2,\"chain\":\"\xff\"}"), damaged},
        {withSettingsNested(100'000), damaged},
        {withSettingsNested(korvo::app::text::kJsonNestingLimit - 1), damaged},
        {QByteArray(100'000, '['), damaged},
        {QByteArray(
             R"({"format":"qvk-history","version":0,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"a"})") +
             QByteArray(1, '\0') + "{}",
         damaged},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(HistoryPayload::decode(bytes).error(), text) << bytes.toStdString();
    // The same document as the last refused case without the trailing bytes, which shows that
    // those bytes caused the refusal. Version 0 is accepted, and a missing "txs" reads as an empty
    // list.
    const auto zero = HistoryPayload::decode(QByteArray(
        R"({"format":"qvk-history","version":0,"chain":"Mainnet","wallet_fp":"f","exported_at_unix":1,"app_version":"a"})"));
    ASSERT_TRUE(zero.has_value());
    EXPECT_TRUE(zero->txs.empty());
    // Settings nested right up to the limit still read.
    const auto deepest = HistoryPayload::decode(withSettingsNested(korvo::app::text::kJsonNestingLimit - 2));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_TRUE(deepest->settings.has_value());
}

TEST(HistoryPayload, FingerprintIgnoresTheRelayHost) {
    // What counts is the part before the '@': another host, an added port or no host at all gives
    // the same 32 characters, and another key gives different ones.
    const QString a = walletFingerprint("es1keykeykey@relay.one.example");
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a, walletFingerprint("es1keykeykey@relay.two.example:444"));
    EXPECT_EQ(a, walletFingerprint("es1keykeykey"));
    EXPECT_NE(a, walletFingerprint("es1otherkey"));
}
