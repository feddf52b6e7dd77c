#pragma once
// Text selection across several text blocks: `DeskSelectable` lies under the
// texts of its target (z below them, filling it) and takes the presses they
// leave; a drag selects from one block to another in reading order, with
// character precision in plain texts and whole blocks otherwise; a double
// click takes one block, Ctrl+C copies, Ctrl+A selects everything, a click
// clears. The highlight is painted over the texts by an item of its own
// beside this one, so its parent must not be a layout. Texts inside a
// `NoSelect` (an item with the property `deskNoSelect`) are left out, and so
// are text fields, which select by themselves.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QString>

#include <vector>

class DeskSelectionHighlight;

class DeskSelectable : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// The item whose texts are selectable; its parent when not set.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
  public:
    explicit DeskSelectable(QQuickItem* parent = nullptr);
    ~DeskSelectable() override;

    QQuickItem* target() const { return target_ ? target_.data() : parentItem(); }
    void setTarget(QQuickItem* target);
    QColor color() const { return color_; }
    void setColor(const QColor& c);
    QString selectedText() const;
    bool hasSelection() const { return anchor_.block >= 0 && !(anchor_ == focus_); }

    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clear();
    /// Puts the selection on the clipboard; false when nothing is selected.
    Q_INVOKABLE bool copy() const;
    /// Selects as a drag from `from` to `to` would (points in this item's coordinates).
    Q_INVOKABLE void selectBetween(const QPointF& from, const QPointF& to);

    struct Spot {
        int block{-1};
        int pos{0};
        bool operator==(const Spot&) const = default;
    };
    /// The selected part of each block, in this item's coordinates (for painting).
    std::vector<QRectF> highlightRects() const;

  signals:
    void targetChanged();
    void colorChanged();
    void selectionChanged();
    /// A right click at `at` (this item's coordinates): the selection menu opens there.
    void menuRequested(const QPointF& at);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void collect();
    Spot spotAt(const QPointF& point);
    void changed();

    QPointer<QQuickItem> target_;
    QColor color_{246, 212, 113, 90};
    std::vector<QPointer<QQuickItem>> blocks_;
    Spot anchor_, focus_;
    QPointer<DeskSelectionHighlight> highlight_;
};

/// Blocks of text in reading order (top to bottom, then left to right) below `root`.
std::vector<QQuickItem*> selectableTexts(QQuickItem* root);
/// The character position in a text item nearest to `point` (in the item's coordinates).
int textPositionAt(QQuickItem* text, const QPointF& point);
/// The rectangles (in the item's coordinates) covering characters `from` to `to`.
std::vector<QRectF> textRangeRects(QQuickItem* text, int from, int to);
