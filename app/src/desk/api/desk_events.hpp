#pragma once
// What a backend tells the desktop without being asked: one object carrying
// the signals, the same for the life of the backend. Each signal names what
// changed, so that the desktop reads that slice alone; `changes` is kept for
// "anything may have changed" (a reopen, a restore, a new block).
#include <QObject>

#include "desk_changes.hpp"
#include "desk_records.hpp"
#include "invoice_book.hpp"

namespace korvo::app::desk {

class DeskEvents : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  signals:
    /// Anything of the open wallet may have changed.
    void changes();
    /// One payment changed (its status, confirmations, label or details) or is new.
    void transactionChanged(const korvo::app::desk::TxChange& change);
    /// The wallet's balance changed.
    void balanceChanged();
    /// The node's status changed (the tip, the sync, the node in use).
    void nodeStatusChanged();
    /// A listener (relay mailbox, HTTP, Tor) started, stopped or failed.
    void listenersChanged();
    /// The invoice book changed (a request issued, paid, expired or declined).
    void invoicesChanged();
    /// A notice about an invoice (a backend without invoices sends none).
    void invoiceNotice(const korvo::app::desk::InvoiceNotice& notice);
    /// The open wallet was closed underneath the desktop (its folder removed,
    /// the core's session of it ended); the backend has locked. `why` is what
    /// the unlock page tells.
    void walletClosed(const korvo::app::desk::DeskError& why);
};

}  // namespace korvo::app::desk
