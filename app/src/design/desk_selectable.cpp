/*
 * Finds the texts below an item, maps points to characters in them and keeps a selection as two
 * spots, anchor_ and focus_. A spot is an index into blocks_ and a character position, so collect
 * has to fill the list before spotAt can give a spot. Mouse, keyboard and direct calls set the two
 * spots and then call changed, which places the highlight item and tells listeners. When painted,
 * the highlight asks its owner for highlightRects, which measures the texts anew through
 * textRangeRects.
 */
#include "desk_selectable.hpp"

#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Read by property name, as the items are known here just as QQuickItem; an item without the
// property gives an empty string.
QString textOf(QQuickItem* t) { return t->property("text").toString(); }

/// Plain, whole text: laid out here as the text item lays it out.
bool laidOutHere(QQuickItem* t) {
    const int format = t->property("textFormat").toInt();  // PlainText 0, RichText 1, AutoText 2
    // A truncated text shows less than its property holds, so positions in the full string
    // wouldn't match the screen.
    if (t->property("truncated").toBool()) return false;
    return format == 0 || (format == 2 && !Qt::mightBeRichText(textOf(t)));
}

QPointF textOrigin(QQuickItem* t) { return {t->property("leftPadding").toReal(), t->property("topPadding").toReal()}; }

// For n lines tops holds n + 1 entries, so line i spans tops[i] to tops[i + 1], the last line
// included.
struct Laid {
    std::unique_ptr<QTextLayout> layout;
    std::vector<qreal> tops;  ///< each line's top, then the bottom of the last
};

// Rebuilds the item's line breaks from its font, wrap mode, alignment, paddings and line height.
// Positions in the result start inside the padding, so callers add or subtract textOrigin.
Laid layoutOf(QQuickItem* t) {
    QString text = textOf(t);
    // QTextLayout breaks lines at the separator, not at a newline. One character replaces one, so
    // positions still fit the item's own text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    Laid out;
    out.layout = std::make_unique<QTextLayout>(text, t->property("font").value<QFont>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapMode(t->property("wrapMode").toInt()));
    option.setAlignment(Qt::Alignment(t->property("horizontalAlignment").toInt()));
    out.layout->setTextOption(option);
    const QPointF origin = textOrigin(t);
    qreal width = t->width() - origin.x() - t->property("rightPadding").toReal();
    // Without a usable width the lines get a practically endless one, so nothing wraps.
    if (width <= 0) width = std::numeric_limits<qreal>::max() / 8;
    const bool fixed = t->property("lineHeightMode").toInt() == 1;  // FixedHeight
    const qreal lineHeight = t->property("lineHeight").toReal();
    qreal y = 0;
    out.layout->beginLayout();
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        out.tops.push_back(y);
        y += fixed ? lineHeight : line.height() * (lineHeight > 0 ? lineHeight : 1.0);
    }
    out.layout->endLayout();
    out.tops.push_back(y);
    return out;
}

bool excluded(QQuickItem* item) {
    const QVariant no = item->property("deskNoSelect");
    return no.isValid() && no.toBool();
}

// A hidden, fully transparent or excluded item drops its whole subtree, not just itself.
void gather(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || item->opacity() <= 0 || excluded(item)) return;
    if (item->inherits("QQuickText") && !textOf(item).isEmpty()) out.push_back(item);
    for (QQuickItem* child : item->childItems()) gather(child, out);
}

}  // namespace

std::vector<QQuickItem*> selectableTexts(QQuickItem* root) {
    std::vector<QQuickItem*> out;
    if (!root) return out;
    gather(root, out);
    auto key = [](QQuickItem* i) {
        const QPointF p = i->mapToScene(QPointF(0, 0));
        // Rounding y lets texts on nearly the same row sort by x: tops of 9.8 and 10.2 both become
        // 10. Ties keep the order of the item tree through the stable sort.
        return std::make_pair(qRound(p.y()), p.x());
    };
    std::stable_sort(out.begin(), out.end(), [&](QQuickItem* a, QQuickItem* b) { return key(a) < key(b); });
    return out;
}

int textPositionAt(QQuickItem* text, const QPointF& point) {
    const int length = int(textOf(text).size());
    // Without a layout of its own the text is taken whole: its left half, above the bottom edge,
    // gives the start and the rest gives the end.
    if (!laidOutHere(text)) return point.x() < text->width() / 2 && point.y() < text->height() ? 0 : length;
    const Laid laid = layoutOf(text);
    const QPointF local = point - textOrigin(text);
    const int lines = laid.layout->lineCount();
    if (lines == 0) return 0;
    if (local.y() < 0) return 0;
    if (local.y() >= laid.tops.back()) return length;
    int i = 0;
    while (i + 1 < lines && local.y() >= laid.tops[std::size_t(i) + 1]) ++i;
    return laid.layout->lineAt(i).xToCursor(local.x());
}

