#pragma once
// What the parts of the real backend share: the inputs it was built from,
// the wallet service, the desktop store, the open wallet with its settings,
// and the few things a part asks of the wallet (announce a change, read the
// wallet again, reopen it on other servers). `KorvoDeskWallet` is the
// context; each capability class beside it holds a reference to it and
// owns its own state.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "built_in_node.hpp"
#include "desk_clock.hpp"
#include "desk_store.hpp"
#include "desk_wallet_api.hpp"
#include "facade_service.hpp"
#include "history/wallet_history.hpp"
#include "korvo_desk_wallet_parts.hpp"
#include "net_gate.hpp"
#include "secrets/secret_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"
#include "status_directory.hpp"

namespace korvo::app::desk::facade {

/// What the facade is built from.
struct DeskWalletInputs {
    FacadeService service;
    /// The application's data folder: the wallet root ("wallets.json", "wallets/").
    QString dataFolder;
    core::SecretStorePtr secrets;
    /// Where slate files are written; unset, the Downloads folder, else Documents.
    std::function<QString()> saveFolder;
    DeskClockPtr clock{systemDeskClock()};
    /// The built-in node of the main chain; unset, the one beside the program ("bin/mura").
    std::function<node::BuiltInNode*()> builtInNode;
    /// The status site's reader for the node list's site nodes: the process's one unless given; empty, none.
    std::shared_ptr<node::HttpRelayDirectory> statusDirectory{
        std::shared_ptr<node::HttpRelayDirectory>(&node::relayDirectory(), [](node::HttpRelayDirectory*) {})};
    /// Asks a node for its tip in place of the wallet service (tests); unset, the service is asked.
    std::function<QCoro::Task<core::AppResult<core::NodeTip>>(core::WalletConfig)> nodeTip{};
    /// Answers whether the core wants a restore scan in place of the session (tests); unset, the session is asked.
    std::function<QCoro::Task<core::AppResult<bool>>(core::SessionPtr)> restoreFlag{};
    /// A sync's refresh in place of the session's (tests); unset, the session refreshes.
    using Refresh = std::function<QCoro::Task<core::AppResult<void>>(
        core::SessionPtr, std::function<void(const core::RefreshProgress&)>)>;
    Refresh refresh{};
};

/// The shared part of the real backend. Its members are the wallet's; a
/// part reads them and changes only what its own topic owns (the live Tor
/// switch of `settings_` is the receiving part's).
class FacadeContext {
  public:
    /// How long a wait for a busy wallet or a stopping scan sleeps between looks.
    static constexpr Millis kBusyRetry{500};

    explicit FacadeContext(DeskWalletInputs inputs);
    FacadeContext(const FacadeContext&) = delete;
    FacadeContext& operator=(const FacadeContext&) = delete;
    virtual ~FacadeContext() = default;

    /// The open wallet's session, or the refusal of a locked wallet.
    DeskTask<core::SessionPtr> open();

    // The operation count: an operation that changes wallet data is admitted while no lock runs
    // (after a running switch), counted while it runs, and a lock waits for the count to reach 0.
    DeskTask<void> admit();
    void opEnded();
    /// Admits a counted operation on the open wallet (uncounted again when none is open).
    DeskTask<core::SessionPtr> admitOpen();
    /// Opened when no counted operation runs.
    std::shared_ptr<Gate> whenIdle();
    /// Ends a counted operation, unless the backend went before the operation did.
    struct OpGuard {
        explicit OpGuard(FacadeContext* context) : c(context), life(context->life_) {}
        OpGuard(const OpGuard&) = delete;
        OpGuard& operator=(const OpGuard&) = delete;
        ~OpGuard() {
            if (!life.expired()) c->opEnded();
        }
        FacadeContext* c;
        std::weak_ptr<int> life;
    };

    /// Where slate files are written: the inputs' folder, else the user's files folder, else the data folder's.
    QString saveFolder() const;
    /// Writes a slate file atomically under a name not taken yet in `folder`; the path written.
    DeskTask<QString> writeSlateFile(QString folder, QString fileName, QString text);

