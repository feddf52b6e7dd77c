/*
 * Turns the items a subclass reports into one page of rows and keeps a pager and a set of view
 * slots in step with it. refilter collects the matching source indexes, page picks the window over
 * them, and showRows builds its rows and emits the signals the slots model follows. A new query,
 * filter or order reaches the rows with the next refilter. updateSourceItem works on the indexes
 * refilter left behind and falls back to refilter when they no longer fit the source.
 */
#include "paged_list_model.hpp"

#include <algorithm>
#include <set>

namespace korvo::app::desk::wallet {

// The set sorts the wanted pages and drops those named twice. 20 pages at 9 give 0, 1, -1, 8, 9,
// 10, -1, 18, 19; no pages give an empty list.
std::vector<int> pagerNumbers(int pages, int current) {
    std::set<int> wanted;
    for (int p : {0, 1, pages - 2, pages - 1, current - 1, current, current + 1})
        if (p >= 0 && p < pages) wanted.insert(p);
    std::vector<int> out;
    int last = -2;
    for (int p : wanted) {
        // A gap may hide a single page: 8 pages at 3 give 0 to 4, -1, 6, 7.
        if (last >= 0 && p != last + 1) out.push_back(-1);
        out.push_back(p);
        last = p;
    }
    return out;
}

QVariantList pagerItemsOf(int pages, int current) {
    QVariantList out;
    for (int p : pagerNumbers(pages, current))
        out << QVariantMap{{QStringLiteral("page"), p},
                           {QStringLiteral("label"), p < 0 ? QStringLiteral("…") : QString::number(p + 1)},
                           {QStringLiteral("current"), p == current}};
    return out;
}

int PagerItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant PagerItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(items_.size()) || role != Qt::UserRole) return {};
    return items_[index.row()];
}

void PagerItemsModel::show(int pages, int current) {
    QVariantList items = pagerItemsOf(pages, current);
    // The items both lists have change in place; the rest come or go at the
    // end, so the view builds only the items it did not have.
    const int had = int(items_.size());
    const int has = int(items.size());
    if (has < had) {
        beginRemoveRows({}, has, had - 1);
        items_.resize(has);
        endRemoveRows();
    }
    // One range from the first to the last difference is told. From page 0 to 1 of 20 the items go
    // from 0, 1, -1, 18, 19 to 0, 1, 2, -1, 18, 19: rows 0 to 4 change and row 5 is inserted.
    int first = -1;
    int last = -1;
    for (int i = 0; i < std::min(had, has); ++i)
        if (items[i] != items_[i]) {
            if (first < 0) first = i;
            last = i;
            items_[i] = items[i];
        }
    if (first >= 0) emit dataChanged(index(first), index(last));
    if (has > had) {
        beginInsertRows({}, had, has - 1);
        for (int i = had; i < has; ++i) items_.append(items[i]);
        endInsertRows();
    }
}

// PagedListModel passes itself here while its own members are still being built, so this
// constructor may connect to the source but must not ask it for rows. The slots start empty and
// fill from the source's signals.
PageSlotsModel::PageSlotsModel(QAbstractItemModel* source, QObject* parent)
    : QAbstractListModel(parent), source_(source) {
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // With no row present, last is -1 and nothing is told.
                const int last = std::min(to.row(), present_ - 1);
                if (from.row() <= last) emit dataChanged(index(from.row()), index(last), roles);
            });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int) {
        if (!parent.isValid()) followFrom(first);
    });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int) {
        if (!parent.isValid()) followFrom(first);
    });
    connect(
        source, &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex&, int first, int, const QModelIndex&, int to) { followFrom(std::min(first, to)); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { followFrom(0); });
    connect(source, &QAbstractItemModel::layoutChanged, this, [this] { followFrom(0); });
}

int PageSlotsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : slots_; }

QHash<int, QByteArray> PageSlotsModel::roleNames() const {
    QHash<int, QByteArray> roles = source_->roleNames();
    roles.insert(presentRole_, "present");
    return roles;
}

QVariant PageSlotsModel::data(const QModelIndex& index, int role) const {
    const int slot = index.row();
    if (!index.isValid() || slot < 0 || slot >= slots_) return {};
    if (role == presentRole_) return slot < present_;
    // A role that was not read while the slot was filled gives an invalid QVariant, since values
    // are stored only as they are read.
    if (slot >= present_) return shown_[size_t(slot)].value(role);
    QVariant value = source_->data(source_->index(slot, 0), role);
    shown_[size_t(slot)].insert(role, value);
    return value;
}

