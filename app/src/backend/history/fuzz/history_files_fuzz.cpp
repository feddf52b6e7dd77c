// The history files as the application reads them: a wallet's sidecar (its
// JSON, then its records, which must write back and read again) and the
// history export file a user imports. The first byte picks the file (even:
// the sidecar); the rest is its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "history/meta.hpp"
#include "history/payload.hpp"

using namespace korvo::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    switch (data[0] % 2) {
        case 0: {
            auto json = history::parseJson(std::string_view(text, n));
            if (!json) break;
            if (std::string_view(text, n).find('\0') != std::string_view::npos) __builtin_trap();
            auto meta = history::metaFromJson(*json);
            // What is read is written back and reads again.
            if (meta) {
                auto again = history::encodeMeta(*meta);
                if (again) {
                    auto reread = history::parseJson(*again);
                    if (!reread || !history::metaFromJson(*reread)) __builtin_trap();
                }
            }
            break;
        }
        default: {
            auto payload = history::HistoryPayload::decode(QByteArray(text, static_cast<qsizetype>(n)));
            // Nothing after a NUL is ever left unread: a file holding one is refused.
            if (payload && std::string_view(text, n).find('\0') != std::string_view::npos) __builtin_trap();
            if (payload) (void)history::HistoryPayload::decode(payload->encode());
            break;
        }
    }
    return 0;
}
