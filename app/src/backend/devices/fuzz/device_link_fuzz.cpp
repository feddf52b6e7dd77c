// Pasted text read as a device-link code: any text gives a code or none, a
// code's fingerprint is 16 lowercase hex digits, and what reads as a code is
// also recognised as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/link_code.hpp"

using namespace korvo::app::devices;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto link = deviceLinkIn(text);
    if (!link) return 0;
    if (!isDeviceLinkText(text) || link->invitation.isEmpty()) std::abort();
    if (link->fingerprint) {
        if (link->fingerprint->size() != 16) std::abort();
        for (const QChar c : *link->fingerprint)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
                std::abort();
    }
    // Written again, the code reads back to the same invitation.
    const auto again = deviceLinkIn(deviceLinkText(link->invitation, link->fingerprint.value_or(QString())));
    if (!again || again->invitation != link->invitation) std::abort();
    return 0;
}
