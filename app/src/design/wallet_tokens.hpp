// The shared palette as a value: 27 colours, 3 numbers, 2 font families.
#pragma once

#include <QColor>
#include <QString>

#include "palette.hpp"

namespace korvo::design {

struct WalletTokens {
#define KORVO_WT_FIELD(name, dark, light) QColor name;
    KORVO_WALLET_TOKENS(KORVO_WT_FIELD)
#undef KORVO_WT_FIELD
    double radiusLg = 14;
    double radiusSm = 8;
    double controlHeight = 48;
    QString fontDisplay = QStringLiteral("Montserrat");
    QString fontMono = QStringLiteral("JetBrainsMonoNL");

    static WalletTokens dark();
    static WalletTokens light();
    // Linear blend towards other at t; without other, these tokens unchanged.
    WalletTokens lerp(const WalletTokens* other, double t) const;
};

// The desktop palette does not blend: a theme change switches every colour at
// the midpoint of the transition (to the other palette when there is one).
template <class Palette>
const Palette& switchPalette(const Palette& self, const Palette* other, double t) {
    return other != nullptr && t >= 0.5 ? *other : self;
}

}  // namespace korvo::design
