#pragma once
// The receive page: one panel per receiving method that is on, each with the
// wallet's address for it, its live state line and the switch or retry that
// fixes a problem; a header strip with one icon per method; the one notice
// at the top. The addresses come from the desktop state (the relay) and the
// wallet (the HTTP and onion addresses); the switches go through the
// controller, one call per method at a time.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <set>

#include "desk_controller.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The state of one receiving method as a line: a short word, an optional
/// detail, a tone (the design system's status tones: ok, active, warn, risk,
/// off) and whether a retry may fix it.
struct MethodLine {
    enum class Tone { ok, active, warn, risk, off };
    QString word;
    QString detail;
    Tone tone{Tone::off};
    bool retry{false};
    /// The word, then " · " and the detail when there is one.
    QString text() const;
    QVariantMap toMap() const;
    bool operator==(const MethodLine&) const = default;
};

/// The line of a receiving method from the service status, in the words of
/// the service rail: none while there is no status. File payments are "off".
std::optional<MethodLine> methodStateLine(const AppLocalizations& l, TxMethod method,
                                          const std::optional<ServiceStatus>& status, const DeskSettings& settings);

/// The methods the header strip lists, in order: the relay when its
/// preference is on; then Link · Tor when it and Tor are on, else Link ·
/// HTTP when its preference is on.
std::vector<TxMethod> receiveStripMethods(const DeskSettings& settings);

class ReceiveModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(int torWay READ torWay NOTIFY changed)
    Q_PROPERTY(QString torWayLabel READ torWayLabel NOTIFY changed)
    // The relay panel.
    Q_PROPERTY(bool muraboxOn READ muraboxOn NOTIFY changed)
    Q_PROPERTY(bool muraboxListening READ muraboxListening NOTIFY changed)
    Q_PROPERTY(bool muraboxBusy READ muraboxBusy NOTIFY changed)
    Q_PROPERTY(bool muraboxSwitchable READ muraboxSwitchable NOTIFY changed)
    Q_PROPERTY(QVariantMap muraboxLine READ muraboxLine NOTIFY changed)
    Q_PROPERTY(QString muraboxTag READ muraboxTag NOTIFY changed)
    Q_PROPERTY(bool muraboxServers READ muraboxServers NOTIFY changed)
    Q_PROPERTY(bool muraboxAddressRead READ muraboxAddressRead NOTIFY changed)
    Q_PROPERTY(QString muraboxAddress READ muraboxAddress NOTIFY changed)
    Q_PROPERTY(bool muraboxDown READ muraboxDown NOTIFY changed)
    // The other ways: the wallet's HTTP listener and onion service.
    Q_PROPERTY(bool httpShown READ httpShown NOTIFY changed)
    Q_PROPERTY(bool httpOn READ httpOn NOTIFY changed)
    Q_PROPERTY(bool httpReachable READ httpReachable NOTIFY changed)
    Q_PROPERTY(bool httpBusy READ httpBusy NOTIFY changed)
    Q_PROPERTY(QVariantMap httpLine READ httpLine NOTIFY changed)
    Q_PROPERTY(QString httpTag READ httpTag NOTIFY changed)
    Q_PROPERTY(QString httpAddress READ httpAddress NOTIFY changed)
    Q_PROPERTY(bool publicMode READ publicMode NOTIFY changed)
    Q_PROPERTY(QString httpPort READ httpPort NOTIFY changed)
    Q_PROPERTY(bool reachShown READ reachShown NOTIFY changed)
    Q_PROPERTY(QVariantMap reachTexts READ reachTexts NOTIFY changed)
    Q_PROPERTY(bool torShown READ torShown NOTIFY changed)
    Q_PROPERTY(bool torReachable READ torReachable NOTIFY changed)
    Q_PROPERTY(bool torExpanded READ torExpanded NOTIFY changed)
    Q_PROPERTY(bool torBusy READ torBusy NOTIFY changed)
    Q_PROPERTY(QVariantMap torLine READ torLine NOTIFY changed)
    Q_PROPERTY(QString torTag READ torTag NOTIFY changed)
    Q_PROPERTY(bool torAddressRead READ torAddressRead NOTIFY changed)
    Q_PROPERTY(QString torAddress READ torAddress NOTIFY changed)
    Q_PROPERTY(bool linkOffered READ linkOffered NOTIFY changed)
    // The transaction-files panel.
    Q_PROPERTY(bool fileOffered READ fileOffered NOTIFY changed)
    Q_PROPERTY(bool offlineUsesNode READ offlineUsesNode NOTIFY changed)
    Q_PROPERTY(bool invoiceOffered READ invoiceOffered NOTIFY changed)
    // The header strip.
    Q_PROPERTY(QVariantList strip READ strip NOTIFY changed)
    Q_PROPERTY(QString stripLabel READ stripLabel NOTIFY changed)
    Q_PROPERTY(bool stripReceiving READ stripReceiving NOTIFY changed)
  public:
    explicit ReceiveModel(QObject* parent = nullptr) : QObject(parent) {}
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);

    bool hasStatus() const;
    /// The one notice at the top of the page: "offline" or "waitingForTor"
    /// while the network blocks receiving; else "torFailed" or "torStarting"
    /// while the Tor panel shows; else "torOff" while Link · Tor is on and
    /// Tor is off; else empty.
    QString notice() const;
    /// How the relay route reaches the net, as the design's E.TorWay; -1
    /// (no chip) for a direct route.
    int torWay() const;
    QString torWayLabel() const;

    bool muraboxOn() const;
    bool muraboxListening() const;
    bool muraboxBusy() const;
    /// The relay switch acts: a status is there and the network lets it.
    bool muraboxSwitchable() const;
    QVariantMap muraboxLine() const;
    QString muraboxTag() const;
    /// The settings file names at least one relay server.
    bool muraboxServers() const;
    bool muraboxAddressRead() const;
    QString muraboxAddress() const;
    /// The relay server in use is down (the relay-down notice shows).
    bool muraboxDown() const;

    bool httpShown() const;
    bool httpOn() const;
    bool httpReachable() const;
    bool httpBusy() const;
    QVariantMap httpLine() const;
    QString httpTag() const;
    QString httpAddress() const { return http_; }
    bool publicMode() const;
    QString httpPort() const;
    /// The reachability notice of the HTTP address: the listener answers
    /// in public mode.
    bool reachShown() const { return httpReachable() && publicMode(); }
    /// The notice's texts by result ("torOff", "noAddress", "closed",
    /// "unknown", "open"), "checking" and "recheck".
    QVariantMap reachTexts() const;
    /// Reads how the HTTP address is reached (again, with `recheck`) and
    /// answers with `reachRead`.
    Q_INVOKABLE void readReach(bool recheck) {
        readReachTask(recheck).then([] {});
    }
    QCoro::Task<void> readReachTask(bool recheck);
    /// The notice's answer of a reach: "needsTorOff", "publicIp" and
    /// "open" (absent when unknown). No reach (the wallet cannot tell, or
    /// the read failed) counts as no public address.
    static QVariantMap reachAnswer(const std::optional<HttpReach>& reach);
    bool torShown() const;
    bool torReachable() const;
    bool torExpanded() const;
    bool torBusy() const;
    QVariantMap torLine() const;
    QString torTag() const;
    bool torAddressRead() const { return tor_.has_value(); }
    QString torAddress() const { return tor_.value_or(QString()); }
    /// The right-hand column shows: the Tor or the HTTP panel.
    bool linkOffered() const { return httpShown() || torShown(); }

    /// Payment by file is on, or a file payment still waits for its response.
    bool fileOffered() const;
    bool offlineUsesNode() const;
    /// Invoices are shown and pairing is on: the relay panel offers to issue one.
    bool invoiceOffered() const;

    /// One entry per method of the strip: method, icon, state (tone), word,
    /// label (read out) and tip.
    QVariantList strip() const;
    QString stripLabel() const;
    /// Any method of the strip has a line that is not off.
    bool stripReceiving() const;

    /// Turns a method ("murabox", "http", "tor") on or off; refused while
    /// that method's call runs, and turning on while the network blocks it.
    Q_INVOKABLE void toggle(const QString& method, bool on) {
        toggleTask(method, on).then([] {});
    }
    /// The notices' Tor buttons.
    Q_INVOKABLE void setTor(bool on) { toggle(QStringLiteral("tor"), on); }
    QCoro::Task<void> toggleTask(QString method, bool on);
    /// Reads the onion address once and the HTTP address.
    QCoro::Task<void> load();
    /// Reads the HTTP address again; a changed one is shown.
    Q_INVOKABLE void readHttp() {
        readHttpTask().then([] {});
    }
    QCoro::Task<void> readHttpTask();

  signals:
    void changed();
    /// A switch or retry failed: the page shows a toast in the risk tone.
    void toggleFailed(const QString& title, const QString& text);
    /// The answer to `readReach`, for the reachability notice.
    void reachRead(const QVariantMap& reach);

  private:
    const AppLocalizations& l10n() const;
    std::optional<MethodLine> lineOf(TxMethod method, bool strip) const;
    bool netBlocked() const;
    void onState();

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    QString http_;
    std::optional<QString> tor_;
    std::set<TxMethod> busy_;
    bool reading_{false};
    /// The port of the last reach read, for the notice's texts.
    std::optional<int> reachPort_;
};

}  // namespace korvo::app::desk::transfer
