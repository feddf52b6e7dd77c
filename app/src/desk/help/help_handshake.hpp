#pragma once
// The payment handshake explainer: the steps of one payment, one at a time,
// for each way it can travel (through Murabox, over a link between the two
// wallets, or with transaction files), with the party that acts in each step.
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::help {

enum class HandshakeWay { murabox, link, file };

struct HandshakeParty {
    QString name;
    /// 0 the sender, 1 the carrier (Murabox or the file), 2 the recipient, 3 the network.
    int number{0};
};

QStringList handshakeSteps(const AppLocalizations& l, HandshakeWay way, int confirmations);
std::vector<HandshakeParty> handshakeParties(const AppLocalizations& l, HandshakeWay way);
/// The party number acting in each step of the way.
std::vector<int> handshakeActive(HandshakeWay way);

class HelpHandshakeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(int confirmations READ confirmations WRITE setConfirmations NOTIFY changed)
    /// "murabox", "link" or "file".
    Q_PROPERTY(QString way READ wayName NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY changed)
    Q_PROPERTY(QString stepText READ stepText NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    /// { value, label } per way, for the segmented choice.
    Q_PROPERTY(QVariantList ways READ ways NOTIFY changed)
    /// { name, active } per party of the way.
    Q_PROPERTY(QVariantList parties READ parties NOTIFY changed)
    Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
    Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
  public:
    explicit HelpHandshakeModel(QObject* parent = nullptr) : QObject(parent) {}

    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    int confirmations() const { return confirmations_; }
    void setConfirmations(int count);
    QString wayName() const;
    int step() const { return step_; }
    int stepCount() const;
    QString stepText() const;
    QString counter() const;
    QVariantList ways() const;
    QVariantList parties() const;
    bool canPrevious() const { return step_ > 0; }
    bool canNext() const { return step_ + 1 < stepCount(); }

    /// Another way starts at its first step.
    Q_INVOKABLE void choose(const QString& way);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

  signals:
    void changed();

  private:
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    QPointer<AppLocalizations> texts_;
    QMetaObject::Connection textsWatch_;
    int confirmations_{6};
    HandshakeWay way_{HandshakeWay::murabox};
    int step_{0};
};

}  // namespace korvo::app::desk::help
