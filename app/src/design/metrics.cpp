#include "metrics.hpp"

#include <cmath>

namespace korvo::design {

double scaleOfPercent(int percent) { return percent / 100.0 * kBaseScale; }

int px(double value, double scale) { return static_cast<int>(std::lround(value * scale)); }

double sc(double value, double scale) { return value * scale / kBaseScale; }

bool wrapRowWraps(double available, double controlWidth, double gap, double minWordsWidth) {
  return controlWidth + gap + minWordsWidth > available;
}

int seedGridColumns(double width, double scale) { return width >= px(480, scale) ? 4 : 2; }

bool onboardingWide(double windowWidth, double scale) { return windowWidth >= px(760, scale); }

int pageGutter(double windowWidth, double scale) {
  return px(windowWidth >= sc(600, scale) ? 32 : 16, scale);
}

bool serverRowShowsName(double width, double scale) { return width >= px(420, scale); }
bool serverRowShowsVersion(double width, double scale) { return width >= px(480, scale); }

}  // namespace korvo::design
