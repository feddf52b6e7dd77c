#pragma once
// The measures of a row of word tiles: the five invite words of a pairing
// or its four check words, as wide as the row allows between two thirds of
// the size's base side and that side.

namespace korvo::app::desk {

/// The two tile sizes: the check words of a pairing, and the invite words.
enum class WordTileSize { check, words };

struct WordTileMeasures {
    double side{0};    ///< the square's side
    double column{0};  ///< the width of a tile's column
    double label{0};   ///< the label's type size
    bool operator==(const WordTileMeasures&) const = default;
};

/// The base side of a size (72 check, 62 words) and its label size (16, 14).
double wordTileBase(WordTileSize size);
double wordTileLabel(WordTileSize size);

/// The measures of `count` tiles in `width` units with 8 units between
/// them; a width of 0 or below counts as unbounded (each tile at its base).
WordTileMeasures wordTileMeasures(int count, double width, WordTileSize size);

}  // namespace korvo::app::desk
