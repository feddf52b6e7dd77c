// The contacts kept behind the wallet's transactions: what a list read may
// take without asking the core, and what the wallet's events make it ask
// again; and the rows a label edit keeps of the whole list.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "session/tx_pairings.hpp"
#include "session/wallet_session.hpp"

using namespace korvo::app::core;

namespace {

const QString kAnn = QStringLiteral("ann");
const QString kBea = QStringLiteral("bea");

/// A stand-in for the core's link table and its count of questions: `read`
/// asks only for what is not kept, as the session's list read does.
struct Core {
    QHash<std::uint32_t, QString> links;
    int asked{0};
    std::optional<QString> read(TxPairings& kept, std::uint32_t id, bool finished) {
        if (auto known = kept.find(id)) return *known;
        const auto at = kept.asking();
        ++asked;
        std::optional<QString> answer;
        if (links.contains(id)) answer = links.value(id);
        kept.keep(id, answer, finished, at);
        return answer;
    }
    /// Two list reads of the open rows 1..n: the second asks nothing.
    int readTwice(TxPairings& kept, std::uint32_t n) {
        const int before = asked;
        for (int round = 0; round < 2; ++round)
            for (std::uint32_t id = 1; id <= n; ++id) (void)read(kept, id, false);
        return asked - before;
    }
};

TEST(TxPairings, ASecondListReadAsksTheCoreNothingForRowsAlreadyKnown) {
    TxPairings kept;
    kept.setHearing(true);
    Core core;
    core.links.insert(2, kAnn);
    EXPECT_EQ(core.readTwice(kept, 1000), 1000) << "each row asked once, the second read takes them kept";
    EXPECT_EQ(kept.find(2), std::optional<std::optional<QString>>(kAnn));
    EXPECT_EQ(kept.find(3), std::optional<std::optional<QString>>(std::optional<QString>()));
}

// Each event asks anew exactly the open rows it may have changed: a
// relinked row reads its new contact, never the one kept before.
TEST(TxPairings, AnEventThatMayChangeARowsContactMakesItReadAgain) {
    struct Case {
        const char* what;
        std::function<void(TxPairings&)> event;
        std::vector<std::uint32_t> readAgain;  ///< of the open rows 1, 2, 3
    };
    const std::vector<Case> cases{
        {"a pairing or contact event", [](TxPairings& k) { k.forgetOpen(); }, {1, 2, 3}},
        {"the transaction's own event", [](TxPairings& k) { k.forgetOne(2); }, {2}},
        {"another transaction's event", [](TxPairings& k) { k.forgetOne(9); }, {}},
        {"the events ending", [](TxPairings& k) { k.setHearing(false); }, {1, 2, 3}},
        {"a lock", [](TxPairings& k) { k.clear(); }, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TxPairings kept;
        kept.setHearing(true);
        Core core;
        core.links.insert(1, kAnn);
        core.links.insert(2, kAnn);
        ASSERT_EQ(core.readTwice(kept, 3), 3);
        // The core links row 2 anew and row 3 for the first time.
        core.links.insert(2, kBea);
        core.links.insert(3, kBea);
        c.event(kept);
        kept.setHearing(true);
        for (std::uint32_t id = 1; id <= 3; ++id) {
            const bool again = std::find(c.readAgain.begin(), c.readAgain.end(), id) != c.readAgain.end();
            const int before = core.asked;
            const auto shown = core.read(kept, id, false);
            EXPECT_EQ(core.asked - before, again ? 1 : 0) << "row " << id;
            if (again) {
                EXPECT_EQ(shown, core.links.value(id)) << "row " << id << " shows the core's contact now";
            }
        }
    }
}

TEST(TxPairings, OnlyAFinishedRowsAnswerOrTheWalletsOwnOutlastEventsAndNoneIsKeptUnheard) {
    TxPairings kept;
    Core core;
    core.links.insert(1, kAnn);
    (void)core.read(kept, 1, false);
    (void)core.read(kept, 1, false);
    EXPECT_EQ(core.asked, 2) << "without the events an open row is asked at every read";

    kept.setHearing(true);
    (void)core.read(kept, 4, true);
    kept.made(5, kBea);
    (void)core.read(kept, 6, false);
    kept.finished(6);
    kept.forgetOpen();
    EXPECT_TRUE(kept.find(4)) << "finished";
    EXPECT_EQ(kept.find(5), std::optional<std::optional<QString>>(kBea)) << "made with the contact";
    EXPECT_TRUE(kept.find(6)) << "finished since";
}

// The core's answers to questions under way when an event comes: the one of
// the transaction told of is not kept, the others are; after a lock none is.
TEST(TxPairings, AnAnswerAskedBeforeAnEventOfItsRowIsNotKept) {
    TxPairings kept;
    kept.setHearing(true);
    const auto seven = kept.asking();
    const auto eight = kept.asking();
    kept.forgetOne(8);
    kept.keep(7, kAnn, false, seven);
    kept.keep(8, kAnn, false, eight);
    EXPECT_TRUE(kept.find(7));
    EXPECT_FALSE(kept.find(8));
    const auto later = kept.asking();
    kept.keep(8, kBea, false, later);
    EXPECT_EQ(kept.find(8), std::optional<std::optional<QString>>(kBea)) << "a question begun after the event is kept";

    const auto all = kept.asking();
    kept.forgetOpen();
    kept.keep(9, kAnn, false, all);
    EXPECT_FALSE(kept.find(9));
    const auto locked = kept.asking();
    kept.clear();
    kept.keep(10, kAnn, true, locked);
    EXPECT_FALSE(kept.find(10)) << "not even a finished row's answer outlives a lock";
}

// One question for many rows, as a list read asks: an event of one row while
// it is under way drops that row's answer only, finished rows hold for good,
// and a forgetting of all keeps none of the open ones.
TEST(TxPairings, AnswersAskedTogetherAreKeptAsEachWouldBe) {
    const auto answers = [] {
        return std::vector<TxPairings::Answer>{
            {1, kAnn, false}, {2, kBea, false}, {3, std::nullopt, false}, {4, kAnn, true}};
    };
    struct Case {
        const char* what;
        std::function<void(TxPairings&)> meanwhile;
        std::vector<std::uint32_t> kept;
    };
    const std::vector<Case> cases{
        {"nothing told", [](TxPairings&) {}, {1, 2, 3, 4}},
        {"one row told of", [](TxPairings& k) { k.forgetOne(2); }, {1, 3, 4}},
        {"two rows told of",
         [](TxPairings& k) {
             k.forgetOne(1);
             k.forgetOne(3);
         },
         {2, 4}},
        {"all may have changed", [](TxPairings& k) { k.forgetOpen(); }, {4}},
        {"the events ending", [](TxPairings& k) { k.setHearing(false); }, {4}},
        {"a lock", [](TxPairings& k) { k.clear(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TxPairings kept;
        kept.setHearing(true);
        const auto at = kept.asking();
        c.meanwhile(kept);
        kept.keepAll(answers(), at);
        for (const auto& a : answers()) {
            const bool held = std::find(c.kept.begin(), c.kept.end(), a.id) != c.kept.end();
            EXPECT_EQ(kept.find(a.id), held ? std::optional<std::optional<QString>>(a.contact) : std::nullopt)
                << "row " << a.id;
        }
        // The question is over: an event now drops the open answers it names.
        kept.forgetOne(1);
        EXPECT_FALSE(kept.find(1));
    }
}

TxEntry row(std::int64_t id, const char* slate = nullptr, const char* kernel = nullptr, QStringList outputs = {}) {
    TxEntry e;
    e.txId = id;
    e.key = QStringLiteral("l:%1").arg(id);
    if (slate) e.slateId = QString::fromUtf8(slate);
    if (kernel) e.kernelExcess = QString::fromUtf8(kernel);
    e.outputCommitments = std::move(outputs);
    return e;
}

TEST(RowsSharingKeys, TheRowAndThoseSharingItsSlateKernelOrAnOutput) {
    std::vector<TxEntry> rows{row(1, "s1", "k1", {QStringLiteral("o1")}),
                              row(2, "s1"),
                              row(3, nullptr, "k1"),
                              row(4, nullptr, nullptr, {QStringLiteral("o1")}),
                              row(5, "s5", "k5"),
                              row(-1, "s1"),
                              row(6, "s6")};
    // A row whose history gave it a key of its own is still found by its local id or slate, written exactly.
    rows.back().key = QStringLiteral("h:own");
    struct Case {
        QString key;
        std::vector<std::uint32_t> rows;
    };
    for (const auto& c : std::vector<Case>{{QStringLiteral("l:1"), {1, 2, 3, 4}},
                                           {QStringLiteral("s:s5"), {5}},
                                           {QStringLiteral("l:2"), {1, 2}},
                                           {QStringLiteral("r:scan"), {}},
                                           {QStringLiteral("h:own"), {6}},
                                           {QStringLiteral("l:6"), {6}},
                                           {QStringLiteral("s:s6"), {6}},
                                           {QStringLiteral("l:06"), {}},
                                           {QStringLiteral("l:6x"), {}}}) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(rowsSharingKeys(rows, c.key), c.rows);
    }
}

}  // namespace