// With 10 slots, a cut from 10 rows to 7 tells only "present" for slots 7 to 9. Growing back to 10
// tells those slots with no role list, meaning all roles, so their data and "present" arrive
// together and nothing is inserted.
void PageSlotsModel::followFrom(int from) {
    const int had = present_;
    const int has = source_->rowCount();
    present_ = has;
    from = std::max(from, 0);
    // The slots that stay take the list's rows from `from` on; new slots come at the end.
    const int kept = std::min(has, slots_);
    if (from < kept) emit dataChanged(index(from), index(kept - 1));
    // slots_ never falls, and shown_ must grow with it, because data indexes shown_ by any slot
    // below slots_.
    if (has > slots_) {
        beginInsertRows({}, slots_, has - 1);
        slots_ = has;
        shown_.resize(size_t(has));
        endInsertRows();
    }
    // The slots the list no longer reaches are only told so.
    const int gone = std::max(from, has);
    if (gone < had) emit dataChanged(index(gone), index(had - 1), {presentRole_});
}

PagedListModel::PagedListModel(int pageSize, int filters, QObject* parent)
    : QAbstractListModel(parent),
      pager_(new PagerItemsModel(this)),
      slots_(new PageSlotsModel(this, this)),
      pageSize_(pageSize),
      filters_(filters) {}

int PagedListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Rounds up: 45 matches at 20 a page give (45 + 19) / 20 = 3, and no match gives 0.
int PagedListModel::pages() const { return int((matching_.size() + pageSize_ - 1) / pageSize_); }

// page_ itself stays as stored: 5 over 3 pages shows page 2, and page 5 comes into use again once
// there are 6 pages. The inner max keeps the upper bound at 0 for an empty list, as std::clamp
// needs bounds in order.
int PagedListModel::page() const { return std::clamp(page_, 0, std::min(std::max(pages() - 1, 0), kLastPage)); }

// Setting the filter already in use still returns true and goes back to the first page, unlike an
// unchanged query.
bool PagedListModel::setFilterValue(int f) {
    if (f < 0 || f >= filters_) return false;
    filter_ = f;
    page_ = 0;
    return true;
}

bool PagedListModel::setQueryText(const QString& q) {
    if (q == query_) return false;
    query_ = q;
    page_ = 0;
    return true;
}

void PagedListModel::clearQueryAndFilter() {
    query_.clear();
    filter_ = 0;
}

// Looks only at this page's rows, so the first row shows its section even where the section began
// on the page before.
QString PagedListModel::sectionHeaderAt(int row) const {
    const QString& section = rows_[row].section;
    return row > 0 && rows_[row - 1].section == section ? QString() : section;
}

// Ties fall back to the source index, so two different items never compare equal and the binary
// search in placeSourceItem finds the place the sort in refilter would give.
bool PagedListModel::before(int a, int b) const {
    if (before_) {
        if (before_(a, b)) return true;
        if (before_(b, a)) return false;
    }
    return a < b;
}

std::vector<int> PagedListModel::shownSource() const {
    const int from = firstShown();
    const int to = std::min(int(matching_.size()), from + pageSize_);
    return from < to ? std::vector<int>(matching_.begin() + from, matching_.begin() + to) : std::vector<int>{};
}

void PagedListModel::refilter() {
    sourceSeen_ = sourceSize();
    matching_.clear();
    for (int i = 0; i < sourceSeen_; ++i)
        if (sourceMatches(i)) matching_.push_back(i);
    if (before_) std::stable_sort(matching_.begin(), matching_.end(), [this](int a, int b) { return before(a, b); });
    showRows(true);
}

// A page turn keeps the delegates of the rows both pages have, also onto or
// off a short last page: only the rows past the shorter page come or go.
void PagedListModel::showPage() { showRows(false); }

// The new rows are complete before rows_ changes. Without a reset, going from 20 rows to 5 removes
// rows 5 to 19 and changes 0 to 4; an empty page that stays empty tells nothing.
void PagedListModel::showRows(bool mayReset) {
    pager_->show(pages(), page());
    std::vector<int> shown = shownSource();
    std::vector<ListRow> rows;
    rows.reserve(shown.size());
    for (int i : shown) rows.push_back(sourceRow(i));
    const int had = int(rows_.size());
    const int has = int(rows.size());
    if (has == had && has > 0) {
        rows_ = std::move(rows);
        shown_ = std::move(shown);
        emit dataChanged(index(0), index(has - 1));
        return;
    }
    if (mayReset) {
        beginResetModel();
        rows_ = std::move(rows);
        shown_ = std::move(shown);
        endResetModel();
        return;
    }
    // The rows both pages have take the new data; the rest come or go at the end.
    if (has < had) {
        beginRemoveRows({}, has, had - 1);
        rows_.resize(has);
        shown_.resize(has);
        endRemoveRows();
    }
    const int common = std::min(had, has);
    for (int r = 0; r < common; ++r) {
        rows_[r] = std::move(rows[r]);
        shown_[r] = shown[r];
    }
    if (common > 0) emit dataChanged(index(0), index(common - 1));
    if (has > had) {
        beginInsertRows({}, had, has - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin() + had), std::make_move_iterator(rows.end()));
        shown_.insert(shown_.end(), shown.begin() + had, shown.end());
        endInsertRows();
    }
}