// The range excludes `to`, and a line it touches gives one rectangle. Lines holding 0 to 10 and 10
// to 25 split the range 5 to 12 into 5 to 10 and 10 to 12.
std::vector<QRectF> textRangeRects(QQuickItem* text, int from, int to) {
    std::vector<QRectF> out;
    if (from >= to) return out;
    if (!laidOutHere(text)) {
        // Any part of such a text is shown as the whole item, in step with textPositionAt, which
        // gives just its two ends.
        out.emplace_back(0, 0, text->width(), text->height());
        return out;
    }
    const Laid laid = layoutOf(text);
    const QPointF origin = textOrigin(text);
    for (int i = 0; i < laid.layout->lineCount(); ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const int start = line.textStart();
        const int end = start + line.textLength();
        const int a = std::max(from, start);
        const int b = std::min(to, end);
        if (a >= b) continue;
        const qreal x1 = line.cursorToX(a);
        const qreal x2 = line.cursorToX(b);
        const qreal top = laid.tops[std::size_t(i)];
        const qreal bottom = laid.tops[std::size_t(i) + 1];
        // In right-to-left text the later position lies further left, hence the minimum and the
        // absolute width.
        out.emplace_back(origin.x() + std::min(x1, x2), origin.y() + top, std::abs(x2 - x1), bottom - top);
    }
    return out;
}

/// The highlight over the selected texts, above everything of the target.
class DeskSelectionHighlight : public QQuickPaintedItem {
  public:
    DeskSelectionHighlight(DeskSelectable* owner, QQuickItem* parent) : QQuickPaintedItem(parent), owner_(owner) {
        // Lets presses through to the texts and the selecting item below, although this one lies
        // on top.
        setAcceptedMouseButtons(Qt::NoButton);
        setZ(1e6);
        setAntialiasing(false);
    }
    void paint(QPainter* p) override {
        if (!owner_) return;
        // The rectangles come in the owner's coordinates, and this item has the size and origin of
        // the shared parent.
        for (const QRectF& r : owner_->highlightRects()) p->fillRect(owner_->mapRectToItem(this, r), owner_->color());
    }

  private:
    QPointer<DeskSelectable> owner_;
};

DeskSelectable::DeskSelectable(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setActiveFocusOnTab(false);
    setZ(-1);
}

// The highlight is a child of this item's parent and wouldn't go with this one. If the parent has
// destroyed it already, the guarded pointer is null and the delete does nothing.
DeskSelectable::~DeskSelectable() { delete highlight_.data(); }

// A null target falls back to the parent item. The old selection is dropped because its spots
// index the texts of the former target.
void DeskSelectable::setTarget(QQuickItem* target) {
    if (target_ == target) return;
    target_ = target;
    clear();
    emit targetChanged();
}

void DeskSelectable::setColor(const QColor& c) {
    if (c == color_) return;
    color_ = c;
    if (highlight_) highlight_->update();
    emit colorChanged();
}

// Renumbers the blocks. The entries are guarded pointers, so a text destroyed later reads as null
// and the loops over the list skip it.
void DeskSelectable::collect() {
    blocks_.clear();
    for (QQuickItem* t : selectableTexts(target())) blocks_.emplace_back(t);
}

// A point inside a block gives the character there. Otherwise the last block starting at or above
// the point counts: its start if the point is left of it and not below it, else its end. With
// blocks at 0 to 20 and 30 to 50, a point at y 25 gives the end of the first.
DeskSelectable::Spot DeskSelectable::spotAt(const QPointF& point) {
    const QPointF scene = mapToScene(point);
    int above = -1;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        QQuickItem* b = blocks_[i];
        if (!b) continue;
        const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
        if (r.contains(scene)) return {int(i), textPositionAt(b, b->mapFromScene(scene))};
        if (r.top() <= scene.y()) above = int(i);
    }
    // Above the first text the spot is its start; with no texts the block is -1, which
    // hasSelection reads as nothing selected.
    if (above < 0) return {blocks_.empty() ? -1 : 0, 0};
    QQuickItem* b = blocks_[std::size_t(above)];
    const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    const bool before = scene.y() <= r.bottom() && scene.x() < r.left();
    return {above, before ? 0 : int(textOf(b).size())};
}

void DeskSelectable::changed() {
    // The highlight lies beside this item, over everything its parent holds.
    QQuickItem* over = parentItem();
    if (!highlight_ && over) highlight_ = new DeskSelectionHighlight(this, over);
    if (highlight_) {
        // Parent and size are set again at each change, so the highlight follows if this item has
        // moved to another parent or the parent was resized.
        highlight_->setParentItem(over);
        highlight_->setSize(over ? over->size() : QSizeF());
        highlight_->update();
    }
    emit selectionChanged();
}

