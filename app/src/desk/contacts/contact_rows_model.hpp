#pragma once
// The contact list's rows as a list model of one role, "row" (the row's
// map), so that a view makes only the rows it shows and keeps them when the
// rows change in place: a new list of as many rows tells the rows whose map
// changed (a selection, a star, another sort), a list of another length
// starts the model again (a search, a contact added or deleted).
#include <QAbstractListModel>
#include <QVariantList>

namespace korvo::app::desk::contacts {

class ContactRowsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole, "row"}}; }
    void show(QVariantList rows);
    const QVariantList& rows() const { return rows_; }

  private:
    QVariantList rows_;
};

}  // namespace korvo::app::desk::contacts
