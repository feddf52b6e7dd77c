#pragma once
// A test-only hook for the UI end-to-end driver. It exists only when
// KORVO_UI_PROBE names a unix socket path at start: the driver asks where an
// element (by objectName) stands on screen and sends real input itself. It
// answers geometry, visibility, enabled state and the text of labels and
// buttons; never the text of an editable field (passwords, phrases), and
// nothing of the wallet.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QQuickItem;

namespace korvo::app::desk {

inline constexpr const char* kUiProbeVariable = "KORVO_UI_PROBE";

class UiProbe : public QObject {
    Q_OBJECT
  public:
    /// None unless the variable is set; the socket is owner-only.
    static std::unique_ptr<UiProbe> fromEnvironment(std::function<QString()> route);
    /// A demonstration run only: {"demoUnlock": true} opens the demonstration
    /// wallet as its unlock page would (the demonstration takes any password).
    void setDemoUnlock(std::function<void()> unlock) { demoUnlock_ = std::move(unlock); }
    ~UiProbe() override;

    /// One request: {"find": name}, {"route": true} or, in a demonstration run, {"demoUnlock": true}.
    QJsonObject answer(const QJsonObject& request) const;
    /// The element's facts, or {"found": false}.
    static QJsonObject describe(const QString& objectName);

  private:
    UiProbe(QString path, std::function<QString()> route);
    bool listen();
    void serve();

    QString path_;
    std::function<QString()> route_;
    std::function<void()> demoUnlock_;
    QLocalServer* server_{nullptr};
};

}  // namespace korvo::app::desk
