#pragma once
// The window's toasts: one at a time at the foot of the window, in the
// order they were asked for. Each stays 4 seconds, or 10 seconds when it
// offers an action; the next one follows a short fade after it has gone, so
// notices that arrive together are each read in full and none replaces
// another.
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

#include "desk_clock.hpp"

namespace korvo::app::desk {

class DeskToasts : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int tone READ tone NOTIFY changed)
    /// The label of the toast's action, empty when it has none.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    /// Toasts waiting behind the one shown.
    Q_PROPERTY(int waiting READ waiting NOTIFY changed)
  public:
    static constexpr Millis kShownFor{4000};
    static constexpr Millis kShownWithActionFor{10000};
    /// Between two toasts: the one that went fades out before the next shows.
    static constexpr Millis kGap{200};

    struct Action {
        QString label;
        std::function<void()> run;
    };

    explicit DeskToasts(DeskClockPtr clock, QObject* parent = nullptr);
    ~DeskToasts() override;

    bool shown() const { return shown_; }
    /// The text of the toast shown, or of the last one while it fades out.
    QString text() const { return current_.text; }
    int tone() const { return current_.tone; }
    QString actionLabel() const { return current_.action.label; }
    int waiting() const { return int(queue_.size()); }

    /// Shows a toast with the design's tone (E.Tone), at once when none is
    /// shown, else after the ones before it. An action without a label or a
    /// function counts as none.
    Q_INVOKABLE void show(const QString& text, int tone = 0);
    void show(const QString& text, int tone, Action action);
    /// A toast with an action button labelled `label`; choosing it tells
    /// `acted` with `key`, for the window to carry out.
    Q_INVOKABLE void showAction(const QString& text, int tone, const QString& label, const QString& key);
    /// The toast's action button: the toast goes and its action runs.
    Q_INVOKABLE void act();
    /// The toast goes now; the next one follows after the fade.
    Q_INVOKABLE void dismiss();

  signals:
    void changed();
    /// The action of a toast shown by `showAction` was chosen.
    void acted(const QString& key);

  private:
    struct Toast {
        QString text;
        int tone{0};
        Action action;
    };
    void next();
    void hide();
    void stopTimer();

    DeskClockPtr clock_;
    std::deque<Toast> queue_;
    Toast current_;
    bool shown_{false};
    /// The shown toast's time, or the gap after one (while `shown_` is false).
    int timer_{0};
};

}  // namespace korvo::app::desk
