#include "ui_probe.hpp"

#include <QAccessible>
#include <QDateTime>
#include <QFont>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name, bool wantVisible) {
    if (!item) return nullptr;
    if (item->objectName() == name && (!wantVisible || item->isVisible())) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* hit = findIn(child, name, wantVisible)) return hit;
    return nullptr;
}

bool editable(const QQuickItem* item) {
    const char* cls = item->metaObject()->className();
    for (const QMetaObject* m = item->metaObject(); m; m = m->superClass()) {
        const QByteArray n(m->className());
        if (n == "QQuickTextInput" || n == "QQuickTextEdit") return true;
    }
    (void)cls;
    return false;
}

/// The item's Accessible attached object, when QML gave it one.
QObject* accessibleOf(const QQuickItem* item) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
    return nullptr;
}

bool isControlRole(int role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::Link:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::ListItem:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::Cell: return true;
        default: return false;
    }
}

/// An accessible node: its name and role.
struct Node {
    QString name;
    int role{QAccessible::NoRole};
};

/// The item as an accessible node of its own, or none when it is ignored or
/// has no role. A Quick Controls button without a name of its own is named
/// by its text, as the platform's accessibility names it.
std::optional<Node> ownNode(const QQuickItem* item) {
    if (QObject* a = accessibleOf(item)) {
        if (a->property("ignored").toBool()) return std::nullopt;
        const int role = a->property("role").toInt();
        QString name = a->property("name").toString();
        if (name.isEmpty() && item->inherits("QQuickAbstractButton")) name = item->property("text").toString();
        if (role != QAccessible::NoRole) return Node{name, role};
        if (!name.isEmpty()) return Node{name, QAccessible::Client};
    }
    if (item->inherits("QQuickAbstractButton")) return Node{item->property("text").toString(), QAccessible::Button};
    if (editable(item)) return Node{{}, QAccessible::EditableText};
    return std::nullopt;
}

/// The first visible control among the item's descendants, depth first.
std::optional<Node> controlWithin(const QQuickItem* item) {
    for (const QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (auto own = ownNode(child); own && isControlRole(own->role)) return own;
        if (auto inner = controlWithin(child)) return inner;
    }
    return std::nullopt;
}

/// The node that takes the element's input: the element itself when it is
/// an accessible node, else the first control inside it (a text field's
/// frame holds its input).
std::optional<Node> inputNode(const QQuickItem* item) {
    if (auto own = ownNode(item)) return own;
    return controlWithin(item);
}

/// The names of the visible, not ignored accessible nodes inside the item,
/// in order, as a screen reader reads them.
void namesWithin(const QQuickItem* item, QJsonArray& out) {
    for (const QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        QObject* a = accessibleOf(child);
        if (a && a->property("ignored").toBool()) continue;
        if (auto own = ownNode(child); own && !own->name.isEmpty()) {
            out.append(own->name);
            continue;
        }
        namesWithin(child, out);
    }
}

/// The first visible item whose own accessible name matches; with
/// `controls`, only a control (not a label or tool tip of the same name).
QQuickItem* namedIn(QQuickItem* item, const QRegularExpression& re, bool controls) {
    if (!item || !item->isVisible()) return nullptr;
    if (auto own = ownNode(item);
        own && !own->name.isEmpty() && (!controls || isControlRole(own->role)) && re.match(own->name).hasMatch())
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* hit = namedIn(child, re, controls)) return hit;
    return nullptr;
}

/// How many frames the window has prepared or shown since the probe first
/// looked at it: the driver reads two answers a moment apart, and where the
/// count did not move nothing in the window was drawn, so nothing moved on
/// screen. The render thread shows frames, hence the atomic count.
quint64 framesOf(QQuickWindow* window) {
    static QHash<QQuickWindow*, std::shared_ptr<std::atomic<quint64>>> counts;
    auto found = counts.find(window);
    if (found == counts.end()) {
        auto count = std::make_shared<std::atomic<quint64>>(0);
        const auto tick = [count] { count->fetch_add(1, std::memory_order_relaxed); };
        QObject::connect(window, &QQuickWindow::afterAnimating, window, tick, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, tick, Qt::DirectConnection);
        QObject::connect(window, &QObject::destroyed, [window] { counts.remove(window); });
        found = counts.insert(window, count);
    }
    return found.value()->load(std::memory_order_relaxed);
}

QQuickItem* findShown(const QString& objectName, QQuickWindow** window = nullptr) {
    for (bool wantVisible : {true, false}) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* qw = qobject_cast<QQuickWindow*>(w);
            if (!qw) continue;
            if (QQuickItem* hit = findIn(qw->contentItem(), objectName, wantVisible)) {
                if (window) *window = qw;
                return hit;
            }
        }
    }
    return nullptr;
}

}  // namespace

