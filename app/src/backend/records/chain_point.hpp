#pragma once
// A node tip the wallet accepted, as the two installations of one wallet
// tell each other their first one.
#include <cstdint>

namespace korvo::app::core {

/// A node tip the wallet accepted: its height and when (seconds since the epoch).
struct ChainPoint {
    std::uint64_t height{0};
    std::int64_t time{0};
    bool operator==(const ChainPoint&) const = default;
};

}  // namespace korvo::app::core
