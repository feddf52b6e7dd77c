#pragma once
// The demonstration wallet's port with the payments, outputs, status and
// failures a test sets in front of its own, and self-sends whose answers take
// as long as the test says (on the hand-driven clock), so late answers can be
// made to arrive late.
#include <QFile>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "invoice_book.hpp"
#include "mock_desk_wallet.hpp"
#include "payments_api.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::wallet::testing {

/// Installs the shipped settings, the node list replaced by `nodes` and the
/// explorer's block address by `explorer` when given.
inline void loadShippedSettings(std::optional<QString> nodes = std::nullopt,
                                std::optional<QString> explorer = std::nullopt) {
    auto read = [](const char* name) {
        QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
        if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
        return QString::fromUtf8(f.readAll());
    };
    QString configText = read("app-config.toml");
    if (explorer) {
        const QString shipped = QStringLiteral("[explorer]\nblock = \"\"");
        const auto at = configText.indexOf(shipped);
        if (at < 0) qFatal("no explorer block in app-config.toml");
        configText.replace(at, shipped.size(), QStringLiteral("[explorer]\nblock = \"") + *explorer + QLatin1Char('"'));
    }
    auto config = settings::AppConfig::fromText(configText);
    if (!config) qFatal("app-config.toml does not load");
    QString text = read("settings.default.toml");
    if (nodes) {
        const auto from = text.indexOf(QStringLiteral("servers = ["));
        const auto to = text.indexOf(QLatin1Char(']'), from);
        if (from < 0 || to < 0) qFatal("no node list in settings.default.toml");
        text.replace(from, to - from + 1, QStringLiteral("servers = [") + *nodes + QLatin1Char(']'));
    }
    auto host = settings::HostSettings::fromText(text, *config);
    if (!host) qFatal("settings.toml does not load");
    settings::setHostSettings(*host);
}

/// The payments, outputs, status and failures a test sets, and what the
/// wallet was asked; the capabilities `portOf` puts in front of the
/// demonstration's read and write them.
struct FakeWallet {
    FakeWallet(DeskClockPtr deskClock, const settings::HostSettings& host)
        : clock(deskClock),
          demo(MockDeskWallet::over(deskClock, Millis(0), host)),
          demoPort(MockDeskWallet::port(demo)) {}

    DeskClockPtr clock;
    /// The demonstration behind the fakes, and its own port.
    std::shared_ptr<MockDeskWallet> demo;
    DeskWalletApiPtr demoPort;
    /// The signals the screens hear.
    DeskEvents& events() { return demoPort->events; }

