#pragma once
// The dialog that reports a failed pairing: its title, the explanation under
// it and its tone, for a failure and the other side's name.
#include <QObject>
#include <QString>

#include <optional>

#include "l10n/app_localizations.h"
#include "records/pairing_models.hpp"

namespace korvo::app::desk::pairing {

/// The explanation under a failure's title; none for notFound, noRelay and relaysBlocked.
std::optional<QString> pairingFailureBody(const AppLocalizations& l, core::PairingFailure failure,
                                          const QString& name = {});
/// The design tone of the outcome: risk (3) for a changed or foreign
/// message, info (4) for a cancelled invite or a newer version, else warn (2).
int pairingOutcomeTone(core::PairingFailure failure);
/// The failure of its name ("expired", ...); none for another text.
std::optional<core::PairingFailure> pairingFailureNamed(const QString& name);

/// The outcome dialog's texts for QML.
class PairingOutcome : public QObject {
    Q_OBJECT
    /// The failure's name, as a pairing error carries it.
    Q_PROPERTY(QString failure READ failure WRITE setFailure NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(int tone READ tone NOTIFY changed)
  public:
    using QObject::QObject;
    QString failure() const { return failure_; }
    void setFailure(const QString& f);
    QString name() const { return name_; }
    void setName(const QString& n);
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* t);
    QString title() const;
    QString body() const;
    int tone() const;

  signals:
    void changed();

  private:
    const AppLocalizations& catalogue() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    core::PairingFailure value() const { return pairingFailureNamed(failure_).value_or(core::PairingFailure::invalid); }
    QString failure_;
    QString name_;
    AppLocalizations* texts_{nullptr};
};

}  // namespace korvo::app::desk::pairing
