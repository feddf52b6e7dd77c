#pragma once
// The one label editor open in the whole application: a payment's title in
// its detail ("detail") or its row in the activity list ("row"), named by
// the payment's key and the place. Opening another site makes the open
// field save what it holds and close; its close then leaves the new site
// open. And the save of a label, shared by the detail and the rows.
#include <QObject>
#include <QString>

#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

class TxLabelEditing : public QObject {
    Q_OBJECT
    /// The open site's payment key; empty when no editor is open.
    Q_PROPERTY(QString key READ key NOTIFY changed)
    Q_PROPERTY(QString place READ place NOTIFY changed)
  public:
    using QObject::QObject;

    /// The application's one notifier.
    static TxLabelEditing* instance();

    QString key() const { return key_; }
    QString place() const { return place_; }
    QString draft() const { return draft_; }
    Q_INVOKABLE bool isOpen(const QString& key, const QString& place) const;

    /// Opens the editor of (key, place) holding `initial`. An editor open
    /// elsewhere is saved first: `committed` tells its site and text.
    Q_INVOKABLE void open(const QString& key, const QString& place, const QString& initial);
    /// What the open editor of (key, place) holds now; ignored for any other site.
    Q_INVOKABLE void setDraft(const QString& key, const QString& place, const QString& text);
    /// Enter, or the field lost its focus: saves and closes (key, place)
    /// when it is the open site. A field that closed already (another site
    /// opened meanwhile) is ignored, so nothing is saved twice.
    Q_INVOKABLE void commit(const QString& key, const QString& place);
    /// Escape: closes (key, place) without saving, when it is the open site.
    Q_INVOKABLE void cancel(const QString& key, const QString& place);

  signals:
    void changed();
    /// The text of a site's editor is to be stored as its payment's label.
    void committed(const QString& key, const QString& place, const QString& text);

  private:
    void closeOpen();

    QString key_;
    QString place_;
    QString draft_;
};

/// The longest label a payment takes, in the detail and in the rows alike.
inline constexpr int kTxLabelMax = 60;

/// Stores `text` trimmed as the label of `tx` through `vm`'s controller
/// (nothing when it is empty) and tells the outcome as `vm`'s toast: "Label
/// added", "Label saved", "Label removed", or "Label not saved" with the
/// failure's text. A label equal to the stored one after trimming does
/// nothing. Nothing is retried; a model gone meanwhile is told nothing.
void saveTxLabel(WalletViewModel& vm, const Tx& tx, const QString& text);

}  // namespace korvo::app::desk::wallet