    // Asked of the wallet
    /// Announces a change to the screens (nothing once the wallet is disposed).
    virtual void changed() = 0;
    /// Reads the open wallet again; announces the change when it ends.
    virtual QCoro::Task<void> reload() = 0;
    /// Reopens the open wallet on another node or relay (see `KorvoDeskWallet::switchTo`).
    virtual DeskTask<void> switchTo(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay,
                                    bool save) = 0;
    /// Tor reached the network: a node reached over Tor is asked again.
    virtual void recheckNodeOverTor() = 0;
    /// Starts a check of the node's tip; it announces what it finds.
    virtual void checkTip() = 0;
    /// The wallet's configuration of an entry (none: the one the next open would use).
    virtual core::WalletConfig configOf(const std::optional<core::WalletEntry>& entry) const = 0;
    /// The node's tip within the check's time limit; none when the node cannot be asked now.
    virtual QCoro::Task<std::optional<core::AppResult<core::NodeTip>>> nodeTipOf(core::WalletConfig config) = 0;
    /// The confirmations a payment needs, and a transaction as the list shows it.
    virtual std::int64_t minConf() const = 0;
    virtual Tx deskTx(const core::TxEntry& e, std::int64_t fallbackId, std::int64_t minConf) const = 0;
    /// The list read again after a change.
    virtual DeskTask<std::vector<Tx>> txsAfterReload() = 0;
    /// Stops the user's rescan and waits for it.
    virtual DeskTask<void> stopRescan() = 0;
    /// The user's sync: the owed restore scan is tried again, and the sync's failure is the answer.
    virtual DeskTask<void> retrySync() = 0;
    /// What the status shows of the sync and the restore scan.
    virtual void tellSync(ServiceStatus& s) const = 0;
    /// The key of a wallet's meta record in the desktop store.
    virtual QString metaKeyOf(const std::optional<QString>& id) const = 0;
    /// A wallet's meta record (empty when none is stored), and its write (merged unless `replace`).
    virtual QCoro::Task<StoredObject> meta(QString key) = 0;
    virtual QCoro::Task<SecretResult<void>> setMeta(QString key, StoredObject values, bool replace) = 0;
    /// Called for every session an open or a reopen makes, before it is used.
    virtual void routeMurabox(const core::SessionPtr& session) = 0;
    /// The session's rows the wallet holds, merged with the history sidecar; none before the first read.
    virtual const std::shared_ptr<const std::vector<core::TxEntry>>& heldEntries() const = 0;
    /// The open session's history (labels, contacts, the invoices' records); none while locked.
    virtual const std::shared_ptr<history::WalletHistory>& sessionHistory() const = 0;
    /// The core's wallet event told to the screens as the typed change it is.
    virtual void tellWalletEvent(const core::WalletEventNote& event) = 0;
    /// An invoice notice for the screens (nothing once the wallet is disposed).
    virtual void invoiceNoticed(InvoiceNotice notice) = 0;
    /// When each counterparty address was last paid or paid from (seconds), over the rows the screens
    /// show; empty before the rows were first read.
    virtual QCoro::Task<std::map<QString, std::int64_t>> lastPaidAt() = 0;
    /// The tip watch: its timer armed, or stopped until it is armed again.
    virtual void armTipTimer() = 0;
    virtual void stopTipWatch() = 0;
    /// Starts a sync, or, while one runs, asks for one more after it.
    virtual void startSync() = 0;
    /// The list read again, then the coins of payments their senders cancelled given up; nobody waits for it.
    virtual void releaseSenderCancelled() = 0;
    /// Resends relay payments whose slate never reached the relay; nobody waits for it.
    virtual void resendUndelivered() = 0;
    /// One sync with the node; a caller during a running sync joins it.
    virtual DeskTask<void> sync() = 0;
    /// The open wallet's rows as the session merged them with its history, read without asking the node.
    virtual DeskTask<std::vector<core::TxEntry>> mergedRows(core::SessionPtr session) = 0;
    /// A rescan ran to its end: the owed restore scan is cleared and may run again by itself.
    virtual QCoro::Task<void> rescanFinished(core::SessionPtr session, QString metaKey) = 0;

    DeskWalletInputs in_;
    core::KorvoWalletService* korvo_{nullptr};
    DeskStore store_;
    core::SessionPtr session_;
    std::optional<core::WalletConfig> openConfig_;
    std::optional<core::WalletEntry> openEntry_;
    DeskSettings settings_;
    /// Counted operations running now, and the locks made so far.
    int busyCount_{0};
    int lockCount_{0};
    /// The user's rescan runs.
    bool rescanning_{false};
    /// The open wallet's node as the tip watch knows it, and the node's tip height.
    ServiceHealth nodeHealth_{ServiceHealth::checking};
    std::int64_t tipHeight_{0};
    /// The notice shown with the status since the application started, if any.
    std::optional<DeskText> startNotice_;
    /// A lock runs (new operations are refused); it waits on `lockWaiter_` for the count to reach 0.
    bool locking_{false};
    /// The last lock the core refused: the wallet is still open.
    bool lockFailed_{false};
    std::shared_ptr<Gate> lockWaiter_;
    /// A switch of servers runs; operations wait for it.
    std::shared_ptr<Gate> switching_;
    std::shared_ptr<Gate> idle_;
    /// Detached work of the wallet holds a weak token of it and stops when the wallet is gone; the
    /// wallet's destructor lets it go first, before any member.
    std::shared_ptr<int> life_{std::make_shared<int>(0)};
};

}  // namespace korvo::app::desk::facade
