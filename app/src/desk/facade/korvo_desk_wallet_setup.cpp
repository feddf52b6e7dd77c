// The first-setup marks of a new wallet, and the wallets that lie on disk
// but are not on the list: offered by `findRemoved`, listed again by
// `addBack` under the name they had.
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

namespace {

// Coroutine methods of the wallet facade that keep small per-wallet records through `meta` and
// `setMeta`, and put wallets back on the registry's list. "Setup finished" can be told in two
// places: the stored record, or a file in the wallet's folder when the record could not be
// written. The setup methods resolve the id through `entryOf` first and pass its error on.
// `findRemoved` and `addBack` each load the registry and scan for themselves, so neither depends
// on the other having run. The first wallet takes its own path in both, under `kLegacyId`.
const QString kTag = QStringLiteral("desk");
const QString kSetupDone = QStringLiteral("SETUP-DONE");

// A missing key and a value that is not a string both give nullopt, so callers can fall back with
// `value_or`. The `contains` test has to come first: `[]` on a const JSON object must not be given
// an absent key.
std::optional<QString> textOf(const StoredObject& m, const char* key) {
    if (!m.value.contains(key) || !m.value[key].is_string()) return std::nullopt;
    return QString::fromStdString(m.value[key].get<std::string>());
}

}  // namespace

// A legacy entry's own `dataDir` is not consulted. The marker's reader and writer both build its
// path from here, so they look at the same file.
QString KorvoDeskWallet::folderOf(const core::WalletEntry& entry) const {
    return entry.isLegacy() ? firstFolder() : entry.dataDir;
}

// ---------------------------------------------------------------- setup marks

DeskTask<bool> KorvoDeskWallet::setupPending(QString id) {
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    auto reading = meta(metaKeyOf(id));
    auto m = co_await reading;
    // Only a stored JSON `true` counts as pending; an absent key or the text "true" does not. With
    // `true` stored, the marker file still turns the answer to false.
    if (!(m.value.contains("setupPending") && m.value["setupPending"] == true)) co_return false;
    // The marker stands in for a store that could not be written when the setup ended.
    co_return !QFileInfo::exists(folderOf(*entry) + QLatin1Char('/') + kSetupDone);
}

DeskTask<void> KorvoDeskWallet::setSetupPending(QString id, bool pending) {
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    const QString marker = folderOf(*entry) + QLatin1Char('/') + kSetupDone;
    // A marker left from an earlier setup would make `setupPending` answer false even after `true`
    // is stored below.
    if (pending && QFileInfo::exists(marker) && !QFileInfo(marker).isSymLink()) QFile::remove(marker);
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["setupPending"] = pending;
    auto writing = setMeta(metaKeyOf(id), v);
    auto written = co_await writing;
    if (written) co_return DeskResult<void>{};
    // The marker can only say that a setup is done, so a failed write of `pending` has no fallback
    // and goes to the caller.
    if (pending) co_return std::unexpected(deskFailure(refusals::somethingWrong));
    platform::logWarn(
        kTag, QStringLiteral("setup mark not cleared in the store: SecretStoreError; noted in the wallet folder"));
    QFile f(marker);
    // The file stays empty: `setupPending` tests only that it exists.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.flush();
        f.close();
        co_return DeskResult<void>{};
    }
    co_return std::unexpected(deskFailure(refusals::somethingWrong));
}

DeskTask<bool> KorvoDeskWallet::setupRestored(QString id) {
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    auto reading = meta(metaKeyOf(id));
    auto m = co_await reading;
    // Without a stored flow the left side is nullopt, which compares unequal, so the answer is
    // false.
    co_return textOf(m, "setupFlow") == QStringLiteral("restored");
}