    std::optional<std::vector<Tx>> txs;
    std::optional<Balance> bal;
    std::optional<std::vector<Output>> outs;
    std::optional<ServiceStatus> stat;
    std::optional<DeskError> cancelError;
    std::optional<DeskError> repostError;
    std::optional<DeskError> estimateError;
    std::optional<DeskError> goError;
    /// How long an estimate for n outputs takes (0 for a consolidate).
    std::map<int, Millis> estimateDelay;
    std::vector<int> estimatesAsked;
    std::vector<std::int64_t> cancelled;
    std::vector<std::int64_t> reposted;
    /// The fee an estimate for n answers with (n * 1000 by default).
    std::function<std::int64_t(int)> feeFor = [](int n) { return std::int64_t(n) * 1000 + 350'000; };
    int rowReads{0};
    /// The outputs cannot be read while set.
    std::optional<DeskError> outputsError;
    /// The invoice book answered while set (the wallet then has invoices).
    std::optional<InvoiceBook> invoiceBook;
    std::optional<DeskError> syncError;
    int syncs{0};
    std::optional<std::vector<Contact>> contactList;
    std::vector<std::pair<QString, std::optional<QString>>> labels;
    /// Each stored set of details: key, sender, note, method.
    std::vector<QStringList> details;
    std::optional<DeskError> detailsError;
    std::optional<DeskError> labelError;
    std::optional<DeskError> builtInError;
    int builtInStarts{0};
    /// The backup state answered (the demonstration's own); a failed read while `backupFails`.
    HistoryBackupState& backup() { return demo->history().backup(); }
    bool backupFails{false};
    int backupReads{0};
    int offerDismissals{0};
    std::optional<DeskError> dismissError;
    int reminderDismissals{0};
    std::vector<QDateTime> exportsMarked;
    /// The clashes an import without choices reports; each import's choices.
    std::vector<ImportConflict> importConflicts;
    std::vector<std::optional<std::map<QString, bool>>> importChoices;
    std::vector<QByteArray> importBytes;
    /// The details the user wrote, by conflict id: an import with choices
    /// stores the file's value of each detail whose flag is true.
    std::map<QString, QString> importedDetails;
    /// The pairings a finished import reports as used on another device.
    int importPairingsElsewhere{0};
    /// What a finished import brought, over the demonstration's answer.
    std::function<void(HistoryImport&)> importShape;
    /// Every import fails so.
    std::optional<DeskError> importError;
};

/// The payments: the set list, balance and outputs, the recorded commands,
/// and self-sends whose estimates take as long as the test says.
class FakeWalletPayments : public fakes::ForwardingPayments {
  public:
    FakeWalletPayments(PaymentsApi& to, FakeWallet& w) : ForwardingPayments(to), w_(w) {}
    DeskTask<std::vector<Tx>> transactions() override {
        if (w_.txs) co_return std::vector<Tx>(*w_.txs);  // a copy: the task takes its value by moving
        auto listing = ForwardingPayments::transactions();
        co_return co_await listing;
    }
    DeskTask<std::optional<Tx>> transaction(TxChange which) override {
        ++w_.rowReads;
        if (w_.txs) {
            for (const Tx& t : *w_.txs)
                if (which.names(t)) co_return std::optional<Tx>(t);
            co_return std::optional<Tx>();
        }
        auto reading = ForwardingPayments::transaction(std::move(which));
        co_return co_await reading;
    }
    DeskTask<Balance> balance() override {
        if (w_.bal) co_return Balance(*w_.bal);
        auto reading = ForwardingPayments::balance();
        co_return co_await reading;
    }
    DeskTask<std::vector<Output>> outputs() override {
        if (w_.outputsError) co_return std::unexpected(DeskError(*w_.outputsError));
        if (w_.outs) co_return std::vector<Output>(*w_.outs);
        auto reading = ForwardingPayments::outputs();
        co_return co_await reading;
    }
    DeskTask<void> cancelTx(std::int64_t id) override {
        w_.cancelled.push_back(id);
        if (w_.cancelError) co_return std::unexpected(DeskError(*w_.cancelError));
        co_return {};
    }
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label) override {
        w_.labels.emplace_back(key, label);
        if (w_.labelError) co_return std::unexpected(DeskError(*w_.labelError));
        if (w_.txs)
            for (Tx& t : *w_.txs)
                if (t.key() == key) t.label = label;
        co_return {};
    }
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) override {
        w_.details.push_back({key, counterparty, note, transport});
        if (w_.detailsError) co_return std::unexpected(DeskError(*w_.detailsError));
        co_return {};
    }
    DeskTask<void> repostTx(std::int64_t id) override {
        w_.reposted.push_back(id);
        if (w_.repostError) co_return std::unexpected(DeskError(*w_.repostError));
        co_return {};
    }
    DeskTask<SendEstimate> estimateSplit(int n) override { return estimate(n); }
    DeskTask<SendEstimate> estimateConsolidate() override { return estimate(0); }
    DeskTask<SelfSend> splitOutputs(int n) override {
        if (w_.goError) co_return std::unexpected(DeskError(*w_.goError));
        co_return SelfSend{400'000'000, n};
    }
    DeskTask<SelfSend> consolidateOutputs() override {
        if (w_.goError) co_return std::unexpected(DeskError(*w_.goError));
        co_return SelfSend{400'000'000, 1};
    }

  private:
    DeskTask<SendEstimate> estimate(int n) {
        w_.estimatesAsked.push_back(n);
        const auto delay = w_.estimateDelay.contains(n) ? w_.estimateDelay[n] : Millis(0);
        const auto err = w_.estimateError;
        const std::int64_t fee = w_.feeFor(n);
        const DeskClockPtr deskClock = w_.clock;
        if (delay.count() > 0) co_await deskClock->sleep(delay);
        if (err) co_return std::unexpected(*err);
        co_return SendEstimate{fee, 3, 400'000'000};
    }
    FakeWallet& w_;
};

/// The node: the set status; a sync and a start of the built-in node take a
/// second on the hand-driven clock.
class FakeWalletNodes : public fakes::ForwardingNodes {
  public:
    FakeWalletNodes(NodesApi& to, FakeWallet& w) : ForwardingNodes(to), w_(w) {}
    DeskTask<ServiceStatus> status() override {
        if (w_.stat) co_return ServiceStatus(*w_.stat);
        auto reading = ForwardingNodes::status();
        co_return co_await reading;
    }
    DeskTask<void> syncNow() override {
        ++w_.syncs;
        const auto err = w_.syncError;
        const DeskClockPtr deskClock = w_.clock;
        const Millis aSecond(1000);
        co_await deskClock->sleep(aSecond);
        if (err) co_return std::unexpected(DeskError(*err));
        auto syncing = ForwardingNodes::syncNow();
        co_return co_await syncing;
    }
    DeskTask<void> useBuiltInNode(bool) override {
        ++w_.builtInStarts;
        const auto err = w_.builtInError;
        const DeskClockPtr deskClock = w_.clock;
        const Millis aSecond(1000);
        co_await deskClock->sleep(aSecond);
        if (err) co_return std::unexpected(DeskError(*err));
        co_return {};
    }

