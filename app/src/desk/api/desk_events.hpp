#pragma once
// What a backend tells the desktop without being asked: one object carrying
// the signals, the same for the life of the backend.
#include <QObject>

#include "invoice_book.hpp"

namespace korvo::app::desk {

class DeskEvents : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    /// Something of the open wallet changed.
    void changes();
    /// A notice about an invoice (a backend without invoices sends none).
    void invoiceNotice(const korvo::app::desk::InvoiceNotice& notice);
};

}  // namespace korvo::app::desk
