/*
 * Chooses the frame the window opens with from a remembered rectangle and the displays present
 * now. deskDisplayOf builds the display value whose id is the key into WindowMemory; windowStart
 * looks that key up, lets restoredFrame judge the saved rectangle and falls back to
 * firstStartFrame when nothing fits. The functions share no state: withSaved returns a changed
 * copy, and toJson and fromJson carry the memory to and from its stored form.
 */
#include "window_placement.hpp"

#include <algorithm>
#include <cmath>

namespace korvo::app::desk {
namespace {

/// Left and top inclusive, right and bottom exclusive.
bool holds(const QRectF& frame, const QPointF& p) {
    // A point on the edge two displays share belongs to one of them: x = 1920 is outside a frame
    // from 0 to 1920 and inside its neighbour starting at 1920.
    return p.x() >= frame.left() && p.y() >= frame.top() && p.x() < frame.right() && p.y() < frame.bottom();
}

double snap(double v, double scale) {
    // A zero, negative or NaN scale counts as 1, since dividing by it below would give infinity or
    // NaN.
    if (!(scale > 0) || std::isnan(scale)) scale = 1.0;
    // Rounds in physical pixels and converts back: 100.5 at scale 1.5 is 150.75, becomes 151 and
    // returns as about 100.67.
    return std::round(v * scale) / scale;
}

QString rounded(double v) { return QString::number(qint64(std::llround(v))); }

}  // namespace

DeskDisplay deskDisplayOf(const ReportedDisplay& r) {
    DeskDisplay d;
    const QPointF origin = r.visiblePosition.value_or(QPointF(0, 0));
    const QSizeF size = r.visibleSize.value_or(r.size);
    d.frame = QRectF(origin, size);
    d.id = r.id;
    // Without a reported id, the name, full size and position stand in, as in "A@1920x1080+0,0".
    // Two equal monitors stay apart by position, but a moved one counts as a new display to the
    // memory.
    if (d.id.isEmpty()) {
        const QPointF pos = r.visiblePosition.value_or(QPointF(0, 0));
        d.id = QStringLiteral("%1@%2x%3+%4,%5")
                   .arg(r.name, rounded(r.size.width()), rounded(r.size.height()), rounded(pos.x()), rounded(pos.y()));
    }
    d.scale = r.scale.value_or(1.0);
    return d;
}

// The pointer leads into displays, so it holds only while this memory lives and that vector is
// unchanged.
const SavedWindow* WindowMemory::find(const QString& id) const {
    for (const auto& [key, saved] : displays)
        if (key == id) return &saved;
    return nullptr;
}

WindowMemory WindowMemory::withSaved(const QString& id, SavedWindow saved) const {
    WindowMemory next;
    next.displays = displays;
    // Erasing first moves a known id to the newest end and frees its place: saving one of 8 again
    // leaves 7, so the loop below evicts nothing. A ninth id pushes out the oldest.
    std::erase_if(next.displays, [&](const auto& e) { return e.first == id; });
    while (next.displays.size() >= kMaxDisplays) next.displays.erase(next.displays.begin());
    next.displays.emplace_back(id, saved);
    next.last = id;
    return next;
}

// The order of the displays does not count. Equal sizes plus a match for each entry are enough
// because withSaved and fromJson keep ids unique.
bool WindowMemory::operator==(const WindowMemory& other) const {
    if (last != other.last || displays.size() != other.displays.size()) return false;
    for (const auto& [key, saved] : displays) {
        const SavedWindow* theirs = other.find(key);
        if (!theirs || !(*theirs == saved)) return false;
    }
    return true;
}

WindowMemory WindowMemory::fromJson(const nlohmann::json& json) {
    WindowMemory m;
    if (!json.is_object()) return m;
    if (auto it = json.find("last"); it != json.end() && it->is_string())
        m.last = QString::fromStdString(it->get<std::string>());
    auto it = json.find("displays");
    if (it == json.end() || !it->is_object()) return m;
    for (const auto& [key, entry] : it->items()) {
        if (!entry.is_object()) continue;
        auto number = [&](const char* name) -> std::optional<double> {
            auto f = entry.find(name);
            if (f == entry.end() || !f->is_number()) return std::nullopt;
            return f->get<double>();
        };
        const auto x = number("x"), y = number("y"), w = number("w"), h = number("h");
        // An entry is skipped whole unless all four numbers are there and the size is positive; a
        // missing or non-boolean "max" just means not maximized.
        if (!x || !y || !w || !h || *w <= 0 || *h <= 0) continue;
        const auto max = entry.find("max");
        const bool maximized = max != entry.end() && max->is_boolean() && max->get<bool>();
        const QString id = QString::fromStdString(key);
        std::erase_if(m.displays, [&](const auto& e) { return e.first == id; });
        m.displays.emplace_back(id, SavedWindow{QRectF(*x, *y, *w, *h), maximized});
    }
    return m;
}

nlohmann::ordered_json WindowMemory::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (last) out["last"] = last->toStdString();
    nlohmann::ordered_json list = nlohmann::ordered_json::object();
    for (const auto& [key, saved] : displays) {
        nlohmann::ordered_json e = nlohmann::ordered_json::object();
        e["x"] = double(saved.rect.left());
        e["y"] = double(saved.rect.top());
        e["w"] = double(saved.rect.width());
        e["h"] = double(saved.rect.height());
        e["max"] = saved.max;
        list[key.toStdString()] = std::move(e);
    }
    out["displays"] = std::move(list);
    return out;
}

