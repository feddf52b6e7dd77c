#pragma once
// The first setup (and its later reruns): the node the wallet reads the chain
// through (a remote node, the built-in node or a node already running on this
// computer), receiving through a relay, the language on a rerun, and a review
// whose Save applies it all. A save that fails ends its busy state, says what
// stays saved, and takes back the node and relay switches made before the
// failing step; once started, a save runs to its end (or is taken back) even
// when the page closes meanwhile. Skip keeps everything as it was.
#include <QPointer>
#include <QVariantList>

#include "local_node_step.hpp"
#include "onb_model.hpp"
#include "reuse_chain_data.hpp"
#include "server_panel.hpp"

class AppLocalizations;

namespace korvo::app::desk::onboarding {

class SetupModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(QVariant arg READ arg WRITE setArg NOTIFY changed)
    Q_PROPERTY(bool first READ first NOTIFY changed)
    Q_PROPERTY(bool resumed READ resumed NOTIFY changed)
    Q_PROPERTY(bool rerun READ rerun NOTIFY changed)
    Q_PROPERTY(QStringList steps READ steps NOTIFY changed)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(int railIndex READ railIndex NOTIFY changed)
    Q_PROPERTY(bool local READ local WRITE setLocal NOTIFY changed)
    Q_PROPERTY(QString picked READ picked NOTIFY changed)
    Q_PROPERTY(bool nodesLoaded READ nodesLoaded NOTIFY changed)
    /// The status site the node list's health comes from; empty when the settings name none.
    Q_PROPERTY(QString statusHost READ statusHost CONSTANT)
    /// Rows: url, name, health ("ok", "slow", "down", "off", "checking"), latency (-1 unknown), own.
    Q_PROPERTY(QVariantList nodes READ nodes NOTIFY changed)
    Q_PROPERTY(bool noNodeAnswers READ noNodeAnswers NOTIFY changed)
    Q_PROPERTY(QVariantList relays READ relays NOTIFY changed)
    Q_PROPERTY(QString relay READ relay WRITE setRelay NOTIFY changed)
    Q_PROPERTY(bool relayOn READ relayOn WRITE setRelayOn NOTIFY changed)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY changed)
    /// The local node step: "bundled" or "existing".
    Q_PROPERTY(QString how READ how WRITE setHow NOTIFY changed)
    Q_PROPERTY(QString existingText READ existingText NOTIFY changed)
    /// The last check of the existing node's address: url, answered, version,
    /// height (-1 unknown), synced; empty when there is none for the address now typed.
    Q_PROPERTY(QVariantMap probe READ probe NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool useFallback READ useFallback WRITE setUseFallback NOTIFY changed)
    Q_PROPERTY(QString fallbackHost READ fallbackHost NOTIFY changed)
    /// The built-in node's facts arrived (the disk line reads them).
    Q_PROPERTY(bool factsKnown READ factsKnown NOTIFY changed)
    /// The built-in node's two ports; null until the page is ready.
    Q_PROPERTY(korvo::app::desk::onboarding::LocalNodePortsModel* ports READ ports NOTIFY changed)
    /// The port fields show: another program was found on a port the built-in node needs.
    Q_PROPERTY(bool portsShown READ portsShown NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool advancing READ advancing NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    /// What the failed save did store: "language", "node", "relay", "receiving".
    Q_PROPERTY(QStringList savedParts READ savedParts NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
    /// The review: "remote", "bundled" or "existing".
    Q_PROPERTY(QString nodeKind READ nodeKind NOTIFY changed)
    Q_PROPERTY(QString existingHost READ existingHost NOTIFY changed)
    /// The built-in node's data folder, as the node's state gives it.
    Q_PROPERTY(QString dataFolder READ dataFolder NOTIFY changed)
    /// The chain-data question before the switch to the built-in node; null while none is open.
    Q_PROPERTY(korvo::app::desk::ReuseChainDataModel* reuse READ reuse NOTIFY changed)
    /// The node and relay lists with their filter fields; typed servers are tested and kept.
    Q_PROPERTY(korvo::app::desk::ServerListPanelModel* nodePanel READ nodePanel CONSTANT)
    Q_PROPERTY(korvo::app::desk::ServerListPanelModel* relayPanel READ relayPanel CONSTANT)
  public:
    static constexpr Millis kAdvance{600};
    static constexpr Millis kSettle{400};

    explicit SetupModel(QObject* parent = nullptr);
    ~SetupModel() override;

    QVariant arg() const { return arg_; }
    void setArg(const QVariant& arg);
    bool first() const { return first_; }
    bool resumed() const { return resumed_; }
    bool rerun() const { return rerun_; }
    QStringList steps() const;
    QString step() const { return step_; }
    int railIndex() const;
    bool local() const { return local_; }
    void setLocal(bool on);
    QString picked() const { return picked_; }
    bool nodesLoaded() const { return nodes_.has_value(); }
    QString statusHost() const;
    QVariantList nodes() const;
    bool noNodeAnswers() const;
    QVariantList relays() const;
    QString relay() const { return relay_; }
    void setRelay(const QString& label);
    bool relayOn() const { return relayOn_; }
    void setRelayOn(bool on);
    QString language() const { return language_; }
    void setLanguage(const QString& code);
    QString how() const { return localStep_->how(); }
    void setHow(const QString& how) { localStep_->setHow(how); }
    QString existingText() const { return localStep_->existingText(); }
    QVariantMap probe() const { return localStep_->probeMap(); }
    bool checking() const { return localStep_->checking(); }
    bool useFallback() const { return localStep_->useFallback(); }
    void setUseFallback(bool on) { localStep_->setUseFallback(on); }
    QString fallbackHost() const { return localStep_->fallbackHost(); }
    bool factsKnown() const { return localStep_->factsKnown(); }
    LocalNodePortsModel* ports() const { return ports_; }
    bool portsShown() const { return portsShown_; }
    /// The local step's disk line in the catalogue's words: the chain size now, then the free space.
    Q_INVOKABLE QString diskText(AppLocalizations* l) const { return localStep_->diskText(l); }
    Q_INVOKABLE QString freeText(AppLocalizations* l) const { return localStep_->freeText(l); }
    bool saving() const { return saving_; }
    bool advancing() const { return advancing_; }
    /// The failed save's error in English; empty when the last save did not fail.
    QString saveError() const;
    /// The same in the language of `l`.
    Q_INVOKABLE QString saveErrorIn(AppLocalizations* l) const;
    QStringList savedParts() const { return savedParts_; }
    bool canContinue() const;
    QString nodeKind() const;
    QString existingHost() const;
    QString dataFolder() const;

    Q_INVOKABLE void pickNode(const QString& address);
    Q_INVOKABLE void continueStep();
    Q_INVOKABLE void back();
    Q_INVOKABLE void goTo(const QString& step);
    /// Typing in the existing node's address: the last check no longer counts.
    Q_INVOKABLE void typeExisting(const QString& text) { localStep_->typeExisting(text); }
    Q_INVOKABLE void checkExisting() { localStep_->checkExisting(); }
    Q_INVOKABLE void save();
    Q_INVOKABLE void skip();
    ReuseChainDataModel* reuse() const { return reuse_; }
    ServerListPanelModel* nodePanel() const { return nodePanel_; }
    ServerListPanelModel* relayPanel() const { return relayPanel_; }
    /// The test of a typed node: an error text, none when it answered.
    QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> testNode(QString url);
    /// The test of a typed relay: an error text, none when it answered.
    QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> testRelay(QString text);
    /// The chain-data question was closed without an answer: nothing changes.
    Q_INVOKABLE void dismissReuse();

    /// "http://" in front of a private host's address, "https://" otherwise; unchanged with a scheme.
    static QString nodeUrlOf(const QString& address);
    /// The address without its scheme and trailing slashes.
    static QString hostOf(const QString& address);

  signals:
    void changed();

  protected:
    void ready() override;

  private:
    QCoro::Task<void> loadNodes();
    QCoro::Task<void> loadRelays();
    /// The first setup of one more wallet starts from the node and relay the
    /// other wallets use, read from the service (no wallet is open yet).
    QCoro::Task<void> readInUse();
    QCoro::Task<void> runAdvance();
    /// Whether the built-in node's ports are free; a taken one brings the
    /// user to the local step with its field, a free port offered instead.
    QCoro::Task<bool> portsFree();
    QCoro::Task<void> leaveLocalStep();
    QCoro::Task<void> runSave();
    QCoro::Task<void> runSkip();
    QCoro::Task<bool> clearMark(QString walletId);
    void setNodes(std::vector<NodeServer> nodes);
    void preselect();
    void onChanges();
    QString nodeInUse() const;
    QString relayInUse() const;
    void failed(const DeskError& error);
    /// Leaves the page after a save or skip: to unlock on a first run, else to the overview.
    void leave();
    /// The catalogue the page handed in, English until it did.
    const AppLocalizations& texts() const;
    void openReuse(DeskNodeApi* node);
    void updatePanels();
    void closeReuse();

    QVariant arg_;
    bool first_{false};
    bool resumed_{false};
    bool hasOthers_{false};
    QVariantMap added_;
    QString startStep_;
    bool rerun_{false};
    bool wasBuiltin_{false};
    QString step_;
    bool local_{false};
    QString picked_;
    /// The service's status read by `readInUse`.
    std::optional<ServiceStatus> inUse_;
    bool settled_{false};
    std::optional<std::vector<NodeServer>> nodes_;
    std::optional<std::vector<MuraboxServer>> relays_;
    QString relay_;
    QString startRelay_;
    bool relayOn_{true};
    QString language_;
    bool saving_{false};
    bool advancing_{false};
    /// The chain-data candidates are being listed before a save.
    bool asking_{false};
    /// The chain-data question was answered in this screen (reused or fresh).
    bool reuseAnswered_{false};
    QPointer<ReuseChainDataModel> reuse_;
    ServerListPanelModel* nodePanel_{nullptr};
    ServerListPanelModel* relayPanel_{nullptr};
    /// The local node sub-step's choice.
    LocalNodeStepModel* localStep_{nullptr};
    LocalNodePortsModel* ports_{nullptr};
    bool portsShown_{false};
    std::optional<DeskError> saveError_;
    QStringList savedParts_;
    QMetaObject::Connection changes_;
    QPointer<DeskNodeApi> node_;
    int settleTimer_{0};
};

}  // namespace korvo::app::desk::onboarding
