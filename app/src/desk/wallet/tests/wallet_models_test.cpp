// The words and view models of the wallet screens over the demonstration
// wallet (with the payments, outputs and failures each case sets) and a
// clock driven by hand.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "activity_model.hpp"
#include "desk_devices.hpp"
#include "fake_node.hpp"
#include "fake_pairing.hpp"
#include "fake_wallet.hpp"
#include "history_export_model.hpp"
#include "history_import_model.hpp"
#include "invoices_card_model.hpp"
#include "l10n/app_localizations.h"
#include "outputs_model.hpp"
#include "overview_model.hpp"
#include "restore_scan_model.hpp"
#include "tx_detail_model.hpp"
#include "tx_details_model.hpp"
#include "tx_label_editing.hpp"
#include "wallet_words.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::wallet;
using namespace std::chrono_literals;

namespace {

// Every case is built around this instant. payment() counts hours back from it and init() gives
// the manual clock its UTC form, so texts such as "today" or "10 minutes ago" come out the same on
// any machine. It is noon in local time because the day words compare local calendar days:
// payment(1) falls at 11:00 the same day, payment(25) at 11:00 the day before.
const QDateTime kNow(QDate(2026, 10, 21), QTime(12, 0), Qt::LocalTime);

// Converts a decimal amount to the integer base unit, 100,000,000 to one. The cast truncates, so a
// half is added first, with the sign of the value, which rounds to the nearest unit on both sides
// of zero. mura(0.0001) gives 10,000 even if the binary product lands a hair below it; without the
// half such a value could lose one unit and break an exact comparison.
constexpr std::int64_t mura(double v) { return std::int64_t(v * 100'000'000.0 + (v >= 0 ? 0.5 : -0.5)); }

// Derives the whole payment from its id, which lets a case predict the fields: payment(2, ...) has
// the slate id "slate-2", the address of peer2 and a time two hours before kNow. Larger ids are
// therefore older, and a list built with ascending ids is already newest first, the order the
// activity cases count rows in. Method, flow, label and the flags keep the defaults of Tx until a
// case sets them.
Tx payment(std::int64_t id, TxDirection dir, TxState state, std::int64_t amount = mura(1)) {
    Tx t;
    t.fallbackId = id;
    t.slateId = QStringLiteral("slate-%1").arg(id);
    t.direction = dir;
    t.state = state;
    t.amount = amount;
    t.time = kNow.addSecs(-3600 * id);
    t.counterparty = QStringLiteral("murabox://peer%1@relay.example").arg(id);
    return t;
}

// Sets only what the output lists need at least. Coinbase, lock height, category and the invoice
// and finalization flags stay at their defaults, so a case that depends on one of them sets it on
// the returned value.
Output output(QString commitment, OutputStatus status, std::int64_t value = mura(1)) {
    Output o;
    o.commitment = std::move(commitment);
    o.status = status;
    o.value = value;
    return o;
}

// Runs a backend task to its end on this thread, spinning the event loop meanwhile, and unwraps
// its value. A refused task ends the whole run through qFatal, because a failed QVERIFY inside a
// helper would only leave the helper and let the case go on. Do not pass it a task that waits on
// the manual clock: nobody advances that clock while this call blocks.
template <typename T>
T ok(DeskTask<T>&& task) {
    auto r = QCoro::waitFor(std::move(task));
    if (!r) qFatal("operation failed: %s", qPrintable(r.error().logText()));
    // For a task without a value there is nothing to dereference, so the return is compiled only
    // for the other types and the void form simply falls off the end.
    if constexpr (!std::is_void_v<T>) return *r;
}

/// No timer ever fires: the linked devices' passes run when a test asks.
class StillTimers : public devices::DeviceTimers {
  public:
    // The callback is dropped and a bare ticker is handed back, so the caller still owns a real
    // object it can keep and destroy while nothing is ever scheduled.
    std::unique_ptr<devices::DeviceTicker> every(std::chrono::milliseconds, std::function<void()>) override {
        return std::make_unique<devices::DeviceTicker>();
    }
    // Finishes at once instead of never, so a coroutine that awaits a pause carries on in the same
    // pass and cannot hang a case.
    QCoro::Task<void> after(std::chrono::milliseconds) override { co_return; }
};

// Looks up the German catalogue and moves it out to the caller, who owns it. Models take the raw
// pointer through setTexts(), so the returned object has to be declared before the model and
// outlive it. A missing catalogue ends the run, since each later text comparison would fail for a
// misleading reason.
std::unique_ptr<AppLocalizations> german() {
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    if (!de) qFatal("no German catalogue");
    return std::move(*de);
}

}  // namespace

// Qt Test runs each private slot between init() and cleanup(), and once per row where a slot of
// the same name with _data exists. The usual course of a case is to fill the fake wallet, call
// open() to build a controller over it, attach a view model and then compare what the model shows.
// Data put into the wallet after open() reaches the models only through a refresh, a reload or a
// change event, so the order of those steps matters.
class WalletModelsTest : public QObject {
    Q_OBJECT
    std::shared_ptr<ManualDeskClock> clock;
    // The fake backend. Cases write its payments, outputs, balance, status and failures, and read
    // back what it recorded: counters such as syncs, and lists such as labels or importChoices.
    // init() makes a new one for every case and row, so nothing recorded carries over.
    std::shared_ptr<testing::FakeWallet> wallet;
    // Built by open() and owned here. View models are locals of the cases and keep a plain pointer
    // to it, so they are gone before cleanup() resets it.
    std::unique_ptr<DeskController> controller;
    // Kept beside the controller so that a case can plug a service into it later, as the
    // linked-devices case does through deviceHandle after open() has run.
    std::shared_ptr<DeskProviders> providers;
    const AppLocalizations& en = AppLocalizations::english();

