#pragma once
// A test-only hook for the UI end-to-end driver. It exists only when
// KORVO_UI_PROBE names a unix socket path at start: the driver asks where an
// element (by objectName) stands on screen and sends real input itself. It
// answers geometry, visibility, enabled state, the text of labels and
// buttons and the accessible name of the element's input; never the text of
// an editable field (passwords, phrases), and nothing of the wallet beyond
// what assistive technology reads off the screen.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLocalServer;
class QQuickItem;
class QQuickWindow;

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

    /// One request: {"find": name}, {"named": pattern}, {"names": name},
    /// {"route": true}, {"firstFrame": true} or, in a demonstration run,
    /// {"demoUnlock": true}.
    QJsonObject answer(const QJsonObject& request) const;
    /// The element's facts, or {"found": false}. "shown" is the part of it
    /// (x, y, w, h on the screen) that its clipping items and its window
    /// leave in view, w and h 0 where none is. A label adds "truncated",
    /// "lineCount", "contentWidth" and "implicitWidth". "frames" counts the frames
    /// its window drew since the probe first looked at it (the driver takes
    /// an element as standing still once neither its place nor that count
    /// moved for a moment). "accessibleName" names the
    /// node that takes its input: the element itself when it is an
    /// accessible node, else the first control inside it; absent when there
    /// is none.
    static QJsonObject describe(const QString& objectName);
    /// {"found": true, "names": [...]}: the accessible names of the visible
    /// nodes inside the element, in order, as a screen reader reads them
    /// (the revealed words of a phrase grid); or {"found": false}.
    static QJsonObject namesOf(const QString& objectName);
    /// The facts of the first visible element whose accessible name matches
    /// the regular expression (an element without an objectName, found as a
    /// screen reader finds it), or {"found": false}. With `controls` only
    /// controls count ({"named": pattern, "control": true}), not a label or
    /// tool tip that reads the same.
    static QJsonObject describeNamed(const QString& pattern, bool controls = false);
    /// {"found": true, "faces": [...]}: the faces that draw `sample` in the
    /// font of the element's text (the element's own, else that of the first
    /// text inside it), one a run, as the window lays it out; or
    /// {"found": false}.
    static QJsonObject facesOf(const QString& objectName, const QString& sample);

  private:
    static QJsonObject describeItem(QQuickItem* hit, QQuickWindow* in);
    /// With KORVO_UI_PROBE_FIRST_FRAME naming an element, the probe notes
    /// when the window first showed a frame in which that element was shown
    /// (the start benchmark's end), answered to {"firstFrame": true} as
    /// {"at": milliseconds since the epoch} once it happened.
    void watchFirstFrame(const QString& objectName);
    UiProbe(QString path, std::function<QString()> route);
    bool listen();
    void serve();

    QString path_;
    std::function<QString()> route_;
    std::function<void()> demoUnlock_;
    QLocalServer* server_{nullptr};
    /// Set on the render thread: whether the frame being made holds the
    /// element, and when the first such frame was shown.
    std::shared_ptr<std::atomic<bool>> framing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<qint64>> firstFrameAt_ = std::make_shared<std::atomic<qint64>>(0);
};

}  // namespace korvo::app::desk
