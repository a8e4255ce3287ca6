#pragma once
// The chart of HISTOGRAM, apart from the command that reads its arguments.

#include <cstdint>

#include "frame/arrays.hpp"

namespace tovik {

// Draws the bar chart of a variate (mode 1) or of a factor's levels (mode 0).
// Variate: values(1..n) are classed into k classes (k at most 11; fewer when
// the values do not fit) and counts(1..11) receives their frequencies.
// Factor: counts(1..k) holds the frequency of each of its k levels, combined
// into groups in place when k is above 11. On return k is the number of
// classes or groups drawn, or 0 when no chart was drawn.
void hisfrq(Span1<std::int32_t> counts, Span1<const double> values, std::int32_t n, std::int32_t& k,
            std::int32_t mode);

}  // namespace tovik
