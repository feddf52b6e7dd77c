#pragma once
// The 256 rows of the pairing-word table, each an emoji code point and its
// word; a row's position is the byte it stands for.
#include <array>
#include <string_view>

namespace korvo::contact::words {

struct Row {
    char32_t emoji;
    std::string_view word;
};
extern const std::array<Row, 256> kRows;
/// The table under the name the pairing code uses.
inline const std::array<Row, 256>& WORD_TABLE = kRows;

}  // namespace korvo::contact::words
