#pragma once
// DISPLAY ESTIMATES: the estimates of the last fit and the exported table.

#include "frame/run_state.hpp"

namespace tovik {

void disest(const RunState& rs, const RunArrays& arrays);

}  // namespace tovik
