/*
 * Checks the translated text catalogues against en.json, the reference list of keys, and against
 * fixed expected texts. The file's keys and parameter kinds drive two sweeps: one looks each key
 * up as a method of AppLocalizations, the other calls it in every language and compares the result
 * with English. Those calls, like the ones for the fixed texts, go by name through the
 * meta-object, so a key added to en.json is covered without a change here. The remaining tests
 * call AppLocalizations directly for locale lookup, the language list, the window's language and
 * switching. Each test makes its own catalogues, so the tests can run in any order; a failure
 * inside a helper ends the whole run.
 */
#include "l10n/app_localizations.h"
#include "l10n/languages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <memory>

namespace {

// Gives the caller a catalogue of its own. The helpers stop with qFatal because QVERIFY leaves
// through a bare return, which a function with a result cannot use.
std::unique_ptr<AppLocalizations> catalogue(const QString& language) {
    auto c = AppLocalizations::lookup(language);
    if (!c) qFatal("no catalogue for %s", qPrintable(language));
    // The pointer is moved out of the lookup result, since a unique_ptr cannot be copied.
    return std::move(*c);
}

// The reference catalogue file: every key with its parameter kinds.
QJsonObject englishFile() {
    // The file is read from disk when the test runs, so the directory fixed at compile time must
    // still be there.
    QFile f(QString::fromUtf8(KORVO_L10N_DIR) + QStringLiteral("/en.json"));
    if (!f.open(QIODevice::ReadOnly)) qFatal("cannot read en.json");
    // Malformed JSON ends up as an empty object here rather than an error; everyKeyIsAMethod has
    // the check that notices it.
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The kinds come in parameter order. An entry without "params", or one that is not an object,
// gives an empty list and so counts as a key without arguments.
QStringList paramKinds(const QJsonValue& v) {
    QStringList kinds;
    for (const auto& k : v.toObject().value(u"params").toArray()) kinds << k.toString();
    return kinds;
}

// Calls a key's method the way QML does, through the meta-object, with each
// argument converted to the parameter's type.
QString call(const AppLocalizations& c, const QString& key, QVariantList args) {
    const QMetaObject* mo = c.metaObject();
    // Starting at methodOffset leaves out inherited methods, so a key cannot match one of those by
    // name.
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // The first method with the key's name decides: if its parameter count differs from the
        // arguments given, the run stops and no later overload is tried.
        if (m.name() != key.toLatin1()) continue;
        if (m.parameterCount() != args.size()) qFatal("%s takes %d arguments", qPrintable(key), m.parameterCount());
        // Room for four arguments, which is also what the invoke call below passes on. Entries not
        // filled stay empty and count as absent. A key with a fifth parameter needs both places
        // extended.
        std::array<QGenericArgument, 4> a{};
        for (int p = 0; p < args.size(); ++p) {
            const QMetaType type = m.parameterMetaType(p);
            // A QVariant parameter needs the address of the QVariant itself. Going through
            // constData, as below, would hand over the value inside it under the wrong type.
            if (type == QMetaType::fromType<QVariant>()) {
                a[p] = QGenericArgument(type.name(), &args[p]);
                continue;
            }
            // The conversion happens in place, for example from the int 8 of a knownTexts row to a
            // qlonglong. The list was passed by value, so the caller's arguments stay as they were
            // and the same list can be used for a second call.
            if (!args[p].convert(type)) qFatal("%s: argument %d does not convert", qPrintable(key), p + 1);
            // Taken only after the conversion, which may replace the stored value. The pointer
            // leads into args, so the list must not change again before the invoke.
            a[p] = QGenericArgument(type.name(), args[p].constData());
        }
        QString out;
        // A direct connection runs the method at once in this thread, so out is filled when invoke
        // returns; a queued call could not return a value. The const_cast is there because invoke
        // takes a non-const object.
        if (!m.invoke(const_cast<AppLocalizations*>(&c), Qt::DirectConnection, Q_RETURN_ARG(QString, out), a[0], a[1],
                      a[2], a[3]))
            qFatal("%s: invoke failed", qPrintable(key));
        return out;
    }
    // Reached when the loop finds no method of that name. qFatal does not return, so no result is
    // needed after it.
    qFatal("no method %s", qPrintable(key));
}

// In the order the language choice lists them and a locale is resolved among them.
const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("pl"),
                                QStringLiteral("ru"), QStringLiteral("zh"), QStringLiteral("th")};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot named without that ending, which then runs once per row.
