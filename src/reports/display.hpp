#pragma once
// DISPLAY and its reports. A report reads the run record and the arrays and
// changes nothing but the exported table of estimates.

#include "frame/run_state.hpp"

namespace tovik {

void disp(RunState& rs, const RunArrays& arrays);

}  // namespace tovik
