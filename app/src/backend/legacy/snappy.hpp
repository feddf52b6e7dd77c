#pragma once
// Raw Snappy blocks (not the framing format) of the older GUI's browser
// storage, decompressed by the system's libsnappy within a caller's limit.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvo::app::legacy {

// The block's bytes decompressed, or a message beginning "snappy: " that
// names what was wrong. A stated length above `maxSize` is refused before
// anything is allocated.
std::expected<std::string, std::string> snappyDecompress(std::string_view input, std::size_t maxSize);

}  // namespace korvo::app::legacy
