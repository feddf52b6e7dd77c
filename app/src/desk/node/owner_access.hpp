#pragma once
// The owner access dialog of a node of the user's own: the secret typed,
// pasted or read from the node's secret file on this computer, handed to the
// node access, which checks it against the node and keeps it in the desktop
// secret store. The dialog keeps no copy: the field's text goes to the node
// access as typed and is cleared once it was taken. A secret that would
// travel as plain http over the home network is warned of once per node.
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "desk_node_api.hpp"
#include "l10n/app_localizations.h"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

/// The node's data folder on this computer for a chain name: HOME and
/// "/.mura/zeva" for "zevadev", "/.mura/main" for any other; none without HOME.
std::optional<QString> muraDataFolder(const QString& chain);
/// The first line of a secret file, trimmed; empty when it is empty or unreadable.
QString secretFileLine(const QString& path);

class OwnerAccessModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    /// Plain http over the home network, not acknowledged for this node yet.
    Q_PROPERTY(bool plainWarning READ plainWarning NOTIFY changed)
    /// The node runs on this computer: its secret file can be picked.
    Q_PROPERTY(bool offerPick READ offerPick NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(bool dontWarnAgain READ dontWarnAgain WRITE setDontWarnAgain NOTIFY changed)
    /// Where the secret file chooser starts; empty for its own default.
    Q_PROPERTY(QString startFolder READ startFolder NOTIFY changed)
  public:
    explicit OwnerAccessModel(QObject* parent = nullptr);

    void setNode(DeskNodeApi* node) {
        node_ = node;
        emit changed();
    }
    void setTexts(const AppLocalizations* texts);
    /// For tests: preferences of their own in place of the run's.
    void setPrefs(SettingsPrefsController* prefs);

    QString address() const { return address_; }
    QString title() const;
    bool plainWarning() const;
    bool offerPick() const;
    bool busy() const { return busy_; }
    QString errorText() const { return error_; }
    QString fileName() const { return fileName_; }
    bool dontWarnAgain() const { return dontWarn_; }
    void setDontWarnAgain(bool on);
    /// The data folder of the node service's chain on this computer; empty without one.
    QString startFolder() const {
        return muraDataFolder(node_ ? node_->chain() : QStringLiteral("mainnet")).value_or(QString());
    }

    /// Fresh state for the node at `address`.
    Q_INVOKABLE void open(const QString& address);
    /// The field was edited: the error and the file's name go.
    Q_INVOKABLE void edited();
    /// Hands the field's text over (nothing for an empty one).
    Q_INVOKABLE void add(const QString& text);
    QCoro::Task<void> addNow(QString text);
    /// The file chooser's answer: its first line goes into the field.
    Q_INVOKABLE void picked(const QString& path);

  signals:
    void changed();
    /// Closes the dialog: true when a secret was handed over and kept.
    void finished(bool added);
    /// The text a picked file gave, for the field.
    void fill(const QString& text);
    void toast(const QString& tone, const QString& title, const QString& detail);

  private:
    SettingsPrefsController* prefs() const;
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskNodeApi> node_;
    QPointer<SettingsPrefsController> prefs_;
    const AppLocalizations* texts_{nullptr};
    QString address_;
    bool busy_{false};
    QString error_;
    QString fileName_;
    bool dontWarn_{false};
    /// Counts openings: an answer for an earlier opening is dropped.
    int run_{0};
};

}  // namespace korvo::app::desk
