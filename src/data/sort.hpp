#pragma once
// Ascending sort of a few doubles in place (the optimiser's cut points,
// among others).

#include <cstdint>

#include "frame/arrays.hpp"

namespace tovik {

// Sorts a(1..n) ascending (a Shell sort with the gaps ..., 40, 13, 4, 1).
void sort(Span1<double> a, std::int32_t n);

}  // namespace tovik
