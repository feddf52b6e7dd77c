/*
 * Works out where the tour's bubble and hole stand, and keeps the one registry of marked items. A
 * TourTarget enters its item there when its id is set and takes it out when the id changes or the
 * object dies. To point at a target, find looks the item up, scrolls it into view and maps its
 * rectangle to the given area; hole then trims that rectangle. The registry holds guarded
 * pointers, so a destroyed item reads as null instead of dangling.
 */
#include "tour_target.hpp"

#include <algorithm>
#include <cmath>

namespace korvo::app::desk {

namespace {

int px(double value, double scale) { return int(std::lround(value * scale)); }
// Thresholds stay fractional, unlike px. At scale 1.0625 they are exactly 1000 and 600, at scale 1
// about 941 and 565.
double sc(double value, double scale) { return value * scale / 1.0625; }

}  // namespace

// Centres the bubble in the space right of the inset. For a width of 1200 at scale 1 the inset is
// 224 and the bubble 440 wide, so left is 224 + (1200 - 224 - 440) / 2 = 492.
TourBubble tourBubble(double areaWidth, double scale) {
    const int a = px(12, scale);
    // A narrow area shrinks the bubble to leave a margin on both sides: 300 at scale 1 gives 276.
    // It never goes below zero.
    const int width = std::max(0, std::min(px(440, scale), int(areaWidth) - 2 * a));
    int inset = 0;
    if (areaWidth >= sc(1000, scale))
        inset = px(224, scale);
    else if (areaWidth >= sc(600, scale))
        inset = px(72, scale);
    const double centred = inset + (areaWidth - inset - width) / 2.0;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    const double left = std::clamp(centred, double(a), std::max(double(a), areaWidth - width - a));
    return {int(std::lround(left)), width};
}

QRectF tourHole(const QRectF& target, const QSizeF& area, std::optional<double> bubbleTop, double scale) {
    const double m = px(8, scale);
    double bottom = std::min(target.bottom(), area.height() - m);
    if (bubbleTop) {
        const double b = *bubbleTop - px(12, scale);
        // At scale 1 a target from 100 to 500 with the bubble at 400 is cut at 388. With the
        // bubble at 150 only 38 px would remain, so the hole keeps its full height and runs under
        // the bubble.
        if (bottom > b && (b - target.top()) > px(80, scale)) bottom = b;
    }
    const double left = std::max(target.left(), m);
    const double top = std::max(target.top(), m);
    const double right = std::min(target.right(), area.width() - m);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// ---------------------------------------------------------------- targets

DeskTourTargets& DeskTourTargets::instance() {
    static DeskTourTargets targets;
    return targets;
}

void DeskTourTargets::add(const QString& id, QQuickItem* item) {
    if (id.isEmpty() || !item) return;
    auto& marked = items_[id];
    // Taking the item out first prevents duplicates and moves it to the end, where item() looks
    // first. Destroyed items are dropped on the way.
    marked.removeIf([item](const QPointer<QQuickItem>& p) { return p.isNull() || p == item; });
    marked.append(item);
}

void DeskTourTargets::removeItem(const QString& id, QQuickItem* item) {
    const auto at = items_.find(id);
    if (at == items_.end()) return;
    // Dropping null entries matters here: when an item is being destroyed, its TourTarget may pass
    // null, and the item's own entry is null by then too.
    at.value().removeIf([item](const QPointer<QQuickItem>& p) { return p.isNull() || p == item; });
    if (at.value().isEmpty()) items_.erase(at);
}

QQuickItem* DeskTourTargets::item(const QString& id) const {
    const auto at = items_.find(id);
    if (at == items_.end()) return nullptr;
    // One layout may mark an id twice (a side list and a row of chips, one
    // of them hidden): the latest shown one counts, else the latest one.
    QQuickItem* last = nullptr;
    // Runs from the latest mark to the oldest.
    for (auto it = at.value().crbegin(); it != at.value().crend(); ++it) {
        QQuickItem* p = it->data();
        if (!p) continue;
        if (p->isVisible()) return p;
        if (!last) last = p;
    }
    return last;
}

QRectF DeskTourTargets::find(const QString& id, QQuickItem* area, const QString& policy) const {
    QQuickItem* it = item(id);
    if (!it || !area || !it->window() || !it->isVisible() || it->width() <= 0 || it->height() <= 0) return {};
    // The nearest enclosing scroll view jumps just far enough.
    for (QQuickItem* up = it->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable")) continue;
        const double contentY = up->property("contentY").toDouble();
        // Measured against the visible part of the scroll view, so a negative top lies above it.
        const double top = it->mapToItem(up, QPointF(0, 0)).y();
        const double bottom = top + it->height();
        double moveTo = contentY;
        if (policy == QLatin1String("end")) {
            // With a view 400 high, contentY 100 and a bottom at 450, the content moves to 150.
            if (bottom > up->height()) moveTo = contentY + (bottom - up->height());
        } else if (top < 0) {
            moveTo = contentY + top;
        }
        // Keeps the view from scrolling past its content: 1000 high in a view of 400 allows at
        // most 600.
        const double most = std::max(0.0, up->property("contentHeight").toDouble() - up->height());
        moveTo = std::clamp(moveTo, 0.0, most);
        if (moveTo != contentY) up->setProperty("contentY", moveTo);
        break;
    }
    // Mapped only after the scrolling, so the rectangle shows the item's new place.
    return it->mapRectToItem(area, QRectF(0, 0, it->width(), it->height()));
}

QRectF DeskTourTargets::findAll(const QStringList& ids, QQuickItem* area) const {
    QRectF all;
    for (const QString& id : ids) {
        const QRectF r = find(id, area, QStringLiteral("start"));
        if (r.isEmpty()) continue;
        all = all.isEmpty() ? r : all.united(r);
    }
    return all;
}

QRectF DeskTourTargets::hole(const QRectF& target, double areaWidth, double areaHeight, double bubbleTop,
                             double scale) const {
    // A bubbleTop of zero or less means that no bubble limits the hole.
    return tourHole(target, QSizeF(areaWidth, areaHeight),
                    bubbleTop > 0 ? std::optional<double>(bubbleTop) : std::nullopt, scale);
}

QVariantMap DeskTourTargets::bubble(double areaWidth, double scale) const {
    const TourBubble b = tourBubble(areaWidth, scale);
    return {{QStringLiteral("left"), b.left}, {QStringLiteral("width"), b.width}};
}

void DeskTourTargets::mark(QQuickItem* item, const QString& id) {
    if (!item) return;
    // Creates the attached object if the item has none. An existing one is reused, so marking
    // again replaces the id instead of adding another.
    if (auto* t = qobject_cast<TourTarget*>(qmlAttachedPropertiesObject<TourTarget>(item, true))) t->setTourId(id);
}

TourTarget::~TourTarget() { DeskTourTargets::instance().removeItem(id_, marked_); }

void TourTarget::setTourId(const QString& id) {
    if (id == id_) return;
    // Must run while id_ still holds the old id, or the old entry would stay. An empty new id just
    // unmarks the item, since add ignores it.
    DeskTourTargets::instance().removeItem(id_, marked_);
    id_ = id;
    DeskTourTargets::instance().add(id_, marked_);
    emit tourIdChanged();
}

}  // namespace korvo::app::desk
