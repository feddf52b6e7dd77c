/*
 * Each setter ignores a value equal to the one held; a real change recomputes all the measures
 * together and then emits changed(), so QML bindings read a matching set.
 */
#include "word_tile_metrics.hpp"

#include <QFont>
#include <QFontMetricsF>

namespace korvo::app::desk {

void WordTileMetrics::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    update();
}
void WordTileMetrics::setWidth(double width) {
    if (width == width_) return;
    width_ = width;
    update();
}
void WordTileMetrics::setSize(const QString& size) {
    // Anything other than "check", a misspelling included, means words.
    const auto s = size == QLatin1String("check") ? WordTileSize::check : WordTileSize::words;
    if (s == size_) return;
    size_ = s;
    update();
}
QString WordTileMetrics::picture(const QString& emoji, const QString& word) const {
    const QFontMetricsF metrics{QFont()};
    // A sequence counts as drawn only when the font has each code point that is not skipped; one
    // gap falls back to the letter.
    bool drawn = !emoji.isEmpty();
    for (const char32_t c : emoji.toUcs4()) {
        // Variation selectors and joiners are never drawn by themselves.
        if (c == 0xFE0F || c == 0xFE0E || c == 0x200D) continue;
        if (!metrics.inFontUcs4(c)) drawn = false;
    }
    return drawn ? emoji : word.left(1).toUpper();
}

void WordTileMetrics::update() {
    measures_ = wordTileMeasures(count_, width_, size_);
    emit changed();
}

}  // namespace korvo::app::desk
