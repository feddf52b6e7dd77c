#pragma once
// Receiving of the open wallet: its Tor run with the onion service, the
// direct HTTP listener, the relay mailbox listener, the relay offered
// instead of a blocked one, the relays the screens list, the wallet's
// addresses and how the HTTP listener is reached from outside. The
// listeners and Tor belong to the session: the wallet ends them at a lock
// and starts them again after a reopen.
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "bridge/call.hpp"
#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "http_reach.hpp"
#include "listener_state.hpp"
#include "prefs/advanced_prefs.hpp"

namespace korvo::app::desk::facade {

class FacadeReceiving : public ReceivingApi {
  public:
    explicit FacadeReceiving(FacadeContext& context);
    ~FacadeReceiving() override;
    FacadeReceiving(const FacadeReceiving&) = delete;
    FacadeReceiving& operator=(const FacadeReceiving&) = delete;

    DeskTask<void> setTor(bool on) override;
    DeskTask<void> setHttpListening(bool on) override;
    DeskTask<void> setMuraboxListening(bool on) override;
    DeskTask<void> setListening(bool on) override;
    DeskTask<void> useMurabox(QString domain) override;
    DeskTask<std::vector<MuraboxServer>> muraboxes() override;
    DeskTask<QString> muraboxAddress() override;
    bool isMuraboxAddress(const QString& text) const override;
    bool muraboxAddressOtherChain(const QString& text) const override;
    bool isOnionAddress(const QString& text) const override { return desk::isOnionAddress(text.trimmed()); }
    DeskTask<QString> torAddress() override;
    DeskTask<QString> httpAddress() override;
    /// Whether the HTTP listener is reachable from the internet (none unless it listens for the internet on a
    /// known port); kept two minutes unless `recheck`.
    DeskTask<std::optional<HttpReach>> httpReach(bool recheck = false) override;

    // What the wallet drives
    /// Whether a Tor run of the open wallet is under way (starting, running or waiting to restart).
    bool torRunning() const { return static_cast<bool>(torStream_) || torRestartPending_; }
    /// Whether this Tor run reached the network.
    bool torReached() const { return torReached_; }
    /// Starts Tor on the open session unless a run is under way.
    void startTor();
    /// Stops the running Tor; announces a change when something ran.
    void stopTor();
    /// A new run of Tor starts its restarts from the first wait.
    void resetTorRestarts() { torRestarts_ = 0; }
    void expectTor(const core::SessionPtr& session);
    /// The Tor program, searched for once per facade (also when none is found).
    const std::optional<platform::TorBundle>& findTor();
    /// Tells the application's own network layer whether its traffic goes over Tor.
    void followTor();
    /// Whether a failed node check over Tor is still forgiven, given when the node last answered.
    bool torGrace(std::optional<qint64> nodeAnsweredAt) const;
    bool nodeOverTor(const std::optional<QString>& url) const;
    /// How long a node check over Tor may take.
    Millis torCheckTimeout() const { return torCheckTimeout_; }
    /// The application-wide Tor switch: while it is on and the wallet's Tor does not run, traffic waits for it.
    void setTorWanted(bool wanted) { torWanted_ = wanted; }
    /// A lock: the run ends with the session, nothing is announced.
    void endTor();
    /// Carries the open wallet's live switches into settings read or saved.
    void keepWalletSwitches(DeskSettings& s) const;
    QCoro::Task<void> loadTorPrefs(std::optional<QString> entryId);

    void stopRelayListener();
    void stopHttpListener();
    /// The relay listener is off, whether it ran or not.
    void relayOff() { relay_.health = ServiceHealth::off; }
    /// A lock: the streams end, and the relays taken as blocked are forgotten.
    void endListeners();
    bool relayListening() const { return static_cast<bool>(relayStream_); }
    bool httpListening() const { return static_cast<bool>(httpStream_); }
    /// The HTTP listener runs or went down: a new port or exposure starts it again.
    bool httpStartedOrDown() const { return httpStream_ || http_.health == ServiceHealth::down; }
    /// What the status shows of the listeners and Tor.
    void tellStatus(ServiceStatus& s);
    /// The relays last built from the status site while they belong to its switch as it is now, else the
    /// settings' relays.
    std::vector<MuraboxServer> keptRelays() const;

  private:
    /// The listener's reach as `httpReach` answers it, never failing.
    QCoro::Task<std::optional<HttpReach>> reachOf(bool recheck);
    void onRelayEvent(const bridge::Stream<korvo::bridge::ListenerEvent>* from,
                      const bridge::StreamMessage<korvo::bridge::ListenerEvent>& m);
    void onHttpEvent(const bridge::Stream<korvo::bridge::HttpListenerEvent>* from,
                     const bridge::StreamMessage<korvo::bridge::HttpListenerEvent>& m);
    void offerInstead(net::MuraboxRelay relay);
    void onTorEvent(const bridge::Stream<korvo::bridge::TorEvent>* from,
                    const bridge::StreamMessage<korvo::bridge::TorEvent>& m);
    /// Ends the current run, or schedules its restart when the back-off allows one.
    void torRunEnded(std::optional<DeskText> text);
    /// `why`: the ended run's failure, kept in the status while the next one starts.
    bool torRestartLater(const QString& reason, std::optional<DeskText> why);
    static QCoro::Task<void> runRestartTor(FacadeReceiving* self, std::weak_ptr<int> life, core::SessionPtr session,
                                           const bridge::Stream<korvo::bridge::TorEvent>* run, Millis wait);
    void torConnected();

    FacadeContext& c_;

    bridge::StreamRef<korvo::bridge::ListenerEvent> relayStream_;
    bridge::StreamRef<korvo::bridge::HttpListenerEvent> httpStream_;
    RelayListenerState relay_;
    HttpListenerState http_;
    /// The listener's reachability from outside, asked of the configured service (made on first use).
    std::unique_ptr<HttpReachCache> reach_;
    /// The relays last built from the status site, when, and under which generation of its switch.
    std::optional<std::vector<MuraboxServer>> relayList_;
    std::optional<qint64> relayListAt_;
    int relayListGeneration_{0};

    std::vector<Millis> torBackoff_;
    Millis torCheckTimeout_{30'000};
    bool torWanted_{false};
    bridge::StreamRef<korvo::bridge::TorEvent> torStream_;
    bool torRestartPending_{false};
    ServiceHealth torHealth_{ServiceHealth::off};
    std::optional<int> torProgress_;
    std::optional<DeskText> torMessage_;
    bool torReached_{false};
    std::optional<qint64> torStartedAt_;
    std::optional<qint64> torConnectedAt_;
    int torSlowTimer_{0};
    int torRestarts_{0};
    std::optional<std::optional<platform::TorBundle>> torBundle_;
    std::optional<net::SocksProxy> socks_;
    std::optional<QString> onionAddress_;

    /// Detached work of this part holds a weak token of it and stops when the part is gone.
    std::shared_ptr<int> life_{std::make_shared<int>(0)};
};

}  // namespace korvo::app::desk::facade
