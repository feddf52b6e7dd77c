#pragma once
// Counters of the relay client stay at their largest value instead of wrapping.
#include <limits>

namespace korvo::murabox::detail {

template <class T>
void saturating_inc(T& v) noexcept {
    if (v != std::numeric_limits<T>::max()) ++v;
}

}  // namespace korvo::murabox::detail
