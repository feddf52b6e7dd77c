// The geometry of the small painted charts: the sparkline of a series of
// numbers, the balance trace's heartbeat line, and the blur of a glow.
#pragma once

#include <QImage>
#include <QPointF>
#include <vector>

namespace korvo::design {

// The points of a sparkline of `values` (oldest first) in a box of
// width × height, keeping `pad` (one scaled pixel) clear at the top and the
// bottom. No values: none. One value: the two ends of a line across the
// middle. Equal values lie in the middle of the range lo − 1 to hi + 1.
std::vector<QPointF> sparklinePoints(const std::vector<double>& values, double width, double height, double pad);

// The heartbeat line of the balance trace: fixed points with x on a 0 to 700
// scale stretched to `width`, and y in design units from the top (`unit`
// scaled pixels each), not stretched.
std::vector<QPointF> heartbeatPoints(double width, double unit);

// Blurs a premultiplied ARGB image in place, close to a normal blur of the
// given sigma in pixels (three box passes in each direction).
void blurImage(QImage& image, double sigma);

}  // namespace korvo::design
