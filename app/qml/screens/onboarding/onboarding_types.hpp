#pragma once
// The view models of the onboarding screens as types of Korvo.Screens.Onboarding,
// and the clipboard the phrase pages paste from and copy to.
#include <QtQml/qqml.h>
#include <QObject>
#include <QTimer>

#include "create_model.hpp"
#include "import_wallets_model.hpp"
#include "local_node_step.hpp"
#include "phrase_entry.hpp"
#include "remove_wallet_model.hpp"
#include "reset_model.hpp"
#include "restore_model.hpp"
#include "setup_model.hpp"
#include "unlock_model.hpp"
#include "welcome_model.hpp"

namespace korvo::app::desk::onboarding {

struct CreateModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::CreateModel)
    QML_NAMED_ELEMENT(CreateModel)
};
struct ImportWalletsModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::ImportWalletsModel)
    QML_NAMED_ELEMENT(ImportWalletsModel)
};
struct UnlockModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::UnlockModel)
    QML_NAMED_ELEMENT(UnlockModel)
};
struct RemoveWalletModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::RemoveWalletModel)
    QML_NAMED_ELEMENT(RemoveWalletModel)
};
struct RestoreModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::RestoreModel)
    QML_NAMED_ELEMENT(RestoreModel)
};
struct ResetModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::ResetModel)
    QML_NAMED_ELEMENT(ResetModel)
};
struct SetupModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::SetupModel)
    QML_NAMED_ELEMENT(SetupModel)
};
struct WelcomeModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::WelcomeModel)
    QML_NAMED_ELEMENT(WelcomeModel)
};
struct LocalNodeSetupModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::LocalNodeSetupModel)
    QML_NAMED_ELEMENT(LocalNodeSetupModel)
};
struct LocalNodeStepModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::LocalNodeStepModel)
    QML_NAMED_ELEMENT(LocalNodeStepModel)
    QML_UNCREATABLE("made by its page's model")
};
struct LocalNodePortsModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::LocalNodePortsModel)
    QML_NAMED_ELEMENT(LocalNodePortsModel)
    QML_UNCREATABLE("made by its dialog's model")
};
struct ServerListPanelModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ServerListPanelModel)
    QML_NAMED_ELEMENT(ServerListPanelModel)
    QML_UNCREATABLE("made by its page's model")
};
struct ReuseChainDataModelForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::ReuseChainDataModel)
    QML_NAMED_ELEMENT(ReuseChainDataModel)
    QML_UNCREATABLE("made by the setup's model")
};
struct PhraseEntryForeign {
    Q_GADGET
    QML_FOREIGN(korvo::app::desk::onboarding::PhraseEntry)
    QML_NAMED_ELEMENT(PhraseEntry)
    QML_UNCREATABLE("made by its page's model")
};

/// The system clipboard as the onboarding pages use it: plain text read for
/// Paste, and a recovery phrase copied through the application's phrase
/// clipboard (taken off after a minute, or at a lock, when still there).
class OnbClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
  public:
    using QObject::QObject;
    Q_INVOKABLE QString text() const;
    /// Copies; false when the clipboard refused the text.
    Q_INVOKABLE bool copySecret(const QString& text);
};

/// The application's version text of the onboarding footer.
class OnbInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString version READ version CONSTANT)
  public:
    using QObject::QObject;
    QString version() const;
};

}  // namespace korvo::app::desk::onboarding
