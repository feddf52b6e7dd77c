/*
 * Tells the welcome page whether the import warning was accepted, and records the acceptance
 * through the controller.
 */
#include "welcome_model.hpp"

#include "log/app_log.hpp"

namespace korvo::app::desk::onboarding {

WelcomeModel::WelcomeModel(QObject* parent) : OnbModel(parent) {
    connect(this, &OnbModel::wired, this, [this] {
        // wired may come again; the unique connection keeps one change from being announced twice.
        if (controller())
            connect(controller(), &DeskController::stateChanged, this, &WelcomeModel::changed, Qt::UniqueConnection);
        emit changed();
    });
}

bool WelcomeModel::importWarningSeen() const {
    return controller() && controller()->state().settings.importWarningSeen;
}

void WelcomeModel::acceptImportWarning() {
    if (!controller()) return;
    controller()->holdImportWarningSeen();
    store();
}

QCoro::Task<void> WelcomeModel::store() {
    QPointer<DeskController> controller(this->controller());
    // Copied after acceptImportWarning marked the state, so the saved settings carry the
    // acceptance. Nothing after the wait touches the model.
    DeskSettings settings = controller->state().settings;
    auto saved = co_await controller->saveSettings(std::move(settings));
    if (!saved) platform::logWarn(QStringLiteral("desk"), QStringLiteral("import warning seen not saved: DeskError"));
}

}  // namespace korvo::app::desk::onboarding
