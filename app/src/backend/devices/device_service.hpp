#pragma once
// The linked-devices service of one open wallet: it keeps the device book,
// runs the sync pass (collect and read the linked device's notices, announce
// this wallet's payments, post the queue, sweep the holds, cancel answers the
// other installation got posted instead), one pass at a time, on a poll timer
// while the application has it in the foreground, and hands the held coins to
// the wallet after every change of the book. Everything runs on the UI thread.
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "devices/device_book.hpp"
#include "devices/device_host.hpp"
#include "devices/device_notice.hpp"
#include "devices/device_store.hpp"
#include "devices/link_flow.hpp"
#include "devices/notice_exchange.hpp"

namespace korvo::app::devices {

inline constexpr std::chrono::milliseconds kLinkPollEvery{2000};
inline constexpr std::chrono::milliseconds kDevicePollEvery{5000};
inline constexpr std::chrono::milliseconds kBeforeSendWait{3000};

struct DeviceServiceOptions {
    std::function<Millis()> clock;
    std::shared_ptr<DeviceTimers> timers;
    /// The number of link servers a notice may name ("murabox.link_servers").
    int maxLinkServers{2};
};

/// The end of one sync pass, awaited by every caller that joined it.
class DevicePass : public QObject {
    Q_OBJECT
  public:
    bool done() const { return done_; }
    void finish() {
        done_ = true;
        emit finished();
    }
  signals:
    void finished();

  private:
    bool done_{false};
};

/// The relays of the list, as link servers, that are not the clashing one, in the list's order.
QStringList relaysToMoveTo(const QStringList& relays, const QString& clashing);
/// The first of `relaysToMoveTo`.
std::optional<QString> relayToMoveTo(const QStringList& relays, const QString& clashing);

class DeviceService : public QObject, public std::enable_shared_from_this<DeviceService> {
    Q_OBJECT
  public:
    /// `defaultName` names this device in a fresh book. Nothing is read yet.
    DeviceService(std::shared_ptr<DeviceHost> host, std::shared_ptr<DeviceStore> store, QString defaultName,
                  DeviceServiceOptions options = {});
    ~DeviceService() override;

    /// The loaded book; before `load` a blank one that is not stored.
    const DeviceBook& book() const { return book_ ? *book_ : blank_; }
    bool loaded() const { return book_.has_value(); }
    /// The poll period the timer runs at; none without a timer.
    std::optional<std::chrono::milliseconds> pollPeriod() const { return period_; }

    /// Reads the stored book once; every call tells the wallet the held coins.
    QCoro::Task<void> load();
    /// Runs one sync pass, or joins the one running.
    QCoro::Task<void> sync();
    /// Syncs first when a device is linked, waiting at most 3 s; never fails.
    QCoro::Task<void> beforeSend();
    /// Announces this wallet's payments now; a failure is logged.
    QCoro::Task<void> announceNow();
    /// Pauses or resumes all traffic; resuming starts a pass.
    QCoro::Task<void> setPaused(bool paused);
    /// Frees the coins of one payment of that device here.
    QCoro::Task<void> releaseByHandOf(QString deviceId, QString slateId);
    /// Allows polling.
    void setForeground();

    // Linking (device_linking.cpp).
    /// The link in progress; none when no link runs or the last one was closed.
    const std::optional<LinkFlow>& flow() const { return flow_; }
    /// True exactly when no device is linked.
    bool canLinkMore() const { return book().devices.empty(); }
    /// The book's servers, else the first of the defaults.
    QStringList linkServers(const QStringList& defaults) const;
    /// Makes a private invite on the first server and shows its code.
    QCoro::Task<void> startShowing(QStringList servers);
    /// Reads a pasted or scanned code and answers its invite.
    QCoro::Task<void> startScanned(QString text);
    /// The user's verdict on the check words; only while they are shown.
    QCoro::Task<void> answerCheck(bool match);
    /// Clears a flow that is done or failed.
    void closeLink();
    /// Ends the flow, removing its pairing unless the link was made.
    QCoro::Task<void> cancelLink();

    // Removal, renaming and the wallet's relay (device_removal.cpp).
    /// Tells the device it is removed and lets it go; a device being removed goes at once.
    QCoro::Task<void> removeDevice(QString deviceId);
    QCoro::Task<void> clearRemovedBy();
    /// A new name for a linked device, here only; a blank name changes nothing.
    QCoro::Task<void> renameDevice(QString deviceId, QString name);
    /// A new name for this device, told to the linked device.
    QCoro::Task<void> renameThis(QString name);
    /// The user moved this wallet to another relay: the question is answered.
    QCoro::Task<void> relayMoved();
    /// The user keeps the relay both installations use; not asked again for it.
    QCoro::Task<void> keepRelay();
    // Proposals of a new link server list (link_servers.cpp).
    /// Takes the other device's proposal as the link's servers and tells it so.
    QCoro::Task<void> acceptProposal();
    /// Drops the other device's proposal; it is not told.
    QCoro::Task<void> declineProposal();
    /// Withdraws this device's own proposal; its version stays used.
    QCoro::Task<void> cancelProposal();
    /// Stops the timer; nothing is saved or told from now on.
    void dispose();
    bool disposed() const { return disposed_; }

