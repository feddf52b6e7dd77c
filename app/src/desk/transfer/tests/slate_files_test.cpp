// Slate file names and the one check of slate bytes and pasted slate text.
#include <gtest/gtest.h>

#include "transfer_test_support.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <set>

#include "l10n/app_localizations.h"
#include "scan_code.hpp"
#include "slate_files.hpp"

namespace korvo::app::desk::transfer {
namespace {

// File names use the part before the first dash, "0436430c"; an id without a dash, such as "abc",
// is used whole.
const QString kId = QStringLiteral("0436430c-2b02-624c-2032-570501212b00");

TEST(SlateFiles, Names) {
    EXPECT_EQ(sendFileName(kId), "0436430c.tx");
    EXPECT_EQ(responseFileName("abc"), "abc.response");
    struct Case {
        std::optional<QString> received;
        QString reply;
    };
    // A foreign name is kept and gets ".response" appended. A name made from the id, even with a
    // counter like "-3", falls back to the id's own reply name. Folders are cut at either kind of
    // slash, colons and control characters are dropped, and when nothing usable remains the id is
    // used.
    const Case cases[] = {
        {std::nullopt, "0436430c.response"},
        {"/home/u/payment.tx", "payment.tx.response"},
        {"C:\\files\\pay.tx", "pay.tx.response"},
        {"0436430c.tx", "0436430c.response"},
        {"/tmp/0436430c-3.tx", "0436430c.response"},
        {QString::fromUtf8("\u0001::\u001f"), "0436430c.response"},
        {"/tmp/", "0436430c.response"},
        {"/tmp/..", "0436430c.response"},
        {"a:b.tx", "ab.tx.response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received.value_or("-").toStdString());
        EXPECT_EQ(replyFileName(kId, c.received), c.reply);
    }
}

TEST(SlateFiles, UniqueNames) {
    // The counter starts at 2 and goes before the extension: "a.tx" and "a-2.tx" are taken, so
    // "a-3.tx" results. A leading dot starts no extension, hence ".response-2".
    const std::set<QString> taken{"a.tx", "a-2.tx", ".response", "b"};
    auto isTaken = [&](const QString& n) { return taken.contains(n); };
    EXPECT_EQ(uniqueFileName("a.tx", isTaken), "a-3.tx");
    EXPECT_EQ(uniqueFileName(".response", isTaken), ".response-2");
    EXPECT_EQ(uniqueFileName("b", isTaken), "b-2");
    EXPECT_EQ(uniqueFileName("c.tx", isTaken), "c.tx");
}

// The chooser opens where the last slate file was; before any, and once
// that folder is gone, in the user's files folder (the home folder while
// that one does not exist yet).
TEST(SlateFiles, ChooserFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString downloads = dir.filePath("Downloads"), inbox = dir.filePath("inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    // The folder comes from a callback, and Downloads does not exist yet. Once it is created, the
    // same object returns it, so existence is checked at each call and not at construction.
    SlateFolder folders([&] { return downloads; });
    EXPECT_EQ(folders.startFolder(), QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(downloads));
    EXPECT_EQ(folders.startFolder(), downloads);
    // Takes a file path and keeps its folder; the file itself need not exist.
    folders.remember(inbox + "/0436430c.tx");
    EXPECT_EQ(folders.startFolder(), inbox);
    // Paths without an absolute folder must leave the remembered one untouched.
    for (const QString& ignored : {QString(), QStringLiteral("payment.tx"), QStringLiteral("../x/payment.tx")}) {
        folders.remember(ignored);
        EXPECT_EQ(folders.startFolder(), inbox) << ignored.toStdString();
    }
    ASSERT_TRUE(QDir(inbox).removeRecursively());
    EXPECT_EQ(folders.startFolder(), downloads);
    ASSERT_TRUE(QDir().mkpath(inbox));
    EXPECT_EQ(folders.startFolder(), downloads) << "a gone folder stays forgotten";
}

TEST(SlateFiles, ReadingBytes) {
    using K = SlateFileError::Kind;
    // Builds slate JSON of exactly the given size: 18 bytes of prefix, filler, 2 closing bytes. A
    // size of 100 gets 80 filler bytes; sizes below 20 do not work.
    auto jsonOf = [](qsizetype size) {
        QByteArray b = "{\"ver\":\"4:2\",\"x\":\"";
        b += QByteArray(size - b.size() - 2, 'a');
        b += "\"}";
        return b;
    };
    // The limit is inclusive, and one byte more of the same valid content fails on size alone.
    EXPECT_TRUE(decodeSlateFile(jsonOf(slateFileMaxBytes)));
    const auto big = decodeSlateFile(jsonOf(slateFileMaxBytes + 1));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, K::tooLarge);
    EXPECT_EQ(big.error().message(), "That file is too large to be a transaction file.");

    // The byte c3 opens a two-byte UTF-8 sequence, but a quote follows, so the bytes are not valid
    // UTF-8 and the file is refused despite its version field.
    const auto bad = decodeSlateFile(QByteArray("{\"ver\":\"4\",\"m\":\"\xc3\"}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, K::notSlate);
    auto de = AppLocalizations::lookup("de");
    ASSERT_TRUE(de);
    EXPECT_EQ(bad.error().text(**de), "Diese Datei ist keine Transaktionsdatei.");

    // A UTF-8 byte order mark and the white space around the text are stripped before the check
    // and are absent from the result.
    EXPECT_EQ(decodeSlateFile(QByteArray("\xef\xbb\xbf  {\"ver\":\"4\"}\n ")), QString("{\"ver\":\"4\"}"));
    EXPECT_FALSE(decodeSlateFile("not a slate"));
    EXPECT_FALSE(decodeSlateFile("{\"hello\": 1}"));
}

// Whatever the paste path takes for slate text, the file reader takes too,
// and the reverse: one rule for both.
TEST(SlateFiles, PasteAndFileAgree) {
    const QString texts[] = {
        "{\"version_info\": {\"version\": 3}}",
        "{\"ver\": \"4:3\"}",
        "BEGINARMOREDSLATE. abc ENDARMOREDSLATE.",
        "  begin armored slate. abc",
        "BEGINMURASEALED. abc. ENDMURASEALED.",
        "\n BEGIN MURA SEALED. abc",
        "{\"hello\": 1}",
        "BEGIN SOMETHING",
        "mura:abc",
    };
    // Answers invalid for any recipient, so no text in the list can pass as a verified address.
    auto never = [](const Recipient&) { return AddressVerdict::invalid; };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.toStdString());
        const bool pasted = std::holds_alternative<SlateText>(classifyScan(t, never));
        // The paste result is the yardstick: the loop proves agreement, not which texts are
        // accepted.
        EXPECT_EQ(decodeSlateText(t).has_value(), pasted);
        EXPECT_EQ(decodeSlateFile(t.toUtf8()).has_value(), pasted);
    }
    EXPECT_TRUE(isSealedText("  BEGINMURASEALED. x"));
    EXPECT_FALSE(isSealedText("BEGINARMOREDSLATE. x"));
}

}  // namespace
}  // namespace korvo::app::desk::transfer
