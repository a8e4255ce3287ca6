#pragma once
// Ascending sort of a few doubles in place, shared by FACTOR's levels and the
// optimiser.

#include <cstdint>

#include "frame/arrays.hpp"

namespace tovik {

// Sorts a(1..n) ascending (a Shell sort with the gaps ..., 40, 13, 4, 1).
void sort(Span1<double> a, std::int32_t n);

}  // namespace tovik
