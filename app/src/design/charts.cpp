/*
 * Turns numbers and sizes into lists of points, with y growing downwards, and softens an image in
 * place. The two point functions keep no state and leave the drawing to their caller. The blur
 * unpacks the pixels into one float buffer, four channels to a pixel, lets boxPass run over it by
 * rows and by columns in turn, and packs it back, so rounding to whole channel values happens
 * once, at the end.
 */
#include "charts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvo::design {

std::vector<QPointF> sparklinePoints(const std::vector<double>& values, double width, double height, double pad) {
    if (values.empty()) return {};
    // A single value must leave here, since the step between points divides by the count less one,
    // which would be zero.
    if (values.size() == 1) return {QPointF(0, height / 2), QPointF(width, height / 2)};
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    double low = *lo, high = *hi;
    // Equal values would make the span zero and divide by it below; widened, {5, 5} runs from 4 to
    // 6 and lies at half height.
    if (low == high) {
        low -= 1;
        high += 1;
    }
    const double span = high - low;
    const auto last = static_cast<double>(values.size() - 1);
    std::vector<QPointF> out;
    out.reserve(values.size());
    // Larger values get a smaller y. With {2, 4, 3}, width 100, height 20 and pad 1 the points are
    // (0, 19), (50, 1) and (100, 10).
    for (std::size_t i = 0; i < values.size(); ++i)
        out.emplace_back(static_cast<double>(i) * width / last,
                         height - (values[i] - low) / span * (height - 2 * pad) - pad);
    return out;
}

std::vector<QPointF> heartbeatPoints(double width, double unit) {
    static constexpr std::array<std::pair<double, double>, 11> beat{{{0, 13},
                                                                     {150, 13},
                                                                     {156, 4},
                                                                     {164, 22},
                                                                     {172, 8},
                                                                     {178, 13},
                                                                     {368, 13},
                                                                     {374, 6},
                                                                     {380, 20},
                                                                     {386, 13},
                                                                     {700, 13}}};
    std::vector<QPointF> out;
    out.reserve(beat.size());
    // With width 350 and unit 2 the entry (150, 13) becomes (75, 26).
    for (const auto& [x, y] : beat) out.emplace_back(x / 700 * width, y * unit);
    return out;
}

namespace {

// One box pass of the given radius along rows (or columns), every channel.
void boxPass(std::vector<float>& data, int w, int h, int radius, bool rows) {
    if (radius < 1) return;
    const int lines = rows ? h : w, length = rows ? w : h;
    // Results wait here until the whole line is done: the sum still has to subtract the old values
    // of samples it has already passed.
    std::vector<float> line(static_cast<std::size_t>(length) * 4);
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        // Index of the first channel of sample i on line l, whichever way the pass runs.
        auto at = [&](int i) { return (rows ? (l * w + i) : (i * w + l)) * 4; };
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < length) sum += data[static_cast<std::size_t>(at(i) + c)];
            for (int i = 0; i < length; ++i) {
                line[static_cast<std::size_t>(i * 4 + c)] = sum * scale;
                const int out = i - radius, in = i + radius + 1;
                if (out >= 0) sum -= data[static_cast<std::size_t>(at(out) + c)];
                if (in < length) sum += data[static_cast<std::size_t>(at(in) + c)];
            }
        }
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 4; ++c)
                data[static_cast<std::size_t>(at(i) + c)] = line[static_cast<std::size_t>(i * 4 + c)];
    }
}

}  // namespace

void blurImage(QImage& image, double sigma) {
    if (sigma <= 0 || image.isNull()) return;
    // Colours must be premultiplied before averaging, or the colour of transparent pixels would
    // bleed into the result.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // Three boxes of this width give the variance of the normal blur.
    const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::vector<float> data(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>((y * w + x) * 4);
            data[i] = static_cast<float>(qAlpha(px[x]));
            data[i + 1] = static_cast<float>(qRed(px[x]));
            data[i + 2] = static_cast<float>(qGreen(px[x]));
            data[i + 3] = static_cast<float>(qBlue(px[x]));
        }
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, w, h, radius, true);
        boxPass(data, w, h, radius, false);
    }
    auto channel = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    for (int y = 0; y < h; ++y) {
        auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>((y * w + x) * 4);
            const int a = channel(data[i]);
            // A premultiplied colour may not exceed its alpha; separate rounding of the channels
            // could break that by one, hence the cap.
            px[x] = qRgba(std::min(channel(data[i + 1]), a), std::min(channel(data[i + 2]), a),
                          std::min(channel(data[i + 3]), a), a);
        }
    }
}

}  // namespace korvo::design