  signals:
    /// The book changed.
    void changed();

  private:
    std::shared_ptr<DevicePass> startOrJoin();
    QCoro::Task<void> runPass(std::shared_ptr<DeviceService> keepAlive, std::shared_ptr<DevicePass> done);
    QCoro::Task<void> pass();
    QCoro::Task<AppResult<void>> readBlock(bool mayTalk);
    QCoro::Task<AppResult<void>> checkBlock(bool mayTalk);
    QCoro::Task<AppResult<void>> readPayloads(std::shared_ptr<DeviceCarrier> carrier);
    QCoro::Task<AppResult<void>> announce();
    QCoro::Task<AppResult<void>> flush();
    QCoro::Task<AppResult<void>> sweep();
    QCoro::Task<AppResult<void>> dropAnswersTakenThere();
    QCoro::Task<AppResult<void>> dispatch(QString deviceId, Notice notice);
    QCoro::Task<void> put(DeviceBook book);
    /// Reads the stored book first when none was read yet: a change is never made to the blank one.
    QCoro::Task<void> ensureLoaded();
    QCoro::Task<AppResult<QSet<QString>>> spent();
    bool mayTalk() const;
    void setLink(std::optional<LinkFlow> flow);
    QCoro::Task<AppResult<void>> pollLink();
    /// Whether a payload on the link's pairing counts as handled.
    QCoro::Task<bool> receiveLink(DevicePayload payload);
    QCoro::Task<void> finishLink();
    QCoro::Task<std::optional<core::PairingRecord>> privateRecord(QString pairingId);
    /// The private pairing of that id, none when there is none, or why the pairings did not read.
    QCoro::Task<AppResult<std::optional<core::PairingRecord>>> readPrivateRecord(QString pairingId);
    QCoro::Task<void> unpair(QString pairingId);
    QCoro::Task<QSet<QString>> spentOrNone();
    QCoro::Task<void> forget(QString deviceId, bool keepHolds);
    QCoro::Task<void> endRemoval(QString deviceId);
    QCoro::Task<void> finishRemovals();
    QCoro::Task<AppResult<void>> checkRemovals();
    QCoro::Task<AppResult<void>> checkLinkedPairings();
    QCoro::Task<bool> receiveRemoving(DevicePayload payload);
    // Link servers (link_servers.cpp).
    QCoro::Task<void> tendPairings(QString deviceId, std::vector<core::PairingRecord> records);
    QCoro::Task<void> completeServers(QString deviceId);
    QCoro::Task<void> invite(QString deviceId, QString server);
    QCoro::Task<void> dropOldServers(QString deviceId);
    QCoro::Task<AppResult<void>> onServerNotice(QString deviceId, Notice notice);
    QCoro::Task<void> onPair2(QString deviceId, Json body);
    QCoro::Task<AppResult<void>> onPair2Ok(QString deviceId, Json body);
    QCoro::Task<AppResult<void>> onPair2Done(QString deviceId, Json body);
    QCoro::Task<void> confirmOrDrop(QString pairingId, bool match);
    QCoro::Task<void> retireReplaced(QString deviceId, PendingPairing p);
    void onServers(const QString& deviceId, const Json& body);
    void onServersOk(const QString& deviceId, const Json& body);
    QCoro::Task<void> onUnlink(QString deviceId);
    void checkRelays(bool ask);
    void tellRelay();
    void onRelay(const QString& deviceId, const Json& body);
    // The shared first chain point (device_anchor.cpp).
    QCoro::Task<void> tellAnchor();
    void onAnchor(const QString& deviceId, const Json& body);
    QCoro::Task<void> offerHeardAnchor();
    void schedule();
    void tellChanged();
    Millis now() const;

    std::shared_ptr<DeviceHost> host_;
    std::shared_ptr<DeviceStore> store_;
    QString defaultName_;
    DeviceServiceOptions options_;
    DeviceBook blank_;
    std::optional<DeviceBook> book_;
    std::optional<QString> lastSaved_;
    std::shared_ptr<DevicePass> running_;
    std::unique_ptr<DeviceTicker> ticker_;
    std::optional<std::chrono::milliseconds> period_;
    struct LinkPeer {
        bool sent{false};
        std::optional<Millis> sentAt;
        std::optional<Notice> hello;
    };
    std::optional<LinkFlow> flow_;
    /// Counts the starts and cancels of a link: a start that finds it moved
    /// on after one of its waits was cancelled or replaced meanwhile.
    std::uint64_t linkRun_{0};
    LinkPeer peer_;
    /// The invitations answered here: a code is used once.
    QSet<QString> usedCodes_;
    /// Set while a link is being stored, so that the pass and the answer store it once.
    bool finishingLink_{false};
    bool foreground_{false};
    bool disposed_{false};
};

}  // namespace korvo::app::devices
