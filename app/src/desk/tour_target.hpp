#pragma once
// The marks the guided tour points at, and where its bubble and holes stand.
// A screen marks an element with the attached `TourTarget.tourId`; the tour's overlay finds the element's rectangle
// through `DeskTourTargets` (the QML singleton `TourTargets` of "Korvo.Desk").
#include <QtQml/qqml.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace korvo::app::desk {

/// Where the bubble stands in an area of that width (left edge and width, in pixels).
struct TourBubble {
    int left{0};
    int width{0};
    bool operator==(const TourBubble&) const = default;
};
TourBubble tourBubble(double areaWidth, double scale);
/// The hole around a target, kept 8 px inside the area and, while it keeps
/// more than 80 px of height, 12 px above the bubble's top.
QRectF tourHole(const QRectF& target, const QSizeF& area, std::optional<double> bubbleTop, double scale);

/// The elements marked for the tour, by id; of the elements marked with one
/// id the latest shown one wins.
class DeskTourTargets : public QObject {
    Q_OBJECT
  public:
    static DeskTourTargets& instance();
    void add(const QString& id, QQuickItem* item);
    void removeItem(const QString& id, QQuickItem* item);
    QQuickItem* item(const QString& id) const;

    /// The element's rectangle in `area`'s coordinates after scrolling it into
    /// view ("start": its top edge, "end": its bottom edge); empty when it is
    /// not on screen.
    Q_INVOKABLE QRectF find(const QString& id, QQuickItem* area, const QString& policy) const;
    /// The smallest rectangle around every target found, empty when none is.
    Q_INVOKABLE QRectF findAll(const QStringList& ids, QQuickItem* area) const;
    Q_INVOKABLE QRectF hole(const QRectF& target, double areaWidth, double areaHeight, double bubbleTop,
                            double scale) const;
    Q_INVOKABLE QVariantMap bubble(double areaWidth, double scale) const;
    /// Marks `item` as `id` from outside it, for controls that know nothing
    /// of the tour (the design's own lists); the mark goes with the item.
    Q_INVOKABLE void mark(QQuickItem* item, const QString& id);

  private:
    QHash<QString, QList<QPointer<QQuickItem>>> items_;
};

/// `TourTarget.tourId: "balance"` on an element marks it for the tour.
class TourTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tourId READ tourId WRITE setTourId NOTIFY tourIdChanged)
  public:
    explicit TourTarget(QObject* marked) : QObject(marked), marked_(qobject_cast<QQuickItem*>(marked)) {}
    ~TourTarget() override;
    static TourTarget* qmlAttachedProperties(QObject* object) { return new TourTarget(object); }
    QString tourId() const { return id_; }
    void setTourId(const QString& id);

  signals:
    void tourIdChanged();

  private:
    QPointer<QQuickItem> marked_;
    QString id_;
};

}  // namespace korvo::app::desk

QML_DECLARE_TYPEINFO(korvo::app::desk::TourTarget, QML_HAS_ATTACHED_PROPERTIES)
