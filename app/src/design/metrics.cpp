/*
 * Converts design lengths to pixels, sets the widths at which layouts change, orders form fields
 * for moving between them and estimates block heights from days. The functions share no state: the
 * caller passes the factor from scaleOfPercent to the others. Fields are named by their index in
 * the caller's list, so that list must keep its order between calls.
 */
#include "metrics.hpp"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace korvo::design {

double scaleOfPercent(int percent) { return percent / 100.0 * kBaseScale; }

int px(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }

// Dividing by the base leaves a breakpoint at its design value at 100 %: 600 stays 600, and at 125
// % it is 750.
double sc(double value, double scale) { return value * scale / kBaseScale; }

bool wrapRowWraps(double available, double controlWidth, double gap, double minWordsWidth) {
    return controlWidth + gap + minWordsWidth > available;
}

int seedGridColumns(double width, double scale) { return width >= px(480, scale) ? 4 : 2; }

bool onboardingWide(double windowWidth, double scale) { return windowWidth >= px(760, scale); }

int pageGutter(double windowWidth, double scale) { return px(windowWidth >= sc(600, scale) ? 32 : 16, scale); }

bool serverRowShowsName(double width, double scale) { return width >= px(420, scale); }
bool serverRowShowsVersion(double width, double scale) { return width >= px(480, scale); }

std::vector<int> readingOrder(const std::vector<QRectF>& fields) {
    std::vector<int> byTop(fields.size());
    std::iota(byTop.begin(), byTop.end(), 0);
    std::stable_sort(byTop.begin(), byTop.end(), [&](int a, int b) { return fields[a].top() < fields[b].top(); });
    std::vector<int> out;
    out.reserve(fields.size());
    size_t i = 0;
    while (i < byTop.size()) {
        // One line: every field whose top is within half the first one's height.
        const QRectF& first = fields[byTop[i]];
        // Starting one past i puts at least one field on each line, so the loop ends. Tops are
        // measured against the line's first field: at height 40, tops 0, 15 and 30 give two lines.
        size_t j = i + 1;
        while (j < byTop.size() && fields[byTop[j]].top() - first.top() <= first.height() / 2) ++j;
        std::vector<int> line(byTop.begin() + i, byTop.begin() + j);
        std::stable_sort(line.begin(), line.end(), [&](int a, int b) { return fields[a].left() < fields[b].left(); });
        out.insert(out.end(), line.begin(), line.end());
        i = j;
    }
    return out;
}

int nextField(const std::vector<QRectF>& fields, int current) {
    const std::vector<int> order = readingOrder(fields);
    const auto it = std::find(order.begin(), order.end(), current);
    if (it == order.end() || std::next(it) == order.end()) return -1;
    return *std::next(it);
}

QDate mainnetFirstDay() { return QDate(2019, 9, 3); }

long long mainnetHeightForDate(const QDate& day) {
    const long long secs = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    // Division drops the part minute. The first day's midnight lies 7808 s before the start: -130
    // - 2879 = -3009, raised to 1 below.
    const long long h = (secs - 1567476608LL) / 60 - 2879;
    return std::max(1LL, h);
}

QDate clampDay(const QDate& day, const QDate& first, const QDate& last) {
    if (!day.isValid() || day < first) return first;
    if (day > last) return last;
    return day;
}

}  // namespace korvo::design