UiProbe::UiProbe(QString path, std::function<QString()> route) : path_(std::move(path)), route_(std::move(route)) {}

UiProbe::~UiProbe() {
    if (server_) server_->close();
}

std::unique_ptr<UiProbe> UiProbe::fromEnvironment(std::function<QString()> route) {
    const QByteArray path = qgetenv(kUiProbeVariable);
    if (path.isEmpty()) return nullptr;
    std::unique_ptr<UiProbe> probe(new UiProbe(QString::fromLocal8Bit(path), std::move(route)));
    if (!probe->listen()) return nullptr;
    if (const QString first = qEnvironmentVariable("KORVO_UI_PROBE_FIRST_FRAME"); !first.isEmpty())
        probe->watchFirstFrame(first);
    platform::logInfo(QStringLiteral("desk"), QStringLiteral("ui probe listening"));
    return probe;
}

bool UiProbe::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path_);
    if (!server_->listen(path_)) return false;
    connect(server_, &QLocalServer::newConnection, this, &UiProbe::serve);
    return true;
}

void UiProbe::serve() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(65536);
                const auto doc = QJsonDocument::fromJson(line);
                const QJsonObject reply = doc.isObject()
                                              ? answer(doc.object())
                                              : QJsonObject{{QStringLiteral("error"), QStringLiteral("bad request")}};
                socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
            }
        });
    }
}

void UiProbe::watchFirstFrame(const QString& objectName) {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* qw = qobject_cast<QQuickWindow*>(w);
        if (!qw) continue;
        // The scene is read while the UI thread waits for the frame's synchronisation.
        connect(
            qw, &QQuickWindow::beforeSynchronizing, qw,
            [qw, objectName, framing = framing_, at = firstFrameAt_] {
                if (at->load() == 0 && !framing->load()) framing->store(findIn(qw->contentItem(), objectName, true));
            },
            Qt::DirectConnection);
        connect(
            qw, &QQuickWindow::frameSwapped, qw,
            [framing = framing_, at = firstFrameAt_] {
                qint64 none = 0;
                if (framing->load()) at->compare_exchange_strong(none, QDateTime::currentMSecsSinceEpoch());
            },
            Qt::DirectConnection);
    }
}

