#pragma once
// A list screen's rows: the items of a source list (the wallet's payments,
// its outputs) filtered, optionally ordered, and cut into pages; only the
// rows of the shown page are in the model. A subclass says what its source
// holds (size, key, match, row); paging, filtering, ordering and the model's
// signals are kept here. A page of as many rows as before keeps its
// delegates: only their data changes, so turning a page does not build the
// rows' items again.
#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace korvo::app::desk::wallet {

/// The numbers a pager shows: 0-based pages, -1 for a gap ("…").
std::vector<int> pagerNumbers(int pages, int current);

/// The pager's items as QML reads them ({page, label, current}).
QVariantList pagerItemsOf(int pages, int current);

/// The pager's items as a list model of one role, "modelData" (the item's
/// map), so that a view keeps its delegates when the page moves: a page
/// turn tells the items that changed, not a new list.
class PagerItemsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "modelData"}}; }
    void show(int pages, int current);
    const QVariantList& items() const { return items_; }

  private:
    QVariantList items_;
};

/// A list's rows as a view's fixed set of slots: as many rows as the list
/// has ever had at once, each showing the list's row of its number, with one
/// more role, "present", false for the slots past the list's end. A view
/// over it keeps its delegates when the list gets shorter and longer again
/// (a short last page and back): the views of Qt Quick build an item for
/// every inserted row and do not take it from their pool, so a turn back
/// from a short page built most of a page's rows again. A slot past the end
/// keeps the data it showed last and is told only that it is no longer
/// present; the view hides it.
class PageSlotsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit PageSlotsModel(QAbstractItemModel* source, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    /// The role's number (after every role of the list's).
    int presentRole() const { return presentRole_; }

  private:
    /// The list changed from its row `from` on (its length perhaps too).
    void followFrom(int from);

    QAbstractItemModel* source_;
    int slots_{0};
    int present_{0};  ///< the list's length as last told
    int presentRole_{Qt::UserRole + 1000};
    /// What each slot showed last, by role: a slot past the end shows it on.
    mutable std::vector<QHash<int, QVariant>> shown_;
};

/// One shown row: its map as QML reads it and the section it falls in (a
/// header is shown where the section changes; empty for no sections).
struct ListRow {
    QVariantMap map;
    QString section;
};

class PagedListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    int rowCount(const QModelIndex& parent = {}) const override;

    int pageSize() const { return pageSize_; }
    /// The last page a list shows, however long it is (the thousandth).
    static constexpr int kLastPage = 999;
    /// The page in use: the stored page clamped to the page count and to
    /// `kLastPage`.
    int page() const;
    int pages() const;
    int matching() const { return int(matching_.size()); }
    int filterValue() const { return filter_; }
    const QString& queryText() const { return query_; }
    /// The pager's items as QML reads them ({page, label, current}).
    QVariantList pagerItems() const { return pager_->items(); }
    /// The same as a list model that follows the page.
    QAbstractItemModel* pagerModel() const { return pager_; }
    /// The page's rows as slots a view keeps (see PageSlotsModel).
    QAbstractItemModel* slotsModel() const { return slots_; }

    /// One source item changed in place (same place in the source list, the
    /// list as long as before): its row is built again and only what that
    /// changes is told, never a reset. Its row's data when it stays where it
    /// was; one row removed (the page filled up from the next) when it
    /// leaves the page, or an item before the page leaves the list; one row
    /// inserted (the page's last moved on) when it joins the page, or an
    /// item before the page joins the list; the rows' data, and rows added
    /// or removed at the end, when another page comes into use (the last
    /// page emptied). An unknown key or a source of another length is
    /// filtered and paged again. Returns whether the item was found in
    /// place. Called by the owner once its source holds the changed item.
    bool updateSourceItem(const QString& key);

    /// The source index of a shown row.
    int sourceIndexAt(int row) const { return shown_[row]; }

  protected:
    PagedListModel(int pageSize, int filters, QObject* parent);

    virtual int sourceSize() const = 0;
    virtual QString sourceKey(int i) const = 0;
    /// Whether source item i is in the list under the filter and the search.
    virtual bool sourceMatches(int i) const = 0;
    /// The shown row of source item i.
    virtual ListRow sourceRow(int i) const = 0;
    /// The roles of a row that depend on the row before it (told again for
    /// the next row when one row changes).
    virtual QList<int> rolesFromTheRowBefore() const { return {}; }

    /// An order of source items (a less-than on source indexes); ties and no
    /// order keep the source's order. Takes effect at the next refilter.
    void setOrder(std::function<bool(int, int)> before) { before_ = std::move(before); }

    /// Filter, order and show the page again.
    void refilter();
    /// The page's rows built again over the same matches (a page turn, a
    /// change of what rows say but not of which items match): the rows
    /// both pages have change their data, the rest come or go at the end;
    /// never a reset.
    void showPage();

    // Each of these resets the page to the first, like a new filter; the
    // caller filters again.
    bool setFilterValue(int f);
    bool setQueryText(const QString& q);
    /// The query and the filter cleared; the page stays (clamped).
    void clearQueryAndFilter();
    void setPageValue(int p) { page_ = std::max(0, p); }
    void resetPageValue() { page_ = 0; }

    const QVariantMap& rowAt(int row) const { return rows_[row].map; }
    /// The section header before a row: its section where it differs from the row before.
    QString sectionHeaderAt(int row) const;
    /// The source indexes of the shown page, in order.
    std::vector<int> shownSource() const;

  private:
    bool placeSourceItem(const QString& key);
    bool before(int a, int b) const;
    int firstShown() const { return page() * pageSize_; }
    /// The shown page's rows built again; a reset only where allowed and the
    /// number of rows changes.
    void showRows(bool mayReset);
    void tellRowChanged(int row);
    void tellNextRow(int row);

    PagerItemsModel* pager_;
    PageSlotsModel* slots_;
    int pageSize_;
    int filters_;
    int filter_{0};
    QString query_;
    int page_{0};
    std::function<bool(int, int)> before_;
    int sourceSeen_{0};
    std::vector<int> matching_;  ///< source indexes, in the list's order
    std::vector<int> shown_;     ///< the source indexes of rows_
    std::vector<ListRow> rows_;
};

}  // namespace korvo::app::desk::wallet
