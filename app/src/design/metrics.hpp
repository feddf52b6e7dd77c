// Sizes and layout decisions of the design system. Every length is a design
// value times the scale factor, rounded; breakpoints are scaled but not rounded.
#pragma once

#include <QDate>
#include <QRectF>
#include <vector>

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

// Reading order of form fields: top to bottom, then left to right among
// fields whose tops differ by no more than half a field's height.
std::vector<int> readingOrder(const std::vector<QRectF>& fields);
// The field after current in reading order, or -1 when current is the last
// one or not among them (the form then submits).
int nextField(const std::vector<QRectF>& fields, int current);

// The chain's first day, 3 September 2019: no start date lies before it.
QDate mainnetFirstDay();
// The estimated block height of a day: whole minutes from the chain's start
// to the day's midnight in UTC, less 2879, at least 1.
long long mainnetHeightForDate(const QDate& day);
// A day moved into first ... last.
QDate clampDay(const QDate& day, const QDate& first, const QDate& last);

}  // namespace korvo::design
