/*
 * Registers three view models with QML through memberless gadgets that name them as foreign types,
 * so the registration macros stay out of the model classes.
 */
#pragma once
// The view models of the contacts page as types of Korvo.Screens.Contacts.
#include <QtQml/qqml.h>

#include "contact_form_model.hpp"
#include "contact_pairing_model.hpp"
#include "contacts_model.hpp"

namespace korvo::app::desk::contacts::qml {

// QML that creates a ContactsModel gets the foreign class, not this struct.
struct ContactsModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::contacts::ContactsModel)
    QML_NAMED_ELEMENT(ContactsModel)
};
struct ContactPairingModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::contacts::ContactPairingModel)
    QML_NAMED_ELEMENT(ContactPairingModel)
};
struct ContactFormModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::contacts::ContactFormModel)
    QML_NAMED_ELEMENT(ContactFormModel)
};

}  // namespace korvo::app::desk::contacts::qml
