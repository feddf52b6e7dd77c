// The history file of the open wallet over its session: the export sealed
// with the wallet's own key (with the desktop settings as the caller gives
// them) and its import, also into a wallet restored from the same phrase.
#include <QUrl>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");

history::HistoryError walletFailure(const core::AppError& e) {
    return history::HistoryError{history::HistoryError::Kind::wallet, deskErrorText(e)};
}

class SessionHistorySide : public history::HistoryWalletSide {
public:
    SessionHistorySide(core::SessionPtr session, core::KorvoWalletService* service)
        : session_(std::move(session)), service_(service) {}

    QCoro::Task<history::HistoryResult<std::vector<history::TxEntry>>> liveRows() override {
        auto reading = session_->transactions();
        auto rows = co_await reading;
        if (!rows) co_return std::unexpected(walletFailure(rows.error()));
        std::vector<history::TxEntry> out = std::move(*rows);
        co_return out;
    }
    QCoro::Task<history::HistoryResult<QString>> muraboxAddress() override {
        auto reading = session_->muraboxAddress();
        auto a = co_await reading;
        if (!a) co_return std::unexpected(walletFailure(a.error()));
        QString out = *a;
        co_return out;
    }
    QCoro::Task<history::HistoryResult<std::optional<std::uint64_t>>> lastConfirmedHeight() override {
        auto reading = session_->summary();
        auto s = co_await reading;
        if (!s) co_return std::unexpected(walletFailure(s.error()));
        std::optional<std::uint64_t> h;
        if (s->lastConfirmedHeight > 0) h = s->lastConfirmedHeight;
        co_return h;
    }
    QCoro::Task<history::HistoryResult<history::FileBytes>> sealAppData(history::FileBytes plain) override {
        auto sealing = session_->sealAppData(plain.data);
        auto sealed = co_await sealing;
        if (!sealed) co_return std::unexpected(walletFailure(sealed.error()));
        co_return history::FileBytes{sealed->data};
    }
    QCoro::Task<std::expected<history::FileBytes, history::AppDataFailure>> openAppData(history::FileBytes sealed) override {
        using R = history::AppDataRefusal;
        auto opening = session_->openAppData(sealed.data);
        auto opened = co_await opening;
        if (opened.plain) co_return history::FileBytes{*opened.plain};
        const QString& k = opened.coreKind;
        R refusal = k == QStringLiteral("foreignAppData")   ? R::foreignAppData
                    : k == QStringLiteral("damagedAppData") ? R::damagedAppData
                    : k == QStringLiteral("unsupported")    ? R::unsupported
                    : k == QStringLiteral("invalidArgument") ? R::invalidArgument
                                                             : R::other;
        co_return std::unexpected(history::AppDataFailure{
            refusal, opened.error ? deskErrorText(*opened.error) : texts::somethingWrong});
    }
    QCoro::Task<history::HistoryResult<history::PairingBackup>> pairingBackup() override {
        // Without the pairing feature the wallet has no pairings to carry.
        if (!net::NetGate::pairingOn) co_return history::PairingBackup{};
        auto exporting = session_->contactsExport();
        auto text = co_await exporting;
        if (!text) co_return std::unexpected(walletFailure(text.error()));
        history::Json v = history::Json::object();
        v["korvo"] = text->toStdString();
        co_return history::PairingBackup{std::move(v)};
    }
    QCoro::Task<history::HistoryResult<int>> importPairings(history::Json pairings) override {
        if (!pairings.contains("korvo") || !pairings["korvo"].is_string()) co_return 0;
        auto importing = session_->contactsImport(QString::fromStdString(pairings["korvo"].get<std::string>()));
        auto n = co_await importing;
        if (!n) co_return std::unexpected(walletFailure(n.error()));
        co_return *n;
    }
    history::AddressChecks addressChecks() const override {
        history::AddressChecks c;
        auto* service = service_;
        c.murabox = [service](const QString& a) { return service && service->validateMuraboxAddress(a); };
        c.onion = [](const QString& a) { return isOnionAddress(a); };
        c.http = [](const QString& a) {
            const QUrl u(a.trimmed(), QUrl::StrictMode);
            return u.isValid() && (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https")) &&
                   !u.host().isEmpty();
        };
        return c;
    }

private:
    core::SessionPtr session_;
    core::KorvoWalletService* service_;
};

DeskError historyError(const history::HistoryError& e) {
    if (e.kind == history::HistoryError::Kind::io) return DeskError::of(QStringLiteral("Disk error: ") + e.message);
    return DeskError::of(e.message);
}

}  // namespace