// A row of -1 is allowed and tells row 0, for when the page's first row was removed.
void PagedListModel::tellNextRow(int row) {
    const QList<int> roles = rolesFromTheRowBefore();
    if (roles.isEmpty() || row + 1 >= int(rows_.size())) return;
    emit dataChanged(index(row + 1), index(row + 1), roles);
}

void PagedListModel::tellRowChanged(int row) {
    emit dataChanged(index(row), index(row));
    tellNextRow(row);
}

bool PagedListModel::updateSourceItem(const QString& key) {
    const bool found = placeSourceItem(key);
    // The page count can change while the shown rows stay the same, so the pager is updated after
    // every path. Where showRows already did it, this call finds no difference and emits nothing.
    pager_->show(pages(), page());
    return found;
}

bool PagedListModel::placeSourceItem(const QString& key) {
    // The indexes in matching_ hold only while the source has the length it was filtered at. If a
    // key occurs twice, the first item counts.
    const int n = sourceSize();
    int s = -1;
    if (n == sourceSeen_)
        for (int i = 0; i < n && s < 0; ++i)
            if (sourceKey(i) == key) s = i;
    if (s < 0) {
        refilter();
        return false;
    }
    // Read before matching_ changes, since page() depends on its size.
    const int oldPage = page();
    // Out of its old place in the list, then into its new one (if it still matches).
    const auto old = std::find(matching_.begin(), matching_.end(), s);
    const int oldPos = old == matching_.end() ? -1 : int(old - matching_.begin());
    if (old != matching_.end()) matching_.erase(old);
    int newPos = -1;
    if (sourceMatches(s)) {
        const auto at =
            std::lower_bound(matching_.begin(), matching_.end(), s, [this](int a, int b) { return before(a, b); });
        newPos = int(at - matching_.begin());
        matching_.insert(at, s);
    }
    // The last page emptied, or a stored page further on came into reach: another page is shown.
    if (page() != oldPage) {
        // At 20 a page, losing one of 41 matches on page 2 leaves 40, so page 1 is shown. rows_
        // still holds the old page for showRows to compare with.
        showRows(false);
        return true;
    }
    const int from = firstShown();
    if (oldPos >= 0 && oldPos == newPos) {
        if (oldPos >= from && oldPos < from + int(rows_.size())) {
            rows_[oldPos - from] = sourceRow(s);
            tellRowChanged(oldPos - from);
        }
        return true;
    }
    // The list without the item, as it stood between the two steps.
    auto withoutItem = [&](int k) { return matching_[newPos >= 0 && k >= newPos ? k + 1 : k]; };
    const int withoutSize = int(matching_.size()) - (newPos >= 0 ? 1 : 0);
    if (oldPos >= 0 && oldPos < from + int(rows_.size())) {
        // Its row goes (an item before the page: the page's first), and the
        // page fills up from the next one.
        const int r = std::max(0, oldPos - from);
        beginRemoveRows({}, r, r);
        rows_.erase(rows_.begin() + r);
        shown_.erase(shown_.begin() + r);
        endRemoveRows();
        // The row now at r has a different row before it.
        if (r < int(rows_.size())) tellNextRow(r - 1);
        // With from at 20 and 20 a page, the freed last row takes position 39 of the list without
        // the item, if it reaches that far.
        const int next = from + pageSize_ - 1;
        if (next < withoutSize) {
            const int last = int(rows_.size());
            beginInsertRows({}, last, last);
            shown_.push_back(withoutItem(next));
            rows_.push_back(sourceRow(shown_.back()));
            endInsertRows();
        }
    }
    if (newPos >= 0 && newPos < from + pageSize_) {
        // Its row comes (an item before the page: the previous page's last
        // moves onto this one), and a row past the page's end moves on.
        const int r = std::max(0, newPos - from);
        // With from at 20, new position 22 gives row 2 and the item itself; new position 3 gives
        // row 0 and the item now at position 20.
        const int source = matching_[from + r];
        beginInsertRows({}, r, r);
        shown_.insert(shown_.begin() + r, source);
        rows_.insert(rows_.begin() + r, sourceRow(source));
        endInsertRows();
        tellNextRow(r);
        // A full page holds one row too many until this removal, so the slots model can gain a
        // slot beyond the page size, which then stays as not present.
        if (int(rows_.size()) > pageSize_) {
            const int last = int(rows_.size()) - 1;
            beginRemoveRows({}, last, last);
            rows_.pop_back();
            shown_.pop_back();
            endRemoveRows();
        }
    }
    return true;
}

}  // namespace korvo::app::desk::wallet
