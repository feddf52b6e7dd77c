// QR modules of a text: byte mode, the smallest version that fits, level H.
#pragma once

#include <QByteArray>
#include <expected>
#include <vector>

namespace korvo::design {

struct QrMatrix {
    int width = 0;
    int version = 0;
    std::vector<bool> dark;  // row by row, width x width
    bool at(int x, int y) const { return dark[static_cast<size_t>(y) * width + x]; }
};

enum class QrError { tooLong, failed };

std::expected<QrMatrix, QrError> encodeQr(const QByteArray& data);

}  // namespace korvo::design
