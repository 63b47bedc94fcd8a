// The value at fraction p (0 to 1) of a set of measurements, by nearest
// rank (p = 0.5 the median, 1 the largest); 0 for an empty set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchstats {

template <class T>
double percentileOf(std::vector<T> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return static_cast<double>(values[at]);
}

}  // namespace benchstats
