#pragma once
// The contacts page: the searchable, sortable list of the open wallet's
// contacts, the pane with one contact's detail or the form, the star and the
// delete, and the export and import of the book through a contacts file.
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <optional>

#include "contact_pairing_view.hpp"
#include "contact_rows_model.hpp"
#include "contacts_view.hpp"
#include "desk_invoices.hpp"
#include "desk_qml.hpp"
#include "session/contacts_file.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::contacts {

/// An invite to or from the contact is under way: a record of it waits for
/// the other side's answer or for this wallet's finish.
bool pairingInFlight(const std::vector<PairingRecord>& records, const QString& contactId);

/// The book's contacts as the contacts file reads them.
std::vector<core::ContactFields> contactFieldsOf(const std::vector<Contact>& contacts);

class ContactsModel : public wallet::WalletViewModel {
    Q_OBJECT
    /// False while the wallet's contacts are still loading.
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    /// The rows the search and the sort leave: {id, name, address,
    /// addresses, note, favourite, selected, trust, inviting}; trust is the
    /// compact badge ({label, icon, tone}) of the contact's pairing, empty
    /// without; inviting marks an invite for a contact not yet paired.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    /// The same rows as a list model of one role, "row", that follows every
    /// change: a view makes only the rows it shows.
    Q_PROPERTY(QAbstractItemModel* rowModel READ rowModel CONSTANT)
    /// How many rows the search leaves.
    Q_PROPERTY(int shown READ shown NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    /// 0 by name, 1 most recent first.
    Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY changed)
    /// The pairing service can be used: the page shows pairings and Pair.
    Q_PROPERTY(bool pairs READ pairs NOTIFY changed)
    /// The pairing hint heads the list: pairing can be used, nothing is
    /// searched for, and no wallet is paired yet.
    Q_PROPERTY(bool pairHint READ pairHint NOTIFY changed)
    /// The paired wallets no contact holds ({id, label, badge}), those
    /// whose label holds the query.
    Q_PROPERTY(QVariantList orphans READ orphans NOTIFY changed)
    /// The count and the sort show from seven contacts on.
    Q_PROPERTY(bool showCount READ showCount NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    /// No contact, no unattached pairing, nothing typed in the search and
    /// not adding: the empty view, which has no search field.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool adding READ adding NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool paneShown READ paneShown NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    /// The pane's title on a narrow page: new, edit, or the contact's name.
    Q_PROPERTY(QString paneTitle READ paneTitle NOTIFY changed)
    /// The selected contact: {id, name, favourite, note, lastPayment,
    /// canSend, addresses: [{kind, word, address, copyTip}], payments:
    /// [{key, title, when, amount}], morePayments, pairing, trust, pairLabel,
    /// pairBusy, pairTip, viaPairing, sendReason, paired, deleteText};
    /// pairing is the pairing block (contact_pairing_view.hpp), empty while
    /// pairing cannot be used; trust the full badge of the contact's pairing;
    /// pairLabel the Pair button's label, empty without one; paired says a
    /// delete also ends the pairing, and deleteText is the delete dialog's
    /// body. Payments match by the main address or by any of the contact's
    /// pairings. An invoice this wallet issued that was not paid (open,
    /// declined, withdrawn, expired) is titled by its state, its amount
    /// unsigned, and is not the last payment. Empty without a contact.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(QString exportFileName READ exportFileName NOTIFY changed)
    /// The planned import: lines of {icon, text, muted}; `importHasChanges`
    /// enables its Import button. Empty while no file was read.
    Q_PROPERTY(QVariantList importLines READ importLines NOTIFY changed)
    Q_PROPERTY(bool importHasChanges READ importHasChanges NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QUrl startFolder READ startFolder CONSTANT)
    /// The desk (`Desk` of Korvo.Desk), whose toast shows at the window's
    /// foot: a delete that ends after the page is gone is told there.
    Q_PROPERTY(QObject* desk READ desk WRITE setDesk NOTIFY deskChanged)
  public:
    explicit ContactsModel(QObject* parent = nullptr);

    bool loaded() const { return contacts() != nullptr; }
    int total() const { return contacts() ? int(contacts()->size()) : 0; }
    QVariantList rows() const;
    QAbstractItemModel* rowModel() const { return rowModel_; }
    int shown() const { return int(rowModel_->rows().size()); }
    QString query() const { return query_; }
    void setQuery(const QString& q);
    int sort() const { return int(sort_); }
    void setSort(int s);
    bool pairs() const;
    bool pairHint() const { return pairs() && query_.trimmed().isEmpty() && pairing()->paired().empty(); }
    QVariantList orphans() const;
    bool showCount() const { return total() > 6; }
    QString countLine() const;
    bool empty() const;
    bool adding() const { return adding_; }
    bool editing() const { return editing_ && selected(); }
    bool paneShown() const { return adding_ || selected(); }
    QString selectedId() const { return selected_; }
    QString paneTitle() const;
    QVariantMap detail() const;
    bool canExport() const;
    QString exportFileName() const;
    QVariantList importLines() const;
    bool importHasChanges() const { return plan_ && plan_->hasChanges(); }
    bool busy() const { return busy_; }
    static QUrl startFolder();
    QObject* desk() const { return desk_; }
    void setDesk(QObject* desk);

    /// The invoice book that names the state of the contact's invoices; the
    /// run's one unless told otherwise.
    void setInvoices(DeskInvoices* invoices);

    /// The shown contact, when the selection names one of the list.
    const Contact* selected() const;
    const std::optional<core::ContactsImportPlan>& plan() const { return plan_; }

    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void add();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void back();
    /// The form ended: with the saved contact's id, or empty when cancelled.
    Q_INVOKABLE void formDone(const QString& id);
    Q_INVOKABLE void toggleStar();
    /// Deletes the selected contact (the screen has asked). Once asked, the
    /// delete runs to its end whatever the page does meanwhile.
    Q_INVOKABLE void deleteSelected();
    /// Writes the export file to `target` (a path or a file URL).
    Q_INVOKABLE void exportTo(const QVariant& target);
    /// Opens the folder of an exported file (the export notice's "Open
    /// folder"); a folder the desktop did not open is told with the path.
    Q_INVOKABLE void openExportFolder(const QString& path);
    /// Reads and plans the import of the file at `target`: `importPlanned`
    /// or `importRefused` follows.
    Q_INVOKABLE void planImport(const QVariant& target);
    /// Runs the planned import; `imported` follows.
    Q_INVOKABLE void confirmImport();
    Q_INVOKABLE void dropImport();
    /// Opens the payment of the detail's row `key` in Activity.
    Q_INVOKABLE void openPayment(const QString& key);

  signals:
    void importPlanned();
    /// The file cannot be imported; nothing changed.
    void importRefused(QString text);
    void imported();
    void exported(QString path);
    void deskChanged();

  protected:
    void rebuild() override { emit changed(); }

  private:
    const std::vector<Contact>* contacts() const {
        return state() && state()->contacts ? &*state()->contacts : nullptr;
    }
    QVariantMap trustOf(const QString& contactId) const;
    /// The payment came through a pairing of the contact that has ended.
    bool endedFor(const Tx& tx, const Contact& c) const;
    /// No pairing yet, and an invite for the contact under way.
    bool inviting(const QString& contactId) const;
    /// The ids of every pairing record, in any state, that names the contact.
    QSet<QString> pairingIdsOf(const QString& contactId) const;
    QCoro::Task<void> runStar(Contact next);
    QCoro::Task<void> runDelete(Contact contact);
    QCoro::Task<void> runExport(QString path);
    QCoro::Task<void> runOpenFolder(QString path);
    QCoro::Task<void> runPlan(QString path);
    QCoro::Task<void> runImport(core::ContactsImportPlan plan);

    QString query_;
    ContactSort sort_{ContactSort::name};
    QString selected_;
    bool adding_{false};
    bool editing_{false};
    bool busy_{false};
    std::optional<core::ContactsImportPlan> plan_;
    ContactRowsModel* rowModel_;
    QPointer<DeskQml> desk_;
    QPointer<DeskInvoices> invoices_;
    QMetaObject::Connection bookWatch_;
};

}  // namespace korvo::app::desk::contacts
