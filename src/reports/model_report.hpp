#pragma once
// DISPLAY MODEL: the structure and summary of the last fit.

#include "frame/run_state.hpp"

namespace tovik {

void dismod(const RunState& rs, const RunArrays& arrays);

}  // namespace tovik