  private:
    FakeWallet& w_;
};

class FakeWalletInvoices : public fakes::ForwardingInvoices {
  public:
    FakeWalletInvoices(InvoicesApi& to, FakeWallet& w) : ForwardingInvoices(to), w_(w) {}
    DeskTask<InvoiceBook> invoices() override {
        if (w_.invoiceBook) co_return InvoiceBook(*w_.invoiceBook);
        auto reading = ForwardingInvoices::invoices();
        co_return co_await reading;
    }
    DeskTask<InvoiceBook> checkInvoices() override {
        if (w_.invoiceBook) co_return InvoiceBook(*w_.invoiceBook);
        auto checking = ForwardingInvoices::checkInvoices();
        co_return co_await checking;
    }

  private:
    FakeWallet& w_;
};

class FakeWalletContacts : public fakes::ForwardingContacts {
  public:
    FakeWalletContacts(ContactsApi& to, FakeWallet& w) : ForwardingContacts(to), w_(w) {}
    DeskTask<std::vector<Contact>> contacts() override {
        if (w_.contactList) co_return std::vector<Contact>(*w_.contactList);
        auto reading = ForwardingContacts::contacts();
        co_return co_await reading;
    }

  private:
    FakeWallet& w_;
};

/// The history: the backup state read at once, the reminder's answers
/// counted, imports recorded and held on the set clashes.
class FakeWalletHistory : public fakes::ForwardingHistory {
  public:
    FakeWalletHistory(HistoryApi& to, FakeWallet& w) : ForwardingHistory(to), w_(w) {}
    DeskTask<HistoryBackupState> historyBackupState() override {
        ++w_.backupReads;
        if (w_.backupFails) co_return std::unexpected(historyBackupUnavailable());
        co_return HistoryBackupState(w_.backup());
    }
    DeskTask<void> dismissHistoryImportOffer() override {
        ++w_.offerDismissals;
        w_.backup().importOffer = false;
        co_return {};
    }
    DeskTask<void> dismissHistoryReminder(QDateTime at) override {
        ++w_.reminderDismissals;
        if (w_.dismissError) co_return std::unexpected(DeskError(*w_.dismissError));
        auto dismissing = ForwardingHistory::dismissHistoryReminder(at);
        co_return co_await dismissing;
    }
    DeskTask<void> markHistoryExported(QDateTime at) override {
        w_.exportsMarked.push_back(at);
        auto marking = ForwardingHistory::markHistoryExported(at);
        co_return co_await marking;
    }
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> choices) override {
        w_.importChoices.push_back(choices);
        w_.importBytes.push_back(bytes);
        if (w_.importError) co_return std::unexpected(*w_.importError);
        if (!choices && !w_.importConflicts.empty()) {
            HistoryImport waiting;
            waiting.choices = w_.importConflicts;
            co_return waiting;
        }
        int replaced = 0;
        if (choices) {
            for (const ImportConflict& c : w_.importConflicts) {
                auto it = choices->find(c.key);
                if (it == choices->end())
                    co_return std::unexpected(DeskError::of(QStringLiteral("unanswered ") + c.key));
                if (it->second) {
                    w_.importedDetails[c.key] = c.imported;
                    ++replaced;
                }
            }
        }
        auto importing = ForwardingHistory::importHistory(bytes, choices);
        auto result = co_await importing;
        if (result) {
            result->replaced = replaced;
            result->pairingsOtherDevice = w_.importPairingsElsewhere;
            if (w_.importShape) w_.importShape(*result);
        }
        co_return result;
    }

  private:
    FakeWallet& w_;
};

/// The demonstration's port with `wallet`'s capabilities in front of its
/// payments, node, invoices, contacts and history; `wallet` kept alive with it.
inline DeskWalletApiPtr portOf(const std::shared_ptr<FakeWallet>& wallet) {
    FakeWallet& w = *wallet;
    auto own = fakes::overridesOf(w.demoPort);
    own.keep.push_back(wallet);
    own.payments = &fakes::kept(own, std::make_shared<FakeWalletPayments>(w.demoPort->payments, w));
    own.nodes = &fakes::kept(own, std::make_shared<FakeWalletNodes>(w.demoPort->nodes, w));
    own.invoices = &fakes::kept(own, std::make_shared<FakeWalletInvoices>(*w.demoPort->invoices, w));
    own.contacts = &fakes::kept(own, std::make_shared<FakeWalletContacts>(w.demoPort->contacts, w));
    own.history = &fakes::kept(own, std::make_shared<FakeWalletHistory>(*w.demoPort->history, w));
    return fakes::fakePort(std::move(own));
}

}  // namespace korvo::app::desk::wallet::testing