QSizeF deskWindowMinOn(const DeskDisplay& display) {
    return {std::min(800.0, display.frame.width()), std::min(700.0, display.frame.height())};
}

QRectF firstStartFrame(const DeskDisplay& display) {
    const QSizeF min = deskWindowMinOn(display);
    const QRectF& f = display.frame;
    // 1920 wide gives 1536, 2560 gives 2048 and is cut to 1600, 900 gives 720 and is raised to the
    // minimum of 800.
    const double width = std::clamp(0.8 * f.width(), min.width(), std::max(min.width(), 1600.0));
    const double height = std::clamp(0.8 * f.height(), min.height(), std::max(min.height(), 1000.0));
    const double left = f.left() + (f.width() - width) / 2;
    const double top = f.top() + (f.height() - height) / 2;
    const double s = display.scale;
    return QRectF(snap(left, s), snap(top, s), snap(width, s), snap(height, s));
}

std::optional<QRectF> restoredFrame(const SavedWindow& saved, const DeskDisplay& display) {
    const QRectF& f = display.frame;
    const QRectF& r = saved.rect;
    if (!holds(f, r.center())) return std::nullopt;
    if (r.width() > f.width() + 1 || r.height() > f.height() + 1) return std::nullopt;
    const QSizeF min = deskWindowMinOn(display);
    // The size is settled before the position, whose upper bound depends on it: left 1000 with
    // width 1000 on a frame from 0 to 1920 moves to 920. The minimum is no larger than the frame,
    // so the clamp bounds stay in order.
    const double width = std::clamp(r.width(), min.width(), f.width());
    const double height = std::clamp(r.height(), min.height(), f.height());
    const double left = std::clamp(r.left(), f.left(), f.right() - width);
    const double top = std::clamp(r.top(), f.top(), f.bottom() - height);
    return QRectF(left, top, width, height);
}

// The display holding the centre wins; failing that, the one with the largest overlap, the first
// on a tie. A rectangle that touches no display gives none.
std::optional<DeskDisplay> displayOf(const QRectF& rect, const std::vector<DeskDisplay>& displays) {
    for (const auto& d : displays)
        if (holds(d.frame, rect.center())) return d;
    std::optional<DeskDisplay> best;
    double bestArea = 0;
    for (const auto& d : displays) {
        const QRectF overlap = d.frame.intersected(rect);
        if (overlap.width() <= 0 || overlap.height() <= 0) continue;
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = d;
        }
    }
    return best;
}

WindowStart windowStart(const WindowMemory& memory, const std::vector<DeskDisplay>& displays,
                        const DeskDisplay& current) {
    std::optional<DeskDisplay> lastDisplay;
    if (memory.last)
        for (const auto& d : displays)
            if (d.id == *memory.last) {
                lastDisplay = d;
                break;
            }
    std::vector<DeskDisplay> candidates;
    if (lastDisplay) candidates.push_back(*lastDisplay);
    candidates.push_back(current);
    // The display used last is tried before the current one, so the window returns there if it is
    // still connected and the saved frame fits.
    for (const auto& c : candidates) {
        const SavedWindow* saved = memory.find(c.id);
        if (!saved) continue;
        if (auto frame = restoredFrame(*saved, c)) return {c, *frame, saved->max, true};
    }
    // The frame is fresh, but the maximized flag of the last display survives a rectangle that no
    // longer fits. When that display is gone, the window starts unmaximized on the current one.
    const DeskDisplay d = lastDisplay.value_or(current);
    const SavedWindow* saved = lastDisplay ? memory.find(lastDisplay->id) : nullptr;
    return {d, firstStartFrame(d), saved && saved->max, false};
}

QString windowStartLogLine(const WindowStart& start) {
    return QStringLiteral("window %1: %2x%3 on %4x%5 x%6")
        .arg(start.restored ? QStringLiteral("restored") : QStringLiteral("first start"), rounded(start.bounds.width()),
             rounded(start.bounds.height()), rounded(start.display.frame.width()),
             rounded(start.display.frame.height()), QString::number(start.display.scale, 'f', 1));
}

}  // namespace korvo::app::desk
