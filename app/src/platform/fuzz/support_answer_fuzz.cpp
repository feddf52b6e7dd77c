// The support service's answer to a sent report: its status (the first two
// bytes) and its body, read for the report id.
#include <cstddef>
#include <cstdint>

#include "support/support_send.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int status = (data[0] << 8 | data[1]) % 600;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    (void)korvo::app::platform::supportReportId(status, body);
    (void)korvo::app::platform::parseFeedbackUrl(QString::fromUtf8(body));
    return 0;
}
