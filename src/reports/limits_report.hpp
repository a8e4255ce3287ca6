#pragma once
// DISPLAY LIMITS: how the capacities set at start-up are used.

#include "frame/run_state.hpp"

namespace tovik {

void dislim(const RunState& rs);

}  // namespace tovik
