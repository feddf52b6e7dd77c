/*
 * Moves a wallet's history out to a sealed file and back in, as coroutines that ask the wallet
 * side for rows, address, height, pairings and the sealing itself. Export gathers these, builds a
 * payload, encodes it and has the wallet seal it. Import runs the other way: open, decode, merge
 * into the history, then add the pairings. Each step waits for the one before it, and the first
 * failure is returned in place of a result.
 */
#include "history/history_files.hpp"

#include "history/meta_store.hpp"

namespace korvo::app::history {
namespace {

/// The core's rows of now and the wallet's fingerprint.
struct WalletFacts {
    std::vector<TxEntry> rows;
    // Derived from the murabox address; export writes it into the payload and import hands it to
    // the merge.
    QString fingerprint;
};

// Both entry points start from these facts. The address is asked for only once the rows have
// arrived, and either error is passed on unchanged.
QCoro::Task<HistoryResult<WalletFacts>> factsOf(HistoryWalletSide& wallet) {
    auto rowsTask = wallet.liveRows();
    auto rows = co_await std::move(rowsTask);
    if (!rows) co_return std::unexpected(rows.error());
    auto addressTask = wallet.muraboxAddress();
    auto address = co_await std::move(addressTask);
    if (!address) co_return std::unexpected(address.error());
    WalletFacts facts{std::move(*rows), walletFingerprint(*address)};
    co_return facts;
}

}  // namespace

QCoro::Task<HistoryResult<FileBytes>> exportHistory(WalletHistory& history, HistoryWalletSide& wallet,
                                                    std::optional<Json> settings, std::optional<QString> walletName) {
    auto factsTask = factsOf(wallet);
    auto facts = co_await std::move(factsTask);
    if (!facts) co_return std::unexpected(facts.error());
    auto heightTask = wallet.lastConfirmedHeight();
    auto height = co_await std::move(heightTask);
    if (!height) co_return std::unexpected(height.error());
    HistoryPayload payload = history.exportPayload(facts->rows, *height, facts->fingerprint);
    auto pairingTask = wallet.pairingBackup();
    auto pairings = co_await std::move(pairingTask);
    if (!pairings) co_return std::unexpected(pairings.error());
    // A wallet without pairings leaves the payload as it was.
    if (pairings->value) payload = payload.withPairings(pairings->value);
    payload = payload.withExtras(std::move(settings), std::move(walletName));
    // A file of a large wallet is written as text on a worker, not on the caller's (the window's) thread.
    FileBytes plain;
    // The lambda refers to locals of this coroutine. They outlive the work because the coroutine
    // waits for it on the next line and does not touch them meanwhile.
    auto encoding = MetaStore::onWorker([&plain, &payload] { plain.data = payload.encode(); });
    co_await std::move(encoding);
    // Empty text is how a failed encoding shows itself here, so it is caught before anything is
    // sealed.
    if (plain.data.isEmpty())
        co_return std::unexpected(HistoryError::invalid(QStringLiteral("the history could not be written as JSON")));
    if (plain.data.size() > kHistoryFileLimit)
        co_return std::unexpected(
            HistoryError{HistoryError::Kind::tooLarge, QStringLiteral("The file is too large to be one.")});
    auto sealTask = wallet.sealAppData(std::move(plain));
    auto sealed = co_await std::move(sealTask);
    co_return sealed;
}

QCoro::Task<HistoryResult<ImportReport>> importHistory(WalletHistory& history, HistoryWalletSide& wallet,
                                                       FileBytes sealed, std::optional<Choices> choices) {
    // The size is tested before the wallet is asked to open the bytes, so an oversized file costs
    // no opening or decoding.
    if (sealed.data.size() > kHistoryFileLimit)
        co_return std::unexpected(
            HistoryError{HistoryError::Kind::tooLarge, QStringLiteral("The file is too large to be one.")});
    auto openTask = wallet.openAppData(std::move(sealed));
    auto plain = co_await std::move(openTask);
    if (!plain) {
        // The known refusals become sentences for the user, reported as an invalid file. Any other
        // leaves the switch and keeps the wallet's own message under the wallet kind.
        switch (plain.error().refusal) {
            case AppDataRefusal::foreignAppData:
                co_return std::unexpected(
                    HistoryError::invalid(QStringLiteral("This history file belongs to a different wallet")));
            case AppDataRefusal::damagedAppData:
                co_return std::unexpected(HistoryError::invalid(QStringLiteral("This history file is damaged")));
            case AppDataRefusal::unsupported:
                co_return std::unexpected(
                    HistoryError::invalid(QStringLiteral("This history file was made by a newer version of the app")));
            case AppDataRefusal::invalidArgument:
                co_return std::unexpected(
                    HistoryError::invalid(QStringLiteral("This is not a history file exported by this app")));
            case AppDataRefusal::other: break;
        }
        co_return std::unexpected(HistoryError{HistoryError::Kind::wallet, plain.error().message});
    }
    // The file the user picked is read on a worker, not on the caller's (the window's) thread.
    std::optional<decltype(HistoryPayload::decode(plain->data))> decoded;
    // The optional starts empty because the result is built on the worker. It may be read only
    // after the await below.
    auto decoding = MetaStore::onWorker([&decoded, &plain] { decoded.emplace(HistoryPayload::decode(plain->data)); });
    co_await std::move(decoding);
    auto payload = std::move(*decoded);
    if (!payload) co_return std::unexpected(HistoryError::invalid(payload.error()));
    // The wallet is queried only after the file has decoded, so an unreadable one ends before
    // this.
    auto factsTask = factsOf(wallet);
    auto facts = co_await std::move(factsTask);
    if (!facts) co_return std::unexpected(facts.error());
    // Copied now, because the payload is moved into the merge below and its pairings are still
    // needed afterwards.
    const std::optional<Json> pairings = payload->pairings;
    auto importTask = history.importPayload(std::move(*payload), std::move(facts->rows), wallet.addressChecks(),
                                            std::move(choices), facts->fingerprint);
    auto report = co_await std::move(importTask);
    // A report that was not applied goes back as it is, so pairings are imported only after the
    // history has been taken in.
    if (!report || !report->applied) co_return report;
    // Without a text value under this key there is nothing to hand to the wallet, and the merge's
    // report stands unchanged.
    if (!pairings || !pairings->contains("korvo") || !(*pairings)["korvo"].is_string()) co_return report;
    auto pairTask = wallet.importPairings(*pairings);
    auto taken = co_await std::move(pairTask);
    if (!taken) co_return std::unexpected(taken.error());
    ImportReport done = *report;
    done.pairingsAdded = *taken;
    done.pairingsOtherDevice = *taken;
    co_return done;
}

}  // namespace korvo::app::history