    // Builds fresh providers and a fresh controller over the present wallet and waits for the
    // first refresh, so a model attached afterwards finds a loaded state. Cases that loop over
    // variants call it again for each one; this destroys the former controller, which is why their
    // models live inside the loop body.
    void open() {
        providers = std::make_shared<DeskProviders>();
        providers->api = testing::portOf(wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        ok(controller->refresh());
    }
    // Lets the work that is already due finish: first what waits on the manual clock, then one
    // pass of Qt's event loop for queued signals. Time that has to pass is given separately with
    // advance(). Checks that expect something not to happen need this call too, as otherwise they
    // would pass before the late work had its chance.
    void settle() {
        clock->settle();
        QCoreApplication::processEvents();
    }
    /// A file that the fake history takes for a wallet data file.
    static QString writeSealed(const QTemporaryDir& dir, const QString& name) {
        // The fake wallet looks at the bytes handed to it, not at a real format, so a short word
        // is enough. The QFile is closed and flushed by its destructor on return, so the model's
        // reader sees the full content.
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("sealed");
        return path;
    }
    template <typename T>
    static DeskTask<T> answerWith(T value) {
        // Stands in for an asynchronous step that succeeds at once. The value is a parameter taken
        // by copy, so it lives in the coroutine's own frame and does not depend on the lambda that
        // produced it.
        co_return value;
    }
    // Two sent payments that name no address, pairing on; the first one's
    // slate went through the pairing with Ana.
    std::pair<Tx, Tx> twoSendsTheFirstThroughAnasPairing() {
        // Both payments are stored before open() so that the first refresh reads them. With the
        // address cleared, the only thing that can name the recipient is the pairing, which is
        // what the callers check.
        Tx out = payment(1, TxDirection::sent, TxState::waitingRecipient);
        out.counterparty.reset();
        Tx other = payment(2, TxDirection::sent, TxState::waitingRecipient);
        other.counterparty.reset();
        wallet->txs = std::vector<Tx>{out, other};
        open();
        // Settings are changed by copying the present ones, editing the copy and saving it, so
        // that the other settings keep their values. Pairing has to be on before the callers
        // attach their models.
        DeskSettings on = controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        ok(controller->saveSettings(on));
        FakePairing& pairs = wallet->demo->pairingService();
        // The name "Ana" comes from this pairing record alone; no contact is put into the wallet
        // for it.
        pairs.seedPaired(QStringLiteral("c-none"), QStringLiteral("pair-1"), QStringLiteral("Ana"));
        // Ties slate-1 to the pairing. Slate-2 gets no such note, so the second payment must go on
        // reading as an unknown recipient until a case notes its slate as well.
        pairs.noteSlate(out.slateId,
                        PairingSlate{QStringLiteral("pair-1"), core::PairingSlatePurpose::payment, std::nullopt});
        // The callers need the second payment's slate id to note it later. Both are copies, so a
        // change to them does not reach the wallet's list.
        return {out, other};
    }

  private slots:
    // Runs once before all cases. init() dereferences the host settings to build the fake wallet,
    // so they have to be loaded by then. The settings are shared by the whole process, which is
    // why a case that loads others loads the shipped ones again at its end.
    void initTestCase() { testing::loadShippedSettings(); }

    // The words "tor" and "murabox" turn into the catalogue's method labels, while "self", the
    // empty string and the capitalised "Tor" come back untouched. A recorded word the program does
    // not know is thus shown rather than hidden or guessed.
    void aRecordedMethodWordIsNamedAndAnyOtherShownAsItIs() {
        const auto& en = AppLocalizations::english();
        QCOMPARE(methodLabelOfTransport(en, QStringLiteral("tor")), methodLabel(en, TxMethod::tor));
        QCOMPARE(methodLabelOfTransport(en, QStringLiteral("murabox")), methodLabel(en, TxMethod::murabox));
        QCOMPARE(methodLabelOfTransport(en, QStringLiteral("self")), QStringLiteral("self"));
        QCOMPARE(methodLabelOfTransport(en, QString()), QString());
        QCOMPARE(methodLabelOfTransport(en, QStringLiteral("Tor")), QStringLiteral("Tor"));  // compared exactly
    }

    // Runs before each case and each data row. The clock comes first because the fake wallet takes
    // it and waits on it for its delayed answers.
    void init() {
        clock = std::make_shared<ManualDeskClock>(kNow.toUTC());
        wallet = std::make_shared<testing::FakeWallet>(clock, *settings::hostSettings());
    }
    void cleanup() {
        // The import's settings steps are held outside the model, and some cases install lambdas
        // that refer to their own locals. They are cleared here so that the next case does not
        // call into variables that no longer exist.
        setHistoryImportSettings({});
        // Drops the controller while the wallet and the clock it uses are still alive; init()
        // replaces both before the next case.
        controller.reset();
    }

    // --- words ---------------------------------------------------------

    void statusWords_data() {
        // "kind" selects a branch of the switch in statusWords(), so a new row needs a branch of
        // its own. Most rows set up a payment for which two words could apply and so fix which of
        // them wins.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        QTest::newRow("reward just mined") << 0 << "Immature" << int(Tone::info);
        QTest::newRow("reward a block short") << 1 << "Immature" << int(Tone::info);
        // Nothing is left to mature by the balance's count, so the reward reads as any received
        // payment does.
        QTest::newRow("reward the balance counts spendable") << 2 << "Received" << int(Tone::ok);
        QTest::newRow("reward at 0, posted") << 3 << "Waiting for a block" << int(Tone::neutral);
        QTest::newRow("cancelled reward") << 4 << "Cancelled" << int(Tone::neutral);
        // An imported record cannot move on here, so its waiting state is not shown as something
        // to wait for.
        QTest::newRow("imported whatever its state") << 5 << "Imported" << int(Tone::neutral);
        QTest::newRow("undelivered send") << 6 << "Not delivered" << int(Tone::warn);
        QTest::newRow("sender cancelled, waiting") << 7 << "Cancelled by the sender" << int(Tone::neutral);
        QTest::newRow("sender cancelled, cancelled") << 8 << "Cancelled by the sender" << int(Tone::neutral);
        QTest::newRow("signed, not on the network") << 9 << "Not on the network" << int(Tone::warn);
        QTest::newRow("file send waiting") << 10 << "Waiting for the response file" << int(Tone::info);
        QTest::newRow("confirming") << 11 << "Confirming 3/10" << int(Tone::info);
        QTest::newRow("device ended failed") << 12 << "Failed on Laptop" << int(Tone::risk);
    }
    void statusWords() {
        // The switch starts from a plain confirmed incoming payment, and a branch changes only the
        // fields its row is about. What a branch leaves alone therefore counts too: kind 12 keeps
        // the confirmed state and still has to read as failed.
        QFETCH(int, kind);
        Tx t = payment(1, TxDirection::received, TxState::confirmed);
        switch (kind) {
            case 0:
            case 1:
            case 2:
            case 3:
                t.coinbase = true;
                // Far past maturity by the node's count: only the balance's count decides.
                t.confirmations = kind == 3 ? 0 : 2000;
                // Kind 0 gets the full maturity, kind 1 a single block, and kinds 2 and 3 get
                // zero. Kinds 2 and 3 differ by confirmations: 2000 of them read "Received", while
                // 0 together with the posted state reads "Waiting for a block", although neither
                // has immature blocks left.
                t.immatureBlocks = kind == 0 ? kCoinbaseMaturity : kind == 1 ? 1 : 0;
                if (kind == 3) t.state = TxState::posted;
                break;
            case 4:
                // A cancelled reward that still counts 1431 immature blocks: the cancelled state
                // has to win over "Immature", since that reward will not mature.
                t.coinbase = true;
                t.confirmations = 10;
                t.immatureBlocks = 1431;
                t.state = TxState::cancelled;
                break;
            case 5:
                t.fromBackup = true;
                t.state = TxState::waitingRecipient;
                break;
            case 6:
                t.direction = TxDirection::sent;
                t.state = TxState::waitingRecipient;
                // The state is still waitingRecipient, so without this flag winning the row would
                // tell the user to wait for someone who was never reached.
                t.undelivered = true;
                break;
            case 7:
                // Both of the sender's flags are set. Cancelled has to win over "Sender reports
                // posted".
                t.state = TxState::waitingRecipient;
                t.senderCancelled = true;
                t.senderPosted = true;
                break;
            case 8:
                t.state = TxState::cancelled;
                t.senderCancelled = true;
                break;
            case 9:
                t.direction = TxDirection::sent;
                t.state = TxState::posted;
                // The state says posted, but the flag says the network does not have it, and the
                // flag decides the word.
                t.notPosted = true;
                break;
            case 10:
                t.direction = TxDirection::sent;
                t.state = TxState::waitingRecipient;
                // Waiting means something else for a file: the user has to fetch the response
                // file, so the method changes the word although direction and state match an
                // ordinary send.
                t.method = TxMethod::file;
                break;
            case 11:
                t.state = TxState::confirming;
                t.confirmations = 3;
                t.confirmationsNeeded = 10;
                break;
            case 12:
                t.deviceName = QStringLiteral("Laptop");
                t.deviceEnding = QStringLiteral("failed");
                // The imported flag is set on purpose. How the payment ended on the linked device
                // tells more than "Imported" and has to win over it.
                t.fromBackup = true;
                break;
        }
        // The tone is compared as well as the word, since it decides the colour and a row can have
        // the right text with the wrong weight.
        const StatusWord w = statusOf(en, t);
        QFETCH(QString, text);
        QFETCH(int, tone);
        QCOMPARE(w.text, text);
        QCOMPARE(int(w.tone), tone);
    }

    void cancelledNowTextSaysWhatMayStillArrive() {
        // An incoming payment is not under this wallet's control: the sender may hold a slate that
        // can still be posted, so its cancelled text leaves that open. Sent payments and invoices
        // get the short text.
        Tx in = payment(1, TxDirection::received, TxState::cancelled);
        QCOMPARE(nowText(en, in), QStringLiteral("Cancelled. If the sender posts it later, it still arrives."));
        in.senderCancelled = true;
        QCOMPARE(nowText(en, in),
                 QStringLiteral("The sender cancelled this payment. If it was posted before that, it still arrives."));
        // The sender's flag is still set from the step before, so this also shows that the invoice
        // flow is looked at ahead of it.
        in.flow = TxFlow::invoice;
        QCOMPARE(nowText(en, in), en.deskTxNowCancelled());
        const Tx out = payment(2, TxDirection::sent, TxState::cancelled);
        QCOMPARE(nowText(en, out), en.deskTxNowCancelled());
        // Ended on the linked device: what happened there, not the status word again.
        Tx device = out;
        device.deviceName = QStringLiteral("Laptop");
        device.deviceEnding = QStringLiteral("cancelled");
        QCOMPARE(nowText(en, device), en.devicesEndLineCancelled(QStringLiteral("Laptop")));
    }

    // A payment that ended on the linked device: its status word and the
    // detail's line, for every ending and every reason word, in each language.
    void deviceEndedRowsReadHowTheyEnded() {
        // The lookup gives a result that holds a pointer, so both layers are checked before use.
        // The German catalogue comes through the helper that does this itself.
        auto de = german();
        auto pl = AppLocalizations::lookup(QStringLiteral("pl"));
        QVERIFY(pl && *pl);
        // The order has to match the columns of Case::texts, because one index picks both the
        // catalogue and the expected words.
        const AppLocalizations* langs[] = {&AppLocalizations::english(), de.get(), pl->get()};
        // One ending as the linked device reports it. "ending" and "why" go into the payment as
        // the raw words of the record, so they must be spelled as the code under test compares
        // them.
        struct Case {
            const char* ending;
            // When null, the payment's device note stays unset, which is a different input from
            // the word "other".
            const char* why;  // none: null
            Tone tone;
            const char* texts[3][2];  // English, German, Polish: the label, then the line
        };
        // Two relations are worth keeping when rows are changed. A failure with the reason "other"
        // and one with no reason expect the same line, so an unstated reason falls back to the
        // general one. Of the failed rows, only the one whose inputs were spent does not say that
        // the coins are free again, because they are gone.
        const Case cases[] = {
            // No line of its own: the detail says the status word.
            {"releasedHere",
             nullptr,
             Tone::warn,
             {{"Released here \u00b7 Laptop may still send it", "Released here \u00b7 Laptop may still send it"},
              {"Hier freigegeben \u00b7 Laptop sendet sie womöglich noch",
               "Hier freigegeben \u00b7 Laptop sendet sie womöglich noch"},
              {"Zwolniono tutaj \u00b7 Laptop może ją jeszcze wysłać",
               "Zwolniono tutaj \u00b7 Laptop może ją jeszcze wysłać"}}},
            {"cancelled",
             nullptr,
             Tone::warn,
             {{"Cancelled on Laptop", "Laptop cancelled this payment. Its coins are free again."},
              {"Auf Laptop storniert", "Laptop hat diese Zahlung storniert. Die Coins sind wieder frei."},
              {"Anulowano na: Laptop", "Płatność została anulowana na: Laptop. Jej monety są znów wolne."}}},
            {"expired",
             nullptr,
             Tone::warn,
             {{"Expired on Laptop", "Laptop did not finish this payment in time. Its coins are free again."},
              {"Auf Laptop abgelaufen",
               "Laptop hat diese Zahlung nicht rechtzeitig abgeschlossen. Die Coins sind wieder frei."},
              {"Wygasło na: Laptop", "Płatność nie została ukończona na czas na: Laptop. Jej monety są znów wolne."}}},
            {"failed",
             "notDelivered",
             Tone::risk,
             {{"Failed on Laptop", "Laptop could not deliver it to the recipient. Its coins are free again."},
              {"Auf Laptop fehlgeschlagen",
               "Laptop konnte sie dem Empfänger nicht zustellen. Die Coins sind wieder frei."},
              {"Nie powiodło się na: Laptop",
               "Nie udało się dostarczyć jej odbiorcy z: Laptop. Jej monety są znów wolne."}}},
            {"failed",
             "refused",
             Tone::risk,
             {{"Failed on Laptop", "The recipient\u2019s server refused it. Its coins are free again."},
              {"Auf Laptop fehlgeschlagen", "Der Server des Empfängers hat sie abgelehnt. Die Coins sind wieder frei."},
              {"Nie powiodło się na: Laptop", "Serwer odbiorcy ją odrzucił. Jej monety są znów wolne."}}},
            {"failed",
             "inputsSpent",
             Tone::risk,
             {{"Failed on Laptop", "Its coins had been spent already."},
              {"Auf Laptop fehlgeschlagen", "Die Coins waren bereits ausgegeben."},
              {"Nie powiodło się na: Laptop", "Jej monety były już wydane."}}},
            {"failed",
             "other",
             Tone::risk,
             {{"Failed on Laptop", "Laptop could not complete it. Its coins are free again."},
              {"Auf Laptop fehlgeschlagen", "Laptop konnte sie nicht abschließen. Die Coins sind wieder frei."},
              {"Nie powiodło się na: Laptop", "Nie udało się jej dokończyć na: Laptop. Jej monety są znów wolne."}}},
            {"failed",
             nullptr,
             Tone::risk,
             {{"Failed on Laptop", "Laptop could not complete it. Its coins are free again."},
              {"Auf Laptop fehlgeschlagen", "Laptop konnte sie nicht abschließen. Die Coins sind wieder frei."},
              {"Nie powiodło się na: Laptop", "Nie udało się jej dokończyć na: Laptop. Jej monety są znów wolne."}}},
        };
        for (const auto& c : cases) {
            // Each row uses the same cancelled state, so the differences in word, line and tone
            // can come only from the ending and its reason.
            Tx t = payment(1, TxDirection::sent, TxState::cancelled);
            t.deviceName = QStringLiteral("Laptop");
            t.deviceEnding = QString::fromLatin1(c.ending);
            if (c.why) t.deviceNote = QString::fromLatin1(c.why);
            const auto& texts = c.texts;
            for (int i = 0; i < 3; ++i) {
                // Names the row and the language for the failure message. The checks sit in a
                // double loop, and the line number of a failure alone would not tell which of the
                // 24 combinations broke.
                const QString where = QStringLiteral("%1/%2, language %3").arg(c.ending, c.why ? c.why : "-").arg(i);
                const StatusWord w = statusOf(*langs[i], t);
                // Expected texts are decoded as UTF-8 because the German and Polish ones hold
                // letters outside ASCII; the record words above are plain ASCII and are read as
                // Latin-1.
                QVERIFY2(w.text == QString::fromUtf8(texts[i][0]), qPrintable(where + QStringLiteral(": ") + w.text));
                QVERIFY2(w.tone == c.tone, qPrintable(where));
                const QString line = nowText(*langs[i], t);
                QVERIFY2(line == QString::fromUtf8(texts[i][1]), qPrintable(where + QStringLiteral(": ") + line));
            }
        }
    }

    void whoAndFileNames() {
        // The path uses backslashes, so the file name has to be found after either kind of
        // separator, whatever system the wallet now runs on. The recipient itself reads
        // "Transaction file", since a path says nothing about a person.
        Tx file = payment(1, TxDirection::sent, TxState::waitingRecipient);
        file.method = TxMethod::file;
        file.counterparty = QStringLiteral("C:\\Users\\ana\\pay-1.tx");
        QCOMPARE(fileNameOf(file), std::optional<QString>(QStringLiteral("pay-1.tx")));
        QCOMPARE(whoOf(en, file), QStringLiteral("Transaction file"));
        // Without a counterparty there is no file name, and the method alone does not bring back
        // "Transaction file": the recipient is simply unknown.
        file.counterparty.reset();
        QCOMPARE(whoOf(en, file), QStringLiteral("Unknown recipient"));
        QCOMPARE(fileNameOf(file), std::nullopt);
        // An address is shortened by what identifies it: a relay address by
        // its key's first and last six, never the relay's port.
        const struct {
            // For the first row the part before the "@" is the key, of which "esZk9n" and "aBcDeF"
            // are the first and last six characters. An http address loses its scheme but keeps
            // host and port, as these identify it. "short" has too few characters to gain from a
            // cut and stays whole.
            const char* address;
            const char* shown;
        } addresses[] = {
            {"esZk9npngoQd3vRtY7uWx2aBcDeF@127.0.0.1:37107", "esZk9n…aBcDeF"},
            {"http://192.168.1.20:3415", "192.168.1.20:3415"},
            {"short@relay", "short"},
        };
        // The method is murabox for each row, the http address included, so the shortened form
        // follows from the text of the address and not from the method.
        for (const auto& a : addresses) {
            Tx sent = payment(3, TxDirection::sent, TxState::confirmed);
            sent.method = TxMethod::murabox;
            sent.counterparty = QString::fromUtf8(a.address);
            QCOMPARE(whoOf(en, sent), QString::fromUtf8(a.shown));
        }
        Tx labelled = payment(2, TxDirection::received, TxState::confirmed);
        // The blanks around a stored label must not reach the title, where they would shift the
        // text.
        labelled.label = QStringLiteral("  rent  ");
        QCOMPARE(titleOf(en, labelled), QStringLiteral("rent"));
    }

    void invoiceRowsNameWhoTheInvoiceIsWith() {
        // The direction is that of the money. An invoice whose money comes in was issued by this
        // wallet, so it reads "Invoice to Ana"; the same invoice with the money going out is one
        // Ana sent, so it reads "Invoice from Ana".
        Tx issued = payment(1, TxDirection::received, TxState::waitingRecipient);
        issued.flow = TxFlow::invoice;
        issued.contactName = QStringLiteral("Ana");
        Tx paid = issued;
        paid.direction = TxDirection::sent;
        QCOMPARE(invoiceTitleOf(en, issued), std::optional<QString>(QStringLiteral("Invoice to Ana")));
        QCOMPARE(invoiceTitleOf(en, paid), std::optional<QString>(QStringLiteral("Invoice from Ana")));
        QCOMPARE(rowTitleOf(en, paid), QStringLiteral("Invoice from Ana"));
        auto de = german();
        QCOMPARE(rowTitleOf(*de, issued), QStringLiteral("Rechnung an Ana"));
        // A label still wins; a plain payment has no invoice title.
        paid.label = QStringLiteral("rent");
        QCOMPARE(rowTitleOf(en, paid), QStringLiteral("rent"));
        // Same contact, but no invoice flow: there is no invoice title, and the row falls back to
        // the contact's name.
        Tx plain = payment(2, TxDirection::sent, TxState::confirmed);
        plain.contactName = QStringLiteral("Ana");
        QCOMPARE(invoiceTitleOf(en, plain), std::nullopt);
        QCOMPARE(rowTitleOf(en, plain), QStringLiteral("Ana"));
    }

    void whoTipSaysWhatAFoundOrImportedPaymentIs() {
        // A payment found on the chain carries no address, as the chain does not hold one. Leaving
        // foundDuring unset stands for an ordinary scan; the two copies that follow set the other
        // occasions.
        Tx found = payment(1, TxDirection::received, TxState::confirmed);
        found.restored = true;
        found.counterparty.reset();
        Tx rescan = found;
        rescan.foundDuring = FoundDuring::rescan;
        Tx restore = found;
        restore.foundDuring = FoundDuring::restore;
        // Here the sender is known although the payment was found, so the sentence "The sender is
        // not recorded" would be false and no tip may appear.
        Tx foundWithSender = restore;
        foundWithSender.counterparty = QStringLiteral("murabox://ana@relay.example");
        Tx imported = payment(2, TxDirection::sent, TxState::confirmed);
        imported.fromBackup = true;
        // The payment is imported and has a note of its own, which wins over the general sentence
        // about imports.
        Tx noted = imported;
        noted.whoTip = QStringLiteral("Paid at the market");
        const struct {
            const char* what;
            Tx tx;
            std::optional<QString> tip;
        } cases[] = {
            {"found by a scan", found, QStringLiteral("Found on the chain by a scan. The sender is not recorded.")},
            {"found by a recheck", rescan,
             QStringLiteral("Found on the chain by a balance recheck. The sender is not recorded.")},
            {"found while restoring", restore,
             QStringLiteral("Found on the chain while restoring this wallet. The sender is not recorded.")},
            {"found with a known sender", foundWithSender, std::nullopt},
            {"imported", imported, QStringLiteral("Imported from a wallet data file.")},
            {"its own note first", noted, QStringLiteral("Paid at the market")},
            {"a plain payment", payment(3, TxDirection::sent, TxState::confirmed), std::nullopt},
        };
        QVERIFY(txFound(found));
        // An absent tip and an empty one differ here, since the optionals are compared as they
        // are: a plain payment must give no tip at all.
        for (const auto& c : cases) QVERIFY2(whoTipOf(en, c.tx) == c.tip, c.what);
        // Who it reads as: a find of a refresh's scan is no recheck's.
        QCOMPARE(whoOf(en, found), QStringLiteral("Found by a scan"));
        QCOMPARE(whoOf(en, rescan), QStringLiteral("Found by recheck"));
        QCOMPARE(whoOf(en, restore), QStringLiteral("Restored"));
        // The row map is what the list draws from, so the tip has to arrive there and not only in
        // the helper.
        QCOMPARE(txRowMap(en, imported, kNow, false)[QStringLiteral("whoTip")].toString(),
                 QStringLiteral("Imported from a wallet data file."));
    }

    // A label the user wrote takes the row's title; the row still says where
    // another installation received or sent the payment, on its second line.
    void aLabelledPaymentOfAnotherInstallationKeepsWhereItWas() {
        // Without a label the title itself says "Received on Desktop" and the second line stays
        // empty. Once a label takes the title, the same words move to the second line, so the
        // information is shown once in either case.
        Tx received = payment(1, TxDirection::received, TxState::confirmed);
        received.fromOtherWallet = true;
        received.otherWalletName = QStringLiteral("Desktop");
        // No name of the other wallet is set here, so the line has to do with the words "another
        // wallet".
        Tx sent = payment(2, TxDirection::sent, TxState::confirmed);
        sent.fromOtherWallet = true;
        const struct {
            const char* what;
            Tx tx;
            std::optional<QString> label;
            QString title;
            QString line;
        } cases[] = {
            {"received there", received, std::nullopt, QStringLiteral("Received on Desktop"), QString()},
            {"received there, labelled", received, QStringLiteral("Rent"), QStringLiteral("Rent"),
             QStringLiteral("Received on Desktop")},
            {"sent there, labelled", sent, QStringLiteral("Rent"), QStringLiteral("Rent"),
             QStringLiteral("Sent from another wallet")},
        };
        for (const auto& c : cases) {
            // The table is constant, so the label goes onto a copy. This lets the first two rows
            // share one payment and differ by the label alone.
            Tx tx = c.tx;
            tx.label = c.label;
            const QVariantMap row = txRowMap(en, tx, kNow, false);
            QCOMPARE(row[QStringLiteral("title")].toString(), c.title);
            QVERIFY2(row[QStringLiteral("detail")].toString() == c.line,
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromLatin1(c.what),
                                                             row[QStringLiteral("detail")].toString())));
        }
    }

    // A row's title names the paired contact whose mailbox carries the
    // payment, unless the payment names a plain address, and its detail line
    // says Murabox then; stacked, the status is followed by who the payment
    // is with when the title does not say it.
    void rowsNameTheMailboxAndStackedRowsWho() {
        // The stored method is http although the payment may have gone through Ana's mailbox. With
        // a mailbox name the row has to say Murabox, and without one it falls back to the recorded
        // method.
        Tx bare = payment(1, TxDirection::sent, TxState::waitingRecipient);
        bare.counterparty.reset();
        bare.method = TxMethod::http;
        Tx address = payment(2, TxDirection::sent, TxState::waitingRecipient);
        // Label and contact are both set: the label takes the title and the contact has to show up
        // after the status.
        Tx contact = payment(3, TxDirection::sent, TxState::confirmed);
        contact.contactName = QStringLiteral("Ola");
        contact.label = QStringLiteral("Rent");
        Tx labelled = address;
        labelled.label = QStringLiteral("Bike");
        const QString ana = QStringLiteral("Ana");
        const QString murabox = methodLabel(en, TxMethod::murabox);
        // Two blanks on either side of the dot. The separator belongs to whoAfter itself, so that
        // field is either empty or begins with it, and the view can append it to the status
        // without a check.
        const QString sep = QStringLiteral("  ·  ");
        // "mailbox" is the paired contact's name handed to the row, and the other strings are the
        // fields expected back. titleAddress is filled only for the row whose title is the address
        // itself; when a label or a name stands there, it stays empty.
        const struct {
            const char* what;
            Tx tx;
            std::optional<QString> mailbox;
            QString title;
            QString detailStart;
            QString whoAfter;
            QString titleAddress;
        } cases[] = {
            {"no address, through Ana's mailbox", bare, ana, ana, murabox, QString(), QString()},
            {"no address, no mailbox", bare, std::nullopt, QStringLiteral("Unknown recipient"),
             methodLabel(en, TxMethod::http), QString(), QString()},
            {"a plain address keeps its title", address, ana, whoOf(en, address), murabox, QString(),
             *address.counterparty},
            {"a label and a contact", contact, std::nullopt, QStringLiteral("Rent"), murabox,
             sep + QStringLiteral("Ola"), QString()},
            {"a label and an address", labelled, std::nullopt, QStringLiteral("Bike"), murabox,
             sep + whoOf(en, address), QString()},
        };
        for (const auto& c : cases) {
            // The second member of TxMailbox tells whether relay payments are off. It is false
            // throughout, so the name is the only influence of the mailbox here.
            const QVariantMap row = txRowMap(en, c.tx, kNow, false, TxMailbox{c.mailbox, false});
            const QString what = QString::fromLatin1(c.what);
            QVERIFY2(row[QStringLiteral("title")].toString() == c.title,
                     qPrintable(what + QStringLiteral(": ") + row[QStringLiteral("title")].toString()));
            // Only the beginning is compared, so whatever the line adds after the method word is
            // left open.
            QVERIFY2(row[QStringLiteral("detail")].toString().startsWith(c.detailStart),
                     qPrintable(what + QStringLiteral(": ") + row[QStringLiteral("detail")].toString()));
            QVERIFY2(row[QStringLiteral("whoAfter")].toString() == c.whoAfter,
                     qPrintable(what + QStringLiteral(": ") + row[QStringLiteral("whoAfter")].toString()));
            QVERIFY2(row[QStringLiteral("titleAddress")].toString() == c.titleAddress,
                     qPrintable(what + QStringLiteral(": ") + row[QStringLiteral("titleAddress")].toString()));
        }
    }

    void undeliveredSendSaysWhatDidNotAnswer() {
        // The text names the server only if the address holds one. The address with
        // "relay.example:8443" keeps its port, while the bare "peer1" and the missing address both
        // fall back to "the Murabox server". For Tor there is no server in between, so the
        // recipient's wallet is named as the one that did not answer.
        Tx tx = payment(1, TxDirection::sent, TxState::waitingRecipient);
        tx.undelivered = true;
        const struct {
            TxMethod method;
            std::optional<QString> to;
            const char* text;
        } cases[] = {
            {TxMethod::murabox, QStringLiteral("murabox://peer1@relay.example"),
             "Not delivered. relay.example did not answer, so the recipient has not received the payment. Send it "
             "again, or cancel it to free the coins."},
            {TxMethod::murabox, QStringLiteral("murabox://peer1@relay.example:8443"),
             "Not delivered. relay.example:8443 did not answer, so the recipient has not received the payment. Send "
             "it again, or cancel it to free the coins."},
            {TxMethod::murabox, QStringLiteral("peer1"),
             "Not delivered. The payment did not reach the Murabox server, so the recipient has not received it. "
             "Send it again, or cancel it to free the coins."},
            {TxMethod::murabox, std::nullopt,
             "Not delivered. The payment did not reach the Murabox server, so the recipient has not received it. "
             "Send it again, or cancel it to free the coins."},
            {TxMethod::tor, QStringLiteral("http://peer@host.onion"),
             "Not delivered. The recipient’s wallet did not take the payment (Link (Tor)), so they have not received "
             "it. Send it again, or cancel it to free the coins."},
        };
        for (const auto& c : cases) {
            // One payment is reused for all rows, so method and counterparty are both overwritten
            // each time; a row that left one out would inherit it from the row before.
            tx.method = c.method;
            tx.counterparty = c.to;
            QCOMPARE(nowText(en, tx), QString::fromUtf8(c.text));
        }
    }

    void aLinkedDevicesStatusIsMarkedUntilTheChainHasIt() {
        // The state stays "posted" in all three steps. What adds the remark is the device's name,
        // and what takes it away is a block height: from then on the chain vouches for the payment
        // and no longer the other device's report.
        Tx tx = payment(1, TxDirection::sent, TxState::posted);
        QCOMPARE(txRowMap(en, tx, kNow, false)[QStringLiteral("deviceInfo")].toString(), QString());
        tx.deviceName = QStringLiteral("Laptop");
        const QVariantMap row = txRowMap(en, tx, kNow, false);
        QCOMPARE(row[QStringLiteral("deviceInfo")].toString(),
                 QStringLiteral("This status comes from Laptop. The blockchain decides the final state."));
        QCOMPARE(row[QStringLiteral("deviceSpoken")].toString(), QStringLiteral("Sent from Laptop"));
        tx.height = 2'913'020;
        QCOMPARE(txRowMap(en, tx, kNow, false)[QStringLiteral("deviceInfo")].toString(), QString());
    }

    // Only the installation that made a file payment holds what finalizes
    // it: the other one's row offers no Finalize and keeps its label.
    void aLinkedDevicesFilePaymentOffersNoFinalizeHere() {
        // A file send that waits for its response is the state in which Finalize applies, so the
        // row without a device shows the button for a reason and the second row differs by the
        // device name only.
        Tx tx = payment(1, TxDirection::sent, TxState::waitingRecipient);
        tx.method = TxMethod::file;
        const struct {
            std::optional<QString> device;
            bool ours;
        } cases[] = {{std::nullopt, true}, {QStringLiteral("Laptop"), false}};
        for (const auto& c : cases) {
            tx.deviceName = c.device;
            const QVariantMap row = txRowMap(en, tx, kNow, false);
            QCOMPARE(row[QStringLiteral("finalize")].toBool(), c.ours);
            QCOMPARE(row[QStringLiteral("labelEditable")].toBool(), c.ours);
        }
    }

    void manualTagTipNamesTheFirstHandEnteredField() {
        // The table separates three influences. A hand-entered counterparty adds "not verified";
        // an edit time adds the date; and the label by itself gives no tip here, since it has a
        // tag of its own. So label plus transport gives the dated tip without "not verified".
        Tx tx = payment(1, TxDirection::received, TxState::confirmed);
        const QDateTime edited(QDate(2026, 10, 3), QTime(9, 0));
        const struct {
            // A std::set, so the order in which the fields are written plays no part in the
            // result.
            std::set<ManualField> fields;
            std::optional<QDateTime> editedAt;
            std::optional<QString> tip;
        } cases[] = {
            {{ManualField::label}, edited, std::nullopt},
            {{ManualField::note, ManualField::counterparty},
             edited,
             QStringLiteral("Added by you on 3 Oct 2026. Not from the chain, not verified.")},
            {{ManualField::counterparty},
             std::nullopt,
             QStringLiteral("Added by you. Not from the chain, not verified.")},
            {{ManualField::label, ManualField::transport},
             edited,
             QStringLiteral("Added by you on 3 Oct 2026. Not from the chain.")},
            {{ManualField::note}, std::nullopt, QStringLiteral("Added by you. Not from the chain.")},
        };
        for (const auto& c : cases) {
            tx.manualFields = c.fields;
            tx.editedAt = c.editedAt;
            QCOMPARE(manualTipOf(en, tx), c.tip);
        }
        // The label's own tag speaks of the label, whatever else was typed.
        tx.manualFields = {ManualField::counterparty, ManualField::label};
        // The label is marked as hand-entered but is absent, which happens after it was removed.
        // Without a label there is nothing for its tag to stand beside, so there is no tip.
        tx.label = std::nullopt;
        QCOMPARE(labelTipOf(en, tx), std::nullopt);
        tx.label = QStringLiteral("Rent");
        tx.editedAt = edited;
        // The counterparty is still marked as hand-entered, yet "not verified" is missing here:
        // this tip speaks for the label alone.
        QCOMPARE(labelTipOf(en, tx), QStringLiteral("Added by you on 3 Oct 2026. Not from the chain."));
        tx.editedAt = std::nullopt;
        QCOMPARE(labelTipOf(en, tx), QStringLiteral("Added by you. Not from the chain."));
    }

    void dayWords() {
        // Calendar days, not 24-hour spans: 23:59 yesterday is yesterday.
        const QDateTime now(QDate(2026, 10, 21), QTime(0, 5));
        // Four minutes before 00:05 is 00:01 of the same day, so it is today. 23:59, only six
        // minutes before, is already yesterday. Counting elapsed hours would call both of them
        // today.
        QCOMPARE(whenText(en, now.addSecs(-4 * 60), now), QStringLiteral("today"));
        QCOMPARE(whenText(en, QDateTime(QDate(2026, 10, 20), QTime(23, 59)), now), QStringLiteral("yesterday"));
        QCOMPARE(whenText(en, QDateTime(QDate(2026, 10, 19), QTime(9, 0)), now), QStringLiteral("2 days ago"));
        // A week back the text has changed from a count of days to a date. The year is left out as
        // long as it is the current one.
        QCOMPARE(whenText(en, QDateTime(QDate(2026, 10, 14), QTime(9, 0)), now), QStringLiteral("14 Oct"));
        QCOMPARE(whenText(en, QDateTime(QDate(2025, 3, 3), QTime(9, 5)), now), QStringLiteral("3 Mar 2025"));
        // The compact form has a fixed small width to fill: it gives day and time and leaves out
        // the year even for another year, unlike whenText() on the line before.
        QCOMPARE(compactTime(en, QDateTime(QDate(2025, 3, 3), QTime(9, 5)), now), QStringLiteral("3 Mar 09:05"));
        QCOMPARE(compactTime(en, QDateTime(QDate(2026, 10, 21), QTime(0, 1)), now), QStringLiteral("Today 00:01"));
        // A time after now, as a wrong clock can produce, gives a plain date and not a negative
        // number of days.
        QCOMPARE(whenText(en, QDateTime(QDate(2026, 10, 25), QTime(9, 0)), now), QStringLiteral("25 Oct"));
        QCOMPARE(dayLabel(en, QDateTime(QDate(2026, 10, 21), QTime(9, 5)), now),
                 QStringLiteral("Today · Wednesday 21 October"));
        auto de = german();
        QCOMPARE(shortDay(*de, QDateTime(QDate(2025, 3, 3), QTime(9, 5))), QStringLiteral("3. März 2025"));
        QCOMPARE(timeOf(QDateTime(QDate(2025, 3, 3), QTime(9, 5))), QStringLiteral("09:05"));
        // A day and its time joined as the language joins them.
        const QDateTime at(QDate(2026, 10, 21), QTime(13, 50));
        // The joint between day and time comes from the catalogue: English puts a comma there,
        // while Chinese, further down, uses a blank alone.
        QCOMPARE(dateTimeOf(en, at), QStringLiteral("21 Oct 2026, 13:50"));
        auto zh = AppLocalizations::lookup(QStringLiteral("zh"));
        QVERIFY(zh);
        QCOMPARE(dateTimeOf(**zh, at), QStringLiteral("2026年10月21日 13:50"));
    }

    void amountForms() {
        // formatMura() drops trailing zeros and goes down to one base unit, so a stored amount can
        // be shown without loss.
        QCOMPARE(formatMura(mura(12.5)), QStringLiteral("12.5"));
        QCOMPARE(formatMura(1), QStringLiteral("0.00000001"));
        // cutMura() cuts after four decimals and does not round: 1000.56789 gives 1,000.5678,
        // where rounding would give .5679. A shown balance can thus fall short of the real one but
        // not exceed it. Whole amounts still get their four zeros.
        QCOMPARE(cutMura(mura(1000.56789)), QStringLiteral("1,000.5678"));
        QCOMPARE(cutMura(-mura(1234567)), QStringLiteral("-1,234,567.0000"));
        auto de = german();
        // Both separators change with the language, so the same amount reads 1.000,5000 in German
        // and 1,000.5000 in English. Code that parses shown amounts must know the language they
        // were written in.
        QCOMPARE(formatMuraL(*de, mura(1000.5)), QStringLiteral("1.000,5000"));
        QCOMPARE(formatMuraL(en, mura(1000.5)), QStringLiteral("1,000.5000"));
        QCOMPARE(localInt(en, 2500000), QStringLiteral("2,500,000"));
        // Counts the decimals an amount needs: one base unit needs all eight, 1.5 needs one and a
        // whole number none.
        QCOMPARE(significantDecimals(1), 8);
        QCOMPARE(significantDecimals(mura(1.5)), 1);
        QCOMPARE(significantDecimals(mura(2)), 0);
    }

    // --- balance breakdown ----------------------------------------------

    void breakdownSplitsWhatAwaitsFinalization() {
        // Three are waiting for finalization and one is spendable; the rest of the balance stays
        // at its defaults.
        Balance b;
        b.awaitingFinalization = mura(3);
        b.spendable = mura(1);
        Tx own = payment(1, TxDirection::sent, TxState::posted);
        own.selfSend = true;
        // An incoming payment of 5 whose sender reports it as posted. It is larger than the 3 the
        // balance knows of, which forces the clamp checked below.
        Tx change = payment(2, TxDirection::received, TxState::waitingRecipient, mura(5));
        change.senderPosted = true;
        // The own change of the wallet's own sends comes from ownChangeOffChain.
        std::vector<Tx> txs{change};
        // One balance figure is divided with the help of the payment list: what senders report as
        // posted goes into its own cell, and the remainder is still waiting for the sender.
        const auto cells = balanceCells(en, b, txs);
        QStringList labels;
        for (const auto& c : cells) labels << c.label;
        QCOMPARE(labels, (QStringList{"Confirming", "Waiting for sender", "Sender reports posted", "Locked in sends",
                                      "Total"}));
        QCOMPARE(*cells[2].amount, mura(3));  // clamped to what awaits finalization
        // After the clamp the posted share is 3 of 3, so nothing remains here. Without the clamp
        // this cell would show 3 minus 5, a negative amount.
        QCOMPARE(*cells[1].amount, 0);
        // With no balance at all the cells still come back, so the layout does not jump when it
        // arrives, but they carry no amount. That is different from a zero, which would be a
        // claim.
        const auto loading = balanceCells(en, std::nullopt, {});
        QCOMPARE(loading.size(), std::size_t(5));  // the immature cell shows while loading
        QVERIFY(!loading[0].amount);
        // A column lines up when all its amounts use as many decimals as the finest one needs. One
        // base unit in the middle forces 8; once it is replaced by 0.0001, 4 are enough.
        std::vector<BalanceCell> mixed{{"a", mura(1.5), ""}, {"b", 1, ""}, {"c", mura(2), ""}};
        QCOMPARE(sharedDecimals(mixed), 8);
        mixed[1].amount = mura(0.0001);
        QCOMPARE(sharedDecimals(mixed), 4);
    }

    void overviewEmptyAndNodeDown() {
        wallet->txs = std::vector<Tx>{};
        // An empty balance is set as well as an empty list. Both are known answers here and not
        // missing ones, so the screen can say that the wallet is empty.
        wallet->bal = Balance{};
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        st.node.url = QStringLiteral("https://node.example:3413");
        wallet->stat = st;
        open();
        OverviewModel vm;
        vm.setController(controller.get());
        QVERIFY(vm.empty());
        QVERIFY(vm.nodeDown());
        // A node that is down is not shown as an update in progress, as nothing would ever end it.
        QVERIFY(!vm.updating());
        QCOMPARE(vm.nodeText(), QStringLiteral("node.example:3413"));
        // The amount comes in two strings because the view draws the whole part and the decimals
        // differently; joined, they are the four-decimal form.
        QCOMPARE(vm.amountWhole(), QStringLiteral("0"));
        QCOMPARE(vm.amountRest(), QStringLiteral(".0000"));
        QVERIFY(vm.recent().isEmpty());
        // The recent list is empty yet loaded. The view needs this flag to tell "no payments" from
        // "not read yet".
        QVERIFY(vm.recentLoaded());
    }

    void overviewShowsFiveRecentAndCountsAll() {
        // Eight payments, so that the shown five and the counted eight cannot be confused.
        std::vector<Tx> txs;
        for (int i = 1; i <= 8; ++i) txs.push_back(payment(i, TxDirection::received, TxState::confirmed));
        wallet->txs = txs;
        Balance b;
        b.spendable = mura(12);
        wallet->bal = b;
        open();
        OverviewModel vm;
        vm.setController(controller.get());
        QVERIFY(!vm.empty());
        QCOMPARE(vm.recent().size(), 5);
        QCOMPARE(vm.paymentCount(), 8);
        QCOMPARE(vm.amountWhole(), QStringLiteral("12"));
        QCOMPARE(vm.amountRest(), QStringLiteral(".0000"));
        // The exact form keeps all eight decimals and names the unit, for the place where the
        // shortened amount is not enough.
        QCOMPARE(vm.amountExact(), QStringLiteral("12.00000000 MURA"));
    }

    // The network mode decides before the node's health: offline with a
    // remote node and Tor-only before Tor is on block the refresh and hide
    // the node notices; a local node still answers offline.
    void overviewNetBlockDecidesTheNodeNotices_data() {
        // Mode and block are carried as integers because the columns need registered types; the
        // case casts them back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("nodeDown");
        QTest::addColumn<QString>("tip");
        const auto standard = int(platform::NetworkMode::standard);
        const auto offline = int(platform::NetworkMode::offline);
        const auto torOnly = int(platform::NetworkMode::torOnly);
        const QString remote = QStringLiteral("https://node.example:3413");
        // A node on this computer needs no network, so offline mode must not block it. The two
        // offline rows differ only in this address.
        const QString local = QStringLiteral("http://127.0.0.1:7413");
        QTest::newRow("standard, node down") << standard << remote << int(NetBlock::none) << true << "Refresh";
        QTest::newRow("offline, remote node")
            << offline << remote << int(NetBlock::offline) << false << "Offline is on in Advanced.";
        QTest::newRow("offline, local node") << offline << local << int(NetBlock::none) << true << "Refresh";
        QTest::newRow("Tor only, Tor off") << torOnly << remote << int(NetBlock::waitingForTor) << false
                                           << "Waiting for Tor. Tor only is on in Advanced.";
    }
    void overviewNetBlockDecidesTheNodeNotices() {
        QFETCH(int, mode);
        QFETCH(QString, url);
        QFETCH(int, block);
        QFETCH(bool, nodeDown);
        QFETCH(QString, tip);
        Balance b;
        b.spendable = mura(1);
        wallet->bal = b;
        wallet->txs = std::vector<Tx>{payment(1, TxDirection::received, TxState::confirmed)};
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        // Syncing is switched on although the node is down, which sets up the last check: the flag
        // alone must not make the overview say it is updating.
        st.syncing = true;
        st.node.url = url;
        wallet->stat = st;
        open();
        DeskSettings next = controller->state().settings;
        // The mode is saved before the model is attached, so what is read below is the model's
        // first view of it and not the result of a change signal.
        next.advanced = next.advanced.withMode(platform::NetworkMode(mode));
        ok(controller->saveSettings(next));
        OverviewModel vm;
        vm.setController(controller.get());
        // In the offline row the node is down as well, yet nodeDown is false: the user switched
        // the network off, so a notice about the node would point at the wrong cause. The tip on
        // the refresh button gives the real one.
        QCOMPARE(vm.netBlockValue(), block);
        QCOMPARE(vm.offline(), block == int(NetBlock::offline));
        QCOMPARE(vm.waitingTor(), block == int(NetBlock::waitingForTor));
        QCOMPARE(vm.nodeDown(), nodeDown);
        QCOMPARE(vm.refreshTip(), tip);
        // Offline and a node that is down are never shown as updating; a
        // Tor-only wallet that waits still runs its balance update.
        QCOMPARE(vm.updating(), block == int(NetBlock::waitingForTor));
    }

    void overviewNodeTextFallsBackAndNoNodeNeedsAnEmptyList() {
        // The status says that the node is down but gives no address, so the text has to find one
        // elsewhere.
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        wallet->stat = st;
        open();
        OverviewModel vm;
        vm.setController(controller.get());
        // No address in the status: the settings' node, its scheme removed.
        QCOMPARE(vm.nodeText(), QStringLiteral("127.0.0.1:7413"));
        QVERIFY(vm.nodeDown());
        // An address in the settings is enough for "there is a node", even while it does not
        // answer.
        QVERIFY(!vm.noNode());

        // Replaces the node list of the process-wide settings. Detaching and attaching the
        // controller again makes the model read them anew.
        testing::loadShippedSettings(QStringLiteral("\"http://first.example:3413\", \"https://second.example\""));
        vm.setController(nullptr);
        vm.setController(controller.get());
        // With two nodes the second is the fallback.
        QCOMPARE(vm.nodeText(), QStringLiteral("second.example"));
        // Only a leading http or https in lower case is removed.
        for (const QString& url : {QStringLiteral("socks5h://first.example:3413"),
                                   QStringLiteral("HTTPS://node.example"), QStringLiteral("node.example/http://x")}) {
            st.node.url = url;
            wallet->stat = st;
            ok(controller->refresh());
            QCOMPARE(vm.nodeText(), url);
        }

        // An empty node list. Only now does noNode() hold; the missing address in the status was
        // not enough for it above.
        testing::loadShippedSettings(QString());
        vm.setController(nullptr);
        vm.setController(controller.get());
        QVERIFY(vm.noNode());
        // The settings outlive this case, so the shipped ones are put back for those that follow.
        testing::loadShippedSettings();
    }

    void overviewStartNodeShowsBusyAndReportsAFailure() {
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        st.node.url = QStringLiteral("http://127.0.0.1:7413");
        wallet->stat = st;
        open();
        // The preferences controller takes the navigation object, so that one is declared first
        // and destroyed last.
        DeskNav nav;
        SettingsPrefsController prefs(&nav);
        OverviewModel vm;
        // Preferences are attached before the controller, and the change made through them below
        // has to reach the model without attaching anything again.
        vm.setPrefs(&prefs);
        vm.setController(controller.get());
        QVERIFY(!vm.builtinNode());
        SettingsPrefs p;
        p.builtin = true;
        prefs.set(p);
        QVERIFY(vm.builtinNode());

        QSignalSpy toasts(&vm, &OverviewModel::toast);
        // Makes the fake's next start fail with words in English only, the kind of message a
        // backend writes for its log.
        wallet->builtInError = DeskError::of(QStringLiteral("The node program is missing"));
        vm.startNode();
        // Busy at once, before any event has run. This is what makes a second press in the same
        // moment harmless.
        QVERIFY(vm.nodeStarting());
        vm.startNode();  // a second press while it runs starts nothing
        // The start waits on the manual clock, so the busy state lasts until time is advanced
        // here.
        clock->advance(1000ms);
        QTRY_VERIFY(!vm.nodeStarting());
        // One start for two presses.
        QCOMPARE(wallet->builtInStarts, 1);
        // In the toast's arguments, index 1 is the title and index 2 the text; the tone comes at
        // index 0.
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Node not started"));
        // The backend's English words stay in the log: the toast tells the failure in the catalogue's words.
        QCOMPARE(toasts[0][2].toString(), QStringLiteral("Something went wrong"));

        wallet->builtInError.reset();
        vm.startNode();
        QVERIFY(vm.nodeStarting());
        clock->advance(1000ms);
        QTRY_VERIFY(!vm.nodeStarting());
        QCOMPARE(wallet->builtInStarts, 2);
        // Still the one toast from the failure: a start that succeeds tells nothing, since the
        // node's own state shows it.
        QCOMPARE(toasts.size(), 1);
    }

    // "Start node" is offered only where it can act: the built-in node is the
    // wallet's node and it is not running. A running node the wallet cannot
    // reach is not started again by a press.
    void overviewOffersStartNodeOnlyWhileTheBuiltInNodeIsNotRunning_data() {
        // The rows for "no state yet", stopped and failed offer the button, and the three for a
        // node that is under way or synced do not. An unknown state counts as not running, so the
        // user is not left without the button.
        QTest::addColumn<int>("phase");  // -1: no state known yet
        QTest::addColumn<bool>("offered");
        QTest::newRow("no state yet") << -1 << true;
        QTest::newRow("stopped") << int(node::LocalNodePhase::stopped) << true;
        QTest::newRow("failed") << int(node::LocalNodePhase::error) << true;
        QTest::newRow("starting") << int(node::LocalNodePhase::starting) << false;
        QTest::newRow("syncing") << int(node::LocalNodePhase::syncing) << false;
        QTest::newRow("synced") << int(node::LocalNodePhase::synced) << false;
    }
    void overviewOffersStartNodeOnlyWhileTheBuiltInNodeIsNotRunning() {
        QFETCH(int, phase);
        QFETCH(bool, offered);
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        wallet->stat = st;
        open();
        // The fake node is a local plugged into the controller by plain pointer. It is declared
        // before the model, so the model that listens to it is destroyed first.
        fakes::FakeDeskNode node;
        controller->api().node = &node;
        DeskNav nav;
        SettingsPrefsController prefs(&nav);
        SettingsPrefs p;
        p.builtin = true;
        prefs.set(p);
        OverviewModel vm;
        vm.setPrefs(&prefs);
        vm.setController(controller.get());
        QVERIFY(vm.nodeDown());
        QSignalSpy changed(&vm, &OverviewModel::changed);
        // With -1 the fake shows nothing, which leaves the model without any node state, the
        // situation just after the start.
        if (phase >= 0) {
            node::LocalNodeState s;
            s.phase = node::LocalNodePhase(phase);
            node.show(s);
            QVERIFY(!changed.isEmpty());  // the button follows the node without a change of the wallet's state
        }
        QCOMPARE(vm.startOffered(), offered);
        // Never without the built-in node chosen.
        prefs.set(SettingsPrefs{});
        // Whatever the phase was, the button goes as soon as the built-in node is no longer the
        // chosen one.
        QVERIFY(!vm.startOffered());
        // The controller lives on into cleanup(), while the fake node ends with this slot, so the
        // pointer is taken back here.
        controller->api().node = nullptr;
    }

    // A built-in node that could not start is why the wallet reaches no node:
    // the node notice names that cause in the window's language instead of an
    // address that does not answer. Any other node, or the built-in node not
    // failed, is "cannot reach".
    void overviewNodeNoticeNamesTheBuiltInNodesFailure_data() {
        // Five columns describe the situation and two the German words expected. The reason is the
        // node's own English text; it is given in most rows so that any leak of it into the notice
        // would show.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("builtin");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("failure");  // -1: none
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString local = QStringLiteral("http://127.0.0.1:7413");
        const int error = int(node::LocalNodePhase::error);
        const int port = int(node::NodeFailure::portInUse);
        // The second line shared by every row except the taken port: only there can the user do
        // something more specific than check the node.
        const QString reach = QStringLiteral(
            "Prüfen Sie, ob er läuft und erreichbar ist. Guthaben sind vielleicht "
            "veraltet, Senden ist angehalten.");
        QTest::newRow("port taken") << local << true << error << port << "Port 7413 in use"
                                    << "Lokaler Node nicht gestartet: Port 7413 wird von einem anderen Programm "
                                       "genutzt"
                                    << "Schließen Sie das andere Programm oder wählen Sie diesen Node unter "
                                       "Node-Server.";
        // The cause changes the title, while the advice below stays the general one. The raw
        // reason "low" appears in neither.
        QTest::newRow("disk low") << local << true << error << int(node::NodeFailure::diskLow) << "low"
                                  << "Lokaler Node nicht gestartet: nicht genug Speicherplatz" << reach;
        QTest::newRow("not failed") << local << true << int(node::LocalNodePhase::syncing) << -1 << ""
                                    << "Der Node unter 127.0.0.1:7413 ist nicht erreichbar" << reach;
        // The failure is the same as in the first row, but the wallet does not use that node, so
        // it cannot be the cause.
        QTest::newRow("built-in not chosen") << local << false << error << port << "Port 7413 in use"
                                             << "Der Node unter 127.0.0.1:7413 ist nicht erreichbar" << reach;
        QTest::newRow("a remote node") << "https://node.example:3413" << true << error << port << "Port 7413 in use"
                                       << "Der Node unter node.example:3413 ist nicht erreichbar" << reach;
    }
    void overviewNodeNoticeNamesTheBuiltInNodesFailure() {
        QFETCH(QString, url);
        QFETCH(bool, builtin);
        QFETCH(int, phase);
        QFETCH(int, failure);
        QFETCH(QString, reason);
        ServiceStatus st;
        st.nodeHealth = ServiceHealth::down;
        st.node.url = url;
        wallet->stat = st;
        open();
        fakes::FakeDeskNode node;
        controller->api().node = &node;
        DeskNav nav;
        SettingsPrefsController prefs(&nav);
        SettingsPrefs p;
        p.builtin = builtin;
        prefs.set(p);
        auto de = german();
        OverviewModel vm;
        // The texts are set before the controller, so the first texts the model builds are already
        // German.
        vm.setTexts(de.get());
        vm.setPrefs(&prefs);
        vm.setController(controller.get());
        node::LocalNodeState s;
        s.phase = node::LocalNodePhase(phase);
        // Failure and reason are set only when the row has them. An unset failure is not the same
        // as one of the named kinds.
        if (failure >= 0) s.failure = node::NodeFailure(failure);
        if (!reason.isEmpty()) s.reason = reason;
        node.show(s);
        QVERIFY(vm.nodeDown());
        // QTEST compares with the column of the given name in the current row, so these two need
        // no QFETCH of their own.
        QTEST(vm.nodeDownTitle(), "title");
        QTEST(vm.nodeDownText(), "text");
        controller->api().node = nullptr;
    }

    void overviewOffersTheHistoryImportOnceAfterTheTour() {
        // An offer is pending and a reminder for 12 payments is due, so the two compete and the
        // order in which they appear can be seen.
        wallet->backup().importOffer = true;
        wallet->backup().reminder = 12;
        open();
        OverviewModel vm;
        // The spy is set up before the controller is attached, since attaching starts the work
        // that could emit the offer.
        QSignalSpy offers(&vm, &OverviewModel::historyImportOffer);
        vm.setController(controller.get());
        settle();
        QVERIFY(vm.backupState());
        // Before the tour was seen there is no offer, and the reminder
        // waits while the offer is pending.
        QCOMPARE(offers.size(), 0);
        QVERIFY(!vm.reminderShown());

        // The tour is marked as open before its being seen is saved. In the other order the offer
        // could come up over the running tour.
        vm.setTourOpen(true);
        DeskSettings next = controller->state().settings;
        next.tourSeen = true;
        ok(controller->saveSettings(next));
        settle();
        QCOMPARE(offers.size(), 0);  // the tour is still open

        vm.setTourOpen(false);
        settle();
        QCOMPARE(offers.size(), 1);
        // Making the offer is recorded in the wallet right away, and this is what ends the pending
        // state and lets the reminder appear.
        QCOMPARE(wallet->offerDismissals, 1);
        QTRY_VERIFY(vm.reminderShown());
        QCOMPARE(vm.reminderTitle(),
                 QStringLiteral("12 payments are new or changed since the last wallet data export."));

        // Once a screen: a new pending offer and new payments make no second one.
        wallet->backup().importOffer = true;
        // A new payment list makes the model read the backup state again, and the state it reads
        // has the offer pending once more. That only one offer was made shows that the model
        // itself remembers it.
        wallet->txs = std::vector<Tx>{payment(1, TxDirection::received, TxState::confirmed)};
        ok(controller->refresh());
        settle();
        QCOMPARE(offers.size(), 1);
    }

    void overviewHistoryReminderFollowsTheBackupState() {
        // No export was ever made, so the sentence speaks of payments missing from the exported
        // data, and with a count of one it uses the singular. After an export the wording is about
        // what is new or changed since then.
        wallet->backup().exportedAt.reset();
        wallet->backup().reminder = 1;
        open();
        OverviewModel vm;
        vm.setController(controller.get());
        QTRY_VERIFY(vm.reminderShown());
        QCOMPARE(vm.reminderTitle(), QStringLiteral("1 payment is not in your exported wallet data."));
        // Remembered so that the second half can prove a new read took place; the reminder could
        // otherwise vanish for another reason.
        const int reads = wallet->backupReads;

        // A changed payment list reads the state again; a failed read is no state.
        wallet->backupFails = true;
        // The list has to differ for the state to be read again. A refresh that brought the same
        // payments would not show whether the failure was handled.
        wallet->txs = std::vector<Tx>{payment(2, TxDirection::sent, TxState::confirmed)};
        ok(controller->refresh());
        QTRY_VERIFY(!vm.reminderShown());
        QVERIFY(wallet->backupReads > reads);
        // The failed read leaves no state, so an outdated one is not kept and shown as if it were
        // current.
        QVERIFY(!vm.backupState());
    }

    // --- restore scan panel ------------------------------------------------

    void restoreScanPanelFollowsTheRestoreView_data() {
        // The number is cast to the scan state in the case: 0 is running, 1 waiting and 2 failed.
        // "percent" and "from" use -1 for a value the wallet does not report.
        QTest::addColumn<int>("scanState");
        QTest::addColumn<int>("percent");  // -1: unknown
        QTest::addColumn<qint64>("from");  // -1: from the first block
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString running = QStringLiteral(
            "Looking for this wallet’s coins on the chain, from the first block. Received MURA shows as it is found; "
            "receiving and sending open when the scan finishes.");
        QTest::newRow("running, no percent")
            << 0 << -1 << qint64(-1) << false << "restore-scan-running" << running << "Checking…";
        // Zero percent is a real value and is shown, unlike the row before, where the percentage
        // is unknown and the line stops at "Checking…".
        QTest::newRow("running at 0 %") << 0 << 0 << qint64(-1) << false << "restore-scan-running" << running
                                        << "Checking… 0%";
        // With a starting height the text changes its promise: coins after that block are already
        // in, and only the earlier blocks remain.
        QTest::newRow("running from a height")
            << 0 << 42 << qint64(2'500'000) << false << "restore-scan-running"
            << "Funds after block 2,500,000 are in. Earlier blocks are being checked; receiving and sending open when "
               "that finishes."
            << "Checking… 42%";
        // Waiting because of the offline setting and waiting for some other reason share one key
        // but not one text, as only the first can be ended in the settings.
        QTest::newRow("waiting, offline") << 1 << -1 << qint64(-1) << true << "restore-scan-waiting"
                                          << "The scan waits for the network. Offline is on in Advanced."
                                          << "Checking…";
        QTest::newRow("waiting") << 1 << -1 << qint64(-1) << false << "restore-scan-waiting"
                                 << "The scan waits for the network."
                                 << "Checking…";
        // The percentage reached stays visible after the scan has stopped, so the user sees how
        // far it came.
        QTest::newRow("failed")
            << 2 << 60 << qint64(-1) << false << "restore-scan-failed"
            << "The scan stopped before the end. Receiving and sending stay closed until it finishes."
            << "Checking… 60%";
    }
    void restoreScanPanelFollowsTheRestoreView() {
        QFETCH(int, scanState);
        QFETCH(int, percent);
        QFETCH(qint64, from);
        QFETCH(bool, offline);
        ServiceStatus st;
        RestoreScan r;
        r.state = RestoreScanState(scanState);
        // Left unset for -1, so the model receives a missing value and not a negative one.
        if (percent >= 0) r.percent = percent;
        if (from >= 0) r.from = from;
        r.offlineBlocked = offline;
        st.restoreScan = r;
        wallet->stat = st;
        open();
        RestoreScanModel vm;
        vm.setController(controller.get());
        QVERIFY(vm.shown());
        QTEST(vm.key(), "key");
        QTEST(vm.text(), "text");
        QTEST(vm.line(), "line");
        // The model hands the missing percentage to the view as -1 again, and its text form is
        // empty in that case.
        QCOMPARE(vm.percent(), percent);
        QCOMPARE(vm.percentText(), percent < 0 ? QString() : QString::number(percent) + QLatin1Char('%'));

        // The notice goes as soon as the wallet reports no restore scan.
        wallet->stat = ServiceStatus{};
        // A status without a scan is enough to hide the panel; nothing has to close it. Its text
        // is cleared as well.
        ok(controller->refresh());
        QVERIFY(!vm.shown());
        QCOMPARE(vm.text(), QString());
    }

    void restoreRetryIsBusyOnceAndToldWhenItFails() {
        ServiceStatus st;
        // The scan has failed with neither percentage nor starting height known, and it is not the
        // offline setting that holds it.
        st.restoreScan = RestoreScan{RestoreScanState::failed, std::nullopt, std::nullopt, false};
        wallet->stat = st;
        // The error carries a catalogue entry instead of finished words, so the toast can tell it
        // in the window's language.
        wallet->syncError = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrNodeNotAnswering);
        open();
        RestoreScanModel vm;
        vm.setController(controller.get());
        QSignalSpy toasts(&vm, &RestoreScanModel::toast);
        vm.retry();
        QVERIFY(vm.retrying());
        vm.retry();  // pressed again while busy: no second sync
        // The sync waits on the manual clock, which keeps the model busy until this line and
        // leaves room for the second press above.
        clock->advance(1000ms);
        QTRY_VERIFY(!vm.retrying());
        QCOMPARE(wallet->syncs, 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Restore not finished"));
        QCOMPARE(toasts[0][2].toString(), QStringLiteral("Node not answering"));
        QVERIFY(vm.shown());  // still failed after the reload
    }

    // --- history reminder, export and import -------------------------------

    void reminderNotNowPutsItOffAndAFailureKeepsIt() {
        // The first press fails and the second succeeds, both on the same model, so the case also
        // shows that a failure leaves the button usable.
        wallet->backup().exportedAt.reset();
        wallet->backup().reminder = 3;
        wallet->dismissError = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletBusy);
        open();
        OverviewModel vm;
        vm.setController(controller.get());
        QSignalSpy toasts(&vm, &OverviewModel::toast);
        QTRY_VERIFY(vm.reminderShown());
        vm.reminderNotNow();
        QTRY_VERIFY(!vm.reminderBusy());
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][2].toString(), QStringLiteral("Wallet busy. Try again in a moment."));
        // The reminder is not hidden ahead of the answer: as the wallet did not store the
        // dismissal, it has to stay.
        QVERIFY(vm.reminderShown());

        wallet->dismissError.reset();
        vm.reminderNotNow();
        QTRY_VERIFY(!vm.reminderShown());
        // Counts both attempts, the refused one included. The toast count stays at one because a
        // dismissal that works needs no message.
        QCOMPARE(wallet->reminderDismissals, 2);
        QCOMPARE(toasts.size(), 1);
    }

    void walletFileNames_data() {
        // The wallet's name becomes lower case, runs of other characters become a hyphen, and the
        // result is limited to twelve characters. The rows go through the ways that limit can
        // fall.
        QTest::addColumn<QString>("wallet");
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("file");
        QTest::newRow("short name") << "Household"
                                    << "mainnet"
                                    << "mura-wallet-data-household-20261003.vora";
        // "household-budget-2026" cut after twelve characters is "household-bu". The torn word is
        // dropped back to the last hyphen, which leaves "household".
        QTest::newRow("cut at the last hyphen") << "Household budget 2026"
                                                << "mainnet"
                                                << "mura-wallet-data-household-20261003.vora";
        QTest::newRow("symbols joined") << "My Savings Wallet #2"
                                        << "mainnet"
                                        << "mura-wallet-data-my-savings-20261003.vora";
        // Six letters, a hyphen and five letters make exactly twelve, so nothing is cut and the
        // last word stays.
        QTest::newRow("twelve exactly") << "abcdef ghijk"
                                        << "mainnet"
                                        << "mura-wallet-data-abcdef-ghijk-20261003.vora";
        // The thirteenth character is the hyphen, so the cut falls between two words. Going back
        // to an earlier hyphen would be wrong here, and there is none.
        QTest::newRow("a hyphen after twelve") << "abcdefghijkl mn"
                                               << "mainnet"
                                               << "mura-wallet-data-abcdefghijkl-20261003.vora";
        // One long word has no hyphen to go back to, so it is cut hard after twelve letters.
        QTest::newRow("no hyphen to cut at") << "abcdefghijklmnop"
                                             << "mainnet"
                                             << "mura-wallet-data-abcdefghijkl-20261003.vora";
        // Nothing usable is left of the name. Its part disappears together with its hyphen, so the
        // file name has no doubled one.
        QTest::newRow("only symbols") << "★ ★ ★"
                                      << "mainnet"
                                      << "mura-wallet-data-20261003.vora";
        // The chain is named only when it is not mainnet. In the next row an empty chain is
        // treated like mainnet.
        QTest::newRow("another chain") << "Main"
                                       << "testnet"
                                       << "mura-wallet-data-main-testnet-20261003.vora";
        QTest::newRow("no chain") << "Main"
                                  << ""
                                  << "mura-wallet-data-main-20261003.vora";
    }
    void walletFileNames() {
        QFETCH(QString, wallet);
        QFETCH(QString, chain);
        // The date in the name is the local day of this moment, written without separators so that
        // files sort by age.
        const QDateTime at(QDate(2026, 10, 3), QTime(12, 0), Qt::LocalTime);
        QTEST(deskHistoryFileName(chain, at, QStringLiteral("vora"), wallet), "file");
    }

    void exportWritesTheFileThenRecordsIt() {
        // Twelve payments and one contact, so that the summary has to use a plural and a singular
        // in one line.
        wallet->backup().transactions = 12;
        wallet->backup().contacts = 1;
        open();
        QTemporaryDir dir;
        HistoryExportModel vm;
        // The clock is handed over because the moment of the export is recorded and the file name
        // carries its date; both have to be predictable.
        vm.setClock(clock);
        vm.setController(controller.get());
        QSignalSpy exported(&vm, &HistoryExportModel::exported);
        // Before load() the content is unknown and a placeholder stands there, not a count of
        // zero.
        QCOMPARE(vm.inFile(), QStringLiteral("…"));
        vm.load();
        QTRY_COMPARE(vm.inFile(), QStringLiteral("12 payments, 1 contact"));
        QVERIFY(vm.fileName().startsWith(QStringLiteral("mura-wallet-data-")));

        // A folder that cannot be made (a file stands in its place): the
        // reason is told, nothing is recorded.
        {
            // The blocker is closed at the end of this inner block, so an ordinary file named
            // "taken" remains where the export would need a folder.
            QFile blocker(dir.filePath(QStringLiteral("taken")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // A path below that file. No folder can be created there, on any system and whatever the
        // user's rights, which makes the failure reliable.
        const QString missing = dir.filePath(QStringLiteral("taken/") + vm.fileName());
        // The busy state is shown however soon the save ends (a quick
        // worker can end it before saveTo returns).
        bool wasSaving = false;
        const auto watch =
            QObject::connect(&vm, &HistoryExportModel::changed, &vm, [&] { wasSaving = wasSaving || vm.saving(); });
        // The change signal is watched from before the call, so a save that begins and ends within
        // it is still caught.
        vm.saveTo(QUrl::fromLocalFile(missing));
        QTRY_VERIFY(!vm.saving());
        QObject::disconnect(watch);
        QVERIFY(wasSaving);
        QVERIFY2(vm.error().startsWith(QStringLiteral("Could not write to ")), qPrintable(vm.error()));
        QVERIFY(vm.error().endsWith(QStringLiteral(". Choose another folder.")));
        QVERIFY(vm.savedPath().isEmpty());
        // An export may count as made only once the file exists. Marking it earlier would silence
        // the reminder although the user has no file.
        QVERIFY(wallet->exportsMarked.empty());
        QCOMPARE(exported.size(), 0);

        // An existing file is replaced whole.
        const QString target = dir.filePath(vm.fileName());
        {
            QFile old(target);
            // The old content is longer than the new. If the file were overwritten in place
            // without being cut, its tail would remain and the comparison of the bytes below would
            // fail.
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older export that was much longer than the new one");
        }
        vm.saveTo(QUrl::fromLocalFile(target));
        QTRY_VERIFY(!vm.saving());
        QCOMPARE(vm.error(), QString());
        QCOMPARE(vm.savedPath(), target);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("VORA mock history backup"));
        // Marked once, with the time of the manual clock, and only for the save that succeeded.
        QCOMPARE(wallet->exportsMarked.size(), std::size_t(1));
        QCOMPARE(wallet->exportsMarked[0], clock->now());
        QCOMPARE(exported.size(), 1);
        // No temporary file may stay beside the export, where a user could take it for the real
        // one.
        QVERIFY(!QFile::exists(target + QStringLiteral(".tmp")));
    }

    void importOfTheSameFileTwiceBringsNothingTheSecondTime() {
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mura-wallet-data-main-20261003.vora"));
        {
            // The inner block closes the file before the model opens it, so the content is
            // complete on disk.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sealed");
        }
        HistoryImportModel vm;
        vm.setController(controller.get());
        QSignalSpy imported(&vm, &HistoryImportModel::imported);
        // The path comes as a URL here, as a file dialog or a drop gives it, and as a plain string
        // further down; openFile() takes both.
        vm.openFile(QUrl::fromLocalFile(path));
        // The read runs in a worker and may already be over on a busy machine.
        QVERIFY(vm.done() || vm.reading() == QStringLiteral("mura-wallet-data-main-20261003.vora"));
        QTRY_VERIFY(vm.done());
        QCOMPARE(vm.doneTitle(), QStringLiteral("Imported"));
        // The bytes reach the wallet as they are in the file; the model does not interpret them.
        QCOMPARE(wallet->importBytes.back(), QByteArray("sealed"));
        QCOMPARE(imported.size(), 1);

        // Returns the dialog to its form. The wallet behind it stays the same, so it remembers
        // what the first import brought.
        vm.reset();
        vm.openFile(path);
        QTRY_VERIFY(vm.done());
        // A repeated import is a success with nothing to add and no failure, so it ends in the
        // done state with a title of its own.
        QCOMPARE(vm.doneTitle(), QStringLiteral("Nothing new"));
        QCOMPARE(vm.doneText(),
                 QStringLiteral("Every record in mura-wallet-data-main-20261003.vora was already here."));
    }

    void importWithOtherDetailsWaitsForTheUser() {
        // Three differing details that belong to two payments. The part of a key before the bar
        // names the payment and the part after it the detail.
        wallet->importConflicts = {ImportConflict{QStringLiteral("slate-1|label"), QStringLiteral("label"),
                                                  QStringLiteral("Rent"), QStringLiteral("Flat"), 0, 0},
                                   ImportConflict{QStringLiteral("slate-1|note"), QStringLiteral("note"),
                                                  QStringLiteral("a"), QStringLiteral("b"), 0, 0},
                                   ImportConflict{QStringLiteral("slate-2|note"), QStringLiteral("note"),
                                                  QStringLiteral("c"), QStringLiteral("d"), 0, 0}};
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.vora"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sealed");
        }
        HistoryImportModel vm;
        vm.setController(controller.get());
        QSignalSpy imported(&vm, &HistoryImportModel::imported);
        vm.openFile(path);
        // Payments are counted here, not details: slate-1 has two differing details and slate-2
        // has one, which makes 2.
        QTRY_COMPARE(vm.conflictPayments(), 2);
        // The reading has ended but the import has not. The model now waits for an answer, and
        // nothing has been reported as imported.
        QVERIFY(vm.reading().isEmpty());
        QVERIFY(!vm.done());
        QCOMPARE(imported.size(), 0);

        // Cancelling imports nothing; the file can be chosen again.
        vm.dropConflicts();
        QCOMPARE(vm.conflictPayments(), 0);
        // The one recorded call is the first attempt, which found the conflicts. Cancelling adds
        // no second one.
        QCOMPARE(wallet->importChoices.size(), std::size_t(1));

        vm.openFile(path);
        QTRY_COMPARE(vm.conflictPayments(), 2);
        // Answers every open detail with the wallet's side and sends the import again.
        vm.keepAllMine();
        QTRY_VERIFY(vm.done());
        const auto& choices = wallet->importChoices.back();
        // The choices are optional: the first attempt has none, and only an answered import
        // carries them. All three details have to be named with "false", so the wallet is told of
        // each decision and has to assume none.
        QVERIFY(choices);
        QCOMPARE(choices->size(), std::size_t(3));
        for (const auto& [key, useFile] : *choices) QVERIFY2(!useFile, qPrintable(key));
        QCOMPARE(imported.size(), 1);
    }

    // Per detail: the file's value of each detail chosen so, the wallet's
    // of every other; a detail the answer leaves out, or one it did not
    // ask, never takes the file's; a cancelled question stores nothing.
    void importStoresTheSideChosenForEachDetail_data() {
        // The answer is a QVariant because the dialog hands back either a map or nothing; an
        // invalid one stands for a cancelled question.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("taken");
        // Builds a complete answer, true meaning the file's value. The rows that leave a detail
        // out or name a foreign one write their map by hand.
        const auto flags = [](bool label, bool note1, bool note2) {
            return QVariant(QVariantMap{{QStringLiteral("slate-1|label"), label},
                                        {QStringLiteral("slate-1|note"), note1},
                                        {QStringLiteral("slate-2|note"), note2}});
        };
        QTest::newRow("all mine") << flags(false, false, false) << QStringList();
        QTest::newRow("the file's label only") << flags(true, false, false) << QStringList{"slate-1|label"};
        QTest::newRow("the other payment's note") << flags(false, false, true) << QStringList{"slate-2|note"};
        QTest::newRow("all the file's") << flags(true, true, true)
                                        << QStringList{"slate-1|label", "slate-1|note", "slate-2|note"};
        QTest::newRow("one left out") << QVariant(QVariantMap{{QStringLiteral("slate-1|note"), true}})
                                      << QStringList{"slate-1|note"};
        // "slate-9" was not among the questions, so taking it would change a detail the user was
        // never shown.
        QTest::newRow("an id not asked") << QVariant(QVariantMap{{QStringLiteral("slate-9|label"), true},
                                                                 {QStringLiteral("slate-2|note"), true}})
                                         << QStringList{"slate-2|note"};
        QTest::newRow("cancelled") << QVariant() << QStringList();
    }
    void importStoresTheSideChosenForEachDetail() {
        QFETCH(QVariant, answer);
        QFETCH(QStringList, taken);
        // In each conflict the file's value comes before the wallet's, so for slate-1 the file
        // says "Flat" and the wallet "Rent". The blank note on the wallet's side is there for the
        // check on empty values, and the negative amount for the one on the payment's sign.
        wallet->importConflicts = {
            ImportConflict{QStringLiteral("slate-1|label"), QStringLiteral("label"), QStringLiteral("Flat"),
                           QStringLiteral("Rent"), 1'790'000'000, -2'500'000'000},
            ImportConflict{QStringLiteral("slate-1|note"), QStringLiteral("note"), QStringLiteral("from the file"),
                           QStringLiteral(" "), 1'790'000'000, -2'500'000'000},
            ImportConflict{QStringLiteral("slate-2|note"), QStringLiteral("note"), QStringLiteral("d"),
                           QStringLiteral("c"), 1'790'100'000, 1'000'000'000}};
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.vora"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sealed");
        }
        HistoryImportModel vm;
        vm.setController(controller.get());
        QSignalSpy asked(&vm, &HistoryImportModel::conflictsAsked);
        vm.openFile(path);
        // Waits for the question itself. From here on the conflicts object holds it until it is
        // answered.
        QTRY_COMPARE(asked.size(), 1);

        // The question: two payments, the first with two details, every
        // choice on the wallet's side, a blank value told as empty.
        DeskHistoryConflicts* q = vm.conflicts();
        QCOMPARE(vm.conflictPayments(), 2);
        QCOMPARE(q->oldWallet(), false);
        const QVariantList payments = q->payments();
        QCOMPARE(payments.size(), 2);
        // Conflicts are grouped by payment, so the first entry has two fields, the label and then
        // the note.
        const QVariantList first = payments[0].toMap().value(QStringLiteral("fields")).toList();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[1].toMap().value(QStringLiteral("mine")).toMap().value(QStringLiteral("empty")).toBool(), true);
        QCOMPARE(payments[0].toMap().value(QStringLiteral("negative")).toBool(), true);
        // Nothing is preselected on the file's side: a user who just confirms loses nothing of
        // their own.
        for (const ImportConflict& c : wallet->importConflicts) QVERIFY(!q->usesBackup(c.key));

        // One call serves both ends of the question, and the branches below follow the two
        // outcomes apart.
        vm.resolve(answer);
        if (!answer.isValid()) {
            // Back to the form, nothing imported, no message.
            QCOMPARE(vm.conflictPayments(), 0);
            QVERIFY(!vm.done());
            QCOMPARE(vm.problemTitle(), QString());
            // Only the first attempt was made. A cancelled question does not reach the wallet.
            QCOMPARE(wallet->importChoices.size(), std::size_t(1));
        } else {
            QTRY_VERIFY(vm.done());
            // The second call is the import with the answers. The file's bytes go along again,
            // since the first call merged nothing.
            QCOMPARE(wallet->importChoices.size(), std::size_t(2));
            QCOMPARE(wallet->importBytes.back(), QByteArray("sealed"));
        }
        // Collects the ids the wallet stored, in the order its map gives them. The "taken" lists
        // of the rows are written in that same order, because the comparison is by position.
        QStringList stored;
        for (const auto& [id, value] : wallet->importedDetails) stored << id;
        QCOMPARE(stored, taken);
        for (const QString& id : taken) {
            auto c = std::find_if(wallet->importConflicts.begin(), wallet->importConflicts.end(),
                                  [&](const ImportConflict& x) { return x.key == id; });
            // Not only the right ids but the file's values have to be stored under them.
            QCOMPARE(wallet->importedDetails[id], c->imported);
        }
    }

    // After the merge: the details replaced are told, and pairings the
    // file marks as used elsewhere are taken here only on a yes.
    void importAsksAboutPairingsUsedElsewhere_data() {
        // Both answers end the question; only "true" makes a call to the pairing service.
        QTest::addColumn<bool>("useHere");
        QTest::newRow("use them here") << true;
        QTest::newRow("not now") << false;
    }
    void importAsksAboutPairingsUsedElsewhere() {
        QFETCH(bool, useHere);
        // One differing detail makes the import stop for that question first, which lets the case
        // show that the question about pairings waits until after the merge.
        wallet->importConflicts = {ImportConflict{QStringLiteral("slate-1|label"), QStringLiteral("label"),
                                                  QStringLiteral("Flat"), QStringLiteral("Rent"), 0, -1}};
        wallet->importPairingsElsewhere = 2;
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("data.vora"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sealed");
        }
        HistoryImportModel vm;
        vm.setController(controller.get());
        QSignalSpy asked(&vm, &HistoryImportModel::pairingsAsked);
        vm.openFile(path);
        QTRY_COMPARE(vm.conflictPayments(), 1);
        QCOMPARE(asked.size(), 0);  // nothing merged yet
        vm.resolve(QVariantMap{{QStringLiteral("slate-1|label"), true}});
        QTRY_VERIFY(vm.done());
        QCOMPARE(vm.replacedText(), QStringLiteral("1 detail replaced, the rest kept as yours."));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(vm.pairingsElsewhere(), 2);

        // A reference, so it sees the calls made later. The count before the answer is kept
        // separately in case the service was already called during the set-up.
        const auto& calls = wallet->demo->pairingService().calls();
        const auto before = calls.count(QStringLiteral("useImported"));
        vm.answerPairings(useHere);
        // The question is closed at once, before the service has answered, so a second press finds
        // nothing to act on.
        QCOMPARE(vm.pairingsElsewhere(), 0);
        if (useHere) QTRY_COMPARE(calls.count(QStringLiteral("useImported")), before + 1);
        // Answered once: a second answer does nothing.
        vm.answerPairings(true);
        // Gives a wrongly started second call the chance to show up before the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(calls.count(QStringLiteral("useImported")), before + (useHere ? 1 : 0));
    }

    // The settings a file carries: planned once the history is merged, the
    // server lists and the differing settings each asked about (servers
    // first), applied with the answers; the summary tells what came.
    void importTakesTheFileSettingsAsAnswered_data() {
        QTest::addColumn<QStringList>("take");
        QTest::addColumn<int>("differing");
        QTest::addColumn<bool>("servers");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("payments");
        QTest::addColumn<int>("applied");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("takeConflicts");
        QTest::addColumn<bool>("takeServers");
        QTest::addColumn<QString>("summary");
        const QStringList none;
        // Two settings without a conflict: no question comes, yet the apply step still runs, with
        // both flags false.
        QTest::newRow("the same as here: no question")
            << QStringList{"theme", "language"} << 0 << false << none << 1 << 2 << none << false << false
            << "Imported: 1 payment and settings.";
        QTest::newRow("the file's servers")
            << none << 0 << true << QStringList{"yes"} << 1 << 2 << QStringList{"servers"} << false << true
            << "Imported: 1 payment and settings.";
        // With the servers refused nothing is applied, and the summary then leaves the settings
        // out.
        QTest::newRow("this computer's servers") << none << 0 << true << QStringList{"no"} << 1 << 0
                                                 << QStringList{"servers"} << false << false << "Imported: 1 payment.";
        QTest::newRow("the file's differing settings")
            << none << 2 << false << QStringList{"yes"} << 1 << 2 << QStringList{"settings"} << true << false
            << "Imported: 1 payment and settings.";
        // The two answers differ, so swapped flags or swapped questions would show up here.
        QTest::newRow("servers first, then the settings")
            << none << 1 << true << QStringList{"yes", "no"} << 1 << 2 << QStringList{"servers", "settings"} << false
            << true << "Imported: 1 payment and settings.";
        // One item applied, and it is the wallet's name: the summary names it by itself and does
        // not call it a setting. In the next row two are applied, so there the settings are
        // mentioned too.
        QTest::newRow("the wallet name is no setting")
            << QStringList{"walletName"} << 0 << false << none << 1 << 1 << none << false << false
            << "Imported: 1 payment and the wallet name.";
        QTest::newRow("the wallet name and a setting")
            << QStringList{"walletName", "theme"} << 0 << false << none << 1 << 2 << none << false << false
            << "Imported: 1 payment, the wallet name and settings.";
        // No payment came, but a setting did. The import must not end as "Nothing new".
        QTest::newRow("settings alone are something")
            << QStringList{"theme"} << 0 << false << none << 0 << 1 << none << false << false << "Imported: settings.";
    }
    void importTakesTheFileSettingsAsAnswered() {
        QFETCH(QStringList, take);
        QFETCH(int, differing);
        QFETCH(bool, servers);
        QFETCH(QStringList, answers);
        QFETCH(int, payments);
        QFETCH(int, applied);
        QFETCH(QStringList, asked);
        QFETCH(bool, takeConflicts);
        QFETCH(bool, takeServers);
        QFETCH(QString, summary);
        using backup::BackupSettingItem;
        // The plan as the planning step would compute it. The members of an item are its key, the
        // value here and the value in the file; a null in the middle means there is nothing here
        // to compare.
        backup::BackupSettingsPlan plan;
        for (const QString& key : take) plan.take.push_back(BackupSettingItem{key, nullptr, "file"});
        for (int i = 0; i < differing; ++i)
            plan.conflicts.push_back(BackupSettingItem{QStringLiteral("setting-%1").arg(i), "here", "file"});
        if (servers) plan.servers.push_back(BackupSettingItem{QStringLiteral("node.servers"), nullptr, "list"});
        // Lets the case decide what the fake wallet's merge returns. The result is reset first so
        // that no default count slips into the summary. "payments" is captured by value because
        // the fake calls this later, during the import.
        wallet->importShape = [payments](HistoryImport& r) {
            r = HistoryImport{};
            r.done = true;
            r.added = payments;
            r.settings = nlohmann::ordered_json{{"theme", "light"}};
        };
        std::vector<HistoryImport> planned;
        std::vector<std::pair<bool, bool>> applies;
        // The two steps after the merge are replaced, so no real settings are read or written.
        // They record their arguments in the vectors above, which cleanup() protects by removing
        // the steps before the next case.
        HistoryImportSettings steps;
        steps.plan = [&planned, plan](DeskController*, HistoryImport import) {
            planned.push_back(import);
            return answerWith(plan);
        };
        steps.apply = [&applies, applied](DeskController*, backup::BackupSettingsPlan, bool conflicts, bool lists) {
            applies.emplace_back(conflicts, lists);
            // The number returned is the count of settings taken over, on which the summary
            // relies.
            return answerWith(applied);
        };
        setHistoryImportSettings(std::move(steps));
        open();
        QTemporaryDir dir;
        HistoryImportModel vm;
        vm.setController(controller.get());
        QSignalSpy imported(&vm, &HistoryImportModel::imported);
        QStringList seen;
        int answered = 0;
        // Plays the user. The signal says that a question is open, and the handler checks the
        // order of things at that moment: the history is merged, the dialog is not yet done and
        // nothing has been applied.
        connect(&vm, &HistoryImportModel::settingsAsked, &vm, [&] {
            seen << vm.settingsQuestion();
            // Asked only once the history is merged, while the dialog still reads.
            QCOMPARE(imported.size(), 1);
            QVERIFY(!vm.done());
            QVERIFY(applies.empty());
            if (vm.settingsQuestion() == QStringLiteral("settings")) QCOMPARE(vm.settingsDiffering(), differing);
            // The answers are used up one per question. Past the end of the list value() gives an
            // empty string, which counts as "no", so an unexpected extra question is answered
            // harmlessly and shows in "seen".
            const bool yes = answers.value(answered++) == QStringLiteral("yes");
            // The answer is queued and not given inside the signal, as a click would come later
            // too. Answering directly would call back into the model while it is still announcing
            // the question.
            QMetaObject::invokeMethod(
                &vm,
                [&vm, yes] {
                    if (vm.settingsQuestion() == QStringLiteral("servers"))
                        vm.answerServers(yes);
                    else
                        vm.answerSettings(yes);
                },
                Qt::QueuedConnection);
        });
        vm.openFile(writeSealed(dir, QStringLiteral("data.vora")));
        QTRY_VERIFY(vm.done());
        // The order of the questions is part of the comparison: servers first, then the other
        // settings.
        QCOMPARE(seen, asked);
        QCOMPARE(planned.size(), std::size_t(1));
        QVERIFY(planned[0].settings);
        // Applied exactly once in every row, even if two questions were answered or none was
        // asked.
        QCOMPARE(applies.size(), std::size_t(1));
        QCOMPARE(applies[0], std::make_pair(takeConflicts, takeServers));
        QCOMPARE(vm.settingsQuestion(), QString());
        QCOMPARE(vm.doneTitle(), QStringLiteral("Imported"));
        QCOMPARE(vm.doneText(), QStringLiteral("data.vora"));
        QCOMPARE(vm.summaryText(), summary);
        // A question answered late changes nothing.
        vm.answerServers(true);
        // No question is open any more, so both late answers must be ignored; the count below
        // would otherwise rise to two or three.
        vm.answerSettings(true);
        QCOMPARE(applies.size(), std::size_t(1));
    }

    // The history is merged before the settings step: a failure there is
    // logged, and the import is still told as done, without settings.
    void aSettingsFailureAfterTheMergeStillTellsTheImport_data() {
        QTest::addColumn<bool>("planFails");
        QTest::newRow("the plan fails") << true;
        QTest::newRow("applying fails") << false;
    }
    void aSettingsFailureAfterTheMergeStillTellsTheImport() {
        QFETCH(bool, planFails);
        // The merge itself succeeds and brings one label, so there is something to tell even when
        // the settings fail.
        wallet->importShape = [](HistoryImport& r) {
            r = HistoryImport{};
            r.done = true;
            r.labelsGained = 1;
            r.settings = nlohmann::ordered_json{{"theme", "light"}};
        };
        backup::BackupSettingsPlan plan;
        // One setting to take, so that in the second row the apply step is reached and can fail.
        plan.take.push_back(backup::BackupSettingItem{QStringLiteral("theme"), nullptr, "light"});
        const DeskError failure = DeskError::of(QStringLiteral("The settings file is read-only."));
        int applies = 0;
        HistoryImportSettings steps;
        // The planning step either refuses or returns the plan above. Both branches are tasks of
        // the same type, so the choice can be made in one expression.
        steps.plan = [planFails, plan, failure](DeskController*, HistoryImport) {
            return planFails ? deskRefused<backup::BackupSettingsPlan>(failure) : answerWith(plan);
        };
        steps.apply = [&applies, failure](DeskController*, backup::BackupSettingsPlan, bool, bool) {
            ++applies;
            return deskRefused<int>(failure);
        };
        setHistoryImportSettings(std::move(steps));
        open();
        QTemporaryDir dir;
        HistoryImportModel vm;
        vm.setController(controller.get());
        vm.openFile(writeSealed(dir, QStringLiteral("data.vora")));
        QTRY_VERIFY(vm.done());
        // A failed plan must not be followed by applying anything; with a good plan the step is
        // tried once and not repeated.
        QCOMPARE(applies, planFails ? 0 : 1);
        QCOMPARE(vm.doneTitle(), QStringLiteral("Imported"));
        QCOMPARE(vm.summaryText(), QStringLiteral("Imported: 1 label."));
        // The history is in the wallet by now, so a problem title would wrongly suggest that the
        // import can simply be done again.
        QCOMPARE(vm.problemTitle(), QString());
    }

    // A file the import refuses is titled by its problem and told in the
    // dialog's language; any other failure is "Not imported".
    void importTitlesARefusedFileByItsProblem_data() {
        // "which" is the index into the list of catalogue keys in the case, so the two have to
        // stay in the same order. Rows 4 and 5 share a title: a file too large to be one is no
        // wallet data file either.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("title");
        QTest::newRow("another wallet") << 0 << QStringLiteral("Another wallet’s data");
        QTest::newRow("another network") << 1 << QStringLiteral("Wrong network");
        QTest::newRow("newer") << 2 << QStringLiteral("Newer file");
        QTest::newRow("damaged") << 3 << QStringLiteral("File damaged");
        QTest::newRow("not a wallet data file") << 4 << QStringLiteral("Not a wallet data file");
        QTest::newRow("too large") << 5 << QStringLiteral("Not a wallet data file");
        QTest::newRow("any other failure") << -1 << QStringLiteral("Not imported");
    }
    void importTitlesARefusedFileByItsProblem() {
        QFETCH(int, which);
        QFETCH(QString, title);
        using Key = DeskError::Key;
        // Pointers to member functions of the catalogue. They let the case ask any language for
        // the same sentence, first English and later German.
        const Key keys[] = {&AppLocalizations::deskErrHistOtherWalletText, &AppLocalizations::deskErrHistChains,
                            &AppLocalizations::deskErrHistNewerText,       &AppLocalizations::deskErrHistDamagedText,
                            &AppLocalizations::deskErrHistNotOursText,     &AppLocalizations::deskErrHistTooLarge};
        // A keyed error can be told in any language; one made from plain words cannot, and it
        // stands for a failure the import does not know.
        wallet->importError = which < 0 ? DeskError::of(QStringLiteral("The disk is full."))
                                        : DeskError::keyed(DeskErrorKind::other, keys[which]);
        open();
        QTemporaryDir dir;
        const QString path = writeSealed(dir, QStringLiteral("data.vora"));
        HistoryImportModel vm;
        vm.setController(controller.get());
        vm.openFile(path);
        QTRY_VERIFY(!vm.problemTitle().isEmpty());
        QCOMPARE(vm.problemTitle(), title);
        QCOMPARE(vm.problemText(), wallet->importError->text(en));
        QVERIFY(!vm.done());

        // In German the title and the words are German.
        auto de = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(de);
        vm.setTexts(de->get());
        // Puts the earlier problem away, so the wait below is for the second attempt and does not
        // end on the English title still standing there.
        vm.reset();
        vm.openFile(path);
        QTRY_VERIFY(!vm.problemTitle().isEmpty());
        // A refused file's title has to change with the language. The general failure is exempt
        // from this check, and its German words are compared on the next line.
        QVERIFY2(vm.problemTitle() != title || which < 0, qPrintable(vm.problemTitle()));
        // A failure in English words alone is told by its kind in German, never in those words.
        QCOMPARE(vm.problemText(), which < 0 ? (*de)->deskErrSomethingWrong() : ((**de).*keys[which])());
    }

    void importRefusesATooLargeFileBeforeReadingIt() {
        open();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.vora"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over the limit is the smallest size that has to be refused. resize() sets
            // the length without the case having to write 32 MiB.
            QVERIFY(f.resize(32 * 1024 * 1024 + 1));  // one byte over 32 MiB
        }
        HistoryImportModel vm;
        vm.setController(controller.get());
        vm.openFile(path);
        QTRY_VERIFY(vm.reading().isEmpty());
        QCOMPARE(vm.problemTitle(), QStringLiteral("Not a wallet data file"));
        QCOMPARE(vm.problemText(), QStringLiteral("The file is too large to be one."));
        // The wallet was handed nothing, so the refusal comes from the size alone and such a file
        // does not have to fit into memory.
        QVERIFY(wallet->importBytes.empty());
        QVERIFY(!vm.done());

        // A file that cannot be read says so.
        vm.openFile(dir.filePath(QStringLiteral("missing.vora")));
        QTRY_VERIFY(vm.reading().isEmpty());
        // The title goes back from "Not a wallet data file" to the general one, so the earlier
        // problem does not stick to the next file.
        QCOMPARE(vm.problemTitle(), QStringLiteral("Not imported"));
        QVERIFY(wallet->importBytes.empty());
    }

    // --- payment detail: contacts, devices, technical details ---------------

    void detailOffersAnUnknownAddressForTheContacts_data() {
        // "change" names one deviation from a payment that qualifies. Only the first row, with no
        // deviation, offers the address; every other row gives one reason why it may not.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offered");
        QTest::newRow("an unknown relay address") << "" << true;
        QTest::newRow("a contact has it") << "contact" << false;
        QTest::newRow("a contact has it, written with its scheme") << "contact-scheme" << false;
        QTest::newRow("a contact's name is known") << "named" << false;
        QTest::newRow("to itself") << "self" << false;
        QTest::newRow("a mining reward") << "coinbase" << false;
        QTest::newRow("by file") << "file" << false;
        QTest::newRow("not an address") << "garbage" << false;
        QTest::newRow("no address") << "none" << false;
    }
    void detailOffersAnUnknownAddressForTheContacts() {
        QFETCH(QString, change);
        const QString key = QStringLiteral("9wQkBq7Mh3Xv2cJd8fLr5TnYpGsEa4KuWz6Hb1NmVoPi");
        Tx t = payment(1, TxDirection::received, TxState::confirmed);
        t.counterparty = QStringLiteral("murabox://") + key;
        Contact c;
        c.id = QStringLiteral("c1");
        c.name = QStringLiteral("Ann");
        // An empty contact list is a known list without an entry. It is set explicitly so that the
        // address counts as unknown to the contacts.
        wallet->contactList = std::vector<Contact>{};
        if (change == QLatin1String("contact")) c.murabox = key;
        // The contact holds the address with its scheme, the row before without it. Both have to
        // be recognised as the payment's address, so the comparison must ignore the scheme.
        if (change == QLatin1String("contact-scheme")) c.murabox = QStringLiteral("murabox://") + key;
        // A contact goes into the list only in the two rows that give it an address.
        if (c.murabox) wallet->contactList->push_back(c);
        if (change == QLatin1String("named")) t.contactName = QStringLiteral("Ann");
        if (change == QLatin1String("self")) t.selfSend = true;
        if (change == QLatin1String("coinbase")) t.coinbase = true;
        if (change == QLatin1String("file")) t.method = TxMethod::file;
        if (change == QLatin1String("garbage")) t.counterparty = QStringLiteral("hello there");
        if (change == QLatin1String("none")) t.counterparty.reset();
        wallet->txs = std::vector<Tx>{t};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(1);
        QTEST(d.contactOffered(), "offered");
        if (d.contactOffered()) {
            const QVariantMap args = d.contactArgs();
            // What the contact dialog is opened with: that it adds, which address it starts from,
            // and the payment it came from.
            QCOMPARE(args.value(QStringLiteral("adding")).toBool(), true);
            QCOMPARE(args.value(QStringLiteral("address")).toString(), *t.counterparty);
            QCOMPARE(args.value(QStringLiteral("txId")).toLongLong(), 1);
        }
    }

    // The detail's header: the party of "to …" / "from …" apart from the
    // words around it (a bare address marked to be drawn in the mono face),
    // the who tip under it, and "Unpaid" under an asked invoice's amount.
    void detailHeaderSetsThePartyApart() {
        const QString address = QStringLiteral("esZk9npngoQd3vRtY7uWx2aBcDeF@127.0.0.1:37107");
        // "change" is applied to a sent, confirmed payment with a bare relay address. "before" and
        // "party" are the two parts expected around it, and an empty "tip" or "unpaid" means that
        // the line is absent.
        const struct {
            const char* what;
            std::function<void(Tx&)> change;
            const char* before;
            QString party;
            bool isAddress;
            const char* tip;
            const char* unpaid;
        } cases[] = {
            {"a bare address", [](Tx&) {}, "to ", QStringLiteral("esZk9n…aBcDeF"), true, "", ""},
            {"a contact", [](Tx& t) { t.contactName = QStringLiteral("Ana"); }, "to ", QStringLiteral("Ana"), false, "",
             ""},
            {"received from itself",
             [](Tx& t) {
                 t.direction = TxDirection::received;
                 t.selfSend = true;
             },
             "from ", QStringLiteral("This wallet"), false, "", ""},
            {"a file's name",
             [](Tx& t) {
                 t.method = TxMethod::file;
                 t.counterparty = QStringLiteral("/home/ana/pay-1.tx");
             },
             "to ", QStringLiteral("pay-1.tx"), false, "", ""},
            {"imported with its address", [](Tx& t) { t.fromBackup = true; }, "to ", QStringLiteral("esZk9n…aBcDeF"),
             true, "Imported from a wallet data file.", ""},
            {"imported without an address",
             [](Tx& t) {
                 t.fromBackup = true;
                 t.counterparty.reset();
             },
             "imported from a wallet data file", QString(), false, "", ""},
            {"an older wallet's note",
             [](Tx& t) {
                 t.contactName = QStringLiteral("Ana");
                 t.whoTip = QStringLiteral("Paid at the market");
             },
             "to ", QStringLiteral("Ana"), false, "Paid at the market", ""},
            {"an invoice asked, waiting",
             [](Tx& t) {
                 t.direction = TxDirection::received;
                 t.flow = TxFlow::invoice;
                 t.state = TxState::waitingRecipient;
             },
             "from ", QStringLiteral("esZk9n…aBcDeF"), true, "", "Unpaid"},
            {"an invoice asked, cancelled",
             [](Tx& t) {
                 t.direction = TxDirection::received;
                 t.flow = TxFlow::invoice;
                 t.state = TxState::cancelled;
             },
             "from ", QStringLiteral("esZk9n…aBcDeF"), true, "", ""},
        };
        for (const auto& c : cases) {
            Tx t = payment(1, TxDirection::sent, TxState::confirmed);
            // The address replaces the one payment() gives, since its key is long enough to be
            // shortened in the header.
            t.counterparty = address;
            c.change(t);
            wallet->txs = std::vector<Tx>{t};
            open();
            TxDetailModel d;
            d.setController(controller.get());
            d.setTxId(1);
            const QVariantMap parts = d.whoParts();
            QVERIFY2(parts[QStringLiteral("before")].toString() == QString::fromUtf8(c.before), c.what);
            QVERIFY2(parts[QStringLiteral("party")].toString() == c.party, c.what);
            // English puts the party last, so nothing follows it in any row. The loop over the
            // languages below covers the others.
            QVERIFY2(parts[QStringLiteral("after")].toString().isEmpty(), c.what);
            QVERIFY2(parts[QStringLiteral("address")].toBool() == c.isAddress, c.what);
            // Joined, the parts must give the plain line again; a part lost in the split would
            // show up here.
            QVERIFY2(d.whoLine() == QString::fromUtf8(c.before) + c.party, c.what);
            QVERIFY2(d.whoTip() == QString::fromUtf8(c.tip), c.what);
            // Only an invoice that is still waiting is "Unpaid". A cancelled one no longer expects
            // money, and the caption would be misleading.
            QVERIFY2(d.unpaidCaption() == QString::fromUtf8(c.unpaid), c.what);
        }
        // A language that puts the party inside its sentence keeps the words after it.
        Tx t = payment(1, TxDirection::received, TxState::confirmed);
        t.contactName = QStringLiteral("Ana");
        for (const char* code : {"de", "pl", "ru", "th", "zh"}) {
            auto l = AppLocalizations::lookup(QString::fromLatin1(code));
            QVERIFY2(l, code);
            // An empty pairing, so the name can come only from the contact set on the payment.
            const TxHeadWho who = headWhoOf(**l, t, TxPairing{});
            // The split sentence put together again has to equal the catalogue's own. This holds
            // wherever a language places the name, so the code must split at the name and may not
            // assume that it comes last.
            QVERIFY2(who.text() == (*l)->deskTxHeadFrom(QStringLiteral("Ana")), code);
            QVERIFY2(who.party == QStringLiteral("Ana"), code);
        }
    }

    void detailTechnicalDetailsFoldOutOnlyWhenSwitchedOn() {
        open();
        TxDetailModel d;
        d.setController(controller.get());
        // The detail listens to the settings: the switch has to take effect in an open detail, so
        // a change must be announced as well as computed.
        QSignalSpy changed(&d, &TxDetailModel::changed);
        DeskSettings next = controller->state().settings;
        next.advanced = next.advanced.withFeature(platform::AdvancedFeature::technicalDetails, false);
        ok(controller->saveSettings(next));
        QVERIFY(!d.techFoldOut());
        next.advanced = next.advanced.withFeature(platform::AdvancedFeature::technicalDetails, true);
        ok(controller->saveSettings(next));
        QVERIFY(d.techFoldOut());
        QVERIFY(changed.size() > 0);
    }

    void detailDeviceNoteAndOtherWalletOffer() {
        // Three payments: one the other device made and that is under way, the same one finished,
        // and one received by another wallet. They differ in what the detail has to say about the
        // other side.
        Tx made = payment(1, TxDirection::sent, TxState::confirming);
        made.deviceName = QStringLiteral("Laptop");
        Tx done = made;
        done.fallbackId = 2;
        done.state = TxState::confirmed;
        Tx other = payment(3, TxDirection::received, TxState::confirmed);
        other.fromOtherWallet = true;
        wallet->txs = std::vector<Tx>{made, done, other};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(1);
        QVERIFY(d.deviceNote().startsWith(QStringLiteral("Made on Laptop.")));
        // While the payment is under way the other device holds coins for it, and a line says so.
        QVERIFY(!d.deviceHeld().isEmpty());
        d.setTxId(2);
        QVERIFY(!d.deviceNote().isEmpty());
        QVERIFY(d.deviceHeld().isEmpty());  // ended: nothing is held any more
        // Without a linked-devices service there is nothing to link.
        d.setTxId(3);
        QVERIFY(d.deviceNote().isEmpty());
        // The third payment belongs to another wallet, but linking is not possible at this point,
        // so there is nothing to offer.
        QVERIFY(!d.otherWalletOffer());

        // With one, the offer stands until another installation is linked.
        struct Devices : DeskDeviceService {
            // Changed from outside by the case to play the moment in which a second installation
            // is linked.
            bool linkedNow{false};
            QCoro::Task<void> beforeSend() override { co_return; }
            void announceNow() override {}
            void sync() override {}
            bool linked() const override { return linkedNow; }
        };
        DeskSettings s = controller->state().settings;
        // The feature has to be on as well as the service present; the offer is checked only after
        // both steps.
        s.advanced = s.advanced.withFeature(platform::AdvancedFeature::linkedDevices, true);
        ok(controller->saveSettings(s));
        auto devices = std::make_shared<Devices>();
        // The handle is shared with the controller, so the service appears to it without a
        // rebuild. The detail gives the new answer on the very next call, which means that it asks
        // the service and keeps no copy.
        providers->deviceHandle->service = devices;
        QVERIFY(d.otherWalletOffer());
        devices->linkedNow = true;
        QVERIFY(!d.otherWalletOffer());
        // Takes the service out again before the case ends.
        providers->deviceHandle->service.reset();
    }

    void detailOfAnotherWalletsSpendHasNoFeeLine() {
        // The amount that left holds the fee, which the wallet cannot tell apart.
        Tx spend = payment(1, TxDirection::sent, TxState::confirmed);
        // The payment was made by another wallet with the same coins. Its fee is zero only because
        // it is unknown, so a fee line would state something false.
        spend.fromOtherWallet = true;
        spend.fee = 0;
        Tx own = payment(2, TxDirection::sent, TxState::confirmed);
        wallet->txs = std::vector<Tx>{spend, own};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        // Collects the labels of the facts as they stand for the current payment; called again
        // after each setTxId().
        auto labels = [&] {
            QStringList out;
            for (const auto& f : d.facts()) out << f.toMap().value(QStringLiteral("label")).toString();
            return out;
        };
        d.setTxId(1);
        QVERIFY2(!labels().contains(QStringLiteral("Fee")), qPrintable(labels().join(u',')));
        d.setTxId(2);
        QVERIFY2(labels().contains(QStringLiteral("Fee")), qPrintable(labels().join(u',')));
    }

    // --- invoices card --------------------------------------------------------

    void invoicesCardSumsUpTheBook() {
        // Makes an invoice received an hour ago that expires the given number of minutes from now.
        // A negative number puts the expiry into the past.
        auto incoming = [](QString id, PayState state, std::int64_t amount, int expiresInMin) {
            IncomingInvoice i;
            i.id = std::move(id);
            i.state = state;
            i.amount = amount;
            i.receivedAt = kNow.toUTC().addSecs(-3600);
            i.expiresAt = kNow.toUTC().addSecs(60 * expiresInMin);
            return i;
        };
        InvoiceBook book;
        // The book carries its own "now", and expiry is judged against it. It is set to the same
        // instant the invoices are counted from.
        book.now = kNow.toUTC();
        // The first two are open and add up to 1.75. The third would raise the sum to 10.75 if
        // expiry were ignored, and the fourth is already paid but not delivered, so it needs
        // attention and is not among those to pay.
        book.invoices = {incoming(QStringLiteral("a"), PayState::waiting, mura(1.5), 60),
                         incoming(QStringLiteral("b"), PayState::waiting, mura(0.25), 30),
                         // expired: neither counted nor summed
                         incoming(QStringLiteral("c"), PayState::waiting, mura(9), -5),
                         incoming(QStringLiteral("d"), PayState::notDelivered, mura(2), 60)};
        IssuedRequest req;
        req.id = QStringLiteral("r1");
        req.state = RequestState::waiting;
        req.expiresAt = kNow.toUTC().addSecs(3600);
        book.requests = {req};
        wallet->invoiceBook = book;
        open();
        // The invoice service is built by hand over the same fake wallet and the same clock, so
        // that its book and the controller speak of the same data.
        DeskInvoices::Parts parts;
        parts.api = testing::portOf(wallet);
        parts.clock = clock;
        DeskInvoices invoices(std::move(parts));
        InvoicesCardModel card;
        card.setController(controller.get());
        card.setInvoices(&invoices);
        QVERIFY(!card.shown());  // no book while invoices are off

        DeskSettings next = controller->state().settings;
        next.advanced = next.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        ok(controller->saveSettings(next));
        // Nothing in this set-up connects the service to the controller, so it is told about the
        // changed settings here. Without this call it would not load the book.
        invoices.follow(controller->state());
        QTRY_VERIFY(card.shown());
        QCOMPARE(card.toPayText(), QStringLiteral("2 invoices to pay"));
        // The sum has a minus sign because this is money that would leave the wallet.
        QCOMPARE(card.toPaySum(), QStringLiteral("-1.7500"));
        QCOMPARE(card.waitingText(), QStringLiteral("1 issued invoice waiting for its payer"));
        QCOMPARE(card.attentionText(), QStringLiteral("1 payment needs you: retry or cancel it"));
        QVERIFY(card.review());

        // A book without entries, which is a known state and reads "Nothing to pay"; the card does
        // not vanish as it does when invoices are off.
        InvoiceBook quiet;
        quiet.now = kNow.toUTC();
        wallet->invoiceBook = quiet;
        // Loads the book directly instead of waiting for the service's next turn.
        QCoro::waitFor(invoices.load());
        QTRY_COMPARE(card.toPayText(), QStringLiteral("Nothing to pay"));
        QCOMPARE(card.waitingText(), QStringLiteral("No issued invoices waiting"));
        QCOMPARE(card.attention(), 0);
        QVERIFY(!card.review());
    }

    // --- activity ---------------------------------------------------------

    void activityPagesAndPager() {
        // 25 payments at twelve a page give pages of 12, 12 and 1, so the last one is easy to tell
        // from a full page.
        std::vector<Tx> txs;
        for (int i = 1; i <= 25; ++i) txs.push_back(payment(i, TxDirection::received, TxState::confirmed));
        wallet->txs = txs;
        open();
        ActivityModel m;
        m.setClock(clock);
        m.setController(controller.get());
        QCOMPARE(m.pages(), 3);
        QCOMPARE(m.rowCount(), 12);
        // A page turn tells the page's properties only: the counts and the selection are not read again.
        QSignalSpy changed(&m, &ActivityModel::changed);
        QSignalSpy pageChanged(&m, &ActivityModel::pageChanged);
        m.setPage(2);
        // Page numbers start at 0, so page 2 is the last one and holds the single remaining row.
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(pageChanged.count(), 1);
        // Three pages need no gaps. With ten pages at number 4 the pager keeps the first two, the
        // last two and the neighbours 3 to 5; -1 marks a gap and is not a page that can be opened.
        QCOMPARE(pagerNumbers(3, 2), (std::vector<int>{0, 1, 2}));
        QCOMPARE(pagerNumbers(10, 4), (std::vector<int>{0, 1, -1, 3, 4, 5, -1, 8, 9}));
        // A stored page beyond the last is clamped; a filter goes back to page 0.
        m.setPage(40);
        // Page 40 does not exist, so the last one, 2, is shown. This happens when a stored page
        // number meets a list that has become shorter.
        QCOMPARE(m.page(), 2);
        m.setFilter(int(ActivityFilter::received));
        QCOMPARE(m.page(), 0);
        // Day headers: the first row always has one; rows of one day share it.
        QVERIFY(!m.data(m.index(0), ActivityModel::DayHeaderRole).toString().isEmpty());
    }

    // However long the activity, its pages end at the thousandth.
    void activityPagesStopAtTheThousandth() {
        // 20,000 payments at twelve a page need 1,667 pages, the last one partly filled, which is
        // well past the limit.
        std::vector<Tx> txs;
        for (int i = 1; i <= 20'000; ++i) txs.push_back(payment(i, TxDirection::received, TxState::confirmed));
        wallet->txs = txs;
        open();
        ActivityModel m;
        m.setController(controller.get());
        QCOMPARE(m.pages(), 1667);
        m.setPage(998);
        QCOMPARE(m.page(), 998);
        // The index 1666 is a real page, but the thousandth has the index 999 and is the last that
        // can be opened.
        m.setPage(1666);
        QCOMPARE(m.page(), 999);
        QCOMPARE(m.rowCount(), ActivityModel::kPageSize);
        // The text keeps the true number of pages, so the user can see that the list goes on
        // beyond what can be leafed through.
        QCOMPARE(m.pageText(), QStringLiteral("Page 1000 of 1667"));
    }

    void activitySearch_data() {
        // The ids expected are those of the four payments in the case: 12.5, 1,000, 1,000.5 and
        // one of 7 with the label "Rent October".
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<qint64>>("found");
        QTest::newRow("plain form") << "en"
                                    << "12.5" << QList<qint64>{1};
        // The grouped form with its decimals finds 1,000.0000 but not 1,000.5000, so an amount is
        // searched in the form in which it is shown.
        QTest::newRow("grouped form") << "en"
                                      << "1,000.0" << QList<qint64>{2};
        QTest::newRow("german locale form") << "de"
                                            << "1.000,5" << QList<qint64>{3};
        // The comma ends the whole part in German, so both amounts of one thousand match, whatever
        // their decimals.
        QTest::newRow("german grouped whole") << "de"
                                              << "1.000," << QList<qint64>{2, 3};
        // The query is trimmed and its case ignored. A label is matched by a part of it, here the
        // first word.
        QTest::newRow("label any case, trimmed") << "en"
                                                 << "  RENT " << QList<qint64>{4};
        QTest::newRow("address") << "en"
                                 << "peer4@" << QList<qint64>{4};
        QTest::newRow("slate id") << "en"
                                  << "slate-2" << QList<qint64>{2};
        QTest::newRow("nothing") << "en"
                                 << "zzz" << QList<qint64>{};
    }
    void activitySearch() {
        QFETCH(QString, language);
        wallet->txs = std::vector<Tx>{payment(1, TxDirection::received, TxState::confirmed, mura(12.5)),
                                      payment(2, TxDirection::sent, TxState::confirmed, mura(1000)),
                                      payment(3, TxDirection::received, TxState::confirmed, mura(1000.5)),
                                      payment(4, TxDirection::sent, TxState::confirmed, mura(7))};
        (*wallet->txs)[3].label = QStringLiteral("Rent October");
        open();
        auto de = german();
        ActivityModel m;
        m.setController(controller.get());
        // The language is set after the controller, so the texts that are searched have to follow
        // a later change of language.
        if (language == QLatin1String("de")) m.setTexts(de.get());
        QFETCH(QString, query);
        QFETCH(QList<qint64>, found);
        m.setQuery(query);
        QList<qint64> got;
        // shown() gives the matches in list order, and the expected ids are compared in that
        // order.
        for (const Tx& t : m.shown()) got << t.fallbackId;
        QCOMPARE(got, found);
    }

    void activityCountsIgnoreTheSearch() {
        // Five payments for the segments. The incoming waiting one and the outgoing posted one are
        // pending; the cancelled one, the imported one and the invoice each fall outside for a
        // reason of their own.
        std::vector<Tx> txs{payment(1, TxDirection::received, TxState::waitingRecipient),
                            payment(2, TxDirection::sent, TxState::posted),
                            payment(3, TxDirection::sent, TxState::cancelled),
                            payment(4, TxDirection::received, TxState::confirming)};
        txs[3].fromBackup = true;  // imported: never pending
        Tx invoice = payment(5, TxDirection::received, TxState::waitingRecipient);
        // The same state as the first payment, but an invoice is counted under requests and not
        // under pending.
        invoice.flow = TxFlow::invoice;
        txs.push_back(invoice);
        wallet->txs = txs;
        open();
        ActivityModel m;
        m.setController(controller.get());
        // A query that matches nothing, so a count that wrongly followed the search would become
        // 0.
        m.setQuery(QStringLiteral("zzz"));
        QCOMPARE(m.matching(), 0);
        QMap<int, int> counts;
        for (const QVariant& s : m.segments()) {
            const auto seg = s.toMap();
            counts[seg[QStringLiteral("value")].toInt()] = seg[QStringLiteral("count")].toInt();
        }
        QCOMPARE(counts[int(ActivityFilter::all)], 5);
        // Five in total less the cancelled, the imported and the invoice leaves two.
        QCOMPARE(counts[int(ActivityFilter::pending)], 2);
        QCOMPARE(counts[int(ActivityFilter::cancelled)], 1);
        QCOMPARE(counts[int(ActivityFilter::requests)], 1);
        QCOMPARE(m.noMatchTitle(), QStringLiteral("Nothing matches \"zzz\"."));
    }

    void activityRouteArgumentOpensAPayment() {
        // The argument comes from the navigation as an untyped value, so the model has to check
        // its type before it uses it.
        wallet->txs = std::vector<Tx>{payment(7, TxDirection::received, TxState::confirmed)};
        open();
        ActivityModel m;
        m.setController(controller.get());
        m.setArg(QVariant(qint64(7)));
        // A 64-bit number that is in the list opens the payment. The string "7" that follows
        // closes it again: it is not converted, and the earlier selection does not stay.
        QVERIFY(m.hasSelected());
        m.setArg(QVariant(QStringLiteral("7")));  // another type: nothing open
        QVERIFY(!m.hasSelected());
        m.setArg(QVariant(9));  // not in the list
        QVERIFY(!m.hasSelected());
    }

    // A row the core holds no transaction of (another installation's payment,
    // a record of a history file) opens like any other, in the list and in
    // its detail; only -1 is no payment.
    void aRowWithoutACoreTransactionOpensItsDetail() {
        Tx own = payment(7, TxDirection::received, TxState::confirmed);
        // The key a history record has in place of a core transaction. Its row id is computed from
        // it, so the key has to be set first.
        own.historyKey = QStringLiteral("l:42:in");
        own.fallbackId = rowIdOfKey(*own.historyKey);
        own.label = QStringLiteral("Rent from C");
        // The list also holds an ordinary payment in front, so the row has to be found by its id
        // and cannot just be the first.
        wallet->txs = std::vector<Tx>{payment(3, TxDirection::sent, TxState::posted), own};
        open();
        ActivityModel m;
        m.setController(controller.get());
        m.setSelectedId(own.fallbackId);
        QVERIFY(m.hasSelected());
        QCOMPARE(m.selectedRow().value(QStringLiteral("txId")).toLongLong(), own.fallbackId);
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(own.fallbackId);
        QCOMPARE(d.row().value(QStringLiteral("txId")).toLongLong(), own.fallbackId);
        QVERIFY(!d.techFacts().isEmpty());
        // The first technical fact has no value to show for such a row and gives a dash, while the
        // list of facts is still there.
        QCOMPARE(d.techFacts().front().toMap().value(QStringLiteral("value")).toString(), QStringLiteral("-"));
        m.setSelectedId(-1);
        // -1 is the one value that stands for "nothing selected". A test for any negative id would
        // be wrong, as rows without a core transaction can have one.
        QVERIFY(!m.hasSelected());
        d.setTxId(-1);
        QVERIFY(d.row().isEmpty());
    }

    void aPaymentChangedInPlaceUpdatesItsRowOnly() {
        // All posted and sent, so all 25 pass the pending filter set below, and the list covers
        // more than two pages.
        std::vector<Tx> txs;
        for (int i = 1; i <= 25; ++i) txs.push_back(payment(i, TxDirection::sent, TxState::posted));
        wallet->txs = txs;
        open();
        ActivityModel m;
        m.setClock(clock);
        m.setController(controller.get());
        m.setFilter(int(ActivityFilter::pending));
        // A selection on another row than the one that changes; it must survive both updates.
        m.setSelectedId(3);
        // Copies what the visible page shows, so the state before and after can be compared row by
        // row.
        auto rowsNow = [&] {
            QList<QVariantMap> out;
            for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r), ActivityModel::RowRole).toMap();
            return out;
        };
        const auto before = rowsNow();
        // A reset would make the view lose its scroll position and an open editor, so its absence
        // is the point of this case.
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Stands in for the typed change that puts one payment's new state into the controller's list.
        auto& state = const_cast<DeskState&>(controller->state());
        // Index 4 is the payment with the id 5, and it sits in row 4 of the first page. The
        // reference is used again below for the second change.
        Tx& fifth = (*state.txs)[4];
        fifth.label = QStringLiteral("Rent");
        // The model is told the key and looks the payment up in the controller's list, so the list
        // has to be changed first.
        m.updatePayment(fifth.key());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 2);  // the row, and the day header of the row after it
        QCOMPARE(changed[0][0].toModelIndex().row(), 4);
        QCOMPARE(changed[0][1].toModelIndex().row(), 4);
        QCOMPARE(changed[1][0].toModelIndex().row(), 5);
        // A second snapshot: row 4 carries the new label, and the loop below holds every other row
        // to what it was.
        const auto after = rowsNow();
        QCOMPARE(after[4][QStringLiteral("label")].toString(), QStringLiteral("Rent"));
        for (int r = 0; r < after.size(); ++r)
            if (r != 4) QCOMPARE(after[r], before[r]);
        QCOMPARE(m.selectedId(), 3);
        QVERIFY(m.data(m.index(2), ActivityModel::SelectedRole).toBool());

        // Confirmed, it leaves the pending list: one row goes, the next page's first comes, and the counts follow.
        changed.clear();
        // The confirmed payment no longer passes the filter, which leaves 24 matches.
        fifth.state = TxState::confirmed;
        m.updatePayment(fifth.key());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(m.matching(), 24);
        QCOMPARE(m.rowCount(), 12);
        // Row 4 now holds id 6, as all rows below moved up by one, and row 11 is filled with id
        // 13, which was the first of the next page.
        QCOMPARE(m.data(m.index(4), ActivityModel::TxIdRole).toLongLong(), 6);
        QCOMPARE(m.data(m.index(11), ActivityModel::TxIdRole).toLongLong(), 13);
        // Id 3 lies above the removed row, so it is still in row 2 and still selected.
        QVERIFY(m.data(m.index(2), ActivityModel::SelectedRole).toBool());
        // Starts at -1 so that a missing pending segment cannot pass for a count.
        int pending = -1;
        for (const QVariant& seg : m.segments())
            if (seg.toMap()[QStringLiteral("value")].toInt() == int(ActivityFilter::pending))
                pending = seg.toMap()[QStringLiteral("count")].toInt();
        QCOMPARE(pending, 24);
    }

    void aPaymentsChangeEventUpdatesItsActivityRowWithoutAReset() {
        std::vector<Tx> txs;
        for (int i = 1; i <= 25; ++i) txs.push_back(payment(i, TxDirection::sent, TxState::posted));
        wallet->txs = txs;
        open();
        // The controller listens to the wallet's events only once live updates run, so this has to
        // come before the event is emitted.
        QCoro::waitFor(controller->startLive());
        ActivityModel m;
        m.setClock(clock);
        m.setController(controller.get());
        QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        (*wallet->txs)[4].label = QStringLiteral("Rent");
        // The change names the payment and nothing else, so the controller has to read that row
        // again. The fake counts such reads, and one is expected; reading the whole list would be
        // the expensive way.
        emit wallet->events().transactionChanged(TxChange{(*wallet->txs)[4].fallbackId, std::nullopt, std::nullopt});
        settle();
        QCOMPARE(wallet->rowReads, 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changed.count(), 2);  // the row, and the day header of the row after it
        QCOMPARE(changed[0][0].toModelIndex().row(), 4);
        QCOMPARE(m.data(m.index(4), ActivityModel::RowRole).toMap()[QStringLiteral("label")].toString(),
                 QStringLiteral("Rent"));

        // A new payment comes first: the page moves by one row, no reset.
        Tx fresh = payment(26, TxDirection::received, TxState::posted);
        // payment(26) would lie 26 hours back and sort to the end. With the time set to now it is
        // the newest and belongs in the first row.
        fresh.time = kNow;
        wallet->txs->insert(wallet->txs->begin(), fresh);
        // This event is built from the payment itself, unlike the one above, which carried the id
        // alone.
        emit wallet->events().transactionChanged(TxChange::of(fresh));
        settle();
        QCOMPARE(resets.count(), 0);
        // One more match than before, still without a reset. The page keeps its length, so its
        // former last row moves to the next page.
        QCOMPARE(m.matching(), 26);
        QCOMPARE(m.data(m.index(0), ActivityModel::TxIdRole).toLongLong(), 26);
        // Ends the live updates while the model and its spies still exist.
        controller->stopLive();
    }

    void aLinkedDevicesPaymentReachesTheActivityWithoutARefresh() {
        // The linked devices' book loads while the wallet opens, before its
        // live updates start; the reload it asks for must not be lost.
        auto held = [](std::int64_t id, const QString& slate) {
            // Builds a payment as the linked devices' book would add it to the list: with the
            // device's name, the time of now and an id given by the case.
            Tx t = payment(id, TxDirection::sent, TxState::posted);
            t.slateId = slate;
            t.deviceName = QStringLiteral("Laptop");
            t.time = kNow;
            return t;
        };
        // The list starts with one confirmed payment of this wallet, so the ones added later can
        // be counted.
        wallet->txs = std::vector<Tx>{payment(1, TxDirection::received, TxState::confirmed)};
        open();
        ActivityModel m;
        m.setClock(clock);
        m.setController(controller.get());
        QCOMPARE(m.matching(), 1);
        wallet->txs->insert(wallet->txs->begin(), held(-100, QStringLiteral("slate-bike")));
        // The reload comes before the live updates start. It has to be remembered or carried out
        // by then, as the check below allows no further refresh.
        QCoro::waitFor(controller->reloadWallet());
        QCoro::waitFor(controller->startLive());
        settle();
        QCOMPARE(m.matching(), 2);
        // The new payment is first in the list, and its negative id is kept as it is.
        QCOMPARE(m.data(m.index(0), ActivityModel::TxIdRole).toLongLong(), -100);
        QCOMPARE(m.data(m.index(0), ActivityModel::RowRole).toMap()[QStringLiteral("deviceSpoken")].toString(),
                 en.txSentFromDevice(QStringLiteral("Laptop")));
        // A hold that arrives once live reads the list at once.
        wallet->txs->insert(wallet->txs->begin(), held(-101, QStringLiteral("slate-coffee")));
        // The same request once live updates run, where it has to take effect without a restart.
        QCoro::waitFor(controller->reloadWallet());
        settle();
        QCOMPARE(m.matching(), 3);
        controller->stopLive();
    }

    void theDemonstrationsLinkedComputerShowsInTheActivity_data() {
        // The service may be ready before the live updates start or only join later; the two rows
        // take these two orders.
        QTest::addColumn<bool>("onAtOpening");
        QTest::newRow("linked devices on when the wallet opens") << true;
        QTest::newRow("switched on while it is open") << false;
    }
    void theDemonstrationsLinkedComputerShowsInTheActivity() {
        // The service over the demonstration's backend, as start-up builds it:
        // once its book loads, the activity lists the linked computer's payments.
        QFETCH(bool, onAtOpening);
        open();
        DeskDeviceRun::Parts parts;
        // The backend works on the demonstration wallet behind the fake one, so the payments it
        // adds show up in the same list the controller reads.
        parts.backend = MockDeskWallet::deviceBackend(wallet->demo, kNow.toMSecsSinceEpoch());
        // No connection, so whatever appears comes from the stored book and not from an exchange
        // with another device.
        parts.online = [] { return false; };
        // The service asks for a reload and does not wait for it. The task runs on by itself, and
        // its result is dropped on purpose.
        parts.reload = [this] { static_cast<void>(controller->reloadWallet()); };
        parts.options.clock = [] { return devices::Millis(kNow.toMSecsSinceEpoch()); };
        // Timers that do nothing, so no periodic pass can add a reload of its own to the count.
        parts.options.timers = std::make_shared<StillTimers>();
        DeskDeviceRun run(std::move(parts));
        // Identifies the opened wallet for the service by account and network. The book it loads
        // depends on these two.
        const DeskDeviceWallet opened{controller->state().account->id, controller->state().account->network};
        ActivityModel m;
        m.setClock(clock);
        m.setController(controller.get());
        // Looks for the row with the id -100 on the current page, so the case does not depend on
        // where it is sorted.
        auto listed = [&m] {
            for (int r = 0; r < m.rowCount(); ++r)
                if (m.data(m.index(r), ActivityModel::TxIdRole).toLongLong() == -100) return true;
            return false;
        };
        const int before = m.matching();
        if (onAtOpening) run.follow(opened);
        QCoro::waitFor(controller->startLive());
        settle();
        // In the second row the wallet has been live for a while when the service starts to follow
        // it; the extra settle() before made sure of that.
        if (!onAtOpening) run.follow(opened);
        settle();
        // Checked apart from the list, so that a book which did not load is not mistaken for a
        // list that was not refreshed.
        QVERIFY(run.service() && run.service()->loaded());
        // The linked computer's book brings two payments. The count is relative, so the number of
        // the demonstration's own payments may change.
        QCOMPARE(m.matching(), before + 2);
        QVERIFY(listed());
        controller->stopLive();
    }

    // --- payment detail -------------------------------------------------

    void timelineStates_data() {
        // Each row gives the state of every step from first to last and the first note found on
        // any of them.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QString>("note");
        const int D = int(StepState::done), N = int(StepState::now), T = int(StepState::todo);
        QTest::newRow("sent, waiting for recipient") << 0 << QList<int>{D, N, T, T, T} << "Waiting for recipient";
        QTest::newRow("received, sender reports posted") << 1 << QList<int>{D, D, N, T, T} << "Sender reports posted";
        QTest::newRow("3 of 10 confirmations") << 2 << QList<int>{D, D, D, N, T} << "3 of 10";
        // The payment is signed but did not reach the network, so no step is under way: two are
        // done and the rest are open. A step marked as "now" would suggest that waiting helps.
        QTest::newRow("signed, not on the network") << 3 << QList<int>{D, D, T, T, T} << "";
        // A reward has just two steps, as no other party takes part in it.
        QTest::newRow("reward one block short") << 4 << QList<int>{D, N} << "1 block to go";
        QTest::newRow("mature reward") << 5 << QList<int>{D, D} << "";
    }
    void timelineStates() {
        QFETCH(int, kind);
        Tx t = payment(1, TxDirection::sent, TxState::waitingRecipient);
        // Each branch changes the waiting payment into one of the other kinds. Kind 0 passes
        // through unchanged.
        if (kind == 1) {
            t.direction = TxDirection::received;
            t.senderPosted = true;
        }
        if (kind == 2) {
            t.state = TxState::confirming;
            t.confirmations = 3;
            t.confirmationsNeeded = 10;
        }
        if (kind == 3) {
            t.state = TxState::posted;
            t.notPosted = true;
        }
        if (kind >= 4) {
            t.direction = TxDirection::received;
            t.coinbase = true;
            t.state = TxState::confirming;
            // 2,000 confirmations would be plenty for maturity, so the step can stay open only
            // because of the immature count on the next line.
            t.confirmations = 2000;
            t.immatureBlocks = kind == 4 ? 1 : 0;
        }
        const auto steps = timelineOf(en, t);
        QFETCH(QList<int>, states);
        QFETCH(QString, note);
        QList<int> got;
        // Keeps the first note that exists and ignores later ones, so a row needs a single string.
        QString firstNote;
        for (const auto& s : steps) {
            got << int(s.state);
            if (s.note && firstNote.isEmpty()) firstNote = *s.note;
        }
        QCOMPARE(got, states);
        QCOMPARE(firstNote, note);
        // When the recipient will answer is unknown, so that step must not show the time of the
        // send.
        if (kind == 0) QVERIFY(steps[1].time.isEmpty());  // the recipient's step has no time
    }

    // --- payments through a paired contact's mailbox -----------------------

    void mailboxStatusWords_data() {
        // "flag" names one extra fact about the payment, and "mailbox" tells whether a paired
        // contact's name is known. The short constants keep the rows on one line.
        QTest::addColumn<bool>("received");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("mailbox");
        QTest::addColumn<bool>("relayOff");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        const int W = int(TxState::waitingRecipient), C = int(TxState::confirmed);
        const int I = int(Tone::info), Wn = int(Tone::warn), O = int(Tone::ok);
        QTest::newRow("sent, waiting") << false << W << "" << true << false << "Waiting for Ana to sign" << I;
        // With relay payments off, nothing can arrive for a send, so it reads as paused.
        QTest::newRow("sent, relay off") << false << W << "" << true << true << "Paused while Murabox is off" << Wn;
        QTest::newRow("received, waiting") << true << W << "" << true << false << "Waiting for Ana" << I;
        // An incoming payment keeps its words when the relay is off, and only the tone turns to a
        // warning.
        QTest::newRow("received, relay off") << true << W << "" << true << true << "Waiting for Ana" << Wn;
        // Undelivered, posted and cancelled by the sender are firmer facts than "waiting for Ana",
        // so the three rows from here on hold that they win over the mailbox words.
        QTest::newRow("undelivered wins") << false << W << "undelivered" << true << false << "Not delivered" << Wn;
        QTest::newRow("sender posted wins") << true << W << "posted" << true << false << "Sender reports posted" << I;
        QTest::newRow("sender cancelled wins")
            << true << W << "cancelled" << true << false << "Cancelled by the sender" << int(Tone::neutral);
        // Once a payment is confirmed neither the mailbox nor the switched-off relay matters, and
        // the plain word returns.
        QTest::newRow("confirmed is plain") << false << C << "" << true << true << "Sent" << O;
        // Without a mailbox name the relay setting has no effect on the word.
        QTest::newRow("no mailbox is plain") << false << W << "" << false << true << "Waiting for recipient" << I;
    }
    void mailboxStatusWords() {
        QFETCH(bool, received);
        QFETCH(int, state);
        QFETCH(QString, flag);
        QFETCH(bool, mailbox);
        QFETCH(bool, relayOff);
        Tx t = payment(1, received ? TxDirection::received : TxDirection::sent, TxState(state));
        t.undelivered = flag == QLatin1String("undelivered");
        t.senderPosted = flag == QLatin1String("posted");
        t.senderCancelled = flag == QLatin1String("cancelled");
        const auto name = mailbox ? std::optional<QString>(QStringLiteral("Ana")) : std::nullopt;
        // The mailbox words are laid over those of statusOf(): where they do not apply, the plain
        // word has to come through.
        const StatusWord w = statusWithMailbox(en, t, name, relayOff);
        QTEST(w.text, "text");
        QTEST(int(w.tone), "tone");
        // The row and its spoken label say the same word.
        const QVariantMap row = txRowMap(en, t, kNow, false, TxMailbox{name, relayOff});
        QCOMPARE(row[QStringLiteral("status")].toString(), w.text);
        // Screen readers get the spoken label, so it must end with the status that is shown and
        // not with the plain one.
        QVERIFY(row[QStringLiteral("spoken")].toString().endsWith(w.text));
    }

    void mailboxNameNeedsAPairingWithAName() {
        // Plays the lookup of a pairing's name. An id it does not know gives an empty string and
        // not an error.
        const auto names = [](const QString& id) {
            return id == QLatin1String("pair-1") ? QStringLiteral("Ana") : QString();
        };
        Tx t = payment(1, TxDirection::sent, TxState::waitingRecipient);
        QCOMPARE(txMailboxName(t, true, names), std::nullopt);  // no pairing carried it
        t.pairingId = QStringLiteral("pair-1");
        QCOMPARE(txMailboxName(t, true, names), std::optional<QString>(QStringLiteral("Ana")));
        // The second argument tells whether pairing is in use in this wallet. If it is not, a
        // pairing id left on the payment names nobody.
        QCOMPARE(txMailboxName(t, false, names), std::nullopt);  // no pairing in this wallet
        Tx unknown = t;
        unknown.pairingId = QStringLiteral("pair-9");
        // The pairing exists on the payment, but its name came back empty; the result is no name
        // at all, so a row cannot end up with an empty title.
        QCOMPARE(txMailboxName(unknown, true, names), std::nullopt);
        Tx invoice = t;
        // Invoices have words of their own and are not described through the mailbox.
        invoice.flow = TxFlow::invoice;
        QCOMPARE(txMailboxName(invoice, true, names), std::nullopt);
        Tx imported = t;
        // An imported record is not waiting for anybody here, so no contact may be named as if it
        // were.
        imported.fromBackup = true;
        QCOMPARE(txMailboxName(imported, true, names), std::nullopt);
    }

    void pairedTimelines_data() {
        // "flag" has two meanings, depending on the state: with a waiting payment the relay is
        // off, and with a posted one the payment is not on the network.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QStringList>("notes");
        const int D = int(StepState::done), N = int(StepState::now), T = int(StepState::todo);
        const int W = int(TxState::waitingRecipient), P = int(TxState::posted), C = int(TxState::confirming),
                  F = int(TxState::confirmed);
        const QStringList mailbox{"Sent through Ana’s Murabox server", "Answer from Ana", "Posted to the network",
                                  "Confirming", "Completed"};
        QTest::newRow("mailbox, waiting")
            << "mailbox" << W << false << mailbox << QList<int>{D, N, T, T, T}
            << QStringList{"Delivered via relay.example", "Checking Ana’s Murabox server", "", "", ""};
        // Paused at the first step, not at the second: with the relay off not even the delivery
        // can go on.
        QTest::newRow("mailbox, paused while the relay is off")
            << "mailbox" << W << true << mailbox << QList<int>{N, T, T, T, T}
            << QStringList{"Paused while Murabox is off", "", "", "", ""};
        QTest::newRow("mailbox, posted") << "mailbox" << P << false << mailbox << QList<int>{D, D, D, T, T}
                                         << QStringList{"Delivered via relay.example", "", "", "", ""};
        // The post is the step under way here, as it has to be repeated, while the answer from Ana
        // is already done.
        QTest::newRow("mailbox, signed but not on the network")
            << "mailbox" << P << true << mailbox << QList<int>{D, D, N, T, T}
            << QStringList{"Delivered via relay.example", "", "", "", ""};
        QTest::newRow("mailbox, confirming") << "mailbox" << C << false << mailbox << QList<int>{D, D, D, N, T}
                                             << QStringList{"Delivered via relay.example", "", "", "3 of 10", ""};
        // In a withdrawal the other side posts, so the steps are shorter and named after who acts.
        QTest::newRow("withdrawal, waiting for the poster")
            << "withdrawal" << W << false
            << QStringList{"Answer delivered to Ana’s server", "Posted by Ana", "Confirming"} << QList<int>{D, N, T}
            << QStringList{"", "Usually within minutes", ""};
        QTest::newRow("withdrawal, confirming")
            << "withdrawal" << C << false
            << QStringList{"Answer delivered to Ana’s server", "Posted by Ana", "Confirming"} << QList<int>{D, D, N}
            << QStringList{"", "", "3 of 10 confirmations"};
        // The last step changes its title from "Confirming" to "Confirmed" together with its
        // state.
        QTest::newRow("withdrawal, confirmed")
            << "withdrawal" << F << false
            << QStringList{"Answer delivered to Ana’s server", "Posted by Ana", "Confirmed"} << QList<int>{D, D, D}
            << QStringList{"", "", ""};
        const QStringList paid{"Paid", "Delivered to Ana’s Murabox server", "Posted by Ana", "Confirming"};
        // Failed delivery of a paid invoice stays the current step, since it is retried, and its
        // note says so.
        QTest::newRow("paid, delivery failed") << "notDelivered" << P << false << paid << QList<int>{D, N, T, T}
                                               << QStringList{"", "Server not answering · retrying", "", ""};
        QTest::newRow("paid, delivered") << "delivered" << P << false << paid << QList<int>{D, D, N, T}
                                         << QStringList{"", "", "Usually within minutes", ""};
        QTest::newRow("paid, confirming") << "delivered" << C << false << paid << QList<int>{D, D, D, N}
                                          << QStringList{"", "", "", "3 of 10 confirmations"};
        // The payment's own state is still posted, but the invoice is completed. The invoice
        // decides here, and the timeline is finished.
        QTest::newRow("paid, completed by the invoice")
            << "completed" << P << false
            << QStringList{"Paid", "Delivered to Ana’s Murabox server", "Posted by Ana", "Confirmed"}
            << QList<int>{D, D, D, D} << QStringList{"", "", "", ""};
    }
    void pairedTimelines() {
        QFETCH(QString, kind);
        QFETCH(int, state);
        QFETCH(bool, flag);
        // A withdrawal comes in, while the mailbox payments and the paid invoices go out.
        Tx t =
            payment(1, kind == QLatin1String("withdrawal") ? TxDirection::received : TxDirection::sent, TxState(state));
        t.counterparty.reset();
        // Set for every row. The confirming rows turn them into "3 of 10"; the others must not
        // show them.
        t.confirmations = 3;
        t.confirmationsNeeded = 10;
        TxPairing p;
        p.counterpart = QStringLiteral("Ana");
        // Only one of the three branches is filled in, and detailTimelineOf() chooses the set of
        // steps from what it finds in the pairing.
        if (kind == QLatin1String("mailbox")) {
            p.mailbox = TxMailbox{QStringLiteral("Ana"), state == int(TxState::waitingRecipient) && flag};
            t.notPosted = state == int(TxState::posted) && flag;
            PairingRecord r;
            // The relay named in the note of the first step comes from the pairing's record, not
            // from the payment, which has no address here.
            r.homeRelay = QStringLiteral("relay.example");
            p.record = r;
        } else if (kind == QLatin1String("withdrawal")) {
            p.withdrawal = true;
        } else {
            p.paidInvoice = kind == QLatin1String("notDelivered") ? PayState::notDelivered
                            : kind == QLatin1String("completed")  ? PayState::completed
                                                                  : PayState::delivered;
        }
        // The steps are taken apart into three lists, so a failure tells whether a title, a state
        // or a note is wrong.
        const auto steps = detailTimelineOf(en, t, p);
        QStringList titles, notes;
        QList<int> states;
        for (const auto& s : steps) {
            titles << s.title;
            states << int(s.state);
            notes << s.note.value_or(QString());
        }
        QTEST(titles, "titles");
        QTEST(states, "states");
        QTEST(notes, "notes");
        // Only the first mailbox step has a time, and only while it is not paused.
        for (std::size_t i = 0; i < steps.size(); ++i)
            QCOMPARE(steps[i].time.isEmpty(), !(kind == QLatin1String("mailbox") && i == 0 && !p.mailbox.relayOff));
    }

    void mailboxNoticeNamesTheContactsKeysOrRelay() {
        // The notice concerns an outgoing payment that still waits for the contact. The end of the
        // case changes the direction and then the state, and either one is enough to make the
        // notice go.
        Tx t = payment(1, TxDirection::sent, TxState::waitingRecipient);
        TxPairing p;
        p.mailbox.name = QStringLiteral("Ana");
        QCOMPARE(mailboxNoticeOf(en, t, p), std::nullopt);  // no record: no notice
        PairingRecord r;
        // A verified pairing with a working server gives no reason for a notice. The two lines
        // that follow add one problem after the other.
        r.state = core::PairingState::verified;
        p.record = r;
        QCOMPARE(mailboxNoticeOf(en, t, p), std::nullopt);  // all well
        // From here on both problems can hold at once; the server stays down while the keys change
        // below.
        p.record->relayDown = true;
        QCOMPARE(mailboxNoticeOf(en, t, p)->title, QStringLiteral("Ana’s Murabox server is not answering"));
        p.record->state = core::PairingState::keysChanged;  // changed keys come first
        QCOMPARE(mailboxNoticeOf(en, t, p)->title, QStringLiteral("Ana’s keys changed"));
        Tx in = t;
        in.direction = TxDirection::received;
        QCOMPARE(mailboxNoticeOf(en, in, p), std::nullopt);
        Tx posted = t;
        posted.state = TxState::posted;
        QCOMPARE(mailboxNoticeOf(en, posted, p), std::nullopt);
    }

    void detailFollowsThePairingThatCarriesAPayment() {
        // The two payments reach the pairing by different ways: the outgoing one names it itself,
        // while the incoming one is tied to it only by the note on its slate below.
        Tx out = payment(1, TxDirection::sent, TxState::waitingRecipient);
        out.counterparty.reset();
        out.pairingId = QStringLiteral("pair-1");
        Tx in = payment(2, TxDirection::received, TxState::waitingRecipient);
        in.counterparty.reset();
        wallet->txs = std::vector<Tx>{out, in};
        open();
        DeskSettings on = controller->state().settings;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        ok(controller->saveSettings(on));
        // Seeded with changed keys, so the detail has a notice to show. The pairing still carries
        // the payment's name.
        wallet->demo->pairingService().seedPaired(QStringLiteral("c-none"), QStringLiteral("pair-1"),
                                                  QStringLiteral("Ana"),
                                                  FakePairing::Seed::in(core::PairingState::keysChanged));
        // The purpose "withdrawal" is what turns an ordinary incoming payment into one that Ana
        // has to post.
        wallet->demo->pairingService().noteSlate(
            in.slateId, PairingSlate{QStringLiteral("pair-1"), core::PairingSlatePurpose::withdrawal, std::nullopt});
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(1);
        // The detail reads the pairing records asynchronously, and waiting here makes the
        // comparisons below depend on the finished state.
        QCoro::waitFor(d.pairing()->reload());
        QCOMPARE(d.row()[QStringLiteral("status")].toString(), QStringLiteral("Waiting for Ana to sign"));
        QCOMPARE(d.nowText(), QStringLiteral("Waiting for Ana to sign"));
        QCOMPARE(d.mailboxNoticeTitle(), QStringLiteral("Ana’s keys changed"));
        QCOMPARE(d.steps().value(0).toMap()[QStringLiteral("title")].toString(),
                 QStringLiteral("Sent through Ana’s Murabox server"));
        // Position 1 of the facts is the other party. Its label, value and helper line are read by
        // this position in several cases.
        const QVariantMap party = d.facts().value(1).toMap();
        QCOMPARE(party[QStringLiteral("label")].toString(), QStringLiteral("To"));
        QCOMPARE(party[QStringLiteral("value")].toString(), QStringLiteral("Ana"));
        QCOMPARE(party[QStringLiteral("helper")].toString(), QStringLiteral("Through Ana’s pairing"));
        // The activity list reads the same word.
        ActivityModel list;
        list.setController(controller.get());
        QCOMPARE(list.data(list.index(0), ActivityModel::RowRole).toMap()[QStringLiteral("status")].toString(),
                 QStringLiteral("Waiting for Ana to sign"));
        // With relay payments off the payment is paused.
        DeskSettings off = controller->state().settings;
        // Saving the settings is enough: the open detail has to follow without setTxId() being
        // called again.
        off.payments.murabox = false;
        ok(controller->saveSettings(off));
        QCOMPARE(d.row()[QStringLiteral("status")].toString(), QStringLiteral("Paused while Murabox is off"));

        // An incoming withdrawal: the notice stands in for the status box until it settles.
        d.setTxId(2);
        QTRY_COMPARE(d.withdrawalNotice(), QStringLiteral("Received. Waiting for Ana to post"));
        // The notice already tells the state of the withdrawal, so showing the status box as well
        // would say it twice.
        QVERIFY(!d.showStatus());
        QCOMPARE(d.steps().value(1).toMap()[QStringLiteral("title")].toString(), QStringLiteral("Posted by Ana"));
        QCOMPARE(d.facts().value(1).toMap()[QStringLiteral("value")].toString(), QStringLiteral("Ana"));
    }

    // A sent payment that names neither an address nor a pairing: the pairing
    // slate of its slate id names the paired contact it went to.
    void aSentPaymentIsNamedByThePairingItsSlateWentThrough() {
        // The pairing knows the first slate. The payment itself has no pairing id, so the name has
        // to be found by way of the slate.
        const auto [out, other] = twoSendsTheFirstThroughAnasPairing();
        (void)out;
        TxDetailModel d;
        d.setController(controller.get());
        // Loads the pairing before any payment is chosen. The link between slate and pairing is
        // looked up after setTxId(), hence the waiting comparison that follows.
        QCoro::waitFor(d.pairing()->reload());
        d.setTxId(1);
        QTRY_COMPARE(d.nowText(), QStringLiteral("Waiting for Ana to sign"));
        QCOMPARE(d.row()[QStringLiteral("status")].toString(), QStringLiteral("Waiting for Ana to sign"));
        QCOMPARE(d.whoLine(), QStringLiteral("to Ana"));
        const QVariantMap party = d.facts().value(1).toMap();
        // The label is the short "To", as for a known party. The unknown recipient at the end gets
        // "Sent to" instead.
        QCOMPARE(party[QStringLiteral("label")].toString(), QStringLiteral("To"));
        QCOMPARE(party[QStringLiteral("value")].toString(), QStringLiteral("Ana"));
        QCOMPARE(party[QStringLiteral("helper")].toString(), QStringLiteral("Through Ana’s pairing"));
        // The list names it too while it waits (the newest row first).
        ActivityModel list;
        list.setController(controller.get());
        // Reads the status from the row the view gets, so what is checked is the model's data and
        // not the helper behind it.
        auto status = [&list](int i) {
            return list.data(list.index(i), ActivityModel::RowRole).toMap()[QStringLiteral("status")].toString();
        };
        // The list loads the pairing records by itself, so its first answer may still be the plain
        // word; the comparison is repeated until it changes.
        QTRY_COMPARE(status(0), QStringLiteral("Waiting for Ana to sign"));
        QVERIFY(status(1) != QStringLiteral("Waiting for Ana to sign"));
        // A slate no pairing carried names nobody.
        d.setTxId(2);
        // One pass of the event loop gives a wrong name the chance to arrive before the
        // comparison.
        QCoreApplication::processEvents();
        QCOMPARE(d.whoLine(), QStringLiteral("to Unknown recipient"));
        QCOMPARE(d.facts().value(1).toMap()[QStringLiteral("label")].toString(), QStringLiteral("Sent to"));
    }

    // The overview's recent rows name the paired contact a sent payment's
    // slate went through, as the list does; a slate the pairing notes only
    // later is named once the pairing records change, in both.
    void recentRowsAreNamedByThePairingTheirSlateWentThrough() {
        // The second payment is named "later" because its slate is noted only in the second half.
        const auto [out, later] = twoSendsTheFirstThroughAnasPairing();
        (void)out;
        FakePairing& pairs = wallet->demo->pairingService();
        OverviewModel overview;
        overview.setController(controller.get());
        // Waits for the overview's records only. The list fetches its own, so its checks use the
        // repeating form.
        QCoro::waitFor(overview.pairing()->reload());
        ActivityModel list;
        list.setController(controller.get());
        // Reads one field of a recent row by name, as two of them, status and title, are needed.
        auto recent = [&overview](int i, const char* field) {
            return overview.recent().value(i).toMap()[QLatin1String(field)].toString();
        };
        auto listed = [&list](int i) {
            return list.data(list.index(i), ActivityModel::RowRole).toMap()[QStringLiteral("status")].toString();
        };
        const QString waitingForAna = QStringLiteral("Waiting for Ana to sign");
        QTRY_COMPARE(recent(0, "status"), waitingForAna);
        QCOMPARE(recent(0, "title"), QStringLiteral("Ana"));
        QTRY_COMPARE(listed(0), waitingForAna);
        QCOMPARE(recent(1, "status"), QStringLiteral("Waiting for recipient"));
        QCOMPARE(listed(1), QStringLiteral("Waiting for recipient"));
        // The detail is opened while the second payment is still unknown and stays open, so the
        // change at the end has to reach it without a new selection.
        TxDetailModel detail;
        detail.setController(controller.get());
        detail.setTxId(2);
        QCoreApplication::processEvents();
        QCOMPARE(detail.whoLine(), QStringLiteral("to Unknown recipient"));

        // The second payment's slate is noted by a pairing event afterwards.
        pairs.noteSlate(later.slateId,
                        PairingSlate{QStringLiteral("pair-1"), core::PairingSlatePurpose::payment, std::nullopt});
        // Set up only now, so an earlier change signal from loading cannot satisfy the check
        // below.
        QSignalSpy changed(&overview, &OverviewModel::changed);
        // Only the overview's pairing is reloaded. The list and the detail have to learn of the
        // change by themselves, as the last lines expect.
        QCoro::waitFor(overview.pairing()->reload());
        QTRY_COMPARE(recent(1, "status"), waitingForAna);
        QTRY_VERIFY(!changed.isEmpty());
        QTRY_COMPARE(listed(1), waitingForAna);
        QTRY_COMPARE(detail.whoLine(), QStringLiteral("to Ana"));
        QCOMPARE(detail.nowText(), waitingForAna);
    }

    // The overview's recent rows show an invoice payment by its invoice's own
    // word, and redraw when the invoice book moves on by itself.
    void recentInvoiceRowsFollowTheBook() {
        Tx asked = payment(1, TxDirection::received, TxState::waitingRecipient);
        asked.flow = TxFlow::invoice;
        wallet->txs = std::vector<Tx>{asked};
        IssuedRequest req;
        req.id = QStringLiteral("r1");
        // Ties the request to the payment by its row id. Without it the row would keep the
        // payment's plain status.
        req.fallbackId = 1;
        req.state = RequestState::waiting;
        req.expiresAt = kNow.toUTC().addSecs(3600);
        InvoiceBook book;
        book.now = kNow.toUTC();
        book.requests = {req};
        wallet->invoiceBook = book;
        open();
        DeskSettings next = controller->state().settings;
        next.advanced = next.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        ok(controller->saveSettings(next));
        DeskInvoices::Parts parts;
        parts.api = testing::portOf(wallet);
        parts.clock = clock;
        DeskInvoices invoices(std::move(parts));
        // The overview does not take an invoice service as an argument; it uses the one set here
        // for the whole process.
        InvoicesCardModel::setDefaultInvoices(&invoices);
        // Takes the shared pointer back when the case ends, also when a failed check leaves it
        // early. It is declared after the service and before the overview, so the overview goes
        // first, then the pointer, then the service.
        struct Undo {
            ~Undo() { InvoicesCardModel::setDefaultInvoices(nullptr); }
        } undo;
        invoices.follow(controller->state());
        // The book loads asynchronously. The overview is built after it is there, so the first
        // status read below is already the invoice's.
        QTRY_VERIFY(invoices.book().has_value());
        OverviewModel overview;
        overview.setController(controller.get());
        auto status = [&overview] { return overview.recent().value(0).toMap()[QStringLiteral("status")].toString(); };
        QCOMPARE(status(), en.deskInvReqWaiting());

        QSignalSpy changed(&overview, &OverviewModel::changed);
        // Only the request changes. The payment in the wallet stays as it was, so the new word can
        // come from the book alone, and the overview has to announce it without a refresh.
        req.state = RequestState::paid;
        book.requests = {req};
        wallet->invoiceBook = book;
        QCoro::waitFor(invoices.load());
        QTRY_VERIFY(!changed.isEmpty());
        QCOMPARE(status(), en.deskInvReqPaid());
    }

    // The message says whose it is; an address is shown whole and copied,
    // a file's name is neither.
    void factsTellWhoseTheMessageIsAndShowTheWholeAddress_data() {
        // Direction and author are independent. "fromSender" on a sent payment means that the
        // message is the user's own, and on a received one that it is the other side's.
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("fromSender");
        QTest::addColumn<QString>("hint");
        QTest::newRow("sent, ours") << int(TxDirection::sent) << true << "Sent to the recipient";
        QTest::newRow("sent, the recipient's") << int(TxDirection::sent) << false << "From the recipient";
        QTest::newRow("received, the sender's") << int(TxDirection::received) << true << "From the sender";
        QTest::newRow("received, ours") << int(TxDirection::received) << false << "Sent to the sender";
    }
    void factsTellWhoseTheMessageIsAndShowTheWholeAddress() {
        QFETCH(int, direction);
        QFETCH(bool, fromSender);
        QFETCH(QString, hint);
        Tx t = payment(1, TxDirection(direction), TxState::confirmed);
        t.message = QStringLiteral("Lunch, thanks");
        t.messageFromSender = fromSender;
        Tx file = payment(2, TxDirection::sent, TxState::confirmed);
        file.method = TxMethod::file;
        file.counterparty = QStringLiteral("/home/ola/pay.tx");
        wallet->txs = std::vector<Tx>{t, file};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(1);
        // Finds a fact by its label, because a message moves the positions of the facts after it.
        // An empty map comes back if there is none.
        auto factOf = [&d](const QString& label) {
            for (const QVariant& f : d.facts())
                if (f.toMap()[QStringLiteral("label")].toString() == label) return f.toMap();
            return QVariantMap{};
        };
        const QVariantMap message = factOf(QStringLiteral("Message"));
        QCOMPARE(message[QStringLiteral("value")].toString(), QStringLiteral("Lunch, thanks"));
        QCOMPARE(message[QStringLiteral("helper")].toString(), hint);
        const QVariantMap party = d.facts().value(1).toMap();
        // The fact shows the address whole, as the user may need to compare it, while the titles
        // elsewhere shorten it.
        QCOMPARE(party[QStringLiteral("value")].toString(), *t.counterparty);
        QVERIFY(party[QStringLiteral("address")].toBool());
        QCOMPARE(party[QStringLiteral("copy")].toString(), *t.counterparty);
        d.setTxId(2);
        const QVariantMap named = d.facts().value(1).toMap();
        QCOMPARE(named[QStringLiteral("value")].toString(), QStringLiteral("pay.tx"));
        QVERIFY(!named[QStringLiteral("address")].toBool());
        // The key has to be absent, not merely empty: the view takes its presence as the sign to
        // draw a copy button.
        QVERIFY(!named.contains(QStringLiteral("copy")));
    }

    // A payment without an address says so in the direction it went.
    void addresslessPaymentsSayWhichWayTheyWent() {
        Tx out = payment(1, TxDirection::sent, TxState::confirmed);
        // Address and counterparty are gone and the method is "file", the case in which no name or
        // path is left to show.
        out.counterparty.reset();
        out.method = TxMethod::file;
        Tx in = payment(2, TxDirection::received, TxState::confirmed);
        in.counterparty.reset();
        in.method = TxMethod::file;
        wallet->txs = std::vector<Tx>{out, in};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        // The two rows differ in label and wording by direction only; the advice to add a label is
        // the same.
        const struct {
            qint64 id;
            const char* label;
            const char* text;
        } cases[] = {
            {1, "Sent to",
             "Not known: this payment was sent without an address (QR code or file). Add a label to recognise it."},
            {2, "Received from",
             "Not known: this payment came without an address (QR code or file). Add a label to recognise it."},
        };
        for (const auto& c : cases) {
            d.setTxId(c.id);
            const QVariantMap party = d.facts().value(1).toMap();
            QCOMPARE(party[QStringLiteral("label")].toString(), QString::fromUtf8(c.label));
            QCOMPARE(party[QStringLiteral("value")].toString(), QString::fromUtf8(c.text));
        }
    }

    void incomingHoldCountsDownAndOffersCancel() {
        Tx in = payment(3, TxDirection::received, TxState::waitingRecipient);
        // Ten minutes ago, so five of the fifteen minutes of the hold remain.
        in.createdAt = kNow.addSecs(-10 * 60);
        wallet->txs = std::vector<Tx>{in};
        open();
        TxDetailModel d;
        d.setClock(clock);
        d.setController(controller.get());
        d.setTxId(3);
        QVERIFY(!d.canCancel());
        // A single timer on the manual clock. It keeps the sentence up to date while the detail is
        // open.
        QCOMPARE(clock->pendingTimers(), std::size_t(1));  // the minute tick
        QCOMPARE(d.holdLine(),
                 QStringLiteral(
                     "Accepted 10 minutes ago. Cancel becomes possible in 5 minutes if the sender has not posted it."));
        // 14 minutes and 30 seconds have now passed. The age is rounded down to 14 and the rest up
        // to 1, so the text does not promise zero minutes while cancelling is still blocked.
        clock->advance(4min + 30s);
        settle();
        QCOMPARE(d.holdLine(),
                 QStringLiteral(
                     "Accepted 14 minutes ago. Cancel becomes possible in 1 minute if the sender has not posted it."));
        // Another minute makes it 15:30, past the hold, so the button appears by the tick alone
        // and without a refresh.
        clock->advance(60s);
        settle();
        QVERIFY(d.canCancel());
        // The cancel of an incoming payment is not presented as dangerous, and the hold line
        // explains that the network is checked first.
        QVERIFY(!d.cancelDanger());
        QVERIFY(d.holdLine().endsWith(QStringLiteral("the wallet checks the network first.")));
        QCOMPARE(clock->pendingTimers(), std::size_t(0));  // the tick stops with the hold
    }

    void cancelRefusedIsToldApartByItsFlag() {
        Tx in = payment(3, TxDirection::received, TxState::waitingRecipient);
        // An hour old, so the hold is long over and cancelling is on offer from the start.
        in.createdAt = kNow.addSecs(-3600);
        wallet->txs = std::vector<Tx>{in};
        open();
        TxDetailModel d;
        d.setClock(clock);
        d.setController(controller.get());
        d.setTxId(3);
        QVERIFY(d.canCancel());
        QSignalSpy toasts(&d, &WalletViewModel::toast);
        // The same English words without the flag are an ordinary failure.
        DeskError plain = DeskError::of(QStringLiteral("Not cancelled: the node already has this payment."));
        // The fake returns this error for every cancel until another one is set.
        wallet->cancelError = plain;
        d.cancel();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toInt(), int(Tone::risk));
        // An ordinary failure may pass, so the button stays and the toast has the tone of a risk.
        QVERIFY(d.canCancel());
        DeskError refused = DeskError::of(QStringLiteral("any words"));
        // The kind is what tells a refusal by the network from a failure. The words are chosen to
        // be meaningless so that nothing can depend on them.
        refused.kind = DeskErrorKind::cancelRefused;
        wallet->cancelError = refused;
        d.cancel();
        QTRY_COMPARE(toasts.size(), 2);
        QCOMPARE(toasts[1][0].toInt(), int(Tone::info));
        // The payment is on the network, so another attempt cannot succeed. Only this model
        // remembers it, which is why later cases with a new model start with the button again.
        QVERIFY(!d.canCancel());  // never offered again while this detail lives
        QVERIFY(!d.busy());
    }

    void aFailedLabelSaveAndARefusedCancelAreToldInTheWindowsLanguage() {
        // A German window: the toast's title and its reason are German, and the
        // backend's English words reach neither.
        auto de = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(de);
        Tx in = payment(3, TxDirection::received, TxState::waitingRecipient);
        in.createdAt = kNow.addSecs(-3600);
        wallet->txs = std::vector<Tx>{in};
        // Stands for any backend text. The last check of the loop looks for "store" in the toast,
        // so that word must not occur in the expected German texts.
        const QString english = QStringLiteral("the store refused the write");
        struct Case {
            const char* what;
            DeskError failure;
            QString title;
            QString text;
        };
        // Kind and words given together. For a refusal the title says everything, and the expected
        // text is empty.
        DeskError refused = DeskError::of(DeskErrorKind::cancelRefused, english);
        const Case cases[] = {
            {"a label the store refused", DeskError::of(english), (*de)->deskTxLabelNotSaved(),
             (*de)->deskErrSomethingWrong()},
            {"a label refused in the catalogue's words",
             DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletBusy), (*de)->deskTxLabelNotSaved(),
             (*de)->deskErrWalletBusy()},
            {"a cancel the network refused", refused, (*de)->txDetailsCancelRefusedOnNetwork(), QString()},
            {"a cancel that failed", DeskError::of(english), (*de)->deskTxNotCancelled(),
             (*de)->deskErrSomethingWrong()},
        };
        // A new controller and a new model for each row: a refused cancel would otherwise take the
        // button away from the rows after it.
        for (const Case& c : cases) {
            open();
            TxDetailModel d;
            d.setClock(clock);
            d.setTexts(de->get());
            d.setController(controller.get());
            d.setTxId(3);
            QSignalSpy toasts(&d, &WalletViewModel::toast);
            // The expected title tells which action the row is about, so the table needs no column
            // for it.
            const bool cancel = c.title != (*de)->deskTxLabelNotSaved();
            // Sets the error for the action in question and clears the other, so a toast can stem
            // only from the intended call.
            wallet->labelError = cancel ? std::nullopt : std::optional<DeskError>(c.failure);
            wallet->cancelError = cancel ? std::optional<DeskError>(c.failure) : std::nullopt;
            if (cancel)
                d.cancel();
            else
                d.saveLabel(QStringLiteral("Miete"));
            QTRY_COMPARE(toasts.size(), 1);
            QCOMPARE(toasts[0][1].toString(), c.title);
            QCOMPARE(toasts[0][2].toString(), c.text);
            QVERIFY2(!toasts[0][2].toString().contains(QStringLiteral("store")), c.what);
        }
        // Leaves the wallet without errors.
        wallet->labelError.reset();
        wallet->cancelError.reset();
    }

    void labelsSaveTrimmedAndOnlyWhenChanged() {
        Tx t = payment(2, TxDirection::sent, TxState::confirmed);
        t.label = QStringLiteral("rent");
        wallet->txs = std::vector<Tx>{t};
        open();
        TxDetailModel d;
        d.setController(controller.get());
        d.setTxId(2);
        QSignalSpy toasts(&d, &WalletViewModel::toast);
        // Equal to the stored label once trimmed, so nothing is stored and no toast appears.
        d.saveLabel(QStringLiteral("  rent "));
        QCoreApplication::processEvents();
        QCOMPARE(toasts.size(), 0);
        // An empty text removes the label and gets a toast with words of its own.
        d.saveLabel(QString());
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Label removed"));
    }

    void oneLabelEditorIsOpenAndOpeningAnotherSavesTheFirst() {
        Tx rent = payment(1, TxDirection::sent, TxState::confirmed);
        // One payment without a label and one with, so adding, removing and replacing can each be
        // followed.
        Tx gift = payment(2, TxDirection::received, TxState::confirmed);
        gift.label = QStringLiteral("gift");
        wallet->txs = std::vector<Tx>{rent, gift};
        open();
        ActivityModel list;
        list.setController(controller.get());
        // A list and an open detail exist at the same time. Each must save only what was typed in
        // its own place, which the separate toast spies can tell.
        TxDetailModel detail;
        detail.setController(controller.get());
        detail.setTxId(2);
        QSignalSpy toasts(&list, &ActivityModel::toast);
        QSignalSpy detailToasts(&detail, &WalletViewModel::toast);
        // One editor state for the whole process, which is how it can know that another field is
        // open. It also means that the case has to leave it closed.
        TxLabelEditing& editing = *TxLabelEditing::instance();
        // The site is part of an editor's identity: the same payment can be edited in its row or
        // in the detail's title, and the two are not the same editor.
        const QString row = QStringLiteral("row");
        // Reads what the wallet was asked to store, as the payment's key and the label, where a
        // missing label means removal. at() fails loudly if the entry is not there.
        auto stored = [this](std::size_t i) { return wallet->labels.at(i); };

        // Opening the second row's editor saves what the first one holds.
        editing.open(rent.key(), row, QString());
        // The draft is kept in the shared state and not in the text field, so it is still there
        // when another editor opens.
        editing.setDraft(rent.key(), row, QStringLiteral("  Rent for March "));
        editing.open(gift.key(), row, QStringLiteral("gift"));
        QVERIFY(editing.isOpen(gift.key(), row));
        QVERIFY(!editing.isOpen(rent.key(), row));
        QTRY_COMPARE(wallet->labels.size(), std::size_t(1));
        // Stored trimmed and under the first payment's key, although the editor has moved on to
        // the second.
        QCOMPARE(stored(0), std::pair(rent.key(), std::optional<QString>(QStringLiteral("Rent for March"))));
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Label added"));
        // The first field's late focus-out and typing touch neither site.
        editing.setDraft(rent.key(), row, QStringLiteral("late"));
        // A field that loses the focus commits late. Its key no longer matches the open editor, so
        // it must not store "late" nor close the other one.
        editing.commit(rent.key(), row);
        QVERIFY(editing.isOpen(gift.key(), row));

        // Escape closes without saving.
        editing.setDraft(gift.key(), row, QStringLiteral("other"));
        editing.cancel(gift.key(), row);
        // An empty key means that no editor is open.
        QCOMPARE(editing.key(), QString());
        QCoreApplication::processEvents();
        QCOMPARE(wallet->labels.size(), std::size_t(1));

        // Enter on an emptied field removes the label; an unchanged one stores nothing.
        editing.open(gift.key(), row, QStringLiteral("gift"));
        // The draft still equals the text the editor was opened with, so the commit closes it and
        // stores nothing.
        editing.commit(gift.key(), row);
        QCoreApplication::processEvents();
        QCOMPARE(wallet->labels.size(), std::size_t(1));
        editing.open(gift.key(), row, QStringLiteral("gift"));
        editing.setDraft(gift.key(), row, QString());
        editing.commit(gift.key(), row);
        // The editor closes at the commit itself and does not wait for the wallet to answer.
        QCOMPARE(editing.key(), QString());
        QTRY_COMPARE(wallet->labels.size(), std::size_t(2));
        QCOMPARE(stored(1), std::pair(gift.key(), std::optional<QString>()));
        QTRY_COMPARE(toasts.size(), 2);
        QCOMPARE(toasts[1][1].toString(), QStringLiteral("Label removed"));

        // The detail's title is a site of its own: a row's pen saves it through the
        // detail, once, and the list does not store it again.
        editing.open(gift.key(), QStringLiteral("detail"), QString());
        // This draft belongs to the site "detail", so the save has to go through the detail model,
        // whose toast is counted separately.
        editing.setDraft(gift.key(), QStringLiteral("detail"), QStringLiteral("Bike from Ola"));
        editing.open(rent.key(), row, QStringLiteral("Rent for March"));
        QTRY_COMPARE(wallet->labels.size(), std::size_t(3));
        QCOMPARE(stored(2), std::pair(gift.key(), std::optional<QString>(QStringLiteral("Bike from Ola"))));
        QTRY_COMPARE(detailToasts.size(), 1);
        // Lets a possible second save by the list come through before the counts are compared.
        QCoreApplication::processEvents();
        QCOMPARE(wallet->labels.size(), std::size_t(3));
        QCOMPARE(toasts.size(), 2);
        // Closes the editor that is still open, as the shared state would otherwise carry over
        // into the next case.
        editing.cancel(rent.key(), row);

        // The saved labels are what the search finds.
        list.setQuery(QStringLiteral("rent for"));
        // Matches "Rent for March" by its beginning and in any case, so the list already holds the
        // new label and not just the wallet.
        QCOMPARE(list.shown().size(), std::size_t(1));
        QCOMPARE(list.shown().front().fallbackId, std::int64_t(1));
        list.setQuery(QStringLiteral("bike"));
        QCOMPARE(list.shown().size(), std::size_t(1));
        QCOMPARE(list.shown().front().fallbackId, std::int64_t(2));
    }

    void addressKinds_data() {
        // "address" is the cleaned form expected back. For text that is no address it is the input
        // itself, so the field can go on showing what was typed.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        // Forty characters is the shortest relay key accepted; the row after it, with 39, shows
        // the other side of the limit.
        const QString relay40 = QString(40, QLatin1Char('z'));
        const QString onion = QString(55, QLatin1Char('a')) + QStringLiteral("d.onion");
        QTest::newRow("relay, 40 characters") << relay40 << int(AddressKind::murabox) << relay40;
        QTest::newRow("relay, 39 characters") << relay40.left(39) << int(AddressKind::none) << relay40.left(39);
        // Keys are often copied with blanks or line ends in them. The scheme and the blank go, and
        // the server after the "@" stays, as it is needed to deliver.
        QTest::newRow("relay with spaces and server")
            << QStringLiteral("murabox://") + relay40.left(20) + QStringLiteral(" ") + relay40.left(20) +
                   QStringLiteral("@relay.example")
            << int(AddressKind::murabox) << relay40 + QStringLiteral("@relay.example");
        // The length is right, but the digit 0 is not accepted in a key, so the length alone does
        // not make a relay address.
        QTest::newRow("relay shape with a 0")
            << QString(39, QLatin1Char('z')) + QStringLiteral("0") << int(AddressKind::none)
            << QString(39, QLatin1Char('z')) + QStringLiteral("0");
        QTest::newRow("http with a host") << QStringLiteral("http://192.168.1.5:3415") << int(AddressKind::http)
                                          << QStringLiteral("http://192.168.1.5:3415");
        // A scheme with nothing behind it must not count as an address that could be called.
        QTest::newRow("http without a host")
            << QStringLiteral("https://") << int(AddressKind::none) << QStringLiteral("https://");
        // The host's ending makes it a Tor address although it was written with http, and the
        // scheme is dropped from the result.
        QTest::newRow("onion") << QStringLiteral("http://") + onion << int(AddressKind::tor) << onion;
        QTest::newRow("a plain word") << QStringLiteral("alice") << int(AddressKind::none) << QStringLiteral("alice");
    }
    void addressKinds() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, address);
        const ParsedAddress p = parseDeskAddress(text);
        QCOMPARE(int(p.kind), kind);
        QCOMPARE(p.address, address);
    }

    // The address and the slate id carry a copy button; a file's name and a
    // missing slate id do not.
    void detailOffersCopiesOfTheAddressAndTheSlateId() {
        Tx relay = payment(1, TxDirection::sent, TxState::confirmed);
        Tx file = payment(2, TxDirection::sent, TxState::waitingRecipient);
        // A file payment has a path as its counterparty, and its slate id is cleared below, so
        // neither value qualifies for a copy button.
        file.method = TxMethod::file;
        file.counterparty = QStringLiteral("/home/ann/Downloads/pay-ann.tx");
        file.slateId.clear();
        wallet->txs = std::vector<Tx>{relay, file};
        open();
        // Lists the copy buttons as "key=value/label", one string each, so a single comparison
        // covers which buttons exist, what they copy and how they are named.
        auto copies = [](const QVariantList& facts) {
            QStringList out;
            for (const QVariant& f : facts) {
                const QVariantMap m = f.toMap();
                if (m.contains(QStringLiteral("copy")))
                    out << m.value(QStringLiteral("copyKey")).toString() + QLatin1Char('=') +
                               m.value(QStringLiteral("copy")).toString() + QLatin1Char('/') +
                               m.value(QStringLiteral("copyLabel")).toString();
            }
            return out;
        };
        TxDetailModel d;
        d.setClock(clock);
        d.setController(controller.get());
        d.setTxId(1);
        // The copied value is the full address with its scheme, not the shortened form shown
        // elsewhere.
        QCOMPARE(copies(d.facts()),
                 QStringList{QStringLiteral("tx-copy-address=murabox://peer1@relay.example/Copy address")});
        QCOMPARE(copies(d.techFacts()), QStringList{QStringLiteral("tx-copy-slate=slate-1/Copy slate id")});
        d.setTxId(2);
        QVERIFY(copies(d.facts()).isEmpty());
        QVERIFY(copies(d.techFacts()).isEmpty());
    }

    // The technical facts name the status and type in the catalogue's words, in the page's language.
    void detailTechFactsSpeakTheCatalogue() {
        // Confirming at 2 of 10, so the status has to come from the row's own wording, which
        // counts, and not from a fixed word for the state.
        Tx sent = payment(1, TxDirection::sent, TxState::confirming);
        sent.confirmations = 2;
        sent.confirmationsNeeded = 10;
        Tx reward = payment(2, TxDirection::received, TxState::confirmed);
        reward.coinbase = true;
        reward.confirmations = 2000;
        wallet->txs = std::vector<Tx>{sent, reward};
        open();
        auto de = german();
        const AppLocalizations& en = AppLocalizations::english();
        struct Case {
            qint64 id;
            // A null pointer asks the model for its default language.
            AppLocalizations* texts;  // none: English
            QString status;
            QString type;
        };
        // The first payment is checked in both languages; its German words are taken from the
        // catalogue, so the row does not fix them a second time.
        const Case cases[] = {
            {1, nullptr, QStringLiteral("Confirming 2/10"), QStringLiteral("Sent")},
            {2, nullptr, QStringLiteral("Received"), QStringLiteral("Mining reward")},
            {1, de.get(), statusOf(*de, sent).text, de->deskTxSent()},
        };
        for (const auto& c : cases) {
            const AppLocalizations& l = c.texts ? *c.texts : en;
            TxDetailModel d;
            d.setClock(clock);
            d.setTexts(c.texts);
            d.setController(controller.get());
            d.setTxId(c.id);
            // The facts are put into a map by their label. The lookups below use the labels of the
            // same language, so a label in the wrong language fails as well.
            QMap<QString, QString> facts;
            for (const QVariant& f : d.techFacts())
                facts[f.toMap().value(QStringLiteral("label")).toString()] =
                    f.toMap().value(QStringLiteral("value")).toString();
            QCOMPARE(facts.value(l.deskTxTechState()), c.status);
            QCOMPARE(facts.value(l.deskTxTechType()), c.type);
            // Internal names of states and types, which must not appear as values.
            for (const QString& raw : {QStringLiteral("confirming"), QStringLiteral("confirmed"),
                                       QStringLiteral("TxSent"), QStringLiteral("ConfirmedCoinbase")})
                QVERIFY2(!facts.values().contains(raw), qPrintable(raw));
        }
    }

    // The explorer's page is offered for a confirmed payment with a height,
    // and only while the settings name an explorer.
    void detailExplorerLinkNeedsAConfirmedHeightAndAnExplorer() {
        // Three payments that each lack something or not: confirmed with a height, a height but
        // not yet confirmed, and confirmed without a height.
        Tx confirmed = payment(1, TxDirection::received, TxState::confirmed);
        confirmed.height = 123456;
        Tx confirming = payment(2, TxDirection::received, TxState::confirming);
        confirming.height = 123460;
        Tx noHeight = payment(3, TxDirection::received, TxState::confirmed);
        wallet->txs = std::vector<Tx>{confirmed, confirming, noHeight};
        open();
        TxDetailModel d;
        d.setClock(clock);
        d.setController(controller.get());
        d.setTxId(1);
        QCOMPARE(d.explorerLink(), QString());  // the shipped settings name none
        // Replaces the settings after the payment was chosen. The link is there on the next call,
        // so it is built from the current settings each time it is asked for.
        testing::loadShippedSettings(std::nullopt, QStringLiteral("https://explorer.example/block/{height}"));
        // The placeholder in braces is replaced by the payment's height.
        QCOMPARE(d.explorerLink(), QStringLiteral("https://explorer.example/block/123456"));
        d.setTxId(2);
        // The block of a payment that is still confirming may yet be replaced, so its height alone
        // is not enough for a link.
        QCOMPARE(d.explorerLink(), QString());
        d.setTxId(3);
        QCOMPARE(d.explorerLink(), QString());
        // Puts the shipped settings back, which name no explorer.
        testing::loadShippedSettings();
    }

    void foundPaymentDetailsAreCheckedStoredAndTold() {
        // A payment found on the chain, with nothing known about its sender, is the one that can
        // be given details by hand.
        Tx found = payment(3, TxDirection::received, TxState::confirmed);
        found.restored = true;
        found.counterparty.reset();
        Tx typed = payment(4, TxDirection::received, TxState::confirmed);
        typed.restored = true;
        typed.counterparty = QStringLiteral("http://192.168.1.5:3415");
        typed.transport = QStringLiteral("http");
        typed.note = QStringLiteral("from the shop");
        // Marks the three values as typed by the user. This makes the detail say that the payment
        // already has details, and it opens the dialog for editing.
        typed.manualFields = {ManualField::counterparty, ManualField::transport, ManualField::note};
        // A label is hand-entered too, but this payment was not found on the chain, so it gets no
        // details dialog.
        Tx live = payment(5, TxDirection::received, TxState::confirmed);
        live.manualFields = {ManualField::label};
        wallet->txs = std::vector<Tx>{found, typed, live};
        open();

        TxDetailModel detail;
        detail.setController(controller.get());
        detail.setTxId(5);
        QVERIFY(!detail.detailsOffered());  // a live payment carries its own facts
        detail.setTxId(4);
        QVERIFY(detail.detailsOffered() && detail.detailsHad());

        TxDetailsModel d;
        d.setController(controller.get());
        QSignalSpy toasts(&d, &WalletViewModel::toast);
        QSignalSpy done(&d, &TxDetailsModel::done);
        // Choosing the payment fills the fields from it. Here all are empty, and the title says
        // "Add" and not "Edit".
        d.setTxId(3);
        QCOMPARE(d.title(), QStringLiteral("Add details"));
        QCOMPARE(d.sender(), QString());

        // Nothing changed: closes without storing or telling.
        d.save();
        // "done" closes the dialog. It comes although nothing was stored, since the user asked to
        // finish.
        QCOMPARE(done.size(), 1);
        QVERIFY(wallet->details.empty());

        // A plain word is no address: the error stays until the next keystroke.
        d.setSender(QStringLiteral("alice"));
        d.save();
        // The check is made on saving and not while typing, so an unfinished address is not marked
        // as wrong.
        QVERIFY(d.badSender());
        QCOMPARE(done.size(), 1);
        QVERIFY(wallet->details.empty());
        // Any change clears the mark, even one that leaves the address just as wrong; the next
        // save checks it again.
        d.setSender(QStringLiteral("alice "));
        QVERIFY(!d.badSender());

        // The note stops at its limit.
        d.setNote(QString(TxDetailsModel::kNoteLimit + 1, QLatin1Char('n')));
        // The excess character is cut off at input, so what is stored cannot exceed the limit.
        QCOMPARE(d.note().size(), TxDetailsModel::kNoteLimit);

        // A refused store keeps what was typed and says why.
        const QString relay = QString(44, QLatin1Char('z'));
        // A key of 44 characters with a scheme, a leading blank and a blank in the middle, all of
        // which the parser removes before the value is stored.
        d.setSender(QStringLiteral(" murabox://") + relay.left(22) + QStringLiteral(" ") + relay.mid(22));
        d.setVia(QStringLiteral("murabox"));
        d.setNote(QStringLiteral("  market  "));
        // This error builds its sentence from the catalogue when it is shown and puts the detail
        // into it, so it can be told in any language and still name the cause.
        wallet->detailsError = DeskError::l10n(
            [](const AppLocalizations& l) { return l.deskErrDiskDetail(QStringLiteral("read-only file")); });
        d.save();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][1].toString(), QStringLiteral("Details not saved"));
        QCOMPARE(toasts[0][2].toString(), QStringLiteral("Disk error: read-only file"));
        QVERIFY(!d.busy());
        // The dialog stays open, as closing it would lose what was typed.
        QCOMPARE(done.size(), 1);
        // The fake records the attempt although it refuses it. The order is the payment's key, the
        // address, the note and the method, each in its cleaned form: without the scheme and the
        // blanks.
        QCOMPARE(wallet->details.back(),
                 (QStringList{found.key(), relay, QStringLiteral("market"), QStringLiteral("murabox")}));

        wallet->detailsError.reset();
        // Saved again without typing anything: the fields were kept after the failure.
        d.save();
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(toasts.back()[1].toString(), QStringLiteral("Details added"));

        // A payment that had details: changed is "saved", all cleared is "removed".
        const struct {
            bool clear;
            const char* toast;
        } cases[] = {{false, "Details saved"}, {true, "Details removed"}};
        // The order of the two rows matters. The first changes the note, the second clears
        // everything, and the last comparison below looks at the entry the second one made.
        for (const auto& c : cases) {
            d.setTxId(4);
            QCOMPARE(d.title(), QStringLiteral("Edit details"));
            QCOMPARE(d.via(), QStringLiteral("http"));
            if (c.clear) {
                d.setSender(QString());
                d.setVia(QString());
                d.setNote(QString());
            } else {
                d.setNote(QStringLiteral("from the shop, paid twice"));
            }
            // The number of finished saves so far, as the count runs on from the steps above.
            const auto before = done.size();
            d.save();
            QTRY_COMPARE(done.size(), before + 1);
            QCOMPARE(toasts.back()[1].toString(), QLatin1String(c.toast));
        }
        // Cleared fields are sent as empty strings, so the wallet removes the old values and does
        // not merely leave them alone.
        QCOMPARE(wallet->details.back(), (QStringList{typed.key(), QString(), QString(), QString()}));
    }

    // "Choose contact" in the details dialog: the sender becomes the contact's
    // relay address, else its Tor address, else its HTTP address, else empty.
    void foundPaymentSenderComesFromAChosenContact() {
        const QString relay = QStringLiteral("9wQkBq7Mh3Xv2cJd8fLr5TnYpGsEa4KuWz6Hb1NmVoPi");
        const QString onion = QStringLiteral("http://") + QString(55, QLatin1Char('a')) + QStringLiteral("d.onion");
        const QString http = QStringLiteral("https://pay.example.net:3415");
        // Makes a contact with any mix of the three addresses. The name equals the id, as it plays
        // no part here.
        const auto make = [](const char* id, std::optional<QString> r, std::optional<QString> t,
                             std::optional<QString> h) {
            Contact c;
            c.id = QString::fromLatin1(id);
            c.name = c.id;
            c.murabox = std::move(r);
            c.tor = std::move(t);
            c.http = std::move(h);
            return c;
        };
        // One contact for each step of the order of preference, and one whose relay address is
        // only blanks. That one has to count as missing, or the sender would become blank instead
        // of the http address.
        wallet->contactList =
            std::vector<Contact>{make("all", relay, onion, http), make("tor-http", std::nullopt, onion, http),
                                 make("http", std::nullopt, std::nullopt, http),
                                 make("blank-relay", QStringLiteral("  "), std::nullopt, http),
                                 make("none", std::nullopt, std::nullopt, std::nullopt)};
        Tx found = payment(3, TxDirection::received, TxState::confirmed);
        found.restored = true;
        found.counterparty.reset();
        wallet->txs = std::vector<Tx>{found};
        open();
        TxDetailsModel d;
        d.setController(controller.get());
        d.setTxId(3);

        const struct {
            const char* id;
            QString sender;
        } cases[] = {{"all", relay}, {"tor-http", onion}, {"http", http}, {"blank-relay", http}, {"none", QString()}};
        for (const auto& c : cases) {
            // Each pick follows a typed word the dialog refused.
            d.setSender(QStringLiteral("alice"));
            // The refused word leaves the error mark set, so each row also shows that a pick
            // clears it.
            d.save();
            QVERIFY(d.badSender());
            d.useContact(QString::fromLatin1(c.id));
            // A contact without any address empties the field. The word typed before must not
            // stay, as it would then pass for that contact's address.
            QCOMPARE(d.sender(), c.sender);
            QVERIFY2(!d.badSender(), c.id);
        }
        // An id the book does not hold changes nothing.
        d.setSender(QStringLiteral("alice"));
        d.save();
        // A contact can be deleted while the picker is open. The field and its error mark both
        // stay as they were.
        d.useContact(QStringLiteral("gone"));
        QCOMPARE(d.sender(), QStringLiteral("alice"));
        QVERIFY(d.badSender());

        // The picked address is what is stored, in the parser's form.
        d.useContact(QStringLiteral("tor-http"));
        d.save();
        QTRY_VERIFY(!wallet->details.empty());
        QCOMPARE(wallet->details.back().value(1), onion.mid(int(qstrlen("http://"))));
    }

    void actionsOfASignedButUnpostedSend() {
        // The payment is signed and out of the wallet's hands only in part: the network does not
        // have it, so it can be posted again as well as cancelled.
        Tx t = payment(4, TxDirection::sent, TxState::posted);
        t.notPosted = true;
        const TxActions a = txActionsOf(t, kNow, std::nullopt);
        // "Send again" is left out because the recipient has already answered; only the last step
        // has to be repeated.
        QVERIFY(a.cancel && a.postAgain && !a.finalize && !a.sendAgain);
        QCOMPARE(
            nowText(en, t),
            QStringLiteral(
                "Not on the network. The node did not take this payment. Post it again; it cannot go through twice."));
        Tx file = payment(5, TxDirection::sent, TxState::waitingRecipient);
        file.method = TxMethod::file;
        const TxActions f = txActionsOf(file, kNow, std::nullopt);
        // A file send waits for its response, so it can be finalized, and as nothing is signed yet
        // there is nothing to post.
        QVERIFY(f.cancel && f.finalize && !f.postAgain);
        Tx imported = file;
        imported.fromBackup = true;
        const TxActions i = txActionsOf(imported, kNow, std::nullopt);
        // The same payment as an imported record offers nothing, since the data needed to act on
        // it is not part of this wallet.
        QVERIFY(!i.cancel && !i.finalize && !i.postAgain && !i.sendAgain);
    }

    // The detail of a payment the linked installation made or took offers
    // none of the steps that need its slate, which only that one holds.
    void aLinkedDevicesPaymentOffersNoActionsInItsDetail() {
        // Three payments that between them reach the different actions: one can be finalized, one
        // posted again, and the incoming one is on hold or can be cancelled.
        Tx file = payment(5, TxDirection::sent, TxState::waitingRecipient);
        file.method = TxMethod::file;
        Tx unposted = payment(4, TxDirection::sent, TxState::posted);
        unposted.notPosted = true;
        Tx incoming = payment(6, TxDirection::received, TxState::waitingRecipient);
        for (Tx t : {file, unposted, incoming}) {
            // First shown without the device name. If none of these payments had an action to
            // begin with, the second half would prove nothing.
            const TxActions ours = txActionsOf(t, kNow, std::nullopt);
            QVERIFY(ours.cancel || ours.finalize || ours.postAgain || ours.hold);
            // The copy from the loop is changed, and the device's name is the only difference
            // between the two results.
            t.deviceName = QStringLiteral("Laptop");
            const TxActions a = txActionsOf(t, kNow, std::nullopt);
            QVERIFY(!a.cancel && !a.finalize && !a.postAgain && !a.sendAgain && !a.hold);
        }
    }

    // --- outputs ------------------------------------------------------------

    void lockHeightNote_data() {
        // "status" false stands for a node that never answered. The tip is ignored in that row.
        QTest::addColumn<bool>("status");
        QTest::addColumn<qint64>("tip");
        QTest::addColumn<QString>("note");
        QTest::newRow("no node status") << false << qint64(0) << "blocks to go unknown";
        // The lock height in the case is 1200, so a tip at 1000 leaves 200 blocks.
        QTest::newRow("tip below the lock") << true << qint64(1000) << "200 blocks to go";
        QTest::newRow("one block to go") << true << qint64(1199) << "1 block to go";
        // At the lock height itself the wait is over, and no note is shown instead of "0 blocks to
        // go".
        QTest::newRow("tip at the lock") << true << qint64(1200) << "";
    }
    void lockHeightNote() {
        QFETCH(bool, status);
        Output o = output(QStringLiteral("08aa"), OutputStatus::immature);
        o.coinbase = true;
        o.lockHeight = 1200;
        QFETCH(qint64, tip);
        QFETCH(QString, note);
        // A missing height must stay missing. If it were passed on as 0, the note would claim
        // 1,200 blocks to go.
        const auto tipHeight = status ? std::optional<std::int64_t>(tip) : std::nullopt;
        QCOMPARE(outputNote(en, o, tipHeight).value_or(QString()), note);
    }

    void outputsScreenWithoutStatusSaysUnknown() {
        Output o = output(QStringLiteral("08aa"), OutputStatus::immature);
        o.lockHeight = 2'915'234;
        wallet->outs = std::vector<Output>{o};
        // The same situation on the whole screen: the status exists, but it carries no height, and
        // the model must not fill in a number.
        ServiceStatus unknown;  // the node never answered: no tip height
        unknown.nodeHealth = ServiceHealth::down;
        wallet->stat = unknown;
        open();
        OutputsModel m;
        m.setController(controller.get());
        // The outputs are read asynchronously after the controller is attached, so the rows can be
        // looked at only once this holds.
        QTRY_VERIFY(m.loaded());
        QCOMPARE(m.data(m.index(0), OutputsModel::RowRole).toMap()[QStringLiteral("note")].toString(),
                 QStringLiteral("blocks to go unknown"));
    }

    void tilesHaveTheirGlyphsAndTheLockedNoteOnlyWhileCoinsAreLocked() {
        // Spendable and locked coins are set and nothing is immature, so the immature tile has no
        // reason to appear.
        Balance b;
        b.spendable = mura(2);
        b.locked = mura(1);
        wallet->bal = b;
        wallet->outs = std::vector<Output>{output(QStringLiteral("0a"), OutputStatus::unspent)};
        open();
        OutputsModel m;
        m.setController(controller.get());
        QTRY_VERIFY(m.loaded());
        // Finds a tile by its key. An empty map means that there is no such tile, which is what
        // the check on "immature" relies on.
        auto tileOf = [&m](const char* key) {
            for (const QVariant& v : m.tiles())
                if (v.toMap()[QStringLiteral("key")].toString() == QLatin1String(key)) return v.toMap();
            return QVariantMap{};
        };
        QCOMPARE(tileOf("spendable")[QStringLiteral("glyph")].toString(), QStringLiteral("check-circle"));
        QCOMPARE(tileOf("confirming")[QStringLiteral("glyph")].toString(), QStringLiteral("ring"));
        QCOMPARE(tileOf("locked")[QStringLiteral("glyph")].toString(), QStringLiteral("lock"));
        // The total is a sum and not a state of coins, so it has no glyph.
        QCOMPARE(tileOf("total")[QStringLiteral("glyph")].toString(), QString());
        QVERIFY(tileOf("immature").isEmpty());
        QVERIFY(tileOf("locked")[QStringLiteral("hint")].toString().startsWith(
            QStringLiteral("Locked outputs are being spent by a transaction in progress.")));
        QCOMPARE(tileOf("spendable")[QStringLiteral("hint")].toString(), QString());
        // Once nothing is locked the note goes.
        b.locked = 0;
        // The changed balance reaches the model by an ordinary refresh, and the tile itself stays
        // while its note goes.
        wallet->bal = b;
        ok(controller->refresh());
        QTRY_COMPARE(tileOf("locked")[QStringLiteral("hint")].toString(), QString());
        // A spendable row carries its confirmations for narrow lists.
        QCOMPARE(m.data(m.index(0), OutputsModel::RowRole).toMap()[QStringLiteral("confirmationsText")].toString(),
                 QStringLiteral("0 confirmations"));
    }

    void tileCountsWaitForTheOutputs() {
        Balance b;
        // Balance and outputs are read separately. Here the first succeeds and the second fails,
        // so the tiles know their amounts but not their counts.
        b.spendable = mura(2);
        wallet->bal = b;
        wallet->outs = std::vector<Output>{output(QStringLiteral("0a"), OutputStatus::unspent)};
        // Fails the reading of the outputs until it is cleared below.
        wallet->outputsError = DeskError::of(QStringLiteral("wallet busy."));
        open();
        OutputsModel m;
        m.setController(controller.get());
        QTRY_VERIFY(m.failed());
        // The balance is known, the outputs are not: every count is a placeholder, none reads 0.
        QVERIFY(!m.tiles().isEmpty());
        for (const QVariant& v : m.tiles()) {
            const QVariantMap t = v.toMap();
            // The placeholder flag is set in each tile, while its count is empty and not marked as
            // zero. "0 outputs" beside a balance of 2 would look like lost coins.
            QVERIFY2(t[QStringLiteral("loading")].toBool(), qPrintable(t[QStringLiteral("key")].toString()));
            QCOMPARE(t[QStringLiteral("count")].toString(), QString());
            QVERIFY(!t[QStringLiteral("countZero")].toBool());
        }
        wallet->outputsError.reset();
        m.refresh();
        // Lets the refresh start and reach its wait on the clock. Advancing the clock before that
        // would be lost on it.
        QCoreApplication::processEvents();
        clock->advance(1000ms);  // the sync takes a second
        QTRY_VERIFY(m.loaded());
        QMap<QString, QVariantMap> tiles;
        for (const QVariant& v : m.tiles()) tiles[v.toMap()[QStringLiteral("key")].toString()] = v.toMap();
        QVERIFY(!tiles[QStringLiteral("spendable")][QStringLiteral("loading")].toBool());
        QCOMPARE(tiles[QStringLiteral("spendable")][QStringLiteral("count")].toString(), QStringLiteral("1 output"));
        QVERIFY(!tiles[QStringLiteral("spendable")][QStringLiteral("countZero")].toBool());
        // A known zero is now shown as such and marked, so the view can draw it more faintly.
        QCOMPARE(tiles[QStringLiteral("locked")][QStringLiteral("count")].toString(), QStringLiteral("0 outputs"));
        QVERIFY(tiles[QStringLiteral("locked")][QStringLiteral("countZero")].toBool());
    }

    void outputWordsAndCounts() {
        // A coinbase output not yet in a block. Its copy below has a known category, and this is
        // enough to change the word from "mining" to "confirming".
        Output mining = output(QStringLiteral("a1"), OutputStatus::unconfirmed);
        mining.coinbase = true;
        Output categorised = mining;
        categorised.categoryKnown = true;
        // Both flags are set; the unpaid invoice is the more useful word and has to win.
        Output both = output(QStringLiteral("a3"), OutputStatus::unconfirmed);
        both.unpaidInvoice = true;
        both.awaitingFinalization = true;
        Output finalizing = output(QStringLiteral("a4"), OutputStatus::unconfirmed);
        finalizing.awaitingFinalization = true;
        QCOMPARE(outputWordOf(mining), OutputWord::mining);
        QCOMPARE(outputWordOf(categorised), OutputWord::confirming);
        QCOMPARE(outputWordOf(both), OutputWord::unpaidInvoice);
        // The three states add up to 3, but the total is 2, so the total must not be computed as
        // their sum. The spent output appears in none of the counts.
        const OutputCounts c = outputCounts(
            {finalizing, both, output("s", OutputStatus::unspent), output("x", OutputStatus::spent), mining});
        QCOMPARE(c, (OutputCounts{.confirming = 1, .immature = 1, .locked = 0, .spendable = 1, .total = 2}));
        // Thirteen characters stay whole, because six, a sign and six would save nothing. From
        // fourteen on the middle is replaced.
        QCOMPARE(shortCommitment(QStringLiteral("0123456789abc")), QStringLiteral("0123456789abc"));
        QCOMPARE(shortCommitment(QStringLiteral("0123456789abcd")), QStringLiteral("012345…89abcd"));
    }

    void outputsFilterSearchAndPages() {
        // 21 unspent outputs fill one page of 20 and begin a second, and one spent output is
        // hidden until it is asked for. The numbers are padded with a zero so that each commitment
        // has the same length.
        std::vector<Output> outs;
        for (int i = 0; i < 21; ++i)
            outs.push_back(output(QStringLiteral("c0ffee%1").arg(i, 2, 10, QLatin1Char('0')), OutputStatus::unspent));
        outs.push_back(output(QStringLiteral("deadbeef"), OutputStatus::spent));
        wallet->outs = outs;
        open();
        OutputsModel m;
        m.setController(controller.get());
        QTRY_VERIFY(m.loaded());
        QCOMPARE(m.pages(), 2);
        m.setPage(1);
        QCOMPARE(m.rowCount(), 1);
        // Trimmed and in any case, like the search of the activity. The one output it fits is
        // spent, and the search does not bring hidden outputs back.
        m.setQuery(QStringLiteral("  DEADBEEF "));
        QCOMPARE(m.matching(), 0);  // spent is hidden
        // Clears the query, so the next step begins without the padded one.
        m.clearFilter();
        m.setQuery(QStringLiteral("DEAD"));
        m.setShowSpent(true);
        QCOMPARE(m.matching(), 1);
        // The screen was on the second page before. A search or a filter goes back to the first,
        // as the page number has no meaning in the new list.
        QCOMPARE(m.page(), 0);
    }

    void aStaleEstimateNeverWinsOverANewerOne() {
        // Two spendable outputs, so that there is something to consolidate as well as to split.
        wallet->outs = std::vector<Output>{output("a", OutputStatus::unspent), output("b", OutputStatus::unspent)};
        Balance b;
        b.spendable = mura(4);
        wallet->bal = b;
        // The first answer (for the first balance) is slow; the second fast.
        wallet->estimateDelay[2] = 1000ms;
        open();
        OutputsModel m;
        m.setController(controller.get());
        QTRY_VERIFY(m.loaded());
        // Two estimates have gone out for the first balance, and the slow one is still on its way
        // when the balance changes below.
        QTRY_COMPARE(wallet->estimatesAsked.size(), std::size_t(2));
        wallet->estimateDelay[2] = 10ms;
        // A fee that cannot be mistaken for the default, so the newer answer can be recognised.
        wallet->feeFor = [](int) { return std::int64_t(777); };
        b.spendable = mura(5);
        wallet->bal = b;
        ok(controller->refresh());
        QTRY_VERIFY(m.loaded());
        // Two more were asked after the change. The first two are still counted, as the list is
        // not cleared.
        QTRY_VERIFY(wallet->estimatesAsked.size() >= 4);
        // Enough for the new answer with its 10 ms, but far from the 1000 ms of the old one.
        clock->advance(20ms);
        settle();
        QVERIFY(m.splitEstimate());
        QCOMPARE(m.splitEstimate()->fee, 777);
        clock->advance(2000ms);  // the old answer arrives now
        settle();
        // The late answer belongs to a balance that no longer holds. Taking it would put an
        // outdated fee next to the new amounts.
        QCOMPARE(m.splitEstimate()->fee, 777);
        QVERIFY(m.splitEnabled());
        QVERIFY(m.consolidateEnabled());
    }

    void lockedCoinsDisableBothCardsWithoutAsking() {
        // One spendable and one locked output, and the balance agrees with them. The lock comes
        // from a send that has not confirmed.
        wallet->outs = std::vector<Output>{output("a", OutputStatus::unspent), output("b", OutputStatus::locked)};
        Balance b;
        b.spendable = mura(1);
        b.locked = mura(1);
        wallet->bal = b;
        open();
        OutputsModel m;
        m.setController(controller.get());
        QTRY_VERIFY(m.loaded());
        settle();
        // The cards can tell from the balance that neither action is possible, so the wallet is
        // not asked for an estimate that would be useless.
        QVERIFY(wallet->estimatesAsked.empty());
        QVERIFY(!m.splitEnabled() && !m.consolidateEnabled());
        // The reason takes the place of the estimate, so a disabled card does not leave the user
        // guessing.
        QCOMPARE(m.splitLine(), QStringLiteral("Wait until the send confirms (about 10 blocks)."));
    }

    // --- split and consolidate dialog -------------------------------------

    void stepperChangesAskOneEstimateForTheLastCount() {
        open();
        SelfSendModel s;
        s.setClock(clock);
        s.setController(controller.get());
        s.start();
        // The dialog asks for an estimate on opening. It has to be over before the counting
        // begins, and the next line clears it from the record.
        QTRY_VERIFY(s.hasEstimate());
        wallet->estimatesAsked.clear();
        // Three presses at 0, 50 and 100 ms. Each one starts the wait of 150 ms anew, so only the
        // last count is asked for, 150 ms after its own press.
        s.setCount(5);
        clock->advance(50ms);
        s.setCount(6);
        clock->advance(50ms);
        s.setCount(7);
        // While a count has no estimate yet the button stays closed, even though an estimate for
        // an earlier count is known.
        QVERIFY(s.estimating() && !s.canGo());
        // One millisecond short of the wait, so nothing may have been asked. The next step
        // completes it.
        clock->advance(149ms);
        QVERIFY(wallet->estimatesAsked.empty());
        clock->advance(1ms);
        settle();
        QCOMPARE(wallet->estimatesAsked, (std::vector<int>{7}));
        QVERIFY(s.canGo());
    }

    void anEarlierCountsLateAnswerIsDropped() {
        open();
        SelfSendModel s;
        s.setClock(clock);
        s.setController(controller.get());
        // Delays the answer for a count of 4, the one the dialog starts with; other counts are
        // answered without delay.
        wallet->estimateDelay[4] = 1000ms;
        s.start();  // asks for 4; its answer comes late
        // The fee equals the count, so a shown fee tells at once which question it answers.
        wallet->feeFor = [](int n) { return std::int64_t(n); };
        s.setCount(3);
        // The wait after a changed count. Only then is the estimate for 3 asked for.
        clock->advance(150ms);
        settle();
        QTRY_VERIFY(s.hasEstimate());
        QCOMPARE(s.estimate()->fee, 3);
        clock->advance(2000ms);
        settle();
        // By now the answer for 4 has arrived. It must be dropped because the count has moved on
        // since it was asked.
        QCOMPARE(s.estimate()->fee, 3);
    }

    void estimateFailuresByKind() {
        open();
        SelfSendModel s;
        s.setController(controller.get());
        // German words with the kind set separately: the model has to go by the kind, since the
        // text can be in any language.
        DeskError funds = DeskError::of(QStringLiteral("Nicht genug Guthaben"));
        funds.kind = DeskErrorKind::insufficientFunds;
        wallet->estimateError = funds;
        s.start();
        QTRY_VERIFY(!s.estimating());
        // Too little money also counts as "too small" for the split, and the button stays closed.
        QVERIFY(s.shortOfFunds() && s.tooSmall() && !s.canGo());
        // A second model for the other mode, so the failure of the first cannot influence it.
        SelfSendModel c;
        c.setController(controller.get());
        // Chosen before start(), since the mode decides which estimate is asked for.
        c.setSplit(false);
        DeskError nothing = DeskError::of(QStringLiteral("whatever the text"));
        nothing.kind = DeskErrorKind::nothingToConsolidate;
        wallet->estimateError = nothing;
        c.start();
        QTRY_VERIFY(!c.estimating());
        QVERIFY(c.nothingToConsolidate());
        // The two kinds of failure lead to different sentences, so one must not set the other's
        // flag as well.
        QVERIFY(!c.shortOfFunds());
    }

    void splitTooSmallPerOutput() {
        open();
        SelfSendModel s;
        s.setController(controller.get());
        // 400,000,000 locked, fee 1,000 per output asked: at 10 outputs each is below 0.5 MURA.
        wallet->feeFor = [](int) { return std::int64_t(1000); };
        // With the default count of 4 each output gets about 1 MURA, well above the limit; ten
        // outputs would get about 0.4.
        s.start();
        QTRY_VERIFY(s.hasEstimate());
        QVERIFY(!s.tooSmall());
        // No time passes and no new estimate comes. The warning has to be worked out from the
        // estimate already there and the new count.
        s.setCount(10);
        QVERIFY(s.tooSmall());  // shown at once, with the estimate still there
    }

    void notPostedThenPostAgainThenDone() {
        open();
        SelfSendModel s;
        s.setController(controller.get());
        s.start();
        QTRY_VERIFY(s.canGo());
        DeskError refused = DeskError::of(QStringLiteral("node refused"));
        // The id of the transaction that was built but not taken by the node. It is what makes
        // this error a "not posted" one and gives the retry something to post.
        refused.notPostedTx = 41;
        wallet->goError = refused;
        // The first retry fails as well, which shows that the dialog can be used repeatedly from
        // this phase.
        wallet->repostError = DeskError::of(QStringLiteral("still refused"));
        s.go();
        QTRY_COMPARE(s.phase(), int(SelfSendModel::NotPosted));
        QSignalSpy toasts(&s, &WalletViewModel::toast);
        s.postAgain();
        QTRY_COMPARE(toasts.size(), 1);
        // The phase stays, so the user can try again, and the button is free once more.
        QCOMPARE(s.phase(), int(SelfSendModel::NotPosted));
        QVERIFY(!s.busy());
        wallet->repostError.reset();
        s.postAgain();
        QTRY_COMPARE(s.phase(), int(SelfSendModel::Done));
        // Both attempts post the same transaction 41. Nothing is built anew, so the coins cannot
        // be sent twice.
        QCOMPARE(wallet->reposted, (std::vector<std::int64_t>{41, 41}));
        // The text is about the result of the split as first estimated, with the count of 4,
        // although the way there led through two failed posts.
        QCOMPARE(s.doneText(),
                 QStringLiteral("4 outputs of about 0.9991 MURA, confirming. Locked for 6 confirmations."));
    }
};

// Runs the cases with a QCoreApplication, so no display is needed; timers and queued signals still
// work. The moc output is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(WalletModelsTest)
#include "wallet_models_test.moc"