std::unique_ptr<history::HistoryWalletSide> KorvoDeskWallet::historySide() const {
    if (!session_) return nullptr;
    return std::make_unique<SessionHistorySide>(session_, korvo_);
}

DeskTask<history::FileBytes> KorvoDeskWallet::exportHistoryFile(std::optional<history::Json> settings) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (!historyFile_) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: the history file is not readable")));
    auto keep = historyFile_;
    SessionHistorySide side(*session, korvo_);
    const std::optional<QString> name = openEntry_ ? std::optional<QString>(openEntry_->label) : std::nullopt;
    auto exporting = history::exportHistory(*keep, side, std::move(settings), name);
    auto sealed = co_await exporting;
    if (!sealed) {
        platform::logWarn(kTag, QStringLiteral("history not exported: ") + sealed.error().message);
        co_return std::unexpected(historyError(sealed.error()));
    }
    platform::logInfo(kTag, QStringLiteral("history exported"));
    co_return *sealed;
}

DeskTask<history::ImportReport> KorvoDeskWallet::importHistoryFile(history::FileBytes sealed, std::optional<history::Choices> choices) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (!historyFile_) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: the history file is not readable")));
    auto keep = historyFile_;
    SessionHistorySide side(*session, korvo_);
    auto importing = history::importHistory(*keep, side, std::move(sealed), std::move(choices));
    auto report = co_await importing;
    if (!report) {
        platform::logWarn(kTag, QStringLiteral("history not imported: ") + report.error().message);
        co_return std::unexpected(historyError(report.error()));
    }
    // The import wrote into the sidecar this wallet's rows read: they show it at once.
    if (session_.get() == session->get()) changed();
    co_return *report;
}

// ---------------------------------------------------------------- the screens' history file

DeskTask<HistoryFile> KorvoDeskWallet::exportHistory() {
    if (!session_) co_return std::unexpected(deskFailure(texts::walletLocked, true));
    // The file carries the settings; when they cannot be read it goes without them.
    std::optional<history::Json> settings;
    auto gathering = backupSettings();
    auto backed = co_await gathering;
    if (backed) settings = history::Json(backed->current);
    else platform::logWarn(kTag, QStringLiteral("backup settings not read: ") + backed.error().message);
    auto exporting = exportHistoryFile(std::move(settings));
    auto file = co_await exporting;
    if (!file) co_return std::unexpected(file.error());
    co_return HistoryFile{file->data};
}

DeskTask<HistoryImport> KorvoDeskWallet::importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) {
    // Refused before anything else, also with no wallet open.
    if (bytes.size() > history::kHistoryFileLimit)
        co_return std::unexpected(DeskError::of(QStringLiteral("The file is too large to be one.")));
    const core::SessionPtr session = session_;
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    auto importing = importHistoryFile(history::FileBytes{std::move(bytes)}, std::move(useBackup));
    auto report = co_await importing;
    if (!report) co_return std::unexpected(report.error());
    HistoryImport out;
    if (!report->applied) {
        platform::logInfo(kTag, QStringLiteral("history import waits for %1 choices").arg(report->conflicts.size()));
        for (const auto& c : report->conflicts)
            out.choices.push_back(ImportConflict{c.id(), history::manualFieldName(c.field), c.offered, c.kept});
        co_return out;
    }
    platform::logInfo(kTag, QStringLiteral("history imported: %1 merged, %2 added, %3 contacts, %4 replaced")
                                .arg(report->paymentsUpdated)
                                .arg(report->paymentsAdded)
                                .arg(report->contactsAdded)
                                .arg(report->detailsReplaced));
    if (session && session_.get() == session.get()) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyOffer"] = false;
        auto marking = setMeta(metaKeyOf(openId), v);
        auto marked = co_await marking;
        if (!marked) platform::logWarn(kTag, QStringLiteral("import offer not closed: ") + marked.error().message);
    }
    out.merged = report->paymentsUpdated;
    out.added = report->paymentsAdded;
    out.alreadyHere = report->alreadyHere;
    out.contactsAdded = report->contactsAdded;
    out.done = true;
    out.replaced = report->detailsReplaced;
    out.pairingsAdded = report->pairingsAdded;
    out.pairingsOtherDevice = report->pairingsOtherDevice;
    out.notesGained = report->notesGained;
    out.labelsGained = report->labelsGained;
    out.detailsFilled = report->detailsFilled;
    out.invoicesAdded = report->invoicesAdded;
    out.starsAdded = report->starsAdded;
    out.walletName = report->walletName;
    out.settings = report->settings;
    co_return out;
}

}  // namespace korvo::app::desk::facade
