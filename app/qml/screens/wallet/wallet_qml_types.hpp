/*
 * Registers the wallet view models with QML through small wrapper structs that hold no data of
 * their own. In each one QML_FOREIGN points the registration at the real class and
 * QML_NAMED_ELEMENT gives the name that QML code writes. The models become ordinary element types,
 * while the label editor becomes a singleton that comes from a factory function.
 */
#pragma once
// The view models of the wallet screens as types of Korvo.Screens.Wallet;
// a screen makes its own and hands it the controller.
#include <QtQml/qqml.h>
#include <QJSEngine>

#include "activity_model.hpp"
#include "history_export_model.hpp"
#include "history_import_model.hpp"
#include "invoices_card_model.hpp"
#include "outputs_model.hpp"
#include "overview_model.hpp"
#include "restore_scan_model.hpp"
#include "tx_detail_model.hpp"
#include "tx_details_model.hpp"
#include "tx_label_editing.hpp"

namespace korvo::app::desk::wallet::qml {

// QML creates the foreign class here, not this struct. Q_GADGET is still needed, because the
// registration macros store their data in the meta-object of the struct.
struct OverviewModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::OverviewModel)
    QML_NAMED_ELEMENT(OverviewModel)
};
struct ActivityModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::ActivityModel)
    QML_NAMED_ELEMENT(ActivityModel)
};
struct TxDetailModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::TxDetailModel)
    QML_NAMED_ELEMENT(TxDetailModel)
};
struct TxDetailsModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::TxDetailsModel)
    QML_NAMED_ELEMENT(TxDetailsModel)
};
struct OutputsModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::OutputsModel)
    QML_NAMED_ELEMENT(OutputsModel)
};
struct HistoryExportModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::HistoryExportModel)
    QML_NAMED_ELEMENT(HistoryExportModel)
};
struct HistoryImportModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::HistoryImportModel)
    QML_NAMED_ELEMENT(HistoryImportModel)
};
struct InvoicesCardModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::InvoicesCardModel)
    QML_NAMED_ELEMENT(InvoicesCardModel)
};
struct RestoreScanModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::RestoreScanModel)
    QML_NAMED_ELEMENT(RestoreScanModel)
};
struct SelfSendModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::SelfSendModel)
    QML_NAMED_ELEMENT(SelfSendModel)
};

/// The one label editor open in the application, shared by every engine.
struct TxLabelEditingType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::wallet::TxLabelEditing)
    QML_NAMED_ELEMENT(TxLabelEditing)
    QML_SINGLETON
  public:
    // The QML engine calls this factory instead of a constructor, once for each engine that uses
    // the singleton.
    static korvo::app::desk::wallet::TxLabelEditing* create(QQmlEngine*, QJSEngine*) {
        auto* one = korvo::app::desk::wallet::TxLabelEditing::instance();
        // Without this an engine would take ownership of the returned object and delete it on
        // shutdown, leaving other engines with a dangling pointer.
        QJSEngine::setObjectOwnership(one, QJSEngine::CppOwnership);
        return one;
    }
};

}  // namespace korvo::app::desk::wallet::qml
