#pragma once
// The linked-devices page's model as a type of Korvo.Screens.Devices.
#include <QtQml/qqml.h>

#include "devices_model.hpp"

namespace korvo::app::desk::devices_qml {

struct DevicesModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::DevicesModel)
    QML_NAMED_ELEMENT(DevicesModel)
};

}  // namespace korvo::app::desk::devices_qml
