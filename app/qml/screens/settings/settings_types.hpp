/*
 * Makes the settings models known to QML by name. Each struct is an empty carrier: QML_FOREIGN
 * points the registration at the real class and QML_NAMED_ELEMENT gives the name QML files write.
 * The structs are read by Qt's type registration at build time and need no instance, so the work
 * here is done by the macros alone.
 */
#pragma once
// The settings frame's model as a type of Korvo.Screens.Settings.
#include <QtQml/qqml.h>

#include "report_problem.hpp"
#include "settings_about.hpp"
#include "settings_account.hpp"
#include "settings_advanced.hpp"
#include "settings_appearance.hpp"
#include "settings_backup.hpp"
#include "settings_csv.hpp"
#include "settings_frame.hpp"
#include "settings_invoices.hpp"
#include "settings_phrase.hpp"
#include "settings_privacy.hpp"
#include "settings_receiving.hpp"
#include "settings_rescan.hpp"
#include "settings_wallets.hpp"
#include "wallet_dialogs.hpp"

namespace korvo::app::desk::qml {

struct SettingsFrameModelType {
    // Without Q_GADGET moc would pass over the struct, its class info would not be generated and
    // the QML name would stay unknown.
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsFrameModel)
    QML_NAMED_ELEMENT(SettingsFrameModel)
};

// QML_FOREIGN also keeps its argument as text for the registration, hence the name with all its
// namespaces even inside korvo::app::desk::qml.
struct SettingsInvoicesModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsInvoicesModel)
    QML_NAMED_ELEMENT(SettingsInvoicesModel)
};

struct SettingsLinkCopierType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsLinkCopier)
    QML_NAMED_ELEMENT(SettingsLinkCopier)
};

struct SettingsJumpWatchType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsJumpWatch)
    QML_NAMED_ELEMENT(SettingsJumpWatch)
};

// The struct's own name, with its Type ending, is not what QML sees; there the element is
// BackupGroupModel.
struct BackupGroupModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::BackupGroupModel)
    QML_NAMED_ELEMENT(BackupGroupModel)
};

struct ExportCsvModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ExportCsvModel)
    QML_NAMED_ELEMENT(ExportCsvModel)
};

struct SettingsAboutModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsAboutModel)
    QML_NAMED_ELEMENT(SettingsAboutModel)
};

struct ReportProblemModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ReportProblemModel)
    QML_NAMED_ELEMENT(ReportProblemModel)
};

struct SettingsAdvancedModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsAdvancedModel)
    QML_NAMED_ELEMENT(SettingsAdvancedModel)
};

struct SettingsPrivacyModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsPrivacyModel)
    QML_NAMED_ELEMENT(SettingsPrivacyModel)
};

struct SettingsReceivingModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsReceivingModel)
    QML_NAMED_ELEMENT(SettingsReceivingModel)
};

// Renaming the C++ class breaks the build here, while a changed element name shows only once a QML
// file using the old one is loaded or linted.
struct DeleteWalletModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::DeleteWalletModel)
    QML_NAMED_ELEMENT(DeleteWalletModel)
};

struct ChangePasswordModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ChangePasswordModel)
    QML_NAMED_ELEMENT(ChangePasswordModel)
};

struct SettingsAccountModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsAccountModel)
    QML_NAMED_ELEMENT(SettingsAccountModel)
};

struct SettingsWalletsModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsWalletsModel)
    QML_NAMED_ELEMENT(SettingsWalletsModel)
};

struct SettingsAppearanceModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsAppearanceModel)
    QML_NAMED_ELEMENT(SettingsAppearanceModel)
};

// The phrase, rescan, problem report and about pages.
struct SettingsPhraseModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsPhraseModel)
    QML_NAMED_ELEMENT(SettingsPhraseModel)
};

// A further model needs a struct of its own, as one struct carries one foreign type and one
// element name.
struct SettingsRescanModelType {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::SettingsRescanModel)
    QML_NAMED_ELEMENT(SettingsRescanModel)
};

}  // namespace korvo::app::desk::qml
