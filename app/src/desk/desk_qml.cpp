/*
 * Puts the desk object and the types it exposes into the QML module, so that screens can name
 * those types but not create them.
 */
#include "desk_qml.hpp"

#include <QQmlEngine>

#include "tour_target.hpp"

namespace korvo::app::desk {

void registerDeskQml(DeskQml* desk) {
    qmlRegisterUncreatableType<DeskController>(kDeskQmlUri, 1, 0, "DeskController", QStringLiteral("from Desk"));
    qmlRegisterUncreatableType<DeskNav>(kDeskQmlUri, 1, 0, "DeskNav", QStringLiteral("from Desk"));
    qmlRegisterUncreatableType<DeskSending>(kDeskQmlUri, 1, 0, "DeskSending", QStringLiteral("from Desk"));
    qmlRegisterUncreatableType<DeskDialogs>(kDeskQmlUri, 1, 0, "DeskDialogs", QStringLiteral("from Desk"));
    // The engine does not take ownership of a singleton instance, so desk must outlive the engine.
    qmlRegisterSingletonInstance(kDeskQmlUri, 1, 0, "Desk", desk);
    // The marks of the guided tour, which every screen may carry.
    qmlRegisterUncreatableType<TourTarget>(kDeskQmlUri, 1, 0, "TourTarget", QStringLiteral("attached only"));
    qmlRegisterSingletonInstance(kDeskQmlUri, 1, 0, "TourTargets", &DeskTourTargets::instance());
}

}  // namespace korvo::app::desk
