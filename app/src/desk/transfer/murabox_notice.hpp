#pragma once
// The notice that the relay server in use is not answering, or that this
// network blocks it, with a one-press switch to another relay server.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "desk_controller.hpp"

class AppLocalizations;

namespace korvo::app::desk::transfer {

/// The best other relay server of the state: another host, healthy or slow,
/// healthy first, then lower latency (none counts as 9999 ms), then list order.
std::optional<MuraboxServer> healthiestOtherMurabox(const DeskState& state);

/// The relay the facade suggests instead of a blocked one, from its text
/// ("host" or "host:port"): the host to show and the text to switch to
/// (the bare host on port 443).
struct SuggestedRelay {
    QString host;
    QString label;
};
std::optional<SuggestedRelay> suggestedRelayOf(const QString& text);

class MuraboxNoticeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(QObject* l10n READ l10nObject WRITE setL10nObject NOTIFY changed)
    Q_PROPERTY(bool standalone READ standalone WRITE setStandalone NOTIFY changed)
    /// "" (nothing shown), "down" or "blocked".
    Q_PROPERTY(QString form READ form NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// The relay a switch goes to, "" when none is offered.
    Q_PROPERTY(QString switchTo READ switchTo NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(bool switching READ switching NOTIFY changed)
    /// Why the last switch failed ("" after a good one): shown in the notice.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
  public:
    explicit MuraboxNoticeModel(QObject* parent = nullptr) : QObject(parent) {}

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    QObject* l10nObject() const;
    void setL10nObject(QObject* catalogue);
    void setL10n(AppLocalizations* catalogue);
    bool standalone() const { return standalone_; }
    void setStandalone(bool on) {
        standalone_ = on;
        emit changed();
    }

    QString form() const;
    QString title() const;
    QString text() const;
    QString switchTo() const;
    QString switchLabel() const;
    bool switching() const { return switching_; }
    QString failure() const { return failure_; }

    Q_INVOKABLE void switchNow();
    QCoro::Task<void> switchTask();

  signals:
    void changed();
    /// The switch ended: a toast in the ok or the risk tone.
    void toast(bool ok, const QString& title, const QString& text);

  private:
    const AppLocalizations& l10n() const;
    bool blocked() const;
    std::optional<SuggestedRelay> suggested() const;

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> l10n_;
    bool standalone_{true};
    bool switching_{false};
    QString failure_;
};

}  // namespace korvo::app::desk::transfer