DeskTask<void> KorvoDeskWallet::setSetupRestored(QString id) {
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["setupFlow"] = "restored";
    auto writing = setMeta(metaKeyOf(id), v);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(deskFailure(refusals::somethingWrong));
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::setRelayOnStart(bool on) {
    // The open wallet's preferences are changed, or with none open those of the last wallet.
    std::optional<QString> id = openEntry_ ? std::optional<QString>(openEntry_->id) : lastWalletId_;
    const WalletId key = DeskStore::keyIdOf(id);
    auto reading = store_.autostart(key);
    auto prefs = co_await reading;
    // The preferences are saved as a whole, so the stored ones are read first and only this field
    // is replaced.
    AutostartPrefs p = prefs ? *prefs : AutostartPrefs{};
    p.murabox = on;
    auto saving = store_.saveAutostart(key, p);
    auto saved = co_await saving;
    if (!saved) co_return std::unexpected(deskFailure(refusals::somethingWrong));
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- removed wallets

DeskTask<std::vector<WalletEntry>> KorvoDeskWallet::findRemoved() {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    std::vector<WalletEntry> rows;
    // The network is fixed because the loop over scanned folders skips entries of other chains.
    auto row = [](const QString& id, const QString& name, const QString& path) {
        WalletEntry r;
        r.id = id;
        r.name = name;
        r.path = path;
        r.network = QStringLiteral("mainnet");
        return r;
    };
    if (!reg->byId(kLegacyId)) {
        // The first wallet is offered only when the list does not show it already.
        auto listing = allEntries();
        const auto shown = co_await listing;
        const bool isShown =
            std::any_of(shown.begin(), shown.end(), [](const core::WalletEntry& e) { return e.id == kLegacyId; });
        bool there = false;
        if (!isShown) {
            auto asking = firstWalletHere();
            there = co_await asking;
        }
        if (there) {
            // The first wallet's record is looked up with no id; `addBack` writes its `unlisted`
            // mark under the same key.
            auto reading = meta(metaKeyOf(std::nullopt));
            auto m = co_await reading;
            rows.push_back(row(kLegacyId, textOf(m, "name").value_or(QStringLiteral("Wallet 1")), firstFolder()));
        }
    }
    auto scanning = reg->rescan();
    auto found = co_await scanning;
    if (!found) co_return std::unexpected(listError(found.error()));
    for (const auto& e : *found) {
        // `addBack` applies the same chain filter, so it accepts no scanned wallet that would be
        // skipped here.
        if (e.chain != core::WalletChain::mainnet) continue;
        auto reading = meta(metaKeyOf(e.id));
        auto m = co_await reading;
        rows.push_back(row(e.id, textOf(m, "name").value_or(e.label), e.dataDir));
    }
    co_return rows;
}

DeskTask<void> KorvoDeskWallet::addBack(QString id) {
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    if (id == kLegacyId) {
        StoredObject v{nlohmann::ordered_json::object()};
        // The mark is written before `adoptFirst` is tried, and a failed write ends the call
        // there.
        v.value["unlisted"] = false;
        auto marking = setMeta(metaKeyOf(std::nullopt), v);
        auto marked = co_await marking;
        if (!marked) co_return std::unexpected(deskFailure(refusals::listNotChanged));
        // Listed only when the core still finds the first wallet.
        auto adopting = adoptFirst(false);
        (void)co_await adopting;
        changed();
        co_return DeskResult<void>{};
    }
    // The folders are scanned again because one offered earlier may be gone by now; an id no
    // longer found ends in `folderNotFound`.
    auto scanning = reg->rescan();
    auto found = co_await scanning;
    if (!found) co_return std::unexpected(listError(found.error()));
    auto it = std::find_if(found->begin(), found->end(), [&](const core::WalletEntry& e) {
        return e.id == id && e.chain == core::WalletChain::mainnet;
    });
    if (it == found->end()) co_return std::unexpected(deskFailure(refusals::folderNotFound));
    auto restoring = reg->restore(*it);
    auto restored = co_await restoring;
    if (!restored) co_return std::unexpected(listError(restored.error()));
    auto reading = meta(metaKeyOf(id));
    auto m = co_await reading;
    // The stored name wins over the label the restore gave: with "Savings" stored and "Wallet 2"
    // as label, the entry is renamed to "Savings". With no stored name the label stays.
    if (auto name = textOf(m, "name"); name && *name != restored->label) {
        auto renaming = reg->rename(id, *name);
        auto renamed = co_await renaming;
        if (!renamed) co_return std::unexpected(listError(renamed.error()));
    }
    platform::logInfo(kTag, QStringLiteral("wallet added back to the list"));
    changed();
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
