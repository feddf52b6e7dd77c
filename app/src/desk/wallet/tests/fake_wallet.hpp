#pragma once
// The demonstration wallet with the payments, outputs, status and failures
// a test sets, and self-sends whose answers take as long as the test says
// (on the hand-driven clock), so late answers can be made to arrive late.
#include <QFile>

#include "desk_controller.hpp"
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

class FakeWallet : public MockDeskWallet {
  public:
    FakeWallet(DeskClockPtr clock, const settings::HostSettings& host)
        : MockDeskWallet(clock, Millis(0), host), clock_(clock) {}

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

    DeskTask<std::vector<Tx>> transactions() override {
        if (txs) co_return std::vector<Tx>(*txs);  // a copy: the task takes its value by moving
        co_return co_await MockDeskWallet::transactions();
    }
    int rowReads{0};
    DeskTask<std::optional<Tx>> transaction(TxChange which) override {
        ++rowReads;
        if (txs) {
            for (const Tx& t : *txs)
                if (which.names(t)) co_return std::optional<Tx>(t);
            co_return std::optional<Tx>();
        }
        auto reading = MockDeskWallet::transaction(std::move(which));
        co_return co_await reading;
    }
    DeskTask<Balance> balance() override {
        if (bal) co_return Balance(*bal);
        co_return co_await MockDeskWallet::balance();
    }
    /// The outputs cannot be read while set.
    std::optional<DeskError> outputsError;
    DeskTask<std::vector<Output>> outputs() override {
        if (outputsError) co_return std::unexpected(DeskError(*outputsError));
        if (outs) co_return std::vector<Output>(*outs);
        co_return co_await MockDeskWallet::outputs();
    }
    DeskTask<ServiceStatus> status() override {
        if (stat) co_return ServiceStatus(*stat);
        co_return co_await MockDeskWallet::status();
    }
    /// The invoice book answered while set (the wallet then has invoices).
    std::optional<InvoiceBook> invoiceBook;
    DeskTask<InvoiceBook> invoices() override {
        if (invoiceBook) co_return InvoiceBook(*invoiceBook);
        co_return co_await MockDeskWallet::invoices();
    }
    DeskTask<InvoiceBook> checkInvoices() override {
        if (invoiceBook) co_return InvoiceBook(*invoiceBook);
        co_return co_await MockDeskWallet::checkInvoices();
    }
    std::optional<DeskError> syncError;
    int syncs{0};
    /// A sync takes a second on the hand-driven clock.
    DeskTask<void> syncNow() override {
        ++syncs;
        const auto err = syncError;
        const Millis aSecond(1000);
        co_await clock_->sleep(aSecond);
        if (err) co_return std::unexpected(DeskError(*err));
        co_return co_await MockDeskWallet::syncNow();
    }
    std::optional<std::vector<Contact>> contactList;
    DeskTask<std::vector<Contact>> contacts() override {
        if (contactList) co_return std::vector<Contact>(*contactList);
        co_return co_await MockDeskWallet::contacts();
    }
    DeskTask<void> cancelTx(std::int64_t id) override {
        cancelled.push_back(id);
        if (cancelError) co_return std::unexpected(DeskError(*cancelError));
        co_return {};
    }
    std::vector<std::pair<QString, std::optional<QString>>> labels;
    DeskTask<void> setTxLabel(QString key, std::optional<QString> label) override {
        labels.emplace_back(key, label);
        if (txs)
            for (Tx& t : *txs)
                if (t.key() == key) t.label = label;
        co_return {};
    }
    /// Each stored set of details: key, sender, note, method.
    std::vector<QStringList> details;
    std::optional<DeskError> detailsError;
    DeskTask<void> setTxDetails(QString key, QString counterparty, QString note, QString transport) override {
        details.push_back({key, counterparty, note, transport});
        if (detailsError) co_return std::unexpected(DeskError(*detailsError));
        co_return {};
    }
    std::optional<DeskError> builtInError;
    int builtInStarts{0};
    /// A start of the built-in node takes a second on the hand-driven clock.
    DeskTask<void> useBuiltInNode(bool) override {
        ++builtInStarts;
        const auto err = builtInError;
        const Millis aSecond(1000);
        co_await clock_->sleep(aSecond);
        if (err) co_return std::unexpected(DeskError(*err));
        co_return {};
    }
    /// The backup state answered; a failed read while `backupFails`.
    HistoryBackupState& backup() { return historyBackup_; }
    bool backupFails{false};
    int backupReads{0};
    int offerDismissals{0};
    DeskTask<HistoryBackupState> historyBackupState() override {
        ++backupReads;
        if (backupFails) co_return std::unexpected(historyBackupUnavailable());
        co_return HistoryBackupState(historyBackup_);
    }
    DeskTask<void> dismissHistoryImportOffer() override {
        ++offerDismissals;
        historyBackup_.importOffer = false;
        co_return {};
    }
    std::optional<DeskError> dismissError;
    int reminderDismissals{0};
    DeskTask<void> dismissHistoryReminder(QDateTime at) override {
        ++reminderDismissals;
        if (dismissError) co_return std::unexpected(DeskError(*dismissError));
        co_return co_await MockDeskWallet::dismissHistoryReminder(at);
    }
    std::vector<QDateTime> exportsMarked;
    DeskTask<void> markHistoryExported(QDateTime at) override {
        exportsMarked.push_back(at);
        co_return co_await MockDeskWallet::markHistoryExported(at);
    }
    /// The clashes an import without choices reports; each import's choices.
    std::vector<ImportConflict> importConflicts;
    std::vector<std::optional<std::map<QString, bool>>> importChoices;
    std::vector<QByteArray> importBytes;
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> choices) override {
        importChoices.push_back(choices);
        importBytes.push_back(bytes);
        if (!choices && !importConflicts.empty()) {
            HistoryImport waiting;
            waiting.choices = importConflicts;
            co_return waiting;
        }
        co_return co_await MockDeskWallet::importHistory(bytes, choices);
    }
    DeskTask<void> repostTx(std::int64_t id) override {
        reposted.push_back(id);
        if (repostError) co_return std::unexpected(DeskError(*repostError));
        co_return {};
    }

    DeskTask<SendEstimate> estimateSplit(int n) override { return estimate(n); }
    DeskTask<SendEstimate> estimateConsolidate() override { return estimate(0); }
    DeskTask<SelfSend> splitOutputs(int n) override {
        if (goError) co_return std::unexpected(DeskError(*goError));
        co_return SelfSend{400'000'000, n};
    }
    DeskTask<SelfSend> consolidateOutputs() override {
        if (goError) co_return std::unexpected(DeskError(*goError));
        co_return SelfSend{400'000'000, 1};
    }

  private:
    DeskTask<SendEstimate> estimate(int n) {
        estimatesAsked.push_back(n);
        const auto delay = estimateDelay.contains(n) ? estimateDelay[n] : Millis(0);
        const auto err = estimateError;
        const std::int64_t fee = feeFor(n);
        if (delay.count() > 0) co_await clock_->sleep(delay);
        if (err) co_return std::unexpected(*err);
        co_return SendEstimate{fee, 3, 400'000'000};
    }
    DeskClockPtr clock_;
};

}  // namespace korvo::app::desk::wallet::testing
