// Placeholder: DISPLAY is recognised and dispatched; its reports come later.
#include "reports/display.hpp"

namespace tovik {

void disp(RunState&, const RunArrays&) {}

}  // namespace tovik
