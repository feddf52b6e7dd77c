// Deleting the built-in node's chain data over the port's fake node: the
// description with and without a measured size, the word that enables the
// button, the node stopped before the deletion, the freed size told, a
// refusal that keeps the dialog and its word, and an answer after the
// dialog closed that changes nothing; one deletion at a time.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <optional>

#include "delete_chain_data.hpp"
#include "fake_node.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

// The expectations below are literal English sentences, so rewording this catalogue breaks them
// even when the model's behaviour is unchanged.
const AppLocalizations& en() { return AppLocalizations::english(); }

/// Stops, then deletes when the test lets it; a refusal when set.
class DeletingNode : public fakes::FakeDeskNode {
    Q_OBJECT
  public:
    // Each call is noted on entry, before it can wait or refuse, so the list gives the order of
    // what was asked, not of what succeeded.
    QStringList calls;
    std::optional<QString> refusal;
    std::optional<QString> stopRefusal;
    // When set, the deletion stays suspended until released() is emitted, which lets a test act
    // while the model is busy.
    bool gated{false};
    NodeTask<void> stop() override {
        calls << QStringLiteral("stop");
        if (stopRefusal) co_return std::unexpected(DeskNodeError{*stopRefusal});
        co_return {};
    }
    NodeTask<std::int64_t> deleteChainData() override {
        calls << QStringLiteral("delete");
        // The wait comes after the call is noted and before the result is chosen. A test can
        // therefore see "delete" in the list and know that no answer has been given yet.
        if (gated) co_await qCoro(this, &DeletingNode::released);
        if (refusal) co_return std::unexpected(DeskNodeError{*refusal});
        // The freed size in bytes, counted in decimal units: 2,400,000,000 bytes is told as "2.4
        // GB freed".
        co_return std::int64_t(2'400'000'000);
    }
  signals:
    void released();
};

// Fills in only the two fields the description is tested with; the rest keep their defaults. An
// empty optional means the size was not measured, which is different from a measured zero.
LocalNodeState stateAt(const QString& path, std::optional<std::int64_t> bytes) {
    LocalNodeState s;
    s.chainDataPath = path;
    s.bytes = bytes;
    return s;
}

}  // namespace

