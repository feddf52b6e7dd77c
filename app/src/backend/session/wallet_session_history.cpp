// The open wallet's history file: the export sealed with the wallet's own
// key and its import, over the wallet's history and the core.
#include "session/wallet_session.hpp"

#include "net_gate.hpp"

namespace korvo::app::core {

namespace {

/// What the history file needs of the open wallet, from the session; the
/// wallet's last error is kept so the caller can tell it as the wallet's.
class SessionSide final : public history::HistoryWalletSide {
  public:
    // Takes over the address checks by move but keeps the session only by reference, so this
    // object must not outlive the session. The export and import below build it as a local and
    // await the history call that uses it.
    SessionSide(KorvoWalletSession& session, history::AddressChecks checks)
        : session_(session), checks_(std::move(checks)) {}

    // Written by failed() for every session call that goes through it, and by openAppData() for a
    // refusal it cannot name. A later failure replaces an earlier one. Only fileError() reads it.
    std::optional<AppError> failure;

    // Asks the core for its transactions through the session rather than reading stored history
    // rows. The reply's list is moved out, so a long list is not copied on this step.
    QCoro::Task<history::HistoryResult<std::vector<history::TxEntry>>> liveRows() override {
        // The task is put in a named local before it is awaited, so it lives in this coroutine's
        // frame until the result has been taken. The other calls here keep to the same two steps.
        auto reading = session_.coreTransactions();
        auto rows = co_await reading;
        if (!rows) co_return std::unexpected(failed(rows.error()));
        std::vector<history::TxEntry> out = std::move(*rows);
        co_return out;
    }
    QCoro::Task<history::HistoryResult<QString>> muraboxAddress() override {
        auto reading = session_.muraboxAddress();
        auto a = co_await reading;
        if (!a) co_return std::unexpected(failed(a.error()));
        QString out = *a;
        co_return out;
    }
    QCoro::Task<history::HistoryResult<std::optional<std::uint64_t>>> lastConfirmedHeight() override {
        auto reading = session_.summary();
        auto s = co_await reading;
        if (!s) co_return std::unexpected(failed(s.error()));
        std::optional<std::uint64_t> h;
        // A height of 0 stands for no confirmed block and becomes an empty optional, so the
        // history never takes 0 for a real height: 0 gives nothing, 2500 gives 2500.
        if (s->lastConfirmedHeight > 0) h = s->lastConfirmedHeight;
        co_return h;
    }
    QCoro::Task<history::HistoryResult<history::FileBytes>> sealAppData(history::FileBytes plain) override {
        auto sealing = session_.sealAppData(plain.data);
        auto sealed = co_await sealing;
        if (!sealed) co_return std::unexpected(failed(sealed.error()));
        co_return history::FileBytes{sealed->data};
    }
    // Unlike its neighbours, this reports a refusal code with a text instead of a HistoryError, so
    // the history can tell a foreign file from a damaged one. For example, "damagedAppData" gives
    // R::damagedAppData and leaves `failure` as it was, while an unlisted kind gives R::other and
    // stores the wallet's error.
    QCoro::Task<std::expected<history::FileBytes, history::AppDataFailure>> openAppData(
        history::FileBytes sealed) override {
        using R = history::AppDataRefusal;
        auto opening = session_.openAppData(sealed.data);
        auto opened = co_await opening;
        if (opened.plain) co_return history::FileBytes{*opened.plain};
        // The kind is matched by its exact text, so a renamed or new core kind is not an error
        // here: it falls through to R::other.
        const QString& k = opened.coreKind;
        const R refusal = k == QStringLiteral("foreignAppData")    ? R::foreignAppData
                          : k == QStringLiteral("damagedAppData")  ? R::damagedAppData
                          : k == QStringLiteral("unsupported")     ? R::unsupported
                          : k == QStringLiteral("invalidArgument") ? R::invalidArgument
                                                                   : R::other;
        // The refusals have texts of the history's own; any other failure is the wallet's.
        if (refusal == R::other) failure = opened.error;
        // The text is empty when the core gave a kind but no error; the refusal code alone must
        // then be enough for the history.
        co_return std::unexpected(history::AppDataFailure{refusal, opened.error ? opened.error->text() : QString()});
    }
    QCoro::Task<history::HistoryResult<history::PairingBackup>> pairingBackup() override {
        // Without the pairing feature the wallet has no pairings to carry.
        if (!net::NetGate::pairingOn) co_return history::PairingBackup{};
        auto exporting = session_.contactsExport();
        auto text = co_await exporting;
        if (!text) co_return std::unexpected(failed(text.error()));
        // The export text is stored as one string under the key "korvo". importPairings() looks
        // for the same key and type, so the two must change together.
        history::Json v = history::Json::object();
        v["korvo"] = text->toStdString();
        co_return history::PairingBackup{std::move(v)};
    }
    QCoro::Task<history::HistoryResult<int>> importPairings(history::Json pairings) override {
        // A backup without the key, such as the empty one made while pairing is off, counts as
        // zero imported pairings and not as a failure. The type is checked before the text is
        // taken out as a string.
        if (!pairings.contains("korvo") || !pairings["korvo"].is_string()) co_return 0;
        auto importing = session_.contactsImport(QString::fromStdString(pairings["korvo"].get<std::string>()));
        auto n = co_await importing;
        if (!n) co_return std::unexpected(failed(n.error()));
        co_return *n;
    }
    history::AddressChecks addressChecks() const override { return checks_; }

  private:
    // Splits a session error in two: the history gets only its kind and text, while the full
    // AppError stays in `failure` for fileError() to attach again.
    history::HistoryError failed(const AppError& e) {
        failure = e;
        return history::HistoryError{history::HistoryError::Kind::wallet, e.text()};
    }

    KorvoWalletSession& session_;
    history::AddressChecks checks_;
};

// Joins the history's error with the wallet's own. The stored failure is added only for
// Kind::wallet, so an error that the history raised itself does not carry an earlier wallet
// failure along.
KorvoWalletSession::HistoryFileError fileError(const history::HistoryError& e, const SessionSide& side) {
    KorvoWalletSession::HistoryFileError out{e, std::nullopt};
    if (e.kind == history::HistoryError::Kind::wallet) out.wallet = side.failure;
    return out;
}

}  // namespace

QCoro::Task<KorvoWalletSession::HistoryFileResult<history::FileBytes>> KorvoWalletSession::exportHistory(
    std::optional<history::Json> settings, std::optional<QString> walletName) {
    // The history outlives a dispose that comes while the export runs.
    const auto kept = history_;
    // Export passes empty address checks; only the import below receives them from its caller.
    SessionSide side(*this, {});
    auto exporting = history::exportHistory(*kept, side, std::move(settings), std::move(walletName));
    auto sealed = co_await std::move(exporting);
    if (!sealed) co_return std::unexpected(fileError(sealed.error(), side));
    history::FileBytes out = *sealed;
    co_return out;
}

QCoro::Task<KorvoWalletSession::HistoryFileResult<history::ImportReport>> KorvoWalletSession::importHistory(
    history::FileBytes sealed, std::optional<history::Choices> choices, history::AddressChecks checks) {
    // Holds a reference of its own for the same reason as the export: the history must last until
    // the awaited import has ended.
    const auto kept = history_;
    SessionSide side(*this, std::move(checks));
    auto importing = history::importHistory(*kept, side, std::move(sealed), std::move(choices));
    auto report = co_await std::move(importing);
    if (!report) co_return std::unexpected(fileError(report.error(), side));
    history::ImportReport out = *report;
    co_return out;
}

}  // namespace korvo::app::core
