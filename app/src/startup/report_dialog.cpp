#include "report_dialog.hpp"

#include <QQmlComponent>
#include <QQuickWindow>

#include "log/app_log.hpp"
#include "wallet_app.hpp"
#ifdef KORVO_SCREENS_SETTINGS
#include "report_problem.hpp"
#endif

namespace korvo::app::startup {

#ifdef KORVO_SCREENS_SETTINGS
// "Report a problem" opens the report dialog over the window, one dialog per
// opening. A saved report goes through the history files' saver: the file is
// written owner-only beside its target and renamed into place.
void wireReportDialog(WalletApp& app, QQuickWindow* window, std::shared_ptr<desk::DeskHistoryFiles> files) {
    platform::SaveToDevice saver = [files](QString title, QString name,
                                           QByteArray bytes) -> QCoro::Task<std::expected<bool, QString>> {
        auto saving = files->save(std::move(bytes), std::move(name), std::move(title));
        auto saved = co_await std::move(saving);
        if (!saved) co_return std::unexpected(saved.error().text);
        co_return saved->has_value();
    };
    desk::ReportServices services = desk::defaultReportServices();
    services.outlet = std::make_shared<platform::PlatformFeedbackOutlet>(platform::SupportSealKey{}, std::move(saver));
    desk::setReportServices(std::move(services));
    QPointer<QQuickWindow> shown = window;
    QQmlEngine* engine = &app.engine;
    app.host->setReportDialog([shown, engine] {
        if (!shown) return;
        QQmlComponent component(engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Screens/Settings/ReportProblemDialog.qml")));
        QObject* dialog = component.createWithInitialProperties(
            {{QStringLiteral("destroyOnClose"), true},
             {QStringLiteral("parent"), QVariant::fromValue<QObject*>(shown->contentItem())}});
        if (!dialog) {
            platform::logError(kApp, QStringLiteral("report dialog: ") + component.errorString());
            return;
        }
        dialog->setParent(shown->contentItem());
        QMetaObject::invokeMethod(dialog, "open");
    });
}
#endif

}  // namespace korvo::app::startup
