#pragma once
// Where the window opens: remembered per display (at most 8), restored when
// it still fits the display, else centred at 80 % of the display's visible
// area. The rules are plain functions over rectangles; the keeper applies
// them to the real window and writes "desk.window" after moves and resizes.
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvo::app::desk {

struct DeskDisplay {
    QString id;
    QRectF frame;  ///< the visible area, logical pixels
    double scale{1.0};
    bool operator==(const DeskDisplay&) const = default;
};

/// What the screen service reports of one display.
struct ReportedDisplay {
    QString id;
    QString name;
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
    std::optional<double> scale;
};
DeskDisplay deskDisplayOf(const ReportedDisplay& reported);

struct SavedWindow {
    QRectF rect;
    bool max{false};
    bool operator==(const SavedWindow&) const = default;
};

struct WindowMemory {
    static constexpr std::size_t kMaxDisplays = 8;
    std::optional<QString> last;
    /// Oldest first.
    std::vector<std::pair<QString, SavedWindow>> displays;

    const SavedWindow* find(const QString& id) const;
    WindowMemory withSaved(const QString& id, SavedWindow saved) const;
    /// Lenient: anything unexpected is dropped, never an error.
    static WindowMemory fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const WindowMemory& other) const;
};

struct WindowStart {
    DeskDisplay display;
    QRectF bounds;
    bool maximized{false};
    bool restored{false};
};

/// 800 by 700, cut down to a smaller display.
QSizeF deskWindowMinOn(const DeskDisplay& display);
QRectF firstStartFrame(const DeskDisplay& display);
/// None when the saved frame's centre is off the display or it is larger
/// than the display (more than a pixel): such a frame is not squeezed in.
std::optional<QRectF> restoredFrame(const SavedWindow& saved, const DeskDisplay& display);
std::optional<DeskDisplay> displayOf(const QRectF& rect, const std::vector<DeskDisplay>& displays);
WindowStart windowStart(const WindowMemory& memory, const std::vector<DeskDisplay>& displays,
                        const DeskDisplay& current);
/// "window first start: 1536x864 on 1920x1080 x1.0"
QString windowStartLogLine(const WindowStart& start);

}  // namespace korvo::app::desk
