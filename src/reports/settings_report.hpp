#pragma once
// DISPLAY SETTINGS: the model settings of the run record, one row each.

#include "frame/run_state.hpp"

namespace tovik {

void disset(const RunState& rs);

}  // namespace tovik
