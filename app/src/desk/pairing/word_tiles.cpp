/*
 * Divides the row's width into equal slots, derives the tile's side from the slot, then the column
 * and label from that side.
 */
#include "word_tiles.hpp"

#include <algorithm>

namespace korvo::app::desk {

double wordTileBase(WordTileSize size) { return size == WordTileSize::check ? 72 : 62; }
double wordTileLabel(WordTileSize size) { return size == WordTileSize::check ? 16 : 14; }

WordTileMeasures wordTileMeasures(int count, double width, WordTileSize size) {
    constexpr double kGap = 8;
    const double base = wordTileBase(size);
    const double font = wordTileLabel(size);
    const int n = std::max(count, 1);
    const bool unbounded = width <= 0;
    const double slot = unbounded ? 0 : (width - (n - 1) * kGap) / n;
    const double side = unbounded ? base : std::clamp(slot - 12, base * 2 / 3, base);
    const double column = unbounded ? side + 48 : std::clamp(slot, side + 12, side + 48);
    // At two thirds of the base the factor is 0.85 + 0.15 * 2 / 3 = 0.95, the smallest label.
    const double label = side == base ? font : font * (0.85 + 0.15 * side / base);
    return {side, column, label};
}

}  // namespace korvo::app::desk