QJsonObject UiProbe::answer(const QJsonObject& request) const {
    if (request.contains(QStringLiteral("firstFrame"))) {
        const qint64 at = firstFrameAt_->load();
        return {{QStringLiteral("at"), at ? QJsonValue(double(at)) : QJsonValue()}};
    }
    if (request.contains(QStringLiteral("find"))) return describe(request.value(QStringLiteral("find")).toString());
    if (request.contains(QStringLiteral("named")))
        return describeNamed(request.value(QStringLiteral("named")).toString(),
                             request.value(QStringLiteral("control")).toBool());
    if (request.contains(QStringLiteral("names"))) return namesOf(request.value(QStringLiteral("names")).toString());
    if (request.contains(QStringLiteral("faces")))
        return facesOf(request.value(QStringLiteral("faces")).toString(),
                       request.value(QStringLiteral("sample")).toString());
    if (request.contains(QStringLiteral("route"))) return {{QStringLiteral("route"), route_ ? route_() : QString()}};
    if (request.contains(QStringLiteral("demoUnlock")) && demoUnlock_) {
        demoUnlock_();
        return {{QStringLiteral("ok"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown request")}};
}

QJsonObject UiProbe::describe(const QString& objectName) {
    QQuickWindow* in = nullptr;
    QQuickItem* hit = findShown(objectName, &in);
    return describeItem(hit, in);
}

QJsonObject UiProbe::describeNamed(const QString& pattern, bool controls) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) return {{QStringLiteral("error"), QStringLiteral("bad pattern")}};
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        auto* qw = qobject_cast<QQuickWindow*>(w);
        if (!qw || !qw->isVisible()) continue;
        if (QQuickItem* hit = namedIn(qw->contentItem(), re, controls)) return describeItem(hit, qw);
    }
    return {{QStringLiteral("found"), false}};
}

QJsonObject UiProbe::describeItem(QQuickItem* hit, QQuickWindow* in) {
    if (!hit || !in) return {{QStringLiteral("found"), false}};
    const QPointF topLeft = hit->mapToGlobal(QPointF(0, 0));
    QJsonObject out{{QStringLiteral("found"), true},
                    {QStringLiteral("x"), topLeft.x()},
                    {QStringLiteral("y"), topLeft.y()},
                    {QStringLiteral("w"), hit->width()},
                    {QStringLiteral("h"), hit->height()},
                    {QStringLiteral("visible"), hit->isVisible() && in->isVisible()},
                    {QStringLiteral("enabled"), hit->isEnabled()},
                    {QStringLiteral("frames"), double(framesOf(in))}};
    // An element found by its accessible name tells the name a test reaches its parts by.
    if (!hit->objectName().isEmpty()) out.insert(QStringLiteral("objectName"), hit->objectName());
    // The part of it that shows: what the items that clip it (a dialog's
    // scrolling body, a page) and the window leave in view. A click meant
    // for it lands there; an element only partly in view is not "visible".
    QRectF shown = hit->mapRectToScene(QRectF(0, 0, hit->width(), hit->height()));
    shown &= QRectF(0, 0, in->width(), in->height());
    for (const QQuickItem* p = hit->parentItem(); p && !shown.isEmpty(); p = p->parentItem())
        if (p->clip()) shown &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    const QPointF shownAt = in->mapToGlobal(shown.topLeft());
    out.insert(QStringLiteral("shown"), shown.isEmpty()
                                            ? QJsonObject{{QStringLiteral("w"), 0}, {QStringLiteral("h"), 0}}
                                            : QJsonObject{{QStringLiteral("x"), shownAt.x()},
                                                          {QStringLiteral("y"), shownAt.y()},
                                                          {QStringLiteral("w"), shown.width()},
                                                          {QStringLiteral("h"), shown.height()}});
    const QVariant text = hit->property("text");
    if (!editable(hit) && text.isValid()) out.insert(QStringLiteral("text"), text.toString());
    // A label tells whether it is cut (elided or past its line count), how
    // many lines it takes and how wide its words are drawn: a test of a long
    // language compares that with the room it has.
    if (hit->inherits("QQuickText")) {
        out.insert(QStringLiteral("truncated"), hit->property("truncated").toBool());
        out.insert(QStringLiteral("lineCount"), hit->property("lineCount").toInt());
        out.insert(QStringLiteral("contentWidth"), hit->property("contentWidth").toReal());
        out.insert(QStringLiteral("implicitWidth"), hit->implicitWidth());
    }
    // An address block shows its address in its own property.
    const QVariant address = hit->property("address");
    if (address.isValid() && address.canConvert<QString>()) out.insert(QStringLiteral("address"), address.toString());
    // An address block that can be shown before it is reachable (the onion
    // until its service is published) tells which of the two it is.
    const QVariant reachable = hit->property("reachable");
    if (reachable.isValid() && reachable.canConvert<bool>())
        out.insert(QStringLiteral("reachable"), reachable.toBool());
    // What assistive technology calls the node that takes the element's input.
    if (const auto node = inputNode(hit)) out.insert(QStringLiteral("accessibleName"), node->name);
    // Whether keys typed now reach it: its window is the active one and the
    // item, or a field inside it, holds the keyboard focus.
    const QQuickItem* focus = in->activeFocusItem();
    out.insert(QStringLiteral("focused"), in->isActive() && focus && (focus == hit || hit->isAncestorOf(focus)));
    // Whether what it scrolls in (its page, a list inside that) stands at its
    // top and at its end, every one of them: a test turning the wheel then
    // knows that nothing moves the element further that way.
    bool scrolls = false, atTop = true, atEnd = true;
    for (QQuickItem* p = hit->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable") || p->property("contentHeight").toReal() <= p->height() + 0.5) continue;
        scrolls = true;
        atTop = atTop && p->property("atYBeginning").toBool();
        atEnd = atEnd && p->property("atYEnd").toBool();
    }
    if (scrolls) {
        out.insert(QStringLiteral("atTop"), atTop);
        out.insert(QStringLiteral("atEnd"), atEnd);
    }
    // A check box or switch tells whether it is on, as it tells a screen reader.
    if (QObject* a = accessibleOf(hit); a && a->property("checkable").toBool())
        out.insert(QStringLiteral("checked"), a->property("checked").toBool());
    return out;
}

QJsonObject UiProbe::facesOf(const QString& objectName, const QString& sample) {
    QQuickItem* hit = findShown(objectName);
    // The element's text item: itself, or the first inside it.
    std::function<QQuickItem*(QQuickItem*)> textIn = [&](QQuickItem* item) -> QQuickItem* {
        if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* t = textIn(child)) return t;
        return nullptr;
    };
    QQuickItem* text = hit ? textIn(hit) : nullptr;
    if (!text) return {{QStringLiteral("found"), false}};
    QTextLayout layout(sample, text->property("font").value<QFont>());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QJsonArray faces;
    for (const QGlyphRun& run : layout.glyphRuns()) faces.append(run.rawFont().familyName());
    return {{QStringLiteral("found"), true}, {QStringLiteral("faces"), faces}};
}

QJsonObject UiProbe::namesOf(const QString& objectName) {
    QQuickItem* hit = findShown(objectName);
    if (!hit) return {{QStringLiteral("found"), false}};
    QJsonArray names;
    if (hit->isVisible()) namesWithin(hit, names);
    return {{QStringLiteral("found"), true}, {QStringLiteral("names"), names}};
}

}  // namespace korvo::app::desk
