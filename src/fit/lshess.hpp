#pragma once
// The kernel dispatcher: every likelihood evaluation of a fit goes through
// lshess, which picks the kernel of the model kind (or its extended-range
// twin), times the evaluation and reports a failure to the user.

#include "kernels/kernel_interface.hpp"

namespace tovik {

// One evaluation with the items of args; the results come back in args.
// ifail = 1 after a failed evaluation, whose message has been written: the
// kernel's overflow or algorithm failure, a result that is not finite, or
// items the kernel found inconsistent with its model (an internal error).
void lshess(KernelArgs& args);

// The line of a fit whose items disagree with its model (a fault of the
// program, not of the data or the arithmetic).
inline constexpr const char* inconsistent_setup_line = "    *** ERROR *** INTERNAL ERROR: INCONSISTENT MODEL SET-UP";

}  // namespace tovik
