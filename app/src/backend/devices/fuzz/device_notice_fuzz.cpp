// Notices from a relay: any bytes either decode to a notice that encodes and
// decodes again to the same notice, or are refused; the body checks of every
// kind take any body, and an anchor's point written again reads back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/device_notice.hpp"

using namespace korvo::app::devices;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto notice = decodeNotice(bytes);
    if (!notice) {
        if (notice.error() == NoticeDrop::tooLarge && bytes.size() <= kNoticeMaxBytes) std::abort();
        return 0;
    }
    if (bytes.size() > kNoticeMaxBytes) std::abort();
    for (int t = 0; t <= static_cast<int>(NoticeType::anchor); ++t)
        (void)noticeBodyValid(static_cast<NoticeType>(t), notice->body, 2);
    if (const auto point = anchorOf(notice->body); point && anchorOf(anchorBody(*point)) != point) std::abort();
    // Written again, a notice reads back as itself (within the limit it came in).
    const QByteArray again = notice->encode();
    if (again.size() <= kNoticeMaxBytes) {
        const auto back = decodeNotice(again);
        if (!back || back->text() != notice->text()) std::abort();
    }
    return 0;
}
