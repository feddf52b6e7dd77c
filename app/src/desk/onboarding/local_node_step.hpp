#pragma once
// The local node step: start the built-in node, or use a node already
// running on this computer. It finds out by itself whether a node answers on
// the usual local address, checks another address on demand (a stale answer
// never replaces what the user typed since), tells what running a node here
// takes, and keeps the user's choice; it stores nothing. The first setup
// shows it as a sub-step; the local node set-up dialog shows it with the
// two port fields.
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "l10n/app_localizations.h"
#include "local_node_ports.hpp"
#include "onb_model.hpp"
#include "onboarding_api.hpp"

namespace korvo::app::desk::onboarding {

class LocalNodeStepModel : public QObject {
    Q_OBJECT
    /// "bundled" or "existing".
    Q_PROPERTY(QString how READ how WRITE setHow NOTIFY changed)
    Q_PROPERTY(QString existingText READ existingText NOTIFY changed)
    /// The last check of the existing node's address: url, host, answered,
    /// version, height (-1 unknown), synced; empty when there is none for the address now typed.
    Q_PROPERTY(QVariantMap probe READ probeMap NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool useFallback READ useFallback WRITE setUseFallback NOTIFY changed)
    Q_PROPERTY(QString fallbackHost READ fallbackHost NOTIFY changed)
    Q_PROPERTY(bool factsKnown READ factsKnown NOTIFY changed)
  public:
    explicit LocalNodeStepModel(QObject* parent = nullptr) : QObject(parent) {}

    /// Starts the step: the facts, then the probe of the usual address.
    void start(std::shared_ptr<OnbServices> services);

    QString how() const { return how_; }
    void setHow(const QString& how);
    /// The user chose between the two kinds at least once.
    bool chosen() const { return chosen_; }
    void markChosen() { chosen_ = true; }
    QString existingText() const { return existingText_; }
    const std::optional<NodeProbe>& probe() const { return probe_; }
    QVariantMap probeMap() const;
    bool checking() const { return checking_; }
    bool useFallback() const { return useFallback_; }
    void setUseFallback(bool on);
    QString fallbackHost() const;
    bool factsKnown() const { return facts_.has_value(); }
    /// The existing node's address to use: the probed one, else the typed one with a scheme.
    QString existingUrl() const;
    /// An existing node can be used: its check got an answer.
    bool existingReady() const { return probe_ && probe_->answered; }

    Q_INVOKABLE QString diskText(AppLocalizations* l) const;
    Q_INVOKABLE QString freeText(AppLocalizations* l) const;
    /// Typing in the existing node's address: the last check no longer counts.
    Q_INVOKABLE void typeExisting(const QString& text);
    Q_INVOKABLE void checkExisting();

    /// The address without its scheme and trailing slashes.
    static QString hostOf(const QString& address);

  signals:
    void changed();

  private:
    QCoro::Task<void> firstProbe();
    QCoro::Task<void> readFacts();
    QCoro::Task<void> runCheck(QString url, quint64 generation);

    std::shared_ptr<OnbServices> services_;
    QString how_{QStringLiteral("bundled")};
    bool chosen_{false};
    QString existingText_;
    std::optional<NodeProbe> probe_;
    std::optional<node::LocalNodeFacts> facts_;
    /// Counts the edits of the address; a check's answer counts only while
    /// no edit came after the check started.
    quint64 typedGeneration_{0};
    bool checking_{false};
    bool useFallback_{false};
};

/// The local node set-up dialog: the step with the port fields; Start checks
/// the ports first and stays open while another program holds one of them.
class LocalNodeSetupModel : public OnbModel {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::onboarding::LocalNodeStepModel* step READ step CONSTANT)
    Q_PROPERTY(korvo::app::desk::onboarding::LocalNodePortsModel* ports READ ports NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    /// The catalogue the port fields speak.
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
  public:
    explicit LocalNodeSetupModel(QObject* parent = nullptr);

    LocalNodeStepModel* step() const { return step_; }
    LocalNodePortsModel* ports() const { return ports_; }
    bool busy() const { return ports_ && ports_->busy(); }
    bool canConfirm() const;
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);

    /// Use this node, or start the built-in node once its ports are free.
    Q_INVOKABLE void confirm();
    /// The choice as it would be handed back: how, existingUrl, useFallback, apiPort, p2pPort.
    QVariantMap choice() const;

  signals:
    void changed();
    /// The dialog closes with this choice.
    void chosen(const QVariantMap& choice);

  protected:
    void ready() override;

  private:
    QCoro::Task<void> starting();
    LocalNodeStepModel* step_;
    LocalNodePortsModel* ports_{nullptr};
    QPointer<AppLocalizations> texts_;
};

}  // namespace korvo::app::desk::onboarding
