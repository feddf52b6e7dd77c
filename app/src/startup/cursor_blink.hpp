#pragma once
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QStyleHints>
#include <QTimer>

namespace korvo::app::startup {

/// The text cursor blinks while the user works and rests steady after a
/// while without input: a blinking cursor draws the whole window twice a
/// second while nothing else changes. A key, a click or a field taking the
/// focus makes it blink again.
class CursorBlinkRest : public QObject {
  public:
    static constexpr int kRestAfterMs = 10'000;

    explicit CursorBlinkRest(QObject* parent)
        : QObject(parent), flash_(QGuiApplication::styleHints()->cursorFlashTime()) {
        rest_.setSingleShot(true);
        rest_.setInterval(kRestAfterMs);
        QObject::connect(&rest_, &QTimer::timeout, this, [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
        qApp->installEventFilter(this);
        rest_.start();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::InputMethod:
            case QEvent::FocusIn:
                if (!rest_.isActive() && QGuiApplication::styleHints()->cursorFlashTime() != flash_)
                    QGuiApplication::styleHints()->setCursorFlashTime(flash_);
                rest_.start();
                break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    const int flash_;
    QTimer rest_;
};

}  // namespace korvo::app::startup
