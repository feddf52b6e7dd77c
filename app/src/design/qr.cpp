/*
 * Encodes bytes with libqrencode and copies the modules into a matrix that owns its data.
 */
#include "qr.hpp"

#include <qrencode.h>

#include <cerrno>

namespace korvo::design {

std::expected<QrMatrix, QrError> encodeQr(const QByteArray& data) {
    // Cleared first, since a leftover ERANGE would make another failure look like tooLong.
    errno = 0;
    QRcode* code = QRcode_encodeData(static_cast<int>(data.size()),
                                     reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_H);
    if (code == nullptr) return std::unexpected(errno == ERANGE ? QrError::tooLong : QrError::failed);
    QrMatrix m;
    m.width = code->width;
    m.version = code->version;
    m.dark.resize(static_cast<size_t>(code->width) * code->width);
    // The lowest bit of a module byte is its colour; the others describe its role.
    for (size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return m;
}

}  // namespace korvo::design
