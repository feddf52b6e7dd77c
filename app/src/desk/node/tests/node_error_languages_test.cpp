// The node views tell a failure in the window's language: the text of a node
// failure is the catalogue's in German and in Polish, whatever English the
// layer below gave it, and the peers tab and the local node panel toast that
// text; the English stays for the logs.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "fake_node.hpp"
#include "l10n/app_localizations.h"
#include "local_node_panel.hpp"
#include "peers_tab.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

using Words = QString (AppLocalizations::*)() const;

/// The English the layer below a node view speaks, as its errors carry it.
const QString kBelow = QStringLiteral("quota exceeded while frobnicating the ledger");

/// The English words of `english` (four letters or more) that `shown` holds.
QStringList englishWordsIn(const QString& shown, const QString& english) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
    QStringList found;
    for (auto it = word.globalMatch(english); it.hasNext();) {
        const QString w = it.next().captured(0);
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(w)),
                                       QRegularExpression::CaseInsensitiveOption);
        if (whole.match(shown).hasMatch()) found << w;
    }
    return found;
}

std::unique_ptr<AppLocalizations> language(const QString& code) {
    auto c = AppLocalizations::lookup(code);
    return c ? std::move(*c) : nullptr;
}

/// A node whose calls fail with the error a test gives.
class RefusingNode : public fakes::FakeDeskNode {
  public:
    DeskNodeError refusal{kBelow};
    NodeTask<void> start() override { co_return std::unexpected(refusal); }
    NodeTask<void> ban(QString) override { co_return std::unexpected(refusal); }
    NodeTask<void> setStartWithApp(bool) override { co_return std::unexpected(refusal); }
};

node::LocalNodeState stopped() {
    node::LocalNodeState s;
    s.phase = node::LocalNodePhase::stopped;
    return s;
}

}  // namespace

Q_DECLARE_METATYPE(DeskNodeError)

class NodeErrorLanguagesTest : public QObject {
    Q_OBJECT
  private slots:
    void aNodeFailureIsTheCataloguesInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<DeskNodeError>("error");
        QTest::addColumn<int>("words");  // the index into the words below
        for (const QString& c : AppLocalizations::supportedLanguages()) {
            if (c == QLatin1String("en")) continue;
            const QByteArray code = c.toLatin1();
            QTest::addRow("%s: English of the layer below", code.constData()) << c << DeskNodeError{kBelow} << 0;
            QTest::addRow("%s: settings not saved", code.constData()) << c << nodeSettingsNotSaved(kBelow) << 1;
            QTest::addRow("%s: settings not read", code.constData()) << c << nodeSettingsNotRead(kBelow) << 2;
        }
    }
    void aNodeFailureIsTheCataloguesInTheWindowsLanguage() {
        QFETCH(QString, language);
        QFETCH(DeskNodeError, error);
        QFETCH(int, words);
        const Words expected[] = {&AppLocalizations::deskErrSomethingWrong, &AppLocalizations::deskErrSettingsNotSaved,
                                  &AppLocalizations::deskErrSettingsNotRead};
        auto c = ::language(language);
        QVERIFY(c);
        const QString shown = error.text(*c);
        QCOMPARE(shown, ((*c).*expected[words])());
        QVERIFY(shown != (AppLocalizations::english().*expected[words])());
        QCOMPARE(englishWordsIn(shown, kBelow), QStringList());
        QCOMPARE(error.logText(), kBelow);
    }

    void theViewsToastTheFailureInTheWindowsLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("view");
        for (const QString& code : AppLocalizations::supportedLanguages()) {
            if (code == QLatin1String("en")) continue;
            for (const char* view : {"peers: ban", "local node: start", "local node: start with the app"})
                QTest::addRow("%s, %s", qPrintable(code), view) << code << QString::fromLatin1(view);
        }
    }
    void theViewsToastTheFailureInTheWindowsLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, view);
        auto c = ::language(language);
        QVERIFY(c);
        RefusingNode n;
        n.shown = stopped();
        // The start with the app is a setting: its failure says the settings were not saved.
        const bool setting = view.endsWith(QLatin1String("with the app"));
        if (setting) n.refusal = nodeSettingsNotSaved(kBelow);
        const QString expected = setting ? c->deskErrSettingsNotSaved() : c->deskErrSomethingWrong();
        std::unique_ptr<QObject> model;
        std::unique_ptr<QSignalSpy> told;
        if (view.startsWith(QLatin1String("peers"))) {
            auto* tab = new PeersTabModel;
            model.reset(tab);
            tab->setTexts(c.get());
            tab->setNode(&n);
            tab->setShown(true);
            told = std::make_unique<QSignalSpy>(tab, &PeersTabModel::notify);
            tab->ban(QStringLiteral("10.0.0.4:3414"));
        } else {
            auto* panel = new LocalNodePanelModel;
            model.reset(panel);
            panel->setTexts(c.get());
            panel->setNode(&n);
            told = std::make_unique<QSignalSpy>(panel, &LocalNodePanelModel::notify);
            if (setting)
                panel->setAutostart(true);
            else
                panel->start();
        }
        QTRY_COMPARE(told->size(), 1);
        const QString title = told->at(0).at(1).toString(), detail = told->at(0).at(2).toString();
        QCOMPARE(detail, expected);
        QCOMPARE(englishWordsIn(title + QLatin1Char(' ') + detail, kBelow), QStringList());
        QVERIFY(!title.isEmpty());
    }
};

QTEST_GUILESS_MAIN(NodeErrorLanguagesTest)
#include "node_error_languages_test.moc"