void DeskSelectable::selectBetween(const QPointF& from, const QPointF& to) {
    collect();
    anchor_ = spotAt(from);
    focus_ = spotAt(to);
    changed();
}

void DeskSelectable::selectAll() {
    collect();
    if (blocks_.empty()) return clear();
    anchor_ = {0, 0};
    focus_ = {int(blocks_.size()) - 1, blocks_.back() ? int(textOf(blocks_.back()).size()) : 0};
    changed();
}

void DeskSelectable::clear() {
    // Asked before the reset, which makes it false; clearing without a selection thus emits
    // nothing.
    const bool had = hasSelection();
    anchor_ = focus_ = Spot{};
    if (had) changed();
}

QString DeskSelectable::selectedText() const {
    if (!hasSelection()) return {};
    Spot a = anchor_, b = focus_;
    // A drag upwards leaves the focus before the anchor; the loop needs them in reading order.
    // With blocks "Hello" and "World", anchor {1, 2} and focus {0, 3} give "lo" and "Wo" on two
    // lines.
    if (b.block < a.block || (b.block == a.block && b.pos < a.pos)) std::swap(a, b);
    QStringList parts;
    for (int i = a.block; i <= b.block && i < int(blocks_.size()); ++i) {
        if (!blocks_[std::size_t(i)]) continue;
        const QString t = textOf(blocks_[std::size_t(i)]);
        const int from = i == a.block ? a.pos : 0;
        const int to = i == b.block ? b.pos : int(t.size());
        // A block touched at its very edge adds no empty line to the result.
        if (to > from) parts << t.mid(from, to - from);
    }
    return parts.join(QLatin1Char('\n'));
}

// Walks the blocks as selectedText does; the two must stay alike, or the copied text would differ
// from the marked one.
std::vector<QRectF> DeskSelectable::highlightRects() const {
    std::vector<QRectF> out;
    if (!hasSelection()) return out;
    Spot a = anchor_, b = focus_;
    if (b.block < a.block || (b.block == a.block && b.pos < a.pos)) std::swap(a, b);
    for (int i = a.block; i <= b.block && i < int(blocks_.size()); ++i) {
        QQuickItem* t = blocks_[std::size_t(i)];
        if (!t) continue;
        const int from = i == a.block ? a.pos : 0;
        const int to = i == b.block ? b.pos : int(textOf(t).size());
        for (const QRectF& r : textRangeRects(t, from, to)) out.push_back(t->mapRectToItem(this, r));
    }
    return out;
}

bool DeskSelectable::copy() const {
    const QString text = selectedText();
    if (text.isEmpty()) return false;
    QClipboard* board = QGuiApplication::clipboard();
    if (!board) return false;
    board->setText(text);
    return true;
}

void DeskSelectable::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // The menu acts on the selection as it is.
        emit menuRequested(e->position());
        e->accept();
        return;
    }
    collect();
    const Spot at = spotAt(e->position());
    // With Shift the anchor stays and the selection grows or shrinks to the press. Otherwise both
    // spots coincide, which counts as no selection.
    if (e->modifiers() & Qt::ShiftModifier && anchor_.block >= 0) {
        focus_ = at;
    } else {
        anchor_ = focus_ = at;
    }
    // A scroll view around must not take the drag over.
    setKeepMouseGrab(true);
    changed();
    e->accept();
}

void DeskSelectable::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) {
        e->accept();
        return;
    }
    // The blocks aren't collected again here: the anchor from the press must keep its index during
    // the drag.
    focus_ = spotAt(e->position());
    changed();
    // Focus is needed for the copy and select-all keys, and is taken once something is selected,
    // so a plain click leaves it where it was.
    if (hasSelection() && !hasActiveFocus()) forceActiveFocus(Qt::MouseFocusReason);
    e->accept();
}

void DeskSelectable::mouseReleaseEvent(QMouseEvent* e) {
    setKeepMouseGrab(false);
    e->accept();
}

void DeskSelectable::mouseDoubleClickEvent(QMouseEvent* e) {
    collect();
    const Spot at = spotAt(e->position());
    if (at.block < 0 || !blocks_[std::size_t(at.block)]) return;
    anchor_ = {at.block, 0};
    focus_ = {at.block, int(textOf(blocks_[std::size_t(at.block)]).size())};
    changed();
    forceActiveFocus(Qt::MouseFocusReason);
    e->accept();
}

void DeskSelectable::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy) && hasSelection()) {
        copy();
        e->accept();
    } else if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        e->accept();
    } else {
        // Passes the key on to the parent items; a copy key without a selection ends here too.
        e->ignore();
    }
}
