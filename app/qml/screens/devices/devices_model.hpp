#pragma once
// The linked-devices page and its link dialog: what the open wallet's device
// service holds (this device, the linked one, one being removed, the servers,
// pausing, coins held for the other's payments, the relay both may share, a
// note of who removed this one) and the running link (its code, the check
// words, how it ended), with the user's actions handed to the service. The
// page keeps no state of its own: every change of the service is read again.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include "desk_controller.hpp"
#include "desk_devices.hpp"
#include "devices/device_service.hpp"
#include "http_client.hpp"
#include "l10n/app_localizations.h"
#include "net_gate.hpp"

namespace korvo::app::desk {

/// How a link server is doing, as the wallet's own relay watch measured it.
enum class SyncServerState { answering, notAnswering, unknown };
/// A link server as the status shows it: the host alone on port 443, else
/// host:port; a text that is no relay as it is.
QString syncServerLabel(const QString& server);
/// The health of the first watched relay with the server's label: ok and
/// slow answer, down does not, anything else (or no such relay) is unknown.
SyncServerState syncServerStateOf(const QString& server, const std::vector<MuraboxServer>& relays);
/// The status rows of the link servers: {server, label, word, tone ("ok",
/// "warn", "risk" or "faint"), filled}; not answering is risk only when no
/// server answers.
QVariantList syncServerRows(const AppLocalizations& l, const QStringList& servers,
                            const std::vector<MuraboxServer>& relays);
/// The line under the shown link servers and its tone: nothing while none is
/// down, the count down in "warn" while some are, the wait in "risk" while all are.
struct ServersLine {
    QString text;
    QString tone;
};
ServersLine serversLineOf(const AppLocalizations& l, const QStringList& shown,
                          const std::vector<MuraboxServer>& relays);

/// One picture of the sync diagram, in its 320 by 124 canvas.
struct SyncEnvelope {
    double x{0};
    double y{0};
    double scale{1};
    double opacity{1};
    double lock{0};
};
struct SyncFrame {
    /// 0 to 3; the still picture has none.
    int step{0};
    double haloThis{0};
    double haloOther{0};
    bool accentThis{false};
    bool accentOther{false};
    double chain{0};
    double held{0};
    double spent{0};
    double thisCheck{0};
    double list{0};
    std::vector<SyncEnvelope> envelopes;
};
/// The diagram at progress t of its loop (0 to 1), or its still picture
/// without t; one or two servers (other counts are clamped).
SyncFrame syncFrameAt(std::optional<double> t, int servers);
/// The message of a link that failed; cancelled without a failure.
QString deskLinkFailureText(const AppLocalizations& l, std::optional<devices::LinkFailure> failure);
/// Whole minutes left on a shown code, 1 to 60.
int linkMinutesLeft(devices::Millis expiry, devices::Millis now);

class DevicesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString thisName READ thisName NOTIFY changed)
    /// Rows: {id, name, line, servers, removing}; the devices being removed first.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool canLink READ canLink NOTIFY changed)
    Q_PROPERTY(QString removedBy READ removedBy NOTIFY changed)
    /// The relay both installations use, when the user is asked about it.
    Q_PROPERTY(QString relayAsk READ relayAsk NOTIFY changed)
    /// The first other relay of the list this wallet could move to that
    /// answers; empty while they are asked, and when none answers.
    Q_PROPERTY(QString relayMoveTo READ relayMoveTo NOTIFY changed)
    /// Whether the relay question shows: asked, and another relay to propose.
    Q_PROPERTY(bool relayClash READ relayClash NOTIFY changed)
    /// True while this wallet moves to the proposed relay.
    Q_PROPERTY(bool relayBusy READ relayBusy NOTIFY changed)
    Q_PROPERTY(QString serversText READ serversText NOTIFY changed)
    /// Under the servers: how many of them do not answer; empty while all that were checked do.
    Q_PROPERTY(QString serversLine READ serversLine NOTIFY changed)
    /// "warn" while some shown servers are down, "risk" while all are, else "".
    Q_PROPERTY(QString serversLineTone READ serversLineTone NOTIFY changed)
    /// "" without a proposal of new servers, "here" for this device's own, "other" for the linked device's.
    Q_PROPERTY(QString proposalKind READ proposalKind NOTIFY changed)
    /// Who is awaited (own proposal) or who proposes which servers (the other's).
    Q_PROPERTY(QString proposalTitle READ proposalTitle NOTIFY changed)
    /// The proposed servers joined by ", ".
    Q_PROPERTY(QString proposalServers READ proposalServers NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString pauseHint READ pauseHint NOTIFY changed)
    /// Rows: {key, deviceId, slateId, amount, by, name}.
    Q_PROPERTY(QVariantList held READ held NOTIFY changed)
    // The link in progress.
    /// "" without a flow, else starting, waiting, checking, waitingOther, done or failed.
    Q_PROPERTY(QString linkPhase READ linkPhase NOTIFY changed)
    Q_PROPERTY(bool linkShows READ linkShows NOTIFY changed)
    Q_PROPERTY(QString linkCode READ linkCode NOTIFY changed)
    /// The four check words as the pairing screens' tiles take them.
    Q_PROPERTY(QVariantList linkWords READ linkWords NOTIFY changed)
    Q_PROPERTY(QString linkOtherName READ linkOtherName NOTIFY changed)
    Q_PROPERTY(QString linkFailure READ linkFailure NOTIFY changed)
    Q_PROPERTY(QString linkExpiresText READ linkExpiresText NOTIFY changed)
    Q_PROPERTY(QString linkServersText READ linkServersText NOTIFY changed)
    Q_PROPERTY(bool linkRetry READ linkRetry NOTIFY changed)
    Q_PROPERTY(bool linkRemove READ linkRemove NOTIFY changed)
    // The live status and the diagram.
    /// Whether the book links a device.
    Q_PROPERTY(bool linked READ linked NOTIFY changed)
    /// Rows: {kind ("this" or "device"), title, trailing, tone ("dim" or "faint")}.
    Q_PROPERTY(QVariantList syncDevices READ syncDevices NOTIFY changed)
    /// Rows: {server, label, word, tone ("ok", "warn", "risk" or "faint"), filled}.
    Q_PROPERTY(QVariantList syncServers READ syncServers NOTIFY changed)
    /// The servers the diagram draws: the book's, 1 or 2, 2 without any.
    Q_PROPERTY(int diagramServers READ diagramServers NOTIFY changed)
  public:
    explicit DevicesModel(QObject* parent = nullptr);

    /// The clock models made from now on start with (tests fix the time).
    static void setDefaultClock(std::function<devices::Millis()> clock);
    void setRun(DeskDeviceRun* run);
    void setClock(std::function<devices::Millis()> clock) { clock_ = std::move(clock); }
    /// The servers a new link offers, before the book has its own.
    void setDefaultServers(std::function<QStringList()> servers) { servers_ = std::move(servers); }
    /// How a relay this wallet could move to is asked whether it answers.
    using RelayProbe = std::function<QCoro::Task<std::expected<bool, net::ProbeNotRun>>(net::MuraboxRelay)>;
    /// The probe models made from now on start with (tests give their own; none: the real one).
    static void setDefaultRelayProbe(RelayProbe probe);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* t);

    bool ready() const { return service() != nullptr; }
    QString thisName() const;
    QVariantList devices() const;
    bool canLink() const;
    QString removedBy() const;
    QString relayAsk() const;
    QString relayMoveTo() const;
    bool relayClash() const { return !relayAsk().isEmpty() && !relayMoveTo().isEmpty(); }
    bool relayBusy() const { return relayBusy_; }
    /// The relays this wallet could move to are being asked whether they answer.
    bool relayAsking() const { return !relaysAsking_.isEmpty(); }
    QString serversText() const;
    QString serversLine() const;
    QString serversLineTone() const;
    QString proposalKind() const;
    QString proposalTitle() const;
    QString proposalServers() const;
    bool paused() const;
    QString pauseHint() const;
    QVariantList held() const;
    QString linkPhase() const;
    bool linkShows() const;
    QString linkCode() const;
    QVariantList linkWords() const;
    QString linkOtherName() const;
    QString linkFailure() const;
    QString linkExpiresText() const;
    QString linkServersText() const;
    bool linkRetry() const;
    bool linkRemove() const;
    bool linked() const;
    QVariantList syncDevices() const;
    QVariantList syncServers() const;
    int diagramServers() const;
    /// The diagram's picture at t (below 0: the still one) as the canvas draws it.
    Q_INVOKABLE QVariantMap syncFrame(double t, int servers) const;

    Q_INVOKABLE void renameThis(const QString& name);
    Q_INVOKABLE void renameDevice(const QString& id, const QString& name);
    Q_INVOKABLE void removeDevice(const QString& id);
    Q_INVOKABLE void clearRemovedBy();
    Q_INVOKABLE void setPaused(bool on);
    Q_INVOKABLE void release(const QString& deviceId, const QString& slateId);
    Q_INVOKABLE void keepRelay();
    /// Moves this wallet to the proposed relay and tells the linked device.
    Q_INVOKABLE void useRelay();
    QCoro::Task<void> useRelayTask();
    Q_INVOKABLE void acceptProposal();
    Q_INVOKABLE void declineProposal();
    Q_INVOKABLE void cancelProposal();
    /// The name the release and remove dialogs use for a device id.
    Q_INVOKABLE QString nameOf(const QString& deviceId) const;
    // The link dialog.
    Q_INVOKABLE void showCode();
    /// False (and nothing asked) for a text that is no link code.
    Q_INVOKABLE bool pasteCode(const QString& text);
    /// The clipboard's plain text, trimmed; empty when it holds none.
    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE void answer(bool match);
    /// Leaving the dialog: a done or failed link is cleared, any other cancelled.
    Q_INVOKABLE void leaveLink();
    Q_INVOKABLE void cancelLink();
    Q_INVOKABLE void retryLink();

  signals:
    void changed();
    /// A move to another relay ended: a toast in the ok or the risk tone.
    void toast(bool ok, const QString& title, const QString& text);

  private:
    const devices::DeviceService* service() const;
    devices::DeviceService* service();
    const AppLocalizations& texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    devices::Millis now() const;
    void follow();
    /// The book's servers, else the ones a new link would offer.
    QStringList shownServers() const;
    ServersLine shownServersLine() const;

    QPointer<DeskDeviceRun> run_;
    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    std::function<devices::Millis()> clock_;
    std::function<QStringList()> servers_;
    bool relayBusy_{false};
    /// The relays the wallet could move to, asked in order on a question:
    /// the question and the list last asked about, the answer found for
    /// them, and those being asked now.
    void askRelays();
    QCoro::Task<void> probeRelays(QString key, QStringList relays);
    QStringList relayChoices() const;
    RelayProbe probe_;
    QString relaysAsked_;
    QString relayAnswering_;
    QString relaysAsking_;
    QMetaObject::Connection runWatch_;
    QMetaObject::Connection serviceWatch_;
    QMetaObject::Connection stateWatch_;
    QMetaObject::Connection textsWatch_;
};

}  // namespace korvo::app::desk
