// The rules of an older wallet's import that need no wallet: which of its
// nodes are added, and the lines its history and contacts imports show.
#include <gtest/gtest.h>

#include "facade_older.hpp"
#include "qt_print.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;

// Checks three pure steps of the import by comparing whole results: the choice of nodes, the line
// for the history and the lines for the contacts. The node choice takes the profile's node, the
// old list and the addresses already listed, and returns address and name pairs in a fixed order.
// The two line builders turn an outcome into text plus an ok flag, so wording, singular and
// plural, and the flag are tested together. No folder or database is opened; the outcomes are made
// up here.
TEST(OlderWalletImport, NodesAddedFromTheProfileAndTheNodeList) {
    // Two of these nine entries survive. The three loopback spellings, the address already listed,
    // the ftp one, the repeated one and the one without a host drop out.
    const std::vector<legacy::LegacyNode> list{
        {"http://127.0.0.1:3413", "loopback"},
        {"https://LOCALHOST:3413", "local in capitals"},
        {"http://[::1]:3413", "loopback six"},
        {"https://listed.example", "already listed"},
        {"https://blank.example:3413", "   "},
        {"ftp://other.example", "not http"},
        {"https://named.example", "  Named node  "},
        {"https://named.example", "the same again"},
        {"https://", "no host"},
    };
    const auto added =
        oldNodesToAdd(QStringLiteral("https://profile.example:3413"), list, {QStringLiteral("https://listed.example")});
    // The profile's node comes first, then the list in its own order. A missing or blank name
    // becomes the host without its port, a given name is trimmed, and of two equal addresses the
    // first keeps its name.
    const std::vector<OldNodeCandidate> expected{
        {QStringLiteral("https://profile.example:3413"), QStringLiteral("profile.example")},
        {QStringLiteral("https://blank.example:3413"), QStringLiteral("blank.example")},
        {QStringLiteral("https://named.example"), QStringLiteral("Named node")},
    };
    EXPECT_EQ(added, expected);
    EXPECT_TRUE(oldNodesToAdd(std::nullopt, {}, {}).empty());
}

TEST(OlderWalletImport, HistoryLines) {
    using S = core::LegacyHistoryStatus;
    struct Case {
        // Empty stands for an import that gave no result at all, which shows the same line as
        // tooLarge.
        std::optional<S> status;
        int imported;
        QString text;
        bool ok;
    };
    // ok does not mean that something was imported: alreadyImported and noHistory import nothing
    // and are still ok.
    const std::vector<Case> cases{
        {S::imported, 1, QStringLiteral("History: 1 transaction"), true},
        {S::imported, 3, QStringLiteral("History: 3 transactions"), true},
        {S::alreadyImported, 0, QStringLiteral("History already imported"), true},
        {S::noHistory, 0, QStringLiteral("No history in the old folder; the scan restores the balance"), true},
        {S::oldFormat, 0,
         QStringLiteral("History in an older database format is not readable; the scan restores the balance"), false},
        {S::sourceBusy, 0,
         QStringLiteral("History not imported: the older wallet is running. It is imported at the next unlock"), false},
        {S::otherWallet, 0, QStringLiteral("History not imported: it belongs to another wallet"), false},
        {S::otherHistory, 0, QStringLiteral("History not imported: it belongs to another wallet"), false},
        {S::tooLarge, 0,
         QStringLiteral("History not imported: the old database could not be read; the scan restores the balance"),
         false},
        {std::nullopt, 0,
         QStringLiteral("History not imported: the old database could not be read; the scan restores the balance"),
         false},
    };
    for (const auto& c : cases) {
        std::optional<core::LegacyHistoryImport> result;
        // The result stays empty for the case without a status, so historyProofOf() is also tested
        // with nothing to read.
        if (c.status) {
            result.emplace();
            result->status = *c.status;
            result->imported = c.imported;
        }
        const ImportProof line = historyProofOf(result);
        EXPECT_EQ(line.text.logText(), c.text);
        EXPECT_EQ(line.ok, c.ok) << c.text.toStdString();
    }
}

TEST(OlderWalletImport, ContactLinesAndLogText) {
    // Puts the text and the ok flag into one string, so a single list comparison covers wording,
    // order and flags.
    const auto lines = [](const ContactImport& c) {
        QStringList out;
        for (const ImportProof& p : c.proof())
            out << p.text.logText() + (p.ok ? QString() : QStringLiteral(" (not ok)"));
        return out;
    };
    struct Case {
        const char* what;
        // Filled by position: added, merged, already saved, skipped, left out, then the flags for
        // unreadable and failed.
        ContactImport outcome;
        QStringList lines;
    };
    // A count of zero gives no line. In the last case only the skipped count is set, so {0, 0, 0,
    // 1, 0, true, true} gives three lines: one for the count and one for each flag.
    const std::vector<Case> cases{
        {"nothing to import", {}, {}},
        {"only an unreadable old book",
         {0, 0, 0, 0, 0, true, false},
         {QStringLiteral("Some old contacts could not be read: the old address book is damaged (not ok)")}},
        {"every count, in order",
         {2, 1, 3, 1, 2, false, false},
         {QStringLiteral("2 contacts added"), QStringLiteral("1 contact merged with an existing one"),
          QStringLiteral("3 contacts already saved"), QStringLiteral("1 contact skipped: no valid address (not ok)"),
          QStringLiteral("2 addresses not added: they conflict with saved contacts (not ok)")}},
        {"a failed save keeps what the plan found",
         {0, 0, 0, 1, 0, true, true},
         {QStringLiteral("1 contact skipped: no valid address (not ok)"),
          QStringLiteral("Some old contacts could not be read: the old address book is damaged (not ok)"),
          QStringLiteral("No contacts were saved: the address book could not be opened or written (not ok)")}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(c.outcome), c.lines) << c.what;
    // Unlike proof(), the log text names the zero counts and the false flags too.
    EXPECT_EQ((ContactImport{2, 1, 0, 4, 0, true, false}).text(),
              QStringLiteral("ContactImport(added: 2, merged: 1, already: 0, skipped: 4, left out: 0, unreadable: "
                             "true, failed: false)"));
}
