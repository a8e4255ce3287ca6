#pragma once
// DISPLAY VARIABLES: the variable table with the role of each variable.

#include "frame/run_state.hpp"

namespace tovik {

void disvar(const RunState& rs, const RunArrays& arrays);

}  // namespace tovik
