/*
 * Makes C++ view models known to QML through small carrier structs, so the model classes can be
 * registered here without QML macros of their own. `QML_FOREIGN` points the registration at the
 * model, and `Q_GADGET` lets moc see it; the carriers hold no data and no code. Named types can be
 * created in QML under the given name.
 */
#pragma once
// The transfer screens' view models as types of this QML module.
#include <QtQml/qqml.h>

#include "contact_picker.hpp"
#include "file_chip.hpp"
#include "murabox_notice.hpp"
#include "receive_model.hpp"
#include "send_model.hpp"
#include "slate_qr.hpp"
#include "slate_step_model.hpp"

struct SendModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendModel)
    QML_NAMED_ELEMENT(SendModel)
};
// Anonymous: QML can neither name nor create this type, but its properties are known when an
// object of it is reached through another one, for example from a property. The same holds for the
// other anonymous carriers.
struct SendFormViewForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendFormView)
    QML_ANONYMOUS
};
struct SendCodesForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendCodes)
    QML_ANONYMOUS
};
struct SendNetworkForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendNetwork)
    QML_ANONYMOUS
};
struct SendPlannerForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendPlanner)
    QML_ANONYMOUS
};
struct SendOutcomeForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendOutcome)
    QML_ANONYMOUS
};
struct SendReviewForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SendReview)
    QML_ANONYMOUS
};
struct ReceiveModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::ReceiveModel)
    QML_NAMED_ELEMENT(ReceiveModel)
};
struct SlateStepModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SlateStepModel)
    QML_NAMED_ELEMENT(SlateStepModel)
};
struct MuraboxNoticeModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::MuraboxNoticeModel)
    QML_NAMED_ELEMENT(MuraboxNoticeModel)
};
struct ContactPickerModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::ContactPickerModel)
    QML_NAMED_ELEMENT(ContactPickerModel)
};
struct SlateQrModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::SlateQrModel)
    QML_NAMED_ELEMENT(SlateQrModel)
};
struct FileChipModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::transfer::FileChipModel)
    QML_NAMED_ELEMENT(FileChipModel)
};
