// The chain-data question: which card is chosen at first, which cards take
// no tap, what Continue asks of the node (and what it must not ask), and a
// refused folder keeping the dialog open.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "fake_node.hpp"
#include "reuse_chain_data.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

/// A node with the candidates, facts and refusal a test sets; it keeps the
/// folders it was asked to reuse.
class FolderNode : public fakes::FakeDeskNode {
  public:
    // Starts with two folders found, the first free and the second locked, which the first test
    // relies on for its choice of card.
    FolderNode() { found = fakes::twoInstallations(); }
    std::optional<QString> refusal;
    // A refusal returns before anything is recorded, so actions() lists only the folders the node
    // agreed to use.
    NodeTask<void> reuseChainData(node::ChainDataInfo candidate) override {
        if (refusal) co_return std::unexpected(DeskNodeError{*refusal});
        reused_ << QStringLiteral("reuse point ") + candidate.path;
        co_return {};
    }
    const QStringList& actions() const { return reused_; }

  private:
    QStringList reused_;
};

// Finishing one queued step can queue another, so the events are processed several times. A fixed
// number of rounds also suits checks that something did not happen, where there is no condition to
// wait for.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The fresh download is the card without a path; it gets a readable name here so that a whole list
// of cards can be compared in order.
QStringList paths(const std::vector<ReuseCard>& cards) {
    QStringList out;
    for (const auto& c : cards) out << (c.path.isEmpty() ? QStringLiteral("fresh") : c.path);
    return out;
}

}  // namespace

class ReuseChainDataTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test, so all of them share the same shipped settings.
    void initTestCase() { useShippedSettings(); }

    void firstFreeFolderIsChosenAndPutInUse() {
        auto n = std::make_shared<FolderNode>();
        // The 4'800'000'000 bytes become "About 4.8 GB" on the fresh card, counting a GB as a
        // thousand million bytes.
        n->known = node::LocalNodeFacts{4'800'000'000, true, std::nullopt};
        ReuseChainDataModel m(n.get());
        QSignalSpy done(&m, &ReuseChainDataModel::finished);
        QSignalSpy toasts(&m, &ReuseChainDataModel::toast);
        // Before load() there are no cards to choose from, so Continue must be off.
        QVERIFY(!m.canContinue());
        m.load();
        settle();
        const auto cards = m.cards();
        QCOMPARE(paths(cards), (QStringList{"~/.mura/main/chain_data", "~/.mura-gui/node/main/chain_data", "fresh"}));
        QCOMPARE(cards[0].line, "4.8 GB · last written 2026-09-30 · mura (the command-line node)");
        QCOMPARE(cards[0].note, "Nothing is copied: the node reads that folder, and Delete chain data is off for it.");
        QVERIFY(cards[0].selected);
        // A locked folder stays in the list with its reason, but cannot be chosen.
        QVERIFY(!cards[1].enabled);
        QCOMPARE(cards[1].note, "In use by another program");
        QCOMPARE(cards[2].line, "Into the wallet’s own folder. About 4.8 GB.");
        m.go();
        settle();
        QCOMPARE(n->actions(), (QStringList{"reuse point ~/.mura/main/chain_data"}));
        QCOMPARE(done.count(), 1);
        // The flag of finished tells the outcomes apart: true when an existing folder was put in
        // use, false for a fresh download.
        QCOMPARE(done.first().at(0).toBool(), true);
        QCOMPARE(toasts.first().at(1).toString(), "Chain data in use");
        QCOMPARE(toasts.first().at(2).toString(), "~/.mura/main/chain_data");
    }

    void lockedFoldersLeaveTheFreshDownload() {
        auto n = std::make_shared<FolderNode>();
        // With each folder locked, no candidate is left to choose and the selection falls to the
        // fresh card, whose selection text is the empty string.
        for (auto& c : n->found) c.lock = node::FolderLock::locked;
        ReuseChainDataModel m(n.get());
        QSignalSpy done(&m, &ReuseChainDataModel::finished);
        m.load();
        settle();
        QCOMPARE(m.selectionText(), QString());
        m.select(n->found.front().path);  // a locked folder takes no tap
        QCOMPARE(m.selectionText(), QString());
        // No facts known: the usual size.
        QCOMPARE(m.cards().back().line, "Into the wallet’s own folder. About 5 GB.");
        m.go();
        settle();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QVERIFY(n->actions().isEmpty());  // a fresh download asks nothing of the node
    }

    // The node's refusal comes only after Continue, so the model must go back to a usable state:
    // not busy, Continue on again, and finished not emitted, since that would end the question.
    void refusedFolderKeepsTheDialogOpen() {
        auto n = std::make_shared<FolderNode>();
        n->refusal = QStringLiteral("The chain data in ~/.mura/main/chain_data is incomplete.");
        ReuseChainDataModel m(n.get());
        QSignalSpy done(&m, &ReuseChainDataModel::finished);
        QSignalSpy toasts(&m, &ReuseChainDataModel::toast);
        m.load();
        settle();
        m.go();
        settle();
        QCOMPARE(done.count(), 0);
        QVERIFY(!m.busy());
        QVERIFY(m.canContinue());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.first().at(0).toString(), "risk");
        QCOMPARE(toasts.first().at(1).toString(), "The folder is not in use");
        // The toast gives the general text; the path and reason in the node's refusal are not
        // passed on to the user.
        QCOMPARE(toasts.first().at(2).toString(), QStringLiteral("Something went wrong"));
    }

    // The source travels as a plain int and is cast back in the test, so the enum itself needs no
    // registration as a test column type.
    void sourceWords_data() {
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("word");
        QTest::newRow("earlier wallet") << int(node::ChainDataSource::earlierWallet) << "an earlier Mura Wallet";
        QTest::newRow("cli") << int(node::ChainDataSource::cli) << "mura (the command-line node)";
        QTest::newRow("gui") << int(node::ChainDataSource::gui) << "Mura GUI";
        QTest::newRow("custom") << int(node::ChainDataSource::custom) << "another folder";
    }
    void sourceWords() {
        QFETCH(int, source);
        QFETCH(QString, word);
        QCOMPARE(chainDataSourceWord(AppLocalizations::english(), node::ChainDataSource(source)), word);
    }
};

// The models need an event loop but no window, so a QCoreApplication is enough for settle() to
// work.
QTEST_GUILESS_MAIN(ReuseChainDataTest)
#include "reuse_chain_data_test.moc"
