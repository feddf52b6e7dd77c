#pragma once
// What QML sees of the desktop layer: one singleton `Desk` (module
// "Korvo.Desk") holding the controller, the navigation and the running-send
// count, and the way to the shell's toast. Screens bind to these and to
// their own view models; they never reach the wallet by another way.
#include <QDir>
#include <QObject>
#include <QPointer>

#include "desk_controller.hpp"
#include "desk_dialogs.hpp"
#include "desk_nav.hpp"
#include "desk_state.hpp"

namespace korvo::app::desk {

inline constexpr const char* kDeskQmlUri = "Korvo.Desk";

class DeskQml : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskNav* nav READ nav CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskSending* sending READ sending CONSTANT)
    Q_PROPERTY(korvo::app::desk::DeskDialogs* dialogs READ dialogs CONSTANT)
    /// The user's home folder: where the file choosers' Home goes.
    Q_PROPERTY(QString homeFolder READ homeFolder CONSTANT)
  public:
    DeskQml(DeskController* controller, DeskNav* nav, DeskSending* sending, QObject* parent = nullptr)
        : QObject(parent), controller_(controller), nav_(nav), sending_(sending) {}
    /// With the dialogs the shell opens for views outside their page.
    DeskQml(DeskController* controller, DeskNav* nav, DeskSending* sending, DeskDialogs* dialogs,
            QObject* parent = nullptr)
        : QObject(parent), controller_(controller), nav_(nav), sending_(sending), dialogs_(dialogs) {}

    DeskController* controller() const { return controller_; }
    DeskNav* nav() const { return nav_; }
    DeskSending* sending() const { return sending_; }
    DeskDialogs* dialogs() const { return dialogs_; }
    QString homeFolder() const { return QDir::homePath(); }

    /// A short message at the foot of the window, the shell's toast: its
    /// text and tone (the design's E.Tone numbers). Screens raise it here;
    /// the shell shows it.
    Q_INVOKABLE void toast(const QString& text, int tone) { emit toastRequested(text, tone); }

  signals:
    void toastRequested(const QString& text, int tone);

  private:
    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<DeskSending> sending_;
    QPointer<DeskDialogs> dialogs_;
};

/// Registers `desk` as the singleton `Desk` of "Korvo.Desk" 1.0, with the
/// types its properties name. Call once before the QML engine loads.
void registerDeskQml(DeskQml* desk);

}  // namespace korvo::app::desk
