#pragma once
// The model driver of FIT, LFIT and FEFIT.

#include "frame/run_state.hpp"

namespace tovik {

void model(RunState& rs, RunArrays& arrays, StepWork& work);

}  // namespace tovik
