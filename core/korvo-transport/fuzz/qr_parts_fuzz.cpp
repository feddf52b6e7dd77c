// Animated-QR parts: each line of the input is one scanned part; the parts
// are decoded one by one, then assembled as a scanner would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/transport/ur.hpp"

using namespace korvo::transport;
using namespace korvo::transport::codecs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::vector<UrPart> parts;
    std::size_t at = 0;
    while (at <= input.size() && lines.size() < 64) {
        auto end = input.find('\n', at);
        if (end == std::string_view::npos) end = input.size();
        lines.emplace_back(input.substr(at, end - at));
        if (auto p = ur_decode_parts(lines.back())) parts.push_back(std::move(*p));
        at = end + 1;
    }
    (void)ur_assemble(parts);
    (void)slate_from_text(lines);
    return 0;
}
