#pragma once
// Settings › Recovery phrase: the open wallet's words after its password,
// for a minute, then hidden again; as a QR code on request, and copied to
// the clipboard that empties itself a minute later. The words are kept only
// while shown, in a buffer that is wiped when they hide; while hidden the
// page has nothing of them to show.
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "korvo/bridge/codec.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

namespace transfer {
class PhraseClipboard;
}

/// The help pictures' fixed states: the words shown, with the QR code too.
enum class PhraseDemo { shown, qr };

class SettingsPhraseModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    /// "shown" or "qr" for a fixed picture; anything else is none.
    Q_PROPERTY(QVariant demo READ demo WRITE setDemo NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    /// The words while shown; empty while hidden.
    Q_PROPERTY(QStringList words READ words NOTIFY changed)
    Q_PROPERTY(bool revealing READ revealing NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(bool qrShown READ qrShown WRITE setQrShown NOTIFY changed)
    /// The words joined with single spaces while the QR code is shown; empty otherwise.
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
  public:
    /// How long the words stay on screen.
    static constexpr int kShowSeconds = 60;
    /// kShowSeconds, or shorter when the environment's KORVO_PHRASE_SECONDS
    /// says so (the window tests).
    static int showSeconds();

    explicit SettingsPhraseModel(QObject* parent = nullptr);
    ~SettingsPhraseModel() override;

    DeskController* controller() const { return controller_; }
    void setController(DeskController* controller);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QVariant demo() const;
    void setDemo(const QVariant& demo);
    void setClock(DeskClockPtr clock);
    /// The clipboard a copy goes to; the application's shared one unless set.
    void setClipboard(transfer::PhraseClipboard* clipboard) { clipboard_ = clipboard; }

    QString password() const { return password_; }
    void setPassword(const QString& text);
    bool shown() const { return !phrase_.empty(); }
    QStringList words() const;
    bool revealing() const { return revealing_; }
    QString error() const { return error_; }
    int secondsLeft() const { return secondsLeft_; }
    bool qrShown() const { return qrShown_ && shown(); }
    void setQrShown(bool on);
    QString qrText() const;

    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    /// Puts the shown words on the clipboard (the page asked first) and tells how it went.
    Q_INVOKABLE void copy();

  signals:
    void changed();
    /// A notice for the shell's toast: tone ("ok", "risk"), title and text.
    void notice(const QString& tone, const QString& title, const QString& text);
    /// The words went: the page empties its password field.
    void hidden();

  private:
    QCoro::Task<void> reveal(QString password);
    void keep(const QStringList& words);
    void startTimer();
    void tick();
    void stopTimer();
    QString phraseText() const;
    const AppLocalizations& l10n() const { return texts_ ? *texts_ : AppLocalizations::english(); }

    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    std::optional<PhraseDemo> demo_;
    DeskClockPtr clock_{systemDeskClock()};
    transfer::PhraseClipboard* clipboard_{nullptr};
    QString password_;
    /// The words joined with single spaces, as UTF-8; empty while hidden.
    ::korvo::bridge::WipedBytes phrase_;
    bool revealing_{false};
    QString error_;
    int secondsLeft_{showSeconds()};
    bool qrShown_{false};
    int timer_{0};
    /// Counts reveals and hides: a reveal that answers after a hide is dropped.
    int attempt_{0};
};

}  // namespace korvo::app::desk
