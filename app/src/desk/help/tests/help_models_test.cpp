// The in-app help: its content files in every language, the inline markup,
// the topics that features hide, the search with its marks, the places the
// texts name, the handshake explainer and the help page's model over the
// demonstration wallet.
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "donation_settings.hpp"
#include "fake_capabilities.hpp"
#include "help_content.hpp"
#include "help_handshake.hpp"
#include "help_page.hpp"
#include "help_places.hpp"
#include "help_search.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "settings_prefs.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::help;
namespace settings = korvo::app::settings;
using korvo::app::platform::AdvancedFeature;
using korvo::app::platform::AdvancedPrefs;

namespace {

// Builds a topic in the section "how" with a single paragraph block, so a test sets just the
// fields that the search and the markup read. An empty body still makes that one block, and both
// closing flags stay false.
HelpTopic topic(const QString& id, const QString& title, const QString& summary, const QString& body) {
    return HelpTopic{QStringLiteral("how"), id, title, summary, {HelpBlock::of(HelpBlockKind::p, body)}, false, false};
}

// Keeps list order and repeated ids, so comparing two results checks the order of topics as well
// as which ones are there.
QStringList ids(const std::vector<HelpTopic>& topics) {
    QStringList out;
    for (const auto& t : topics) out << t.id;
    return out;
}

// Writes marked spans in brackets and joins the rest unchanged. Two marks that touch stay apart as
// "[ab][ab]", which lets a test tell them from one long mark. The texts under test must hold no
// brackets of their own.
QString spansText(const std::vector<HelpSpan>& spans) {
    QStringList out;
    for (const auto& s : spans) out << (s.marked ? QStringLiteral("[%1]").arg(s.text) : s.text);
    return out.join(QString());
}

/// Every place a topic's texts name, in order.
QStringList placesOf(const HelpTopic& t) {
    // Collects the target of each place run, not the words shown for it, so lists from two
    // languages can be compared directly. A place named twice is listed twice.
    QStringList out;
    auto scan = [&](const QString& text) {
        for (const auto& run : helpInline(text))
            if (run.place) out << run.target;
    };
    // The scan order is fixed: title, summary, then block by block. Two topics compare equal only
    // if they name the same places in the same sequence.
    scan(t.title);
    scan(t.summary);
    for (const auto& b : t.blocks) {
        // The text of a block is optional and is read only when present; list blocks bring their
        // wording in the items, which are scanned after it.
        if (b.text) scan(*b.text);
        for (const auto& item : b.items) scan(item);
    }
    return out;
}

/// Each block's kind, with its item count for a list: "p", "ol 3".
QStringList blockShape(const HelpTopic& t) {
    // Indexed by the numeric value of the block kind, so the entries must stand in the order of
    // the enumerators. A new kind needs its name added here, or the lookup would read past the
    // array.
    static const char* kKinds[] = {"p", "ol", "ul", "h"};
    QStringList out;
    // A block without items gives its kind alone, one with items adds their number. A translation
    // that lost one step of a three-step list gives "ol 2" against "ol 3" and so fails the
    // comparison.
    for (const auto& b : t.blocks)
        out << (b.items.isEmpty()
                    ? QString::fromLatin1(kKinds[int(b.kind)])
                    : QStringLiteral("%1 %2").arg(QLatin1String(kKinds[int(b.kind)])).arg(b.items.size()));
    return out;
}

// Reads the file from the resources compiled into the program, for example ":/help/de.json". A
// missing file ends the whole run at once, since an empty array would turn up later as a
// misleading parse error.
QByteArray contentFile(const QString& language) {
    QFile f(QStringLiteral(":/help/%1.json").arg(language));
    if (!f.open(QIODevice::ReadOnly)) qFatal("no help content file");
    return f.readAll();
}

/// The page's controller over the demonstration wallet.
struct Wallet {
    // Shared by the mock wallet and the providers, so both see the same time. Declared before the
    // controller and therefore released by this struct after it.
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::unique_ptr<DeskController> controller;
    // The host settings are read while this constructor runs, so they must be installed before,
    // and a test that needs other configuration has to put its ConfigText in place first. The
    // constructor returns with the wallet loaded.
    Wallet() {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(fakes::overridesOf(demo));
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // Blocks in an event loop until the refresh has finished. Without the wait, the tests
        // would read the state of a controller that has not loaded yet.
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
    }
    // Edits a copy of the current settings and saves it as a whole, so fields the callback leaves
    // alone keep their values. Returns only when the save has finished, which lets a test check
    // the model on the next line.
    void save(const std::function<void(DeskSettings&)>& change) {
        DeskSettings s = controller->state().settings;
        change(s);
        if (!QCoro::waitFor(controller->saveSettings(s))) qFatal("settings not saved");
    }
};

// Says that each route has its page, for tests in which only the features decide what is shown.
bool everyPage(DeskRoute) { return true; }

// Gives the first map with this id, or an empty map if there is none. Callers use the empty map as
// the sign that a topic is not shown.
QVariantMap topicIn(const QVariantList& list, const QString& id) {
    for (const QVariant& v : list)
        if (v.toMap().value(QStringLiteral("id")) == id) return v.toMap();
    return {};
}

// Asks the model for its sections on each call, so the result shows the state after the latest
// change. While a search runs the sections are empty and this finds nothing; topics are then
// looked up in the results with topicIn.
QVariantMap sectionTopic(const SettingsHelpModel& vm, const QString& id) {
    for (const QVariant& s : vm.sections()) {
        const QVariantMap t = topicIn(s.toMap().value(QStringLiteral("topics")).toList(), id);
        if (!t.isEmpty()) return t;
    }
    return {};
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row; the column names and types there must
// match the QFETCH calls. Because the class is declared in a source file, its moc output is
// included at the end.
class HelpModelsTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this once before the first test. Wallet and ConfigText both dereference the
    // host settings, so the settings have to be in place by then.
    void initTestCase() { useShippedSettings(); }

    // --- content -----------------------------------------------------------
    void everyLanguageHasTheSameSectionsTopicsAndPlaces() {
        // The English file is the reference for the loop below. A failed check leaves the test
        // function, so the content is not dereferenced unless parsing succeeded.
        const auto english = parseHelpContent(contentFile(QStringLiteral("en")), QStringLiteral("en"), 6);
        QVERIFY2(english, qPrintable(english.error()));
        // The cast brings both sizes to one type, as QCOMPARE expects. The order of the sections
        // is compared in the loop, by their ids.
        QCOMPARE(english->sections.size(), std::size_t(helpSectionIds().size()));
        for (const QString& language : helpLanguages()) {
            const auto content = parseHelpContent(contentFile(language), language, 6);
            QVERIFY2(content, qPrintable(language + QLatin1String(": ") + content.error()));
            QStringList sectionIds;
            for (const auto& s : content->sections) {
                sectionIds << s.id;
                QVERIFY(!s.title.isEmpty() && !s.lede.isEmpty());
            }
            QCOMPARE(sectionIds, helpSectionIds());
            // Has to come before the loop over the topics: equal id lists mean equal length and
            // order, so the same index is valid in both lists and names the same topic.
            QCOMPARE(ids(content->topics), ids(english->topics));
            for (std::size_t i = 0; i < content->topics.size(); ++i) {
                const HelpTopic& t = content->topics[i];
                const HelpTopic& e = english->topics[i];
                QCOMPARE(t.section, e.section);
                QCOMPARE(t.handshake, e.handshake);
                QCOMPARE(t.sync, e.sync);
                // Compares structure, not wording: the same kinds of blocks in the same order,
                // with equally long lists.
                QCOMPARE(blockShape(t), blockShape(e));
                // A translation shows its own path but links the English one.
                QCOMPARE(placesOf(t), placesOf(e));
                // Each target must be in the table of places, or the text would name a place that
                // cannot be opened.
                for (const QString& place : placesOf(t))
                    QVERIFY2(deskHelpPlace(place), qPrintable(t.id + QLatin1String(": ") + place));
                // One entry is added per block, also for a block without an anchor. Equal lists
                // therefore mean that an anchor sits on the same block in each language, and a
                // link to it marks the matching passage.
                QStringList anchors, englishAnchors;
                for (const auto& b : t.blocks) anchors << b.anchor;
                for (const auto& b : e.blocks) englishAnchors << b.anchor;
                QCOMPARE(anchors, englishAnchors);
                // No opening brace may be left in the summary or the body once the content is
                // parsed. The two are joined so that one check covers both; the title is not part
                // of it.
                QVERIFY2(!(t.summary + t.bodyText()).contains(QLatin1Char('{')), qPrintable(t.id));
            }
        }
    }

    // The linked-devices topics in every help language: written, and only
    // "How linked devices work" draws the sync diagram and status.
    void theLinkedDeviceTopicsAreWrittenAndOnlyTheFirstDrawsTheSync_data() {
        // Each language gets a row named after it, so a failure names the language and the other
        // languages are still tested.
        QTest::addColumn<QString>("language");
        for (const QString& language : helpLanguages()) QTest::addRow("%s", qPrintable(language)) << language;
    }
    void theLinkedDeviceTopicsAreWrittenAndOnlyTheFirstDrawsTheSync() {
        QFETCH(QString, language);
        const auto content = parseHelpContent(contentFile(language), language, 6);
        QVERIFY(content);
        // Collects the topics that carry the sync flag. Comparing the whole list proves two things
        // at once: the expected topic has the flag, and no other topic has it.
        QStringList synced;
        for (const HelpTopic& t : content->topics)
            if (t.sync) synced << t.id;
        QCOMPARE(synced, QStringList{QStringLiteral("linked-devices")});
        for (const char* id : {"linked-devices", "lost-device", "held-coins"}) {
            const auto it = std::find_if(content->topics.begin(), content->topics.end(),
                                         [&](const HelpTopic& t) { return t.id == QLatin1String(id); });
            // Checked before the iterator is dereferenced below; the id serves as the failure
            // message.
            QVERIFY2(it != content->topics.end(), id);
            // The lower limit of 200 tells a written text from a placeholder. The size counts
            // UTF-16 units after the markup is dropped, so link targets that are not shown do not
            // add to it.
            QVERIFY2(!it->summary.isEmpty() && it->bodyText().size() > 200, id);
            // Each sends the user to the devices page.
            QVERIFY2(placesOf(*it).contains(QStringLiteral("Settings › This wallet › Linked devices")), id);
        }
    }

    // The rows pair counts with the word form they need. In English 1 and 10 differ; in Polish 3
    // belongs to a plural category of its own (2 to 4), so it tests more than a choice between one
    // and many.
    void theConfirmationCountIsFilledInWithItsPluralForm_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("summary");
        QTest::addRow("en 1") << "en" << 1 << "A payment is final after 1 confirmation.";
        QTest::addRow("en 10") << "en" << 10 << "A payment is final after 10 confirmations.";
        QTest::addRow("de 1") << "de" << 1 << "Eine Zahlung ist nach 1 Bestätigung endgültig.";
        QTest::addRow("pl 1") << "pl" << 1 << "Płatność jest ostateczna po 1 potwierdzeniu.";
        QTest::addRow("pl 3") << "pl" << 3 << "Płatność jest ostateczna po 3 potwierdzeniach.";
    }
    void theConfirmationCountIsFilledInWithItsPluralForm() {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(QString, summary);
        // The count goes in as a number and comes back inside the finished sentence, so the
        // summary is compared as a whole: a right number with a wrong word form fails too.
        const auto topics = localizedHelpTopics(language, count);
        const auto it = std::find_if(topics.begin(), topics.end(),
                                     [](const HelpTopic& t) { return t.id == QLatin1String("confirmations"); });
        QVERIFY(it != topics.end());
        QCOMPARE(it->summary, summary);
    }

