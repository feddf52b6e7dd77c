#pragma once
// The facade's small types and free helpers beside `KorvoDeskWallet`: the
// gate its coroutines wait on, the loaded registry, the activity rows of
// transactions, the relays and seed contacts of the settings and manifests,
// and the history export's record and refusals.
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk_wallet_api.hpp"
#include "history/wallet_history.hpp"
#include "history_reminder.hpp"
#include "manifest/public_manifest.hpp"
#include "session/contact_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::desk::facade {

/// A one-shot event several coroutines can wait for; opening it resumes
/// them all, later waits pass at once.
class Gate {
  public:
    bool isOpen() const noexcept { return open_; }
    void open();
    struct Awaiter {
        std::shared_ptr<Gate> g;
        bool await_ready() const noexcept { return g->open_; }
        void await_suspend(std::coroutine_handle<> h) { g->waiters_.push_back(h); }
        void await_resume() const noexcept {}
    };
    static Awaiter wait(std::shared_ptr<Gate> g) { return Awaiter{std::move(g)}; }

  private:
    bool open_{false};
    std::vector<std::coroutine_handle<>> waiters_;
};

/// The registry once loaded, or why it could not be (a record: an expected of
/// a pointer does not travel in a task).
struct RegistryLoad {
    core::WalletRegistry* reg{nullptr};
    std::optional<core::RegistryError> error;
    explicit operator bool() const noexcept { return reg != nullptr; }
    core::WalletRegistry* operator->() const noexcept { return reg; }
};

/// One transaction as a row of the activity screens: its state, method,
/// amount and confirmations at the tip height given. A reward is immature
/// by the tip the wallet's balance was counted at (`countedTip`; none: the
/// tip given), so that the row and the balance never disagree.
Tx rowOfEntry(const core::TxEntry& entry, std::int64_t fallbackId, std::int64_t minConf, std::int64_t tipHeight,
              std::optional<std::int64_t> countedTip = std::nullopt);
/// The rows of a list in its order, placeholder ids −1, −2, … by position, with the fields the user edited.
std::vector<Tx> rowsOfEntries(const std::vector<core::TxEntry>& shown, std::int64_t minConf, std::int64_t tipHeight,
                              std::optional<std::int64_t> countedTip = std::nullopt);

/// The relays of the settings' relay list, as the screens list them before the status site says more.
std::vector<MuraboxServer> deskMuraboxes();

using core::bundledSeedContacts;
/// A text member of a seed record, or the empty text.
QString seedRecordText(const nlohmann::ordered_json& record, const char* name);
/// A seeded contact the user has not changed: the same first address (relay,
/// else Tor, else HTTP) and the name and note the record holds (a record
/// without one of them matches any).
bool seedUntouched(const nlohmann::ordered_json& record, const history::ContactRec& contact);

/// The seed contacts a public manifest gives: per seed contact the
/// application brings, its first donation entry whose address passes
/// `isAddress`, with the brought contact's name and note.
std::vector<history::SeedContact> seedContactsFrom(const platform::TesselPublic& manifest,
                                                   const std::function<bool(const QString&)>& isAddress);

/// What an export held, as the wallet's record stores it; `fromJson` refuses values of the wrong type.
nlohmann::ordered_json exportSnapshotJson(const HistoryExportSnapshot& snapshot);
std::optional<HistoryExportSnapshot> exportSnapshotFromJson(const nlohmann::ordered_json& value);
/// The snapshot of the rows of this wallet's own log: those still waiting, and each one's note hash.
HistoryExportSnapshot exportSnapshotOf(const std::vector<core::TxEntry>& rows);
/// The refusal of a history import as the screens show it: the history store's texts for
/// files of another wallet or network, newer, damaged or foreign files become the user's.
DeskError historyFileError(const history::HistoryError& e);

}  // namespace korvo::app::desk::facade
