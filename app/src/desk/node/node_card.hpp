#pragma once
// What the card of one remote node says: its status line, its facts (from
// the status site, or from the node alone when the site is out of reach),
// the offer to switch away from a node that does not answer, the network
// line and the line about where the facts came from.
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "l10n/app_localizations.h"
#include "node_info.hpp"
#include "node_views.hpp"

namespace korvo::app::desk {

struct NodeCardFact {
    QString label;
    QString value;
    QString note;
    std::optional<NodeTone> tone;
    bool operator==(const NodeCardFact&) const = default;
};

/// Another node that answers, offered while this one does not.
struct SwitchTarget {
    QString host;
    QString address;
};

struct NodeCardView {
    QString host;
    QString statusWord;
    NodeTone tone{NodeTone::off};
    bool down{false};
    bool limited{false};
    std::vector<NodeCardFact> facts;
    /// The switch notice's text; empty when no switch is offered.
    QString switchText;
    QString networkLine;
    bool disagree{false};
    QString sourceLine;
    QString label;
};

/// A past moment's age: seconds under a minute, minutes under 90, hours under 48, else days.
QString ageText(const AppLocalizations& l, std::int64_t seconds);
/// The network line and whether the nodes disagree on the tip.
std::pair<QString, bool> networkLine(const AppLocalizations& l, const node::NetworkStatus& s);
QString limitedNetworkLine(const AppLocalizations& l, const QString& siteHost);
/// Where the shown latency was measured; none when no latency is shown.
std::optional<QString> latencyWhere(const AppLocalizations& l, const node::NodeInfo& info, bool torOn,
                                    const QString& siteHost);

/// `health` is the node's health as the status site sees it; `now` ages the facts.
NodeCardView nodeCardView(const AppLocalizations& l, const QString& address, ServiceHealth health, bool torOn,
                          const std::optional<node::NodeInfo>& info, const std::optional<SwitchTarget>& target,
                          const QDateTime& now, const QString& siteHost);

/// The card for QML: the view's fields as properties, rebuilt on every input.
class NodeCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host NOTIFY changed)
    Q_PROPERTY(QString statusWord READ statusWord NOTIFY changed)
    /// The design system's status tone: ok, active, warn, risk, off.
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(bool limited READ limited NOTIFY changed)
    Q_PROPERTY(QString limitedText READ limitedText NOTIFY changed)
    /// Facts: label, value, note, tone (-1 for none).
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(bool offerSwitch READ offerSwitch NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle NOTIFY changed)
    Q_PROPERTY(QString switchText READ switchText NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(QString networkLine READ networkLineText NOTIFY changed)
    Q_PROPERTY(bool disagree READ disagree NOTIFY changed)
    Q_PROPERTY(QString sourceLine READ sourceLine NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
  public:
    explicit NodeCardModel(QObject* parent = nullptr) : QObject(parent) {}

    void show(QString address, ServiceHealth health, bool torOn, std::optional<node::NodeInfo> info,
              std::optional<SwitchTarget> target, QDateTime now, QString siteHost);
    const NodeCardView& view() const { return view_; }

    QString host() const { return view_.host; }
    QString statusWord() const { return view_.statusWord; }
    int state() const { return int(view_.tone); }
    bool limited() const { return view_.limited; }
    QString limitedText() const { return texts().deskKitLimitedInfo(); }
    QVariantList facts() const;
    bool offerSwitch() const { return !view_.switchText.isEmpty(); }
    QString switchTitle() const { return texts().deskKitNodeDownTitle(); }
    QString switchText() const { return view_.switchText; }
    QString switchLabel() const { return texts().deskKitNodeSwitch(); }
    QString networkLineText() const { return view_.networkLine; }
    bool disagree() const { return view_.disagree; }
    QString sourceLine() const { return view_.sourceLine; }
    QString accessibleLabel() const { return view_.label; }
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);

    /// The switch button: the target's address, for the screen to switch to.
    Q_INVOKABLE void switchNow();

  signals:
    void changed();
    void switchRequested(const QString& address);

  private:
    void rebuild();
    const AppLocalizations& texts() const;

    struct Input {
        QString address;
        ServiceHealth health{ServiceHealth::checking};
        bool torOn{false};
        std::optional<node::NodeInfo> info;
        std::optional<SwitchTarget> target;
        QDateTime now;
        QString siteHost;
    } input_;
    NodeCardView view_;
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection textsWatch_;
};

}  // namespace korvo::app::desk