class CatalogueTest : public QObject {
    Q_OBJECT

  private slots:
    // Every key of the catalogue file is a method with the key's parameter
    // types, callable from QML.
    void everyKeyIsAMethod() {
        const QJsonObject en = englishFile();
        // Without this check an unreadable or empty key list would let the loop below pass with
        // nothing tested.
        QVERIFY(!en.isEmpty());
        const QMetaObject& mo = AppLocalizations::staticMetaObject;
        for (auto it = en.begin(); it != en.end(); ++it) {
            QStringList types;
            // The kind "text" stands for QString, "int" for qlonglong and anything else for
            // QVariant. A key with the parameters text and int is therefore looked up as
            // key(QString,qlonglong).
            for (const QString& k : paramKinds(it.value()))
                types << (k == u"text" ? "QString" : k == u"int" ? "qlonglong" : "QVariant");
            const QByteArray sig =
                QMetaObject::normalizedSignature(qPrintable(it.key() + u'(' + types.join(u',') + u')'));
            const int index = mo.indexOfMethod(sig.constData());
            // The index is -1 when no method fits, so this has to come before the index is used.
            // The message names the signature that was looked for.
            QVERIFY2(index >= 0, sig.constData());
            // The return type is not part of a signature, so it is compared on its own. The call
            // helper relies on it, as it collects the result in a QString.
            QCOMPARE(mo.method(index).returnMetaType(), QMetaType::fromType<QString>());
        }
    }

    // Each key in each language: a text for every count, every placeholder
    // filled, the same parameters shown as in English, never an "any" value.
    void everyKeyInEveryLanguage() {
        const QJsonObject en = englishFile();
        // Chosen to reach each plural category of the languages. By cldrPluralCategory, Polish
        // takes 1 as One, 2, 3 and 22 as Few, and 0, 5, 12, 21, 25 and 112 as Many. Russian
        // differs at 21, which is One. 12 and 112 end in 2 but are not Few, because their last two
        // digits are 12.
        const qint64 counts[] = {0, 1, 2, 3, 5, 12, 21, 22, 25, 112};
        // Finds a placeholder such as {1} that was not replaced. The markers passed as arguments
        // use other brackets, so they cannot set it off.
        const QRegularExpression leftover(QStringLiteral("\\{\\d+\\}"));
        for (const QString& lang : kLanguages) {
            auto c = catalogue(lang);
            auto english = catalogue(QStringLiteral("en"));
            for (auto it = en.begin(); it != en.end(); ++it) {
                const QStringList kinds = paramKinds(it.value());
                const QString where = lang + u' ' + it.key();
                for (qint64 n : counts) {
                    QVariantList args;
                    for (int p = 0; p < kinds.size(); ++p) {
                        // Every int parameter gets the same count. Other parameters get a marker
                        // with their kind and position: the kinds text, int, any give ⟦text1⟧, the
                        // count and ⟦any3⟧. The position tells two text arguments of one key
                        // apart.
                        if (kinds[p] == u"int")
                            args << n;
                        else
                            args << QStringLiteral("\u27e6%1%2\u27e7").arg(kinds[p]).arg(p + 1);
                    }
                    const QString text = call(*c, it.key(), args);
                    // The English text for the very same arguments, so that any difference in the
                    // markers shown comes from the translation.
                    const QString ref = call(*english, it.key(), args);
                    // A list separator may be a space alone (Thai separates items so).
                    const bool separator = ref.trimmed().size() == 1 && ref.trimmed()[0].isPunct();
                    // A text of spaces alone fails, unless the English one is a single punctuation
                    // mark once trimmed, as ", " is. Even then it may not be empty.
                    QVERIFY2(!text.trimmed().isEmpty() || (separator && !text.isEmpty()), qPrintable(where));
                    QVERIFY2(!leftover.match(text).hasMatch(), qPrintable(where + QStringLiteral(": ") + text));
                    // The start of the marker is enough, as the position number follows it.
                    QVERIFY2(!text.contains(u"\u27e6any"), qPrintable(where + QStringLiteral(": ") + text));
                    for (int p = 0; p < kinds.size(); ++p) {
                        // Numbers are not compared, because a plural form may leave the count out:
                        // txMuraboxOffPending begins "A payment is waiting" for 1 in English but
                        // writes the number for 3 in Polish.
                        if (kinds[p] != u"text") continue;
                        const QString marker = args[p].toString();
                        // Works both ways: a translation may neither drop an argument that English
                        // shows nor show one that English leaves out for this count.
                        QVERIFY2(text.contains(marker) == ref.contains(marker),
                                 qPrintable(where + QStringLiteral(": ") + text + QStringLiteral(" / ") + ref));
                    }
                }
            }
        }
    }

