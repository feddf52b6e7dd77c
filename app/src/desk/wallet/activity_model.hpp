#pragma once
// The activity list: the wallet's payments filtered, searched (also by
// amount, as typed in the shown language) and cut into pages of twelve.
// Only the rows of the shown page are in the model; the filter counts go
// over the whole list.
#include <QHash>
#include <QSet>

#include "paged_list_model.hpp"
#include "tx_invoice_words.hpp"
#include "wallet_view_model.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

enum class ActivityFilter { all = 0, sent, received, pending, cancelled, requests };

bool activityMatches(ActivityFilter f, const Tx& tx);
/// Whether a payment is found by the (trimmed, any case) query.
bool activitySearchHit(const AppLocalizations& t, const Tx& tx, const QString& query);

/// A pager's "Page n of m" text.
QString pageTextOf(const AppLocalizations& t, int pages, int current);

/// The row of one payment as QML reads it; a payment a paired contact's
/// mailbox carries reads who it waits for (`mailbox`).
/// A payment of the invoice flow reads the state of its invoice in `invoices`.
QVariantMap txRowMap(const AppLocalizations& t, const Tx& tx, const QDateTime& now, bool hideAmounts,
                     const TxMailbox& mailbox = {}, const InvoiceBook* invoices = nullptr);

class ActivityModel : public PagedListModel {
    Q_OBJECT
    Q_PROPERTY(
        korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(bool hideAmounts READ hideAmounts NOTIFY changed)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(int pages READ pages NOTIFY changed)
    Q_PROPERTY(int matching READ matching NOTIFY changed)
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    /// The pager's items, a list model that follows the page.
    Q_PROPERTY(QAbstractItemModel* pagerItems READ pagerModel CONSTANT)
    /// The page's rows for the list view: slots it keeps over short pages.
    Q_PROPERTY(QAbstractItemModel* pageSlots READ slotsModel CONSTANT)
    Q_PROPERTY(QString pageText READ pageText NOTIFY pageChanged)
    Q_PROPERTY(QString noMatchTitle READ noMatchTitle NOTIFY changed)
    Q_PROPERTY(qint64 selectedId READ selectedId WRITE setSelectedId NOTIFY changed)
    Q_PROPERTY(bool hasSelected READ hasSelected NOTIFY changed)
    /// The selected payment's row (empty when none): a property, so that what
    /// is bound to it follows the selection.
    Q_PROPERTY(QVariantMap selected READ selectedRow NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QVariant arg WRITE setArg READ arg NOTIFY changed)
  public:
    static constexpr int kPageSize = 12;

    enum Role {
        TxIdRole = Qt::UserRole + 1,
        RowRole,        ///< the whole row map (txRowMap)
        DayHeaderRole,  ///< the day header before this row, empty within a day
        FirstOfDayRole,
        SelectedRole,
    };

    explicit ActivityModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DeskController* controller() const { return vm_.controller(); }
    void setController(DeskController* c) { vm_.setController(c); }
    AppLocalizations* textsObject() const { return vm_.textsObject(); }
    void setTexts(AppLocalizations* t) { vm_.setTexts(t); }
    void setClock(DeskClockPtr clock);

    bool loading() const;
    bool empty() const;
    bool hideAmounts() const { return vm_.hideAmounts(); }
    int filter() const { return filterValue(); }
    void setFilter(int f);
    QString query() const { return queryText(); }
    void setQuery(const QString& q);
    void setPage(int p);
    QVariantList segments() const;
    QString pageText() const;
    QString noMatchTitle() const;
    qint64 selectedId() const { return selected_.value_or(-1); }
    void setSelectedId(qint64 id);
    bool hasSelected() const;
    bool refreshing() const { return refreshing_; }
    QVariant arg() const { return arg_; }
    /// The route argument: a payment id opens that payment.
    void setArg(const QVariant& a);

    /// The selected payment, when it is still in the list.
    Q_INVOKABLE QVariantMap selectedRow() const;
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void clearSelection() { setSelectedId(-1); }
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleHideAmounts() { vm_.toggleHideAmounts(); }
    /// Stores the label a row's inline editor holds for the payment `key`
    /// (trimmed; an unchanged one does nothing) and tells the outcome as a toast.
    Q_INVOKABLE void saveLabel(const QString& key, const QString& text);

    /// The payments of the shown page (for tests).
    std::vector<Tx> shown() const;

    /// One payment of the state's list changed in place (its status, label,
    /// confirmations): its row and the filter counts follow without
    /// building the list again (see `updateSourceItem`). The hook for a
    /// typed change of one payment.
    void updatePayment(const QString& key);

  signals:
    void controllerChanged();
    void changed();
    /// The page and the pager: a page turn tells only these (every `changed` tells them too).
    void pageChanged();
    void toast(int tone, QString title, QString text);

  protected:
    int sourceSize() const override;
    QString sourceKey(int i) const override;
    bool sourceMatches(int i) const override;
    ListRow sourceRow(int i) const override;
    QList<int> rolesFromTheRowBefore() const override { return {DayHeaderRole, FirstOfDayRole}; }

  private:
    void rebuild();
    QVariantList countSegments() const;
    const std::vector<Tx>* txs() const;

    WalletViewModel vm_;
    std::optional<qint64> selected_;
    QVariant arg_;
    bool refreshing_{false};
    QVariantList segments_;
    bool countsDirty_{true};
};

}  // namespace korvo::app::desk::wallet