class DeleteChainDataTest : public QObject {
    Q_OBJECT
  private slots:
    void theDescriptionNamesTheSizeWhenItIsMeasured() {
        const QString path = QStringLiteral("/data/node/chain_data");
        QCOMPARE(deleteChainDataText(en(), stateAt(path, 3'400'000'000)),
                 QStringLiteral("Removes 3.4 GB from /data/node/chain_data; the chain downloads again on the next "
                                "start. Keys and history stay."));
        // Only the beginning is compared, so the wording after "The node stops" can change without
        // failing here.
        QVERIFY(deleteChainDataText(en(), stateAt(path, std::nullopt))
                    .startsWith(QStringLiteral("Removes the chain data from /data/node/chain_data. The node stops")));
        // The sentence comes in two parts around the word to type. The spaces next to the word
        // belong to the parts: "Type " + word + " to confirm."
        const auto [before, after] = typeToConfirmParts(en());
        QCOMPARE(before, QStringLiteral("Type "));
        QCOMPARE(after, QStringLiteral(" to confirm."));
    }

    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row. The column names must match the QFETCH names there.
    void onlyTheExactWordEnablesTheDeletion_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addRow("the word") << "delete" << true;
        // Outer spaces are ignored but case is not: "  delete " passes while "Delete" does not.
        QTest::addRow("spaces around it") << "  delete " << true;
        QTest::addRow("capital") << "Delete" << false;
        QTest::addRow("capitals") << "DELETE" << false;
        QTest::addRow("incomplete") << "delet" << false;
        QTest::addRow("empty") << "" << false;
    }
    void onlyTheExactWordEnablesTheDeletion() {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        // The node is declared before the model that is given its address, so it is destroyed
        // after the model.
        DeletingNode n;
        DeleteChainDataModel m;
        m.setNode(&n);
        m.open();
        m.setTyped(typed);
        QCOMPARE(m.ok(), ok);
        // A spy records only signals emitted after it is created, so it has to exist before go().
        QSignalSpy told(&m, &DeleteChainDataModel::toast);
        m.go();
        // go() is called even when the word is wrong, to show that the model itself holds back and
        // does not rely on a disabled button.
        if (!ok) {
            QVERIFY(n.calls.isEmpty());
            return;
        }
        // The answer comes from a coroutine, so this runs the event loop until the toast arrives
        // or the wait times out.
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(n.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("delete")}));
    }

    void aDeletionStopsTheNodeClosesAndTellsWhatItFreed() {
        DeletingNode n;
        DeleteChainDataModel m;
        m.setNode(&n);
        m.open();
        m.setTyped(QStringLiteral("delete"));
        QSignalSpy told(&m, &DeleteChainDataModel::toast);
        QSignalSpy done(&m, &DeleteChainDataModel::finished);
        m.go();
        QTRY_COMPARE(told.size(), 1);
        // The toast carries a tone, a title and a body, in that order.
        QCOMPARE(told[0], (QVariantList{QStringLiteral("ok"), QStringLiteral("Chain data deleted"),
                                        QStringLiteral("2.4 GB freed")}));
        QCOMPARE(done.size(), 1);
        QCOMPARE(n.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("delete")}));
        QVERIFY(!m.busy());
    }

    // A refused deletion, and a node that does not stop (it is not deleted
    // from under itself: the deletion is never asked), keep the dialog and its word.
    void aRefusalKeepsTheDialogAndTheWord() {
        struct Case {
            const char* what;
            QString refusal;
            QString stopRefusal;
            std::optional<QString> body;
            std::optional<QStringList> calls;
        };
        const Case cases[] = {
            {"the deletion refused",
             QStringLiteral("another node's chain data, used in place; it is never deleted here"), QString(),
             QStringLiteral("Something went wrong"), std::nullopt},
            {"the node does not stop", QString(), QStringLiteral("the node did not stop in time"), std::nullopt,
             QStringList{QStringLiteral("stop")}},
        };
        for (const Case& c : cases) {
            DeletingNode n;
            n.refusal = c.refusal;
            n.stopRefusal = c.stopRefusal;
            DeleteChainDataModel m;
            m.setNode(&n);
            m.open();
            m.setTyped(QStringLiteral("delete"));
            QSignalSpy told(&m, &DeleteChainDataModel::toast);
            QSignalSpy done(&m, &DeleteChainDataModel::finished);
            m.go();
            QTRY_COMPARE(told.size(), 1);
            // The cases share one test function, so each check passes the case's name to show
            // which one failed.
            QVERIFY2(told[0].at(0).toString() == QStringLiteral("risk"), c.what);
            QVERIFY2(told[0].at(1).toString() == QStringLiteral("Chain data not deleted"), c.what);
            // An unset expectation skips its check for that case.
            if (c.body) QVERIFY2(told[0].at(2).toString() == *c.body, c.what);
            if (c.calls) QVERIFY2(n.calls == *c.calls, c.what);
            // Without finished() nothing tells the dialog to close, and the typed word is still
            // there for another try.
            QVERIFY2(done.size() == 0, c.what);
            QVERIFY2(m.typed() == QStringLiteral("delete"), c.what);
            QVERIFY2(!m.busy(), c.what);
        }
    }

    void anAnswerAfterTheDialogClosedChangesNothing() {
        DeletingNode n;
        n.gated = true;
        DeleteChainDataModel m;
        m.setNode(&n);
        m.open();
        m.setTyped(QStringLiteral("delete"));
        QSignalSpy told(&m, &DeleteChainDataModel::toast);
        QSignalSpy done(&m, &DeleteChainDataModel::finished);
        m.go();
        // Two calls mean the stop has passed and the deletion is now waiting at its gate; closing
        // earlier would test a different moment.
        QTRY_COMPARE(n.calls.size(), 2);
        QVERIFY(m.busy());
        m.go();  // a second press while it runs does nothing
        QCOMPARE(n.calls.size(), 2);
        // The dialog must close before the release, so that the answer reaches a model that is
        // already closed.
        m.close();
        emit n.released();
        // Gives pending work a chance to run before the absence of signals is checked; a retrying
        // comparison with zero would pass at once.
        QCoreApplication::processEvents();
        QCOMPARE(told.size(), 0);
        QCOMPARE(done.size(), 0);
        m.open();
        QVERIFY(m.typed().isEmpty());  // every opening starts with an empty field
    }
};

// Needs no display, but still creates the application object whose event loop the waiting checks
// use.
QTEST_GUILESS_MAIN(DeleteChainDataTest)
#include "delete_chain_data_test.moc"
