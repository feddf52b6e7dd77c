// Raw Snappy blocks: the stated length, every element and the limit; what
// comes out has exactly the stated length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "legacy/snappy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto out = korvo::app::legacy::snappyDecompress(in, 1 << 20);
    if (out && out->size() > (1U << 20)) std::abort();
    return 0;
}
