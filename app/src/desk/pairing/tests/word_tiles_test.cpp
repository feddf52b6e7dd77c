// The measures of a row of word tiles at the widths that matter: wide
// enough for the base side, shrinking with the label, held at two thirds,
// and unbounded.
#include <gtest/gtest.h>

#include "word_tiles.hpp"

using namespace korvo::app::desk;

namespace {

struct Case {
    const char* what;
    int count;
    double width;
    WordTileSize size;
    WordTileMeasures want;
};

}  // namespace

TEST(WordTiles, TheTilesFitTheRowBetweenTwoThirdsAndTheBaseSide) {
    const std::vector<Case> cases{
        // Five slots of 62 + 12 and four gaps of 8: the base side and label size.
        {"five invite words just fit", 5, 5 * 74 + 4 * 8, WordTileSize::words, {62, 74, 14}},
        {"a wider row keeps the base side, the column grows to side + 48", 5, 2000, WordTileSize::words, {62, 110, 14}},
        // Slot (400 - 24) / 4 = 94: side 72, column 94.
        {"four check words", 4, 400, WordTileSize::check, {72, 94, 16}},
        // Slot (300 - 24) / 4 = 69: side 57, label 16 * (0.85 + 0.15 * 57 / 72).
        {"a narrower row shrinks the tile and its label",
         4,
         300,
         WordTileSize::check,
         {57, 69, 16 * (0.85 + 0.15 * 57.0 / 72)}},
        // Slot (200 - 32) / 5 = 33.6: held at two thirds, column at side + 12, label 0.95 F.
        {"a narrow row holds two thirds of the base",
         5,
         200,
         WordTileSize::words,
         {62.0 * 2 / 3, 62.0 * 2 / 3 + 12, 14 * 0.95}},
        {"an unbounded row gives the base side", 5, 0, WordTileSize::check, {72, 120, 16}},
    };
    for (const auto& c : cases) {
        const auto got = wordTileMeasures(c.count, c.width, c.size);
        EXPECT_DOUBLE_EQ(got.side, c.want.side) << c.what;
        EXPECT_DOUBLE_EQ(got.column, c.want.column) << c.what;
        EXPECT_DOUBLE_EQ(got.label, c.want.label) << c.what;
    }
}
