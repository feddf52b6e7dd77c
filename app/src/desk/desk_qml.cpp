#include "desk_qml.hpp"

#include <QQmlEngine>

namespace korvo::app::desk {

void registerDeskQml(DeskQml* desk) {
    qmlRegisterUncreatableType<DeskController>(kDeskQmlUri, 1, 0, "DeskController", QStringLiteral("from Desk"));
    qmlRegisterUncreatableType<DeskNav>(kDeskQmlUri, 1, 0, "DeskNav", QStringLiteral("from Desk"));
    qmlRegisterUncreatableType<DeskSending>(kDeskQmlUri, 1, 0, "DeskSending", QStringLiteral("from Desk"));
    qmlRegisterSingletonInstance(kDeskQmlUri, 1, 0, "Desk", desk);
}

}  // namespace korvo::app::desk
