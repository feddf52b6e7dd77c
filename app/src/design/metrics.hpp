// Sizes and layout decisions of the design system. Every length is a design
// value times the scale factor, rounded; breakpoints are scaled but not rounded.
#pragma once

namespace korvo::design {

// The base factor of the user's 100 %: the chosen percentage / 100 times this.
inline constexpr double kBaseScale = 1.0625;

// deskScale of a chosen percentage (90, 100, 110, 125, 150).
double scaleOfPercent(int percent);
// A design length: value x scale, rounded to the nearest whole number.
int px(double value, double scale);
// A breakpoint: value x scale / 1.0625, not rounded.
double sc(double value, double scale);

// The settings row's wrap row: true when words and control no longer fit side by side.
bool wrapRowWraps(double available, double controlWidth, double gap, double minWordsWidth);
// Columns of the recovery phrase grid for the width offered.
int seedGridColumns(double width, double scale);
// The onboarding frame shows its side column from this width on.
bool onboardingWide(double windowWidth, double scale);
// The page frame's gutter for the window width.
int pageGutter(double windowWidth, double scale);
// The candidate server row drops its name below 420 units and its version below 480.
bool serverRowShowsName(double width, double scale);
bool serverRowShowsVersion(double width, double scale);

}  // namespace korvo::design