    // Each row has one fault and a fragment of the reason expected for it. Only a fragment is
    // given because the message may carry details such as an id around it.
    void aFaultyContentFileIsRefusedWithItsReason_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        // A valid section list shared by the rows below. With the sections in order, the refusal
        // must come from the topic that follows.
        const QByteArray section = R"("sections": [{"id": "how", "title": "How"}])";
        QTest::addRow("not JSON") << QByteArray("{ no") << "not a JSON object";
        QTest::addRow("unknown section") << QByteArray(R"({"sections": [{"id": "elsewhere"}]})")
                                         << "unknown help section";
        // The topic names the section "start" while this file declares only "how": a topic must
        // belong to a section of its own file.
        QTest::addRow("topic outside the sections")
            << QByteArray("{" + section + R"(, "topics": [{"section": "start", "id": "a", "title": "A"}]})")
            << "in no section";
        // Two topics share the id "a" under different titles. Ids must be unique, since topics are
        // looked up and opened by them.
        QTest::addRow("repeated id")
            << QByteArray(
                   "{" + section +
                   R"(, "topics": [{"section": "how", "id": "a", "title": "A"}, {"section": "how", "id": "a", "title": "B"}]})")
            << "empty or repeated";
        QTest::addRow("unknown block kind")
            << QByteArray(
                   "{" + section +
                   R"(, "topics": [{"section": "how", "id": "a", "title": "A", "blocks": [{"kind": "table"}]}]})")
            << "no known kind";
    }
    void aFaultyContentFileIsRefusedWithItsReason() {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        const auto parsed = parseHelpContent(json, QStringLiteral("en"), 6);
        // Comes first because the error may be read only when there is no parsed value.
        QVERIFY(!parsed);
        QVERIFY2(parsed.error().contains(reason), qPrintable(parsed.error()));
    }

    // Expected runs are written as one string, with a letter for the kind of run and its text in
    // parentheses. The arrow in a place separates what is shown from what is opened.
    void inlineMarkupSplitsIntoRuns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");
        // p: plain, t: term, l: place (shown→target)
        QTest::addRow("plain") << "Just text."
                               << "p(Just text.)";
        // Three runs: the stars disappear, and the spaces around the term stay with the plain text
        // on either side.
        QTest::addRow("term") << "Choose **Pair** now"
                              << "p(Choose )t(Pair)p( now)";
        QTest::addRow("place alone") << "Open [[Settings › Node]]."
                                     << "p(Open )l(Settings › Node→Settings › Node)p(.)";
        // The part before the bar is shown and the part after it is the target. Without a bar, as
        // in the row above, one text serves as both.
        QTest::addRow("place with its shown text") << "[[Einstellungen › Knoten|Settings › Node]]"
                                                   << "l(Einstellungen › Knoten→Settings › Node)";
        // Marks without their closing half are kept as typed, and the whole text stays one run;
        // split runs would read "p(…)p(…)" and fail.
        QTest::addRow("marks left open stay text") << "a ** b [[c"
                                                   << "p(a ** b [[c)";
        QTest::addRow("empty marks stay text") << "****[[]]"
                                               << "p(****[[]])";
    }
    void inlineMarkupSplitsIntoRuns() {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        QString out;
        // The place is tested before the term, so a run that is a place is written as "l" whatever
        // its term flag says.
        for (const auto& r : helpInline(text))
            out += r.place  ? QStringLiteral("l(%1→%2)").arg(r.text, r.target)
                   : r.term ? QStringLiteral("t(%1)").arg(r.text)
                            : QStringLiteral("p(%1)").arg(r.text);
        QCOMPARE(out, runs);
        // The body text drops the markup and keeps what is shown.
        HelpTopic t =
            topic(QStringLiteral("x"), {}, {}, QStringLiteral("Open [[Einstellungen|Settings]] and **Pair**"));
        // Adds a list after the paragraph to fix the separators of the body text: a space between
        // blocks and a line break between the items of a list, hence "Pair one\ntwo". The search
        // runs over this text.
        t.blocks.push_back(HelpBlock::list(HelpBlockKind::ul, {QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(t.bodyText(), QStringLiteral("Open Einstellungen and Pair one\ntwo"));
    }

    // The second column lists the ids that remain, in their original order. "node" stays in each
    // row because it depends on none of the features switched here.
    void topicsOfFeaturesThatAreOffAreDropped_data() {
        QTest::addColumn<QList<AdvancedFeature>>("on");
        QTest::addColumn<QString>("shown");
        QTest::addRow("nothing on") << QList<AdvancedFeature>{} << "node";
        QTest::addRow("outputs") << QList<AdvancedFeature>{AdvancedFeature::outputs} << "strategy split node";
        QTest::addRow("invoices") << QList<AdvancedFeature>{AdvancedFeature::invoices} << "invoices node";
        // Pairing is a feature of its own: switching it on must not bring the invoices topic with
        // it.
        QTest::addRow("pairing alone keeps invoices out") << QList<AdvancedFeature>{AdvancedFeature::pairing} << "node";
        QTest::addRow("linked devices") << QList<AdvancedFeature>{AdvancedFeature::linkedDevices}
                                        << "linked-devices lost-device held-coins node";
    }
    void topicsOfFeaturesThatAreOffAreDropped() {
        QFETCH(QList<AdvancedFeature>, on);
        QFETCH(QString, shown);
        // Linked devices are switched off explicitly, so the rows do not depend on the default of
        // that feature. Each row then switches on just the features it lists.
        AdvancedPrefs prefs = AdvancedPrefs{}.withFeature(AdvancedFeature::linkedDevices, false);
        for (AdvancedFeature f : on) prefs = prefs.withFeature(f, true);
        std::vector<HelpTopic> all;
        for (const char* id : {"strategy", "split", "invoices", "linked-devices", "lost-device", "held-coins", "node"})
            all.push_back(topic(QString::fromLatin1(id), QStringLiteral("T"), {}, {}));
        // Joined with spaces, the ids check in one comparison which topics are left and that
        // filtering did not reorder them.
        QCOMPARE(ids(helpTopicsShown(all, prefs)).join(QLatin1Char(' ')), shown);
    }

    // An empty cell stands for a choice that is not set. The stored help language comes first,
    // then the interface language, then the system's list in its order, and English if none of
    // them has help content.
    void theHelpLanguageFollowsTheStoredChoiceThenTheInterfaceThenTheSystem_data() {
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("language");
        QTest::addRow("stored") << "pl"
                                << "de" << QStringList{"en_US"} << "pl";
        QTest::addRow("interface") << ""
                                   << "de" << QStringList{"pl_PL"} << "de";
        // "fr_FR" has no content and is passed over; "de-AT" matches by its language part,
        // whichever separator the system uses, and wins over the later "pl".
        QTest::addRow("system, first named") << ""
                                             << "" << QStringList{"fr_FR", "de-AT", "pl"} << "de";
        QTest::addRow("none named") << ""
                                    << "" << QStringList{"fr_FR"} << "en";
        // A stored choice without content does not block the search: it is skipped like one that
        // is not set, and with nothing else given English remains.
        QTest::addRow("a language without content") << "fr"
                                                    << "" << QStringList{} << "en";
        QTest::addRow("interface without a catalogue: the system's") << ""
                                                                     << "fr" << QStringList{"ru_RU"} << "ru";
        // A tag with script and region, "zh-Hans-CN", is also reduced to its language, "zh".
        QTest::addRow("system, a later one with a catalogue") << ""
                                                              << "" << QStringList{"fr-FR", "zh-Hans-CN"} << "zh";
    }
    void theHelpLanguageFollowsTheStoredChoiceThenTheInterfaceThenTheSystem() {
        QFETCH(QString, help);
        QFETCH(QString, interface);
        QFETCH(QStringList, system);
        QFETCH(QString, language);
        // Turns an empty cell into no value at all. The function takes optionals, so "not chosen"
        // is passed as nullopt and not as an empty language code.
        auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(deskHelpLanguage(opt(help), opt(interface), system), language);
    }

    // --- search ------------------------------------------------------------
    void typedTextBecomesSearchWords_data() {
        // The rows follow the steps of queryWords: trim and fold, split at white space, drop
        // repeated words, refuse too short a query, sort by length.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("words");
        QTest::addRow("one letter") << "f" << QStringList{};
        QTest::addRow("one letter among spaces") << "  f  " << QStringList{};
        QTest::addRow("only spaces") << "   " << QStringList{};
        QTest::addRow("two letters") << "Fe" << QStringList{"fe"};
        // The limit of two characters counts the distinct words together: 1 + 1 = 2 is enough.
        // Typing "a a" would count only 1 and give no words.
        QTest::addRow("two one-letter words") << "a B" << QStringList{"a", "b"};
        // Folding comes before the check for repeats, so three spellings that differ only in case
        // become one word.
        QTest::addRow("repeated in other cases") << "Fee FEE fee" << QStringList{"fee"};
        // The longer word moves to the front although it was typed second. markedSpans relies on
        // this order when two words begin at the same place.
        QTest::addRow("plural first") << "fee fees" << QStringList{"fees", "fee"};
        // "node" has four letters and goes first; "tor" and "abc" have three each and stay as
        // typed, because the sort is stable.
        QTest::addRow("equal lengths keep their order") << "tor node abc" << QStringList{"node", "tor", "abc"};
        QTest::addRow("accents fold") << "Gebühr" << QStringList{"gebuhr"};
        QTest::addRow("cyrillic in upper case") << "КОМИССИЯ" << QStringList{QString::fromUtf8("комиссия")};
        // One character is below the limit of two, but a Han character passes because it can be a
        // word by itself.
        QTest::addRow("one ideograph is a word") << "费" << QStringList{QString::fromUtf8("费")};
        // Thai vowel and tone marks are letters of the word: kept.
        QTest::addRow("thai keeps its marks") << "ค่าธรรมเนียม" << QStringList{QString::fromUtf8("ค่าธรรมเนียม")};
    }
    void typedTextBecomesSearchWords() {
        QFETCH(QString, typed);
        QFETCH(QStringList, words);
        QCOMPARE(queryWords(typed), words);
    }

    // The list is deliberately not in ranking order, so the expected result cannot come from the
    // input order alone.
    void searchKeepsTopicsWithEveryWordRankedByWhereTheyHoldIt() {
        const std::vector<HelpTopic> topics{
            topic("body", "Other", "Nothing", "The fee is paid by the sender."),
            topic("title", "Fees", "What they cost", "Nothing more."),
            topic("only-one", "Tor", "fee", "Without the second word."),
            topic("summary", "Costs", "The fee of a payment", "Nothing."),
            topic("body-too", "Again", "Nothing", "A fee, again."),
        };
        // Scores for "fee": "title" gets 100 because "Fees" contains the word, "only-one" and
        // "summary" get 10 each, "body" and "body-too" get 1 each. Equal scores keep list order,
        // which puts "only-one" before "summary".
        const auto results = searchTopics(topics, queryWords(QStringLiteral("fee")));
        QStringList order;
        for (const auto& r : results) order << r.topic.id;
        // Title 100+, then summary 10, then the body-only topics in list order.
        QCOMPARE(order, (QStringList{"title", "only-one", "summary", "body", "body-too"}));
        // The flag tells whether the body itself holds a search word. The first result matches by
        // its title alone, so it is false there.
        QCOMPARE(results[0].inBody, false);
        QCOMPARE(results[2].inBody, false);
        QCOMPARE(results[3].inBody, true);
        // Both words must be there somewhere.
        const auto both = searchTopics(topics, queryWords(QStringLiteral("fee sender")));
        // "only-one" has "fee" but not "sender" and is dropped. Only "body" has both words, with a
        // score of 1 + 1 = 2. The size is checked first so that the element below exists.
        QCOMPARE(both.size(), std::size_t(1));
        QCOMPARE(both[0].topic.id, QStringLiteral("body"));
        // Case and accents do not matter on either side.
        const std::vector<HelpTopic> german{topic("de", "Die Gebühr", "", "")};
        // Both sides are folded the same way: the typed word becomes "gebuhr" and the title "die
        // gebuhr", which contains it.
        QCOMPARE(searchTopics(german, queryWords(QStringLiteral("GEBUHR"))).size(), std::size_t(1));
        // Russian in any case; a Chinese word of one ideograph; a Thai word
        // inside a sentence written without spaces, its tone mark telling
        // it apart from another word.
        const std::vector<HelpTopic> other{
            topic("ru", QString::fromUtf8("Комиссия сети"), "", ""),
            topic("zh", QString::fromUtf8("手续费"), "", ""),
            topic("th", QString::fromUtf8("ค่าธรรมเนียมของเครือข่าย"), "", ""),
            topic("th-other", QString::fromUtf8("ไก"), "", ""),
        };
        // Runs the typed text through queryWords first, as the page's search does, and returns the
        // ids found. An empty list means no topic held the words.
        auto idsFor = [&](const char* typed) {
            QStringList ids;
            for (const auto& r : searchTopics(other, queryWords(QString::fromUtf8(typed)))) ids << r.topic.id;
            return ids;
        };
        QCOMPARE(idsFor("КОМИССИЯ"), QStringList{"ru"});
        QCOMPARE(idsFor("комиссия"), QStringList{"ru"});
        QCOMPARE(idsFor("费"), QStringList{"zh"});
        // The word stands in the middle of an unbroken sentence. It is found because matching
        // looks for a substring and needs no word boundary.
        QCOMPARE(idsFor("เครือข่าย"), QStringList{"th"});
        // The typed word has a tone mark that the title "ไก" lacks. Since Thai marks survive
        // folding, the title does not contain the word; if they were dropped like accents, this
        // would be a false match.
        QCOMPARE(idsFor("ไก่"), QStringList{});
    }

    // Expected marks are written in brackets. The rows cover how marks are chosen when they touch
    // or overlap, and how a place in the folded text is carried back to the original.
    void marksCoverEveryOccurrenceOnTheTextAsItStands_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("marked");
        QTest::addRow("no words") << "Fees apply"
                                  << ""
                                  << "Fees apply";
        // Both words start at 0. "fees" comes first in the word list and the sort by start is
        // stable, so it is marked up to 4; "fee" then starts before that end and is dropped.
        QTest::addRow("longer word wins at one start") << "Fees apply"
                                                       << "fee fees"
                                                       << "[Fees] apply";
        // The second occurrence starts at 2, just where the first ended. It is kept as a mark of
        // its own, with no empty plain piece between the two.
        QTest::addRow("adjacent occurrences") << "abab"
                                              << "ab"
                                              << "[ab][ab]";
        // After the hit at 0 the search goes on at 2, behind the whole word, so the possible hit
        // at 1 is not taken and the last letter stays plain.
        QTest::addRow("occurrences do not overlap") << "aaa"
                                                    << "aa"
                                                    << "[aa]a";
        QTest::addRow("capitals kept") << "The TOR network"
                                       << "tor"
                                       << "The [TOR] network";
        // The words are sorted as "puts", "out", but marks are put in order of their position.
        // "out" ends at 3 and "puts" starts at 3, so nothing overlaps.
        QTest::addRow("adjacent words") << "outputs"
                                        << "out puts"
                                        << "[out][puts]";
        // "fees" covers 0 to 4; "ees" starts at 1, inside it, and is dropped.
        QTest::addRow("a mark inside a longer one") << "fees"
                                                    << "ees fees"
                                                    << "[fees]";
        QTest::addRow("accent in the text") << "Die Gebühren"
                                            << "gebuhr"
                                            << "Die [Gebühr]en";
        // Here the accent is a separate character after the "e", and folding drops it. The mark
        // would end at 4, before the accent; it is extended over following non-spacing marks to 5,
        // so letter and accent are not torn apart.
        QTest::addRow("combining accent")
            << QString::fromUtf8("Cafe\u0301 open") << "cafe" << QString::fromUtf8("[Cafe\u0301] open");
        // The dotted capital İ decomposes into "I" and a dot, and the dot is dropped, so it folds
        // to a single "i". "stan" then covers 1 to 5 in the folded text and in the original alike,
        // and the first letter stays plain.
        QTest::addRow("a lower case of two letters")
            << QString::fromUtf8("\u0130stanbul") << "stan" << QString::fromUtf8("\u0130[stan]bul");
    }
    void marksCoverEveryOccurrenceOnTheTextAsItStands() {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(QString, marked);
        // The typed text must go through queryWords: markedSpans compares with the folded text, so
        // words that are not folded would not be found, and it expects the longest word first.
        QCOMPARE(spansText(markedSpans(text, queryWords(typed))), marked);
    }

    // --- places ------------------------------------------------------------
    void pathsFindTheirPlaces_data() {
        // Spacing around the separator is made uniform before the lookup, while upper and lower
        // case must match exactly.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::addRow("as written") << "Settings › Node" << true;
        QTest::addRow("no spaces") << "Settings›Node" << true;
        QTest::addRow("several spaces") << "  Settings   ›   Node " << true;
        QTest::addRow("lower case") << "settings › node" << false;
        QTest::addRow("unknown") << "Settings › Elsewhere" << false;
    }
    void pathsFindTheirPlaces() {
        QFETCH(QString, path);
        QFETCH(bool, found);
        // Presence is compared before the route is read, so the optional is not dereferenced for a
        // path without a place.
        const auto place = deskHelpPlace(path);
        QCOMPARE(place.has_value(), found);
        if (found) QCOMPARE(place->route, DeskRoute::settingsNode);
    }

    // A link needs both a page that is built and, if the place has a feature, that feature
    // switched on. In the loops only the feature varies while the page is there; the single rows
    // then take one condition at a time.
    void placesAreLinksWhenTheirPageIsBuiltAndTheirFeatureOn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("featuresOn");
        QTest::addColumn<bool>("pagesBuilt");
        QTest::addColumn<bool>("shown");
        for (const char* path : {"Invoices", "Invoices › Pay", "Invoices › Issue", "Settings › Invoices"}) {
            QTest::addRow("%s, invoices off", path) << path << false << true << false;
            QTest::addRow("%s, invoices on", path) << path << true << true << true;
        }
        for (const char* path : {"Outputs", "Outputs › Manage outputs"}) {
            QTest::addRow("%s, outputs off", path) << path << false << true << false;
            QTest::addRow("%s, outputs on", path) << path << true << true << true;
        }
        // Shown although the features are off, because this place needs none of them.
        QTest::addRow("a place without a feature") << "Settings › Privacy › Tor" << false << true << true;
        // The features are on, so the missing page alone turns the link into plain text.
        QTest::addRow("a page not built") << "Settings › Privacy › Tor" << true << false << false;
        QTest::addRow("no place") << "Settings › Elsewhere" << true << true << false;
    }
    void placesAreLinksWhenTheirPageIsBuiltAndTheirFeatureOn() {
        QFETCH(QString, path);
        QFETCH(bool, featuresOn);
        QFETCH(bool, pagesBuilt);
        QFETCH(bool, shown);
        AdvancedPrefs prefs;
        // Each setter returns changed preferences, so the calls can be chained and the result has
        // to be assigned. Without this step the defaults leave outputs and invoices off, as the
        // "off" rows need.
        if (featuresOn)
            prefs = prefs.withFeature(AdvancedFeature::outputs, true).withExperimental(AdvancedFeature::invoices, true);
        // The function passed in gives the same answer for each route, so a row does not depend on
        // which page its path leads to.
        QCOMPARE(deskHelpPlaceShown(prefs, path, [&](DeskRoute) { return pagesBuilt; }), shown);
    }

    void openingAPlaceJumpsOrGoesWithItsArgument_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<DeskRoute>("route");
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<int>("jumps");
        // A place inside a settings page is opened as a jump: the route changes to the page that
        // has the section, no page argument is set, and the preferences count one jump.
        QTest::addRow("a jump") << "Settings › Privacy › Tor" << DeskRoute::settingsPrivacy << QVariant() << 1;
        QTest::addRow("a page") << "Activity › the transaction › Cancel" << DeskRoute::activity << QVariant() << 0;
        QTest::addRow("a page with its tab")
            << "Invoices › Pay" << DeskRoute::invoices << QVariant(QStringLiteral("pay")) << 0;
        // An unknown path changes nothing: the navigation stays on the overview where the test
        // starts it, without an argument or a jump.
        QTest::addRow("no place") << "Nowhere" << DeskRoute::overview << QVariant() << 0;
    }
    void openingAPlaceJumpsOrGoesWithItsArgument() {
        QFETCH(QString, path);
        QFETCH(DeskRoute, route);
        QFETCH(QVariant, arg);
        QFETCH(int, jumps);
        DeskNav nav(DeskRoute::overview);
        // The preferences are built on the same navigation, so a jump made through them shows up
        // as a change of its route.
        SettingsPrefsController prefs(&nav);
        openDeskHelpPlace(nav, &prefs, path);
        QCOMPARE(nav.current(), route);
        QCOMPARE(nav.arg(), arg);
        // A count of 0 proves that opening a plain page leaves the preferences alone.
        QCOMPARE(prefs.prefs().jumpCount, jumps);
        // Expects the Tor section for each row with a jump. A new jump row to another section
        // would need a column of its own for it.
        if (jumps) QCOMPARE(prefs.prefs().jump, std::optional<SettingsJump>(SettingsJump::tor));
    }

    void aHelpAtIsReadFromAMapOnly() {
        const QVariantMap map{{"topic", "cancel"}, {"anchor", "sending"}};
        const auto at = HelpAt::of(map);
        QVERIFY(at);
        // Fields that the map lacks keep their defaults: index -1 and an empty section.
        QCOMPARE(*at, (HelpAt{-1, QString(), QStringLiteral("cancel"), QStringLiteral("sending")}));
        // Writing the place to a map and reading it back must give the same place, because it
        // travels as a page argument in that form.
        QCOMPARE(HelpAt::of(at->toMap()), at);
        // A plain string is not a place. The help page takes such an argument as a text to search
        // for, so reading it as a place here would take that use away.
        QVERIFY(!HelpAt::of(QStringLiteral("fee")));
        // A map without one of the four fields is refused as well, so the argument of some other
        // page is not mistaken for a help place.
        QVERIFY(!HelpAt::of(QVariantMap{{"other", 1}}));
        QVERIFY(!HelpAt::of(QVariant()));
    }

    // --- handshake ---------------------------------------------------------
    void theHandshakeWalksEachWayStepByStep() {
        HelpHandshakeModel hs;
        // Chooses a way and follows it to the end, checking both limits: no step back from the
        // first and none forward from the last. Going from step 0 to the last takes steps - 1
        // moves, for example 5 of them for 6 steps.
        auto walk = [&](const QString& way, int steps) {
            hs.choose(way);
            QCOMPARE(hs.stepCount(), steps);
            QCOMPARE(hs.step(), 0);
            QVERIFY(!hs.canPrevious());
            for (int i = 1; i < steps; ++i) hs.next();
            QVERIFY(!hs.canNext());
            hs.next();  // nothing past the last step
            QCOMPARE(hs.step(), steps - 1);
            // Both markers have the same number, so one argument fills them both: "Step 6 of 6".
            // The counter is for people and starts at 1, while step() starts at 0.
            QCOMPARE(hs.counter(), QStringLiteral("Step %1 of %1").arg(steps));
        };
        walk(QStringLiteral("murabox"), 6);
        walk(QStringLiteral("link"), 4);
        walk(QStringLiteral("file"), 6);
        // Another way on step 4 starts at its first step.
        hs.choose(QStringLiteral("murabox"));
        // Three moves from step 0 lead to step 3, the fourth, so the return to 0 below comes from
        // the new choice.
        for (int i = 0; i < 3; ++i) hs.next();
        hs.choose(QStringLiteral("file"));
        QCOMPARE(hs.step(), 0);
        QCOMPARE(hs.stepText(), AppLocalizations::english().deskSetHelpFile1());
    }

    void theActingPartyAndTheFinalStepFollowTheStep() {
        HelpHandshakeModel hs;
        // Gives the name of the first party marked as active, or an empty string if there is none,
        // which would fail the comparisons below.
        auto active = [&] {
            for (const QVariant& p : hs.parties())
                if (p.toMap().value("active").toBool()) return p.toMap().value("name").toString();
            return QString();
        };
        // Nothing has been chosen yet, so this checks the state in which a new model starts.
        QCOMPARE(active(), QStringLiteral("Murabox"));
        for (int i = 0; i < 3; ++i) hs.next();
        QCOMPARE(active(), QStringLiteral("Sender"));
        // The count is 1 so that the singular can be checked. With the three moves above, the two
        // that follow reach step 5, the last of six.
        hs.setConfirmations(1);
        hs.next();
        hs.next();
        QCOMPARE(hs.stepText(), QStringLiteral("The network puts it in a block. After 1 confirmation it is final."));
        QCOMPARE(active(), QStringLiteral("Network"));
        // Changes the count while the last step is on show: its text must follow at once, with the
        // plural, and without another move.
        hs.setConfirmations(10);
        QVERIFY(hs.stepText().endsWith(QStringLiteral("After 10 confirmations it is final.")));
    }

    // --- the page ----------------------------------------------------------
    // The support bar names the address the application's configuration gives, and none without it.
    void theSupportBarNamesTheConfiguredAddress() {
        {
            // A scope of its own: this model is gone before the configuration changes, and the
            // shipped settings give no address.
            SettingsHelpModel vm;
            QCOMPARE(vm.supportEmail(), QString());
        }
        // Must be in place before the second model is made. The object does its work by staying
        // alive: when the test ends, the model goes first and then the earlier settings come back.
        testing::ConfigText email(QStringLiteral("support.email"), QStringLiteral("help@murarazo.example"));
        SettingsHelpModel vm;
        QCOMPARE(vm.supportEmail(), QStringLiteral("help@murarazo.example"));
    }

    void browsingGroupsShownTopicsBySectionAndSearchingRanksThem() {
        Wallet w;
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        // Fixes the system language, so the help is in English on any machine that runs the test.
        // The comparisons with English texts below depend on it.
        vm.setSystemLocales({QStringLiteral("en_GB")});
        vm.setController(w.controller.get());
        QVERIFY(!vm.searching());
        QStringList sections;
        for (const QVariant& s : vm.sections()) sections << s.toMap().value("id").toString();
        QCOMPARE(sections, helpSectionIds());
        QCOMPARE(vm.chips().size(), vm.sections().size());
        // Outputs are off in the shipped settings: their topics are not there.
        QVERIFY(sectionTopic(vm, QStringLiteral("split")).isEmpty());
        // The model is not told about this change. It has to follow the controller by itself, and
        // the next line checks that the topic has appeared.
        w.save([](DeskSettings& s) { s.advanced = s.advanced.withFeature(AdvancedFeature::outputs, true); });
        QVERIFY(!sectionTopic(vm, QStringLiteral("split")).isEmpty());

        // One letter gives no search words, so the page keeps on browsing while the user has typed
        // no more than that.
        vm.setQuery(QStringLiteral("t"));
        QVERIFY(!vm.searching());
        vm.setQuery(QStringLiteral("tor"));
        QVERIFY(vm.searching());
        // A search replaces the browsing view, so the sections are empty and topics are found in
        // the results instead.
        QVERIFY(vm.sections().isEmpty());
        const QVariantMap first = vm.results().first().toMap();
        QCOMPARE(first.value("id").toString(), QStringLiteral("tor"));  // the only title holding it
        QCOMPARE(vm.resultLine(), AppLocalizations::english().deskSetHelpFound(vm.results().size()));
        // The title comes as markup with the found word in a span. The check covers only the end
        // of the opening tag, so the style of the mark may change.
        QVERIFY(first.value("title").toString().contains(QStringLiteral(">Tor</span>")));
        // Two words that no topic holds. The line shown then repeats the query as it was typed.
        vm.setQuery(QStringLiteral("zzzz qqqq"));
        QVERIFY(vm.results().isEmpty());
        QCOMPARE(vm.resultLine(), AppLocalizations::english().deskSetHelpNoMatchText(QStringLiteral("zzzz qqqq")));
    }

    // The linked-devices topics reach the page only with the feature on and
    // the devices page built, and the page passes the sync flag on.
    void theLinkedDeviceTopicsFollowTheFeatureAndThePage_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("built");
        QTest::addRow("on, built") << true << true;
        QTest::addRow("off, built") << false << true;
        QTest::addRow("on, no devices page") << true << false;
    }
    void theLinkedDeviceTopicsFollowTheFeatureAndThePage() {
        QFETCH(bool, on);
        QFETCH(bool, built);
        Wallet w;
        w.save([&](DeskSettings& s) { s.advanced = s.advanced.withFeature(AdvancedFeature::linkedDevices, on); });
        SettingsHelpModel vm;
        // Only the devices page can be missing; the other routes count as built. The topics can
        // therefore disappear only because of the page they depend on.
        vm.setBuilt([&](DeskRoute r) { return built || r != DeskRoute::settingsDevices; });
        vm.setSystemLocales({QStringLiteral("en_GB")});
        vm.setController(w.controller.get());
        const bool shown = on && built;
        // "Empty" must be the opposite of "shown", so one comparison covers the rows that expect
        // the topics and those that do not.
        for (const char* id : {"linked-devices", "lost-device", "held-coins"})
            QVERIFY2(sectionTopic(vm, QString::fromLatin1(id)).isEmpty() != shown, id);
        // A topic that does not depend on the feature serves as the control. Comparing with a
        // variant that holds false also requires the topic to be there, since a missing one gives
        // an invalid variant, which is not equal to it.
        QCOMPARE(sectionTopic(vm, QStringLiteral("wallets")).value("sync"), QVariant(false));
        if (!shown) return;
        QCOMPARE(sectionTopic(vm, QStringLiteral("linked-devices")).value("sync"), QVariant(true));
        QCOMPARE(sectionTopic(vm, QStringLiteral("held-coins")).value("sync"), QVariant(false));
        // Found by a search, the topic keeps its flag.
        vm.setQuery(QStringLiteral("linked"));
        // During a search the topic is built for the results and not for a section, so the flag is
        // checked there as well.
        QCOMPARE(topicIn(vm.results(), QStringLiteral("linked-devices")).value("sync"), QVariant(true));
    }

    void placeLinksFollowThePagesAndFeatures() {
        Wallet w;
        SettingsHelpModel vm;
        bool outputsBuilt = false;
        // The function reads outputsBuilt by reference, so the variable has to outlive the model's
        // use of it.
        vm.setBuilt([&](DeskRoute r) { return r != DeskRoute::outputs || outputsBuilt; });
        vm.setController(w.controller.get());
        w.save([](DeskSettings& s) { s.advanced = s.advanced.withFeature(AdvancedFeature::outputs, true); });
        // The outputs page missing hides its topics, as if the feature were off.
        QVERIFY(sectionTopic(vm, QStringLiteral("strategy")).isEmpty());
        outputsBuilt = true;
        // Changing the variable notifies nobody, so a function is set again for the model to take
        // up the new answer.
        vm.setBuilt([&](DeskRoute) { return outputsBuilt; });
        const QVariantMap strategy = sectionTopic(vm, QStringLiteral("strategy"));
        // The links of a block are listed beside its markup, each with the text shown and the
        // address that openLink expects.
        const QVariantList links = strategy.value("blocks").toList().first().toMap().value("links").toList();
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().toMap().value("text").toString(), QStringLiteral("Outputs"));

        DeskNav nav(DeskRoute::settingsHelp);
        SettingsPrefsController prefs(&nav);
        // The model is given the navigation only. The jump checked at the end still reaches the
        // preferences, because they were built on the same navigation.
        vm.setNav(&nav);
        vm.openLink(links.first().toMap().value("href").toString());
        QCOMPARE(nav.current(), DeskRoute::outputs);
        // The address of a link is the percent-encoded English path, and openLink decodes it
        // before the lookup. Encoding keeps spaces and the "›" out of the markup's attribute.
        vm.openLink(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Settings › Privacy › Tor"))));
        QCOMPARE(nav.current(), DeskRoute::settingsPrivacy);
        QCOMPARE(prefs.prefs().jump, std::optional<SettingsJump>(SettingsJump::tor));
    }

    // A place link is underlined in its colour at 45 %, and in full while the
    // pointer is over it; hovering one link leaves the others as they are.
    void aPlaceLinksUnderlineIsFaintUntilHovered() {
        Wallet w;
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        // The two colours differ only in their opacity, 0.45 and 1, so the comparisons below show
        // which of them a link was given.
        vm.setColors({{QStringLiteral("accent"), QStringLiteral("rgba(10,20,30,1)")},
                      {QStringLiteral("linkLine"), QStringLiteral("rgba(10,20,30,0.45)")}});
        vm.setController(w.controller.get());
        w.save([](DeskSettings& s) { s.advanced = s.advanced.withFeature(AdvancedFeature::outputs, true); });
        const QVariantMap block = sectionTopic(vm, QStringLiteral("strategy")).value("blocks").toList().first().toMap();
        const QString html = block.value("html").toString();
        const QString href = block.value("links").toList().first().toMap().value("href").toString();
        const QString tag = QStringLiteral("<a href=\"%1\"").arg(href);
        // Cuts out the opening tag of this one link and reads its underline colour; 22 is the
        // length of "text-decoration-color:". The value ends at the next semicolon, and a closing
        // quote is removed in case the declaration is the last one. A missing link or colour gives
        // an empty string, which equals neither colour.
        const auto underlineOf = [&](const QString& text) {
            const qsizetype at = text.indexOf(tag);
            if (at < 0) return QString();
            const QString open = text.mid(at, text.indexOf(QLatin1Char('>'), at) - at);
            const qsizetype colour = open.indexOf(QStringLiteral("text-decoration-color:"));
            return colour < 0 ? QString() : open.mid(colour + 22).section(QLatin1Char(';'), 0, 0).remove('"');
        };
        QCOMPARE(underlineOf(html), QStringLiteral("rgba(10,20,30,0.45)"));
        QCOMPARE(underlineOf(vm.hovered(html, href)), QStringLiteral("rgba(10,20,30,1)"));
        // An address that is not in the text, or an empty one as on the next line, must give the
        // markup back unchanged: with the pointer over no link, nothing may be drawn as hovered.
        QCOMPARE(vm.hovered(html, QStringLiteral("Elsewhere")), html);
        QCOMPARE(vm.hovered(html, QString()), html);
    }

    void aPageOpenedAtAPlaceOpensItsTopicAndMarksItsBlock() {
        Wallet w;
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        vm.setController(w.controller.get());
        // The place is passed as a map, the form of a page argument. The anchor "receiving"
        // belongs to a block inside the topic and not to the topic itself.
        vm.setArg(HelpAt{-1, QString(), QStringLiteral("cancel"), QStringLiteral("receiving")}.toMap());
        QVERIFY(vm.instant());
        QVERIFY(vm.startTopic());
        QVERIFY(vm.startAnchor());
        const QVariantMap cancel = sectionTopic(vm, QStringLiteral("cancel"));
        QCOMPARE(cancel.value("open").toBool(), true);
        QCOMPARE(cancel.value("key").toString(), QStringLiteral("help topic"));
        QStringList targets;
        for (const QVariant& b : cancel.value("blocks").toList()) targets << b.toMap().value("target").toString();
        // The list has one entry per block, so it shows that the third block is the target and
        // that no other one is marked with it.
        QCOMPARE(targets, (QStringList{"false", "false", "true", "false", "false", "false", "false"}));
        // Only the topic asked for starts open; the others stay closed.
        QCOMPARE(sectionTopic(vm, QStringLiteral("sending")).value("open").toBool(), false);

        // An index in a section opens that topic; a section that is not one scrolls nowhere.
        SettingsHelpModel byIndex;
        byIndex.setBuilt(everyPage);
        byIndex.setController(w.controller.get());
        byIndex.setArg(HelpAt{1, QStringLiteral("network"), QString(), QString()}.toMap());
        QCOMPARE(byIndex.startSection(), QStringLiteral("network"));
        // The place was given by section and index, so the page starts at the section, and the
        // topic is opened without being the starting point itself.
        QVERIFY(!byIndex.startTopic());
        QCOMPARE(sectionTopic(byIndex, QStringLiteral("murabox")).value("open").toBool(), true);
        QCOMPARE(sectionTopic(byIndex, QStringLiteral("node")).value("open").toBool(), false);
        // Set on the same model, so the earlier start at "network" must be cleared too and not
        // just left standing.
        byIndex.setArg(HelpAt{-1, QStringLiteral("sending"), QStringLiteral("nowhere"), QString()}.toMap());
        QCOMPARE(byIndex.startSection(), QString());
        QVERIFY(!byIndex.startTopic());
    }

    // The cases the cancel notes pass (a payment sent, one received, one for
    // an invoice): each opens the cancelling topic marked at its own heading.
    void eachCaseOfTheCancelNotesMarksItsHeadingInTheCancellingTopic_data() {
        // Each of these anchors is passed to the page as it is, so they must match the anchors in
        // the content exactly.
        QTest::addColumn<QString>("anchor");
        for (const char* c : {"sending", "receiving", "requests"}) QTest::addRow("%s", c) << QString::fromUtf8(c);
    }
    void eachCaseOfTheCancelNotesMarksItsHeadingInTheCancellingTopic() {
        QFETCH(QString, anchor);
        Wallet w;
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        vm.setController(w.controller.get());
        vm.setArg(HelpAt{-1, QString(), QStringLiteral("cancel"), anchor}.toMap());
        QVERIFY(vm.startAnchor());
        QStringList marked, headings;
        // Collects all marked blocks with their kind and plain text. A mark on a paragraph, or a
        // second mark, would make the list differ.
        for (const QVariant& v : sectionTopic(vm, QStringLiteral("cancel")).value("blocks").toList()) {
            const QVariantMap b = v.toMap();
            if (b.value("target").toBool())
                marked << b.value("kind").toString() + QLatin1Char(' ') + b.value("plain").toString();
        }
        // The expected heading is taken from the content itself and not from the model, so a
        // change of its wording needs no change here.
        for (const auto& t : localizedHelpTopics(QStringLiteral("en"), 6))
            if (t.id == QLatin1String("cancel"))
                for (const auto& b : t.blocks)
                    if (b.kind == HelpBlockKind::h && b.anchor == anchor) headings << QStringLiteral("h ") + b.joined();
        // Exactly one heading may carry the anchor. This check also keeps the next one meaningful,
        // since two empty lists would be equal.
        QCOMPARE(headings.size(), 1);
        QCOMPARE(marked, headings);
    }

    void aTextArgumentStartsTheSearchAndUserChoicesSurviveARebuild() {
        Wallet w;
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        vm.setController(w.controller.get());
        // An argument without a value must not count as the first one, or the text that follows
        // would be ignored.
        vm.setArg(QVariant());  // a page's argument is bound before it is given
        vm.setArg(QStringLiteral("phrase"));
        QCOMPARE(vm.query(), QStringLiteral("phrase"));
        QVERIFY(vm.searching());
        // A later argument does not replace what the user typed.
        vm.setQuery(QString());
        vm.setArg(QStringLiteral("node"));
        QVERIFY(!vm.searching());

        // The key identifies the view of a topic. What the user has opened is remembered under it,
        // so it has to stay the same when the sections are built again.
        const QString key = sectionTopic(vm, QStringLiteral("tor")).value("key").toString();
        QVERIFY(!vm.isOpen(key));
        vm.setOpen(key, true);
        // Causes updates in two ways: the signal alone with nothing changed, then a saved change
        // of the network mode. The opened topic must stay open through both.
        w.controller->stateChanged();
        w.save([](DeskSettings& s) { s.advanced = s.advanced.withMode(korvo::app::platform::NetworkMode::torOnly); });
        QCOMPARE(sectionTopic(vm, QStringLiteral("tor")).value("open").toBool(), true);
        // A search makes fresh views: the same topic starts by its result.
        vm.setQuery(QStringLiteral("tor"));
        // The view in the results has a key of its own, so opening the topic while browsing does
        // not decide whether it is open as a result.
        QVERIFY(topicIn(vm.results(), QStringLiteral("tor")).value("key").toString() != key);
    }

    void theHelpLanguageIsStoredUnlessItIsTheInterfaceLanguage() {
        Wallet w;
        AppLocalizations texts;  // English
        SettingsHelpModel vm;
        vm.setBuilt(everyPage);
        // System, interface and help language all start as English, so the switch to German below
        // can only come from the stored choice.
        vm.setSystemLocales({QStringLiteral("en_US")});
        vm.setTexts(&texts);
        vm.setController(w.controller.get());
        QCOMPARE(vm.language(), QStringLiteral("en"));
        vm.setHelpLanguage(QStringLiteral("de"));
        // The model saves without waiting, so the check is repeated while events are processed
        // until the value arrives or the time runs out. A plain comparison could run before the
        // save has finished.
        QTRY_COMPARE(w.controller->state().settings.helpLanguage, std::optional<QString>(QStringLiteral("de")));
        QCOMPARE(vm.language(), QStringLiteral("de"));
        // A title from the German content shows that the texts were loaded again, not just the
        // language code changed.
        QCOMPARE(vm.sections().first().toMap().value("title").toString(), QStringLiteral("Erste Schritte"));
        // Choosing the language of the interface clears the stored value instead of writing "en".
        // The help then follows the interface again if that changes later.
        vm.setHelpLanguage(QStringLiteral("en"));
        QTRY_COMPARE(w.controller->state().settings.helpLanguage, std::optional<QString>());
        QCOMPARE(vm.language(), QStringLiteral("en"));
    }

    // The donation bar copies the address of the maker's donation contact;
    // without a donation address in the configuration there is no bar.
    void theDonationAddressIsTheConfiguredOneOrNone_data() {
        QTest::addColumn<QString>("configured");
        // The empty text is a valid setting that means no donation address, and the model must
        // then give an empty string.
        QTest::addRow("none") << QString();
        QTest::addRow("an address") << testing::kDonationAddress;
    }
    void theDonationAddressIsTheConfiguredOneOrNone() {
        QFETCH(QString, configured);
        // Has to stand before the wallet and the model, since both are made under the settings in
        // use at that moment. Being declared first, it is also destroyed last, and the earlier
        // settings return after both are gone.
        testing::DonationSettings donation(configured);
        Wallet w;
        SettingsHelpModel vm;
        vm.setController(w.controller.get());
        QCOMPARE(vm.donationAddress(), configured);
        // Reads the address once more by the name of the property, as the user interface does.
        // This fails if the getter works but the property is not declared or is named differently.
        QCOMPARE(vm.property("donationAddress").toString(), configured);
    }
};

// Starts the tests with a core application and no graphical one, so they run without a display.
// The event loop it allows is needed by the waits for the coroutines and by the repeated checks.
QTEST_GUILESS_MAIN(HelpModelsTest)
#include "help_models_test.moc"
