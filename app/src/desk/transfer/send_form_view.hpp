#pragma once
// What the send form shows beside its fields: the contacts the typed
// recipient matches, the contact it picked, the pairing card and the
// message's counter.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "desk_controller.hpp"
#include "desk_pairing.hpp"

namespace korvo::app::desk::transfer {

class SendModel;

/// A view of the page's fields against the contacts and pairings.
class SendFormView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY changed)
    Q_PROPERTY(QVariantMap picked READ picked NOTIFY changed)
    Q_PROPERTY(QString confirmingText READ confirmingText NOTIFY changed)
    Q_PROPERTY(QString messageError READ messageError NOTIFY changed)
    Q_PROPERTY(QString messageCounter READ messageCounter NOTIFY changed)
    Q_PROPERTY(bool pairingShown READ pairingShown NOTIFY changed)
    Q_PROPERTY(QString pairingName READ pairingName NOTIFY changed)
    Q_PROPERTY(QVariantMap pairingTrust READ pairingTrust NOTIFY changed)
    Q_PROPERTY(QString pairingReadout READ pairingReadoutName NOTIFY changed)
    Q_PROPERTY(QString pairingLine1 READ pairingLine1 NOTIFY changed)
    Q_PROPERTY(QString pairingLine2 READ pairingLine2 NOTIFY changed)
    Q_PROPERTY(QString pairingId READ pairingId NOTIFY changed)
  public:
    explicit SendFormView(SendModel& face);

    /// Up to 4 contacts whose name or first address holds the typed text
    /// (two characters at least), in the contact list's order: id, name,
    /// address (the one a payment would use) and its kind tag.
    QVariantList suggestions() const;
    /// "1 contact matches", "3 contacts match"; "" without suggestions.
    QString matchCountText() const;
    /// Pays the suggestion at that place (Enter takes the first).
    Q_INVOKABLE void useSuggestion(int index);
    /// The contact one of whose addresses is the recipient: id, name,
    /// address and kind tag; empty when none is.
    QVariantMap picked() const;
    /// "… MURA is still confirming and cannot be sent yet.", "" while nothing confirms.
    QString confirmingText() const;
    QString messageError() const;
    /// "12 / 256 bytes".
    QString messageCounter() const;

    /// A paired contact is the recipient: the pairing card shows instead of the field.
    bool pairingShown() const;
    QString pairingId() const;
    QString pairingName() const;
    /// The pairing's trust badge in its short form (`trustBadge`), empty while its record is not known.
    QVariantMap pairingTrust() const;
    /// "mailbox", "paused", "keysChanged" or "noSealed"; "" without a known record.
    QString pairingReadoutName() const;
    QString pairingLine1() const;
    QString pairingLine2() const;

  signals:
    void changed();

  private:
    std::vector<Contact> matches() const;

    SendModel& face_;
    /// The page's controller and pairing state.
    const QPointer<DeskController>& controller_;
    const QPointer<DeskPairing>& pairingState_;
};

}  // namespace korvo::app::desk::transfer
