// Placeholder: the fitting commands are recognised and their pre-steps run;
// the driver itself fits nothing yet.
#include "fit/model.hpp"

namespace tovik {

void model(RunState&, RunArrays&, StepWork&) {}

}  // namespace tovik
