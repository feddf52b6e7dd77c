#pragma once
// The built-in node's two ports as the user types them, their rules, the
// check that finds which of them another program uses (with the next free
// port for each), and the two-field editor's state for the screens: the
// first setup's local node step and the node panel's ports dialog.
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <set>

#include <qcoro/qcorotask.h>

#include "desk_node.hpp"

class AppLocalizations;

namespace korvo::app::desk::onboarding {

/// The API and P2P ports as typed; equal when both texts are equal.
struct LocalNodePorts {
    QString apiText;
    QString p2pText;

    /// The ports of the settings: "local_node.*_port" when not 0, else the application's defaults.
    static LocalNodePorts fromSettings();
    /// The trimmed text as a decimal port from 1024 to 65535, else none.
    static std::optional<int> parsePort(const QString& text);
    std::optional<int> api() const { return parsePort(apiText); }
    std::optional<int> p2p() const { return parsePort(p2pText); }
    /// Both parse and they differ.
    bool valid() const;
    LocalNodePorts copyWith(std::optional<QString> api, std::optional<QString> p2p) const;
    bool operator==(const LocalNodePorts&) const = default;
};

enum class PortProblem { range, same };
/// `range` when the text is no usable port, `same` when it equals the other port.
std::optional<PortProblem> problemOf(const QString& text, std::optional<int> other);

/// A taken port to the free port suggested instead.
using TakenPorts = std::map<int, int>;

/// Asks, one port after the other, whether another program uses the API
/// port, then the P2P port; for each one taken, walks up from it (skipping
/// the other port) to the first free port. Ports in `keep` are never taken.
/// Nothing is asked when either text does not parse.
QCoro::Task<TakenPorts> findTakenPorts(DeskNodeApi& node, LocalNodePorts ports, std::set<int> keep = {});

/// The error under a field, empty for none: the taken text with its
/// suggestion, else the range or "must differ" text; the latter only under
/// the P2P field.
QString portFieldError(const AppLocalizations& t, const QString& text, std::optional<int> other, bool p2pField,
                       const TakenPorts& taken);
/// "" for the default ports, else "· API <api> · P2P <p2p>".
QString portsSubtitle(const AppLocalizations& t, const LocalNodePorts& ports);

/// The two-field editor: texts, errors, suggestions and the port check.
class LocalNodePortsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString apiText READ apiText WRITE setApiText NOTIFY changed)
    Q_PROPERTY(QString p2pText READ p2pText WRITE setP2pText NOTIFY changed)
    Q_PROPERTY(QString apiError READ apiError NOTIFY changed)
    Q_PROPERTY(QString p2pError READ p2pError NOTIFY changed)
    /// The free port to offer instead, 0 for none.
    Q_PROPERTY(int apiSuggestion READ apiSuggestion NOTIFY changed)
    Q_PROPERTY(int p2pSuggestion READ p2pSuggestion NOTIFY changed)
    Q_PROPERTY(int apiDefault READ apiDefault CONSTANT)
    Q_PROPERTY(int p2pDefault READ p2pDefault CONSTANT)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool anyTaken READ anyTaken NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  public:
    LocalNodePortsModel(DeskNodeApi* node, const AppLocalizations* texts, QObject* parent = nullptr);

    const LocalNodePorts& ports() const { return ports_; }
    void setPorts(LocalNodePorts ports);
    QString apiText() const { return ports_.apiText; }
    QString p2pText() const { return ports_.p2pText; }
    void setApiText(const QString& text);
    void setP2pText(const QString& text);
    QString apiError() const;
    QString p2pError() const;
    int apiSuggestion() const;
    int p2pSuggestion() const;
    int apiDefault() const;
    int p2pDefault() const;
    bool valid() const { return ports_.valid(); }
    bool busy() const { return busy_; }
    bool anyTaken() const { return !taken_.empty(); }
    QString subtitle() const;
    const TakenPorts& taken() const { return taken_; }
    /// The ports a check elsewhere found taken; each field shows its own.
    void setTaken(TakenPorts taken) {
        taken_ = std::move(taken);
        emit changed();
    }
    void setTexts(const AppLocalizations* texts) {
        texts_ = texts;
        emit changed();
    }

    Q_INVOKABLE void useApiSuggestion();
    Q_INVOKABLE void useP2pSuggestion();
    /// Runs the port check; `checked` tells whether both ports are free.
    Q_INVOKABLE void check();
    QCoro::Task<bool> checkNow();

  signals:
    void changed();
    void checked(bool free);

  private:
    QPointer<DeskNodeApi> node_;
    const AppLocalizations* texts_;
    LocalNodePorts ports_;
    TakenPorts taken_;
    bool busy_{false};
};

}  // namespace korvo::app::desk::onboarding
