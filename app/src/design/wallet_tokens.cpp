/*
 * Builds the palette value of each theme and blends two of them. The colour list macro is expanded
 * once with a picking step, which takes one theme's number for each colour, and once with a mixing
 * step, so a colour added to the list joins both without a change here. Sizes and font families
 * start from the struct's defaults in both themes.
 */
#include "wallet_tokens.hpp"

#include <cmath>

namespace korvo::design {

namespace {

// Reads the number as 0xAARRGGBB; the alpha byte counts, so 0x00FFFFFF is fully transparent.
QColor argb(unsigned v) { return QColor::fromRgba(v); }

QColor mix(const QColor& a, const QColor& b, double t) {
    // Rounds to the nearest step: 10 towards 21 at 0.5 is 15.5 and becomes 16.
    auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

}  // namespace

namespace {
WalletTokens tokensOf(bool dark) {
    WalletTokens w;
#define KORVO_WT_PICK(name, d, l) w.name = argb(dark ? (d) : (l));
    KORVO_WALLET_TOKENS(KORVO_WT_PICK)
#undef KORVO_WT_PICK
    return w;
}
}  // namespace

WalletTokens WalletTokens::dark() { return tokensOf(true); }
WalletTokens WalletTokens::light() { return tokensOf(false); }

WalletTokens WalletTokens::lerp(const WalletTokens* other, double t) const {
    if (other == nullptr) return *this;
    // Starting from a copy keeps this side's font families, which have no in-between.
    WalletTokens w = *this;
#define KORVO_WT_MIX(name, d, l) w.name = mix(name, other->name, t);
    KORVO_WALLET_TOKENS(KORVO_WT_MIX)
#undef KORVO_WT_MIX
    w.radiusLg = radiusLg + (other->radiusLg - radiusLg) * t;
    w.radiusSm = radiusSm + (other->radiusSm - radiusSm) * t;
    w.controlHeight = controlHeight + (other->controlHeight - controlHeight) * t;
    return w;
}

}  // namespace korvo::design
