/*
 * Holds the row maps behind a list view and tells it of new ones, as changed runs when the count
 * stays and as a reset when it differs.
 */
#include "contact_rows_model.hpp"

namespace korvo::app::desk::contacts {

int ContactRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant ContactRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()) || role != Qt::UserRole) return {};
    return rows_[index.row()];
}

void ContactRowsModel::show(QVariantList rows) {
    if (rows.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // Each run of changed rows is told once.
    const int n = int(rows.size());
    for (int i = 0; i < n;) {
        if (rows[i] == rows_[i]) {
            ++i;
            continue;
        }
        // Rows are stored before the signal, so a view reading back gets new maps; changes at 2, 3
        // and 6 send 2 to 3, then 6.
        const int first = i;
        while (i < n && rows[i] != rows_[i]) {
            rows_[i] = rows[i];
            ++i;
        }
        emit dataChanged(index(first), index(i - 1));
    }
}

}  // namespace korvo::app::desk::contacts