    // Texts and plural choices that the catalogue fixes for each language.
    void knownTexts_data() {
        // The names and types have to match the QFETCH lines of knownTexts, and the order has to
        // match the values streamed into each row below.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        // Zero shows how an entry's forms matter. slHelpMatches has a form of its own for 0 ("Brak
        // wyników."), while deskSetHelpTopics gives "0 tematów", the form Polish uses for Many.
        // The deskErrPortInUse rows pin that a number keeps its sign and gets no digit groups.
        const struct {
            const char *lang, *key;
            // Plain literals become int or QString values here; the call helper converts them to
            // the types the method declares.
            QVariantList args;
            const char* expected;
        } rows[] = {
            {"en", "deskSetPeersNote", {8, 500, 128}, "Max incoming and outgoing: 8 to 500 (default 128)."},
            {"pl",
             "deskSetPeersNote",
             {8, 500, 128},
             "Maks. przychodzących i wychodzących: od 8 do 500 (domyślnie 128)."},
            {"en", "deskSetPrivStartingDetail", {0}, "0%. Every connection waits for Tor."},
            {"de", "deskSetPrivStartingDetail", {0}, "0 %. Jede Verbindung wartet auf Tor."},
            {"de", "deskSetRecvMethodReceiving", {"Link · Tor"}, "Link · Tor-Empfang"},
            {"pl", "deskSetRecvMethodReceiving", {"Link · Tor"}, "Odbieranie: Link · Tor"},
            {"en",
             "deskSetHttpStep1Text",
             {"3415"},
             "The wallet answers on 0.0.0.0, port 3415, so other devices can send to it."},
            {"en",
             "deskSetAdvConfirmationsHint",
             {6, 1, 30},
             "How many blocks a received payment waits before its outputs can be spent. 6 by default; any count from 1 "
             "to 30."},
            {"en", "deskSetAdvConfirmationsCount", {1}, "1 confirmation"},
            {"en", "deskSetAdvConfirmationsCount", {22}, "22 confirmations"},
            {"de", "deskSetAdvConfirmationsCount", {1}, "1 Bestätigung"},
            {"de", "deskSetAdvConfirmationsCount", {2}, "2 Bestätigungen"},
            {"pl", "deskSetAdvConfirmationsCount", {1}, "1 potwierdzenie"},
            {"pl", "deskSetAdvConfirmationsCount", {2}, "2 potwierdzenia"},
            {"pl", "deskSetAdvConfirmationsCount", {4}, "4 potwierdzenia"},
            {"pl", "deskSetAdvConfirmationsCount", {5}, "5 potwierdzeń"},
            {"pl", "deskSetAdvConfirmationsCount", {12}, "12 potwierdzeń"},
            {"pl", "deskSetAdvConfirmationsCount", {21}, "21 potwierdzeń"},
            {"pl", "deskSetAdvConfirmationsCount", {22}, "22 potwierdzenia"},
            {"en", "deskSetAdvOn", {1}, "1 switch on"},
            {"de", "deskSetAdvOn", {1}, "1 Schalter an"},
            {"pl", "deskSetAdvOn", {1}, "1 przełącznik włączony"},
            {"pl", "deskSetAdvOn", {3}, "3 przełączniki włączone"},
            {"pl", "deskSetAdvOn", {12}, "12 przełączników włączonych"},
            {"en", "deskSetHelpTopics", {0}, "0 topics"},
            {"pl", "deskSetHelpTopics", {0}, "0 tematów"},
            {"pl", "deskSetHelpFound", {22}, "Znaleziono 22 tematy"},
            {"en", "txDetailsAcceptedAgoMinutes", {0}, "Accepted just now."},
            {"de", "txDetailsAcceptedAgoMinutes", {0}, "Gerade eben angenommen."},
            {"pl", "txDetailsAcceptedAgoMinutes", {0}, "Przyjęto przed chwilą."},
            {"en", "txDetailsAcceptedAgoMinutes", {1}, "Accepted 1 minute ago."},
            {"pl", "txDetailsAcceptedAgoMinutes", {1}, "Przyjęto 1 minutę temu."},
            {"en", "txDetailsAcceptedAgoDays", {0}, "Accepted 0 days ago."},
            {"pl", "txDetailsAcceptedAgoDays", {0}, "Przyjęto 0 dni temu."},
            {"en", "txDetailsCancelHold", {1}, "Cancel becomes possible in 1 minute if the sender has not posted it."},
            {"en", "txDetailsCancelHold", {2}, "Cancel becomes possible in 2 minutes if the sender has not posted it."},
            {"pl",
             "txDetailsCancelHold",
             {1},
             "Anulowanie będzie możliwe za 1 minutę, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {2},
             "Anulowanie będzie możliwe za 2 minuty, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {5},
             "Anulowanie będzie możliwe za 5 minut, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {12},
             "Anulowanie będzie możliwe za 12 minut, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {22},
             "Anulowanie będzie możliwe za 22 minuty, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {0},
             "Anulowanie będzie możliwe za 0 minut, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"pl",
             "txDetailsCancelHold",
             {112},
             "Anulowanie będzie możliwe za 112 minut, jeśli nadawca do tego czasu nie opublikuje płatności."},
            {"en", "slHelpMatches", {0}, "No match."},
            {"en", "slHelpMatches", {1}, "1 match."},
            {"en", "slHelpMatches", {2}, "2 matches."},
            {"de", "slHelpMatches", {0}, "Keine Treffer."},
            {"pl", "slHelpMatches", {0}, "Brak wyników."},
            {"pl", "slHelpMatches", {2}, "2 wyniki."},
            {"pl", "slHelpMatches", {5}, "5 wyników."},
            {"pl", "slHelpMatches", {12}, "12 wyników."},
            {"pl", "slHelpMatches", {22}, "22 wyniki."},
            {"en",
             "txMuraboxOffPending",
             {1},
             "A payment is waiting for its reply over Murabox. It arrives when Murabox is on again."},
            {"pl",
             "txMuraboxOffPending",
             {3},
             "3 płatności czekają na odpowiedzi przez Murabox. Dotrą, gdy Murabox znów będzie włączony."},
            {"pl",
             "txMuraboxOffPending",
             {5},
             "5 płatności czeka na odpowiedzi przez Murabox. Dotrą, gdy Murabox znów będzie włączony."},
            {"en", "deskOwnSourceNodes", {0}, "Asked directly every 15 s · tip from 0 public nodes"},
            {"de", "deskOwnSourceNodes", {0}, "Alle 15 s direkt gefragt · Spitze von 0 öffentlichen Nodes"},
            {"pl", "deskOwnSourceNodes", {0}, "Pytany bezpośrednio co 15 s · szczyt z 0 publicznych węzłów"},
            {"pl", "deskOwnSourceNodes", {1}, "Pytany bezpośrednio co 15 s · szczyt z 1 publicznego węzła"},
            {"pl", "deskOwnPoolWaiting", {22}, "22 czekają"},
            {"pl", "deskOwnPoolWaiting", {21}, "21 czeka"},
            {"pl", "devicesCount", {21}, "21 urządzeń"},
            {"pl",
             "syncHelpStep2",
             {2},
             "Zaszyfrowany komunikat idzie do obu serwerów. Odczytać go mogą tylko urządzenia."},
            {"en", "linkExpires", {1}, "The code works for 1 min."},
            {"en", "reqTwoSame", {"Anna", 1, "2.5"}, "Anna sent 1 invoice for 2.5 MURA within 10 minutes. Pay it?"},
            {"en",
             "reqTwoSame",
             {"Anna", 2, "2.5"},
             "Anna sent 2 invoices for 2.5 MURA within 10 minutes. Pay all of them?"},
            {"de",
             "reqTwoSame",
             {"Anna", 1, "2.5"},
             "Anna hat innerhalb von 10 Minuten 1 Rechnung über 2.5 MURA gesendet. Bezahlen?"},
            {"pl", "reqTwoSame", {"Anna", 1, "2.5"}, "Anna wysłał(a) w ciągu 10 minut 1 fakturę o 2.5 MURA. Zapłacić?"},
            {"pl",
             "reqTwoSame",
             {"Anna", 25, "2.5"},
             "Anna wysłał(a) w ciągu 10 minut 25 faktur o 2.5 MURA. Zapłacić wszystkie?"},
            {"en", "contactsImported", {1, 2}, "1 contact added, 2 already saved"},
            {"de", "contactsImported", {1, 2}, "1 Kontakt hinzugefügt, 2 bereits vorhanden"},
            {"pl", "contactsImported", {5, 1}, "Dodano 5 kontaktów, 1 już zapisany"},
            {"pl", "contactsImportNew", {0}, "0 nowych kontaktów"},
            {"en",
             "backupSettingsBody",
             {1},
             "1 setting here differs from the file. The rest of the file is already imported."},
            {"pl",
             "backupSettingsBody",
             {2},
             "2 ustawienia tutaj różnią się od pliku. Reszta pliku jest już zaimportowana."},
            {"pl", "backupRestoredInvoices", {22}, "22 faktury"},
            {"pl", "backupRestoredInvoices", {12}, "12 faktur"},
            {"en", "backupRestoredContacts", {0}, "0 contacts"},
            {"de",
             "sasLeadRecheck",
             {"Ola"},
             "Die Wallet von Ola zeigt diese unter Ola › Wörter prüfen. Vergleichen Sie sie am Telefon oder "
             "persönlich."},
            {"pl",
             "contactSealInfo",
             {"Ola"},
             "Płatności i faktury z Ola są szyfrowane od końca do końca. Tylko portfel Ola może je odczytać."},
            {"en",
             "deskSetupSaveFailedText",
             {"Disk full", "not shown"},
             "Disk full. Save again, or skip to keep the settings saved so far."},
            {"en", "deskOnbNodePortRange", {"1", "2"}, "A number from 1024 to 65535."},
            {"en", "deskSetAboutNode", {"-"}, "Node  -"},
            {"en", "pairClipInvite", {""}, "An invite from “” is on the clipboard. Use it?"},
            {"de", "deskSetHelpNoMatchText", {"x"}, "Kein Thema passt zu „x“. Versuchen Sie ein anderes Wort."},
            {"pl", "deskSetHelpNoMatchText", {"x"}, "Żaden temat nie pasuje do „x”. Spróbuj innego słowa."},
            {"en", "deskNodePeers", {1}, "1 peer"},
            {"en", "deskErrPortInUse", {-5}, "Port -5 in use"},
            {"en", "deskErrPortInUse", {1234567}, "Port 1234567 in use"},
            {"en", "pairStepOf", {1, "Invite"}, "Step 1 of 4: Invite"},
            {"en", "pairDurDays", {2, 0}, "2 d 0 h"},
            {"de", "pairDurDays", {2, 0}, "2 T 0 Std."},
            // A text argument is shown as passed, never read as a template.
            {"en", "deskSetPeersForget", {"{1} {{2}}"}, "Forget {1} {{2}}"},
            {"de", "deskSetPeersForget", {"10.0.0.1:3414"}, "10.0.0.1:3414 vergessen"},
        };
        // The row's name ends with its last argument, so every row needs at least one. Languages
        // and keys are plain ASCII, but the expected texts hold letters such as "ą" and must be
        // read as UTF-8.
        for (const auto& r : rows)
            QTest::addRow("%s %s %s", r.lang, r.key, qPrintable(r.args.last().toString()))
                << QString::fromLatin1(r.lang) << QString::fromLatin1(r.key) << r.args << QString::fromUtf8(r.expected);
    }
    void knownTexts() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        // The temporary catalogue lives until the whole comparison expression is done, so the
        // reference passed to call stays valid during the call.
        QCOMPARE(call(*catalogue(language), key, args), expected);
    }

    void lookup_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("language");  // empty: unsupported
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("de_DE") << "de_DE"
                               << "de";
        QTest::newRow("de-AT") << "de-AT"
                               << "de";
        // The encoding after the dot must not get in the way of the language.
        QTest::newRow("pl_PL.UTF-8") << "pl_PL.UTF-8"
                                     << "pl";
        QTest::newRow("upper case") << "PL"
                                    << "pl";
        QTest::newRow("ru_RU.UTF-8") << "ru_RU.UTF-8"
                                     << "ru";
        QTest::newRow("th_TH") << "th_TH"
                               << "th";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "zh";
        // A script between language and region is passed over too.
        QTest::newRow("zh-Hans-CN") << "zh-Hans-CN"
                                    << "zh";
        QTest::newRow("fr") << "fr"
                            << "";
        // Some locale libraries turn this old code into "he". The error text is expected to quote
        // the name as it was passed, so a rewritten code would fail.
        QTest::newRow("replaced code iw") << "iw"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        // The language part has to match as a whole; comparing only the first two letters would
        // take this for English.
        QTest::newRow("enx is not en") << "enx"
                                       << "";
    }
    void lookup() {
        QFETCH(QString, locale);
        QFETCH(QString, language);
        const auto c = AppLocalizations::lookup(locale);
        // isSupported and lookup have to agree on every row, so callers may ask the one before
        // using the other.
        QCOMPARE(AppLocalizations::isSupported(locale), !language.isEmpty());
        if (language.isEmpty()) {
            QVERIFY(!c);
            // Only the start of the message and the quoted locale are fixed; the rest of its
            // wording may change.
            QVERIFY(c.error().startsWith(u"AppLocalizations.delegate failed to load unsupported locale "));
            QVERIFY(c.error().contains(u'"' + locale + u'"'));
        } else {
            QVERIFY(c);
            QCOMPARE((*c)->localeName(), language);
            // A new catalogue starts at 0 in any language: being made for German does not count as
            // a switch.
            QCOMPARE((*c)->revision(), 0);
        }
    }

    // The order is compared as well. A new language has to be added to kLanguages at the same
    // position, and to the expected lists in languageItems.
    void supportedLanguages() { QCOMPARE(AppLocalizations::supportedLanguages(), kLanguages); }

    // The language choice: the system language in the catalogue's words, then
    // the six in their own names and this order, each with its flag.
    void languageItems() {
        for (const QString& lang : kLanguages) {
            auto c = catalogue(lang);
            const QVariantList items = c->languageItems();
            QStringList values, labels;
            for (const QVariant& item : items) {
                const QVariantMap m = item.toMap();
                values << m.value(QStringLiteral("value")).toString();
                labels << m.value(QStringLiteral("label")).toString();
                // An item's flag is the language code itself, "zh" for Chinese, and not yet the
                // country code that languageFlag gives. The item for the system language has no
                // code to compare.
                if (!values.last().isEmpty()) QCOMPARE(m.value(QStringLiteral("flag")).toString(), values.last());
            }
            QCOMPARE(values, (QStringList{"", "en", "de", "pl", "ru", "zh", "th"}));
            // Only the first label depends on the catalogue asked; the others must be the same in
            // all six.
            QCOMPARE(labels, (QStringList{c->deskOnbLanguageSystem(), "English", "Deutsch", "Polski",
                                          QString::fromUtf8("Русский"), QString::fromUtf8("简体中文"),
                                          QString::fromUtf8("ไทย")}));
            QCOMPARE(items.first().toMap().value(QStringLiteral("icon")).toString(), QStringLiteral("brightness-auto"));
            QCOMPARE(c->languageName(QStringLiteral("ru")), QString::fromUtf8("Русский"));
            // languageName wants the exact code. "ru_RU" and "EN" get the system label, although
            // lookup accepts a region and capitals.
            for (const char* other : {"", "fr", "ru_RU", "EN"})
                QCOMPARE(c->languageName(QString::fromLatin1(other)), c->deskOnbLanguageSystem());
        }
        // Each language's flag, none for a code without a catalogue.
        QStringList flags;
        // Flags go by country, so two codes change on the way: en becomes gb and zh becomes cn.
        for (const char* code : {"en", "de", "pl", "ru", "zh", "th", "fr", ""})
            flags << korvo::l10n::languageFlag(QString::fromLatin1(code));
        QCOMPARE(flags, (QStringList{"gb", "de", "pl", "ru", "cn", "th", "", ""}));
    }

    // The window's language: the choice when it has a catalogue, else the
    // first of the system's languages that has one, else English.
    void windowLanguage_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("language");
        QTest::newRow("chosen") << "ru" << QStringList{"de-DE"} << "ru";
        QTest::newRow("system") << "" << QStringList{"zh-Hans-CN", "zh"} << "zh";
        // The system's order decides: fr-FR is passed over, and th-TH wins over the later de
        // although German comes before Thai in kLanguages.
        QTest::newRow("system, the first with a catalogue") << "" << QStringList{"fr-FR", "th-TH", "de"} << "th";
        QTest::newRow("a choice without a catalogue follows the system") << "fr" << QStringList{"pl_PL"} << "pl";
        QTest::newRow("nothing with a catalogue") << "" << QStringList{"fr-FR", "C"} << "en";
        QTest::newRow("no system language") << "" << QStringList{} << "en";
    }
    void windowLanguage() {
        QFETCH(QString, chosen);
        QFETCH(QStringList, system);
        QFETCH(QString, language);
        // The result is the bare language code, so th-TH comes back as th.
        QCOMPARE(AppLocalizations::windowLanguage(chosen, system), language);
    }

    // A switch changes every text and the revision once; the same language or
    // an unsupported one changes nothing.
    void languageSwitch() {
        AppLocalizations c;
        // Attached before the first switch, so the counts below are totals since the object was
        // made.
        QSignalSpy spy(&c, &AppLocalizations::revisionChanged);
        QCOMPARE(c.localeName(), u"en");
        QCOMPARE(c.deskSetFrameAdvanced(), u"Advanced");
        // A region is accepted here as in lookup, and localeName then reports only "de".
        QVERIFY(c.setLanguage(QStringLiteral("de_CH")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(c.revision(), 1);
        QCOMPARE(c.localeName(), u"de");
        QCOMPARE(c.deskSetFrameAdvanced(), u"Erweitert");
        QCOMPARE(c.deskSetAdvConfirmationsCount(5), u"5 Bestätigungen");
        // Asking for the current language succeeds but sends no signal, so nothing that listens is
        // refreshed for no reason.
        QVERIFY(c.setLanguage(QStringLiteral("de")));
        QCOMPARE(spy.count(), 1);
        // A refused language returns false and leaves the German texts in place.
        QVERIFY(!c.setLanguage(QStringLiteral("fr")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(c.localeName(), u"de");
        QVERIFY(c.setLanguage(QStringLiteral("pl")));
        QCOMPARE(spy.count(), 2);
        // 2 and not 4: the repeated and the refused call did not advance the revision.
        QCOMPARE(c.revision(), 2);
        // The plural rule changes along with the texts: 5 is Other in German and Many in Polish.
        QCOMPARE(c.deskSetAdvConfirmationsCount(5), u"5 potwierdzeń");
    }

    // Code outside a screen keeps English whatever the screens switch to.
    void englishStaysEnglish() {
        // A separate object that is switched away from English, to show that the shared English
        // catalogue does not follow it.
        AppLocalizations screens;
        screens.setLanguage(QStringLiteral("pl"));
        QCOMPARE(AppLocalizations::english().localeName(), u"en");
        QCOMPARE(AppLocalizations::english().deskSetFrameAdvanced(), u"Advanced");
        // Compares addresses: each call must give the same object, not an equal copy.
        QVERIFY(&AppLocalizations::english() == &AppLocalizations::english());
    }
};

// Provides a main without an application object. The calls and signals tested here are direct, so
// no event loop is needed. The include below brings in the meta-object code, which a Q_OBJECT
// class defined in a .cpp file needs.
QTEST_APPLESS_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
