#pragma once
// The kernel dispatcher: every likelihood evaluation of a fit goes through
// lshess, which picks the kernel of the model kind (or its extended-range
// twin), times the evaluation and reports a failure to the user.

#include "kernels/kernel_interface.hpp"

namespace tovik {

// What the dispatcher does when an evaluation fails. A caller that can
// recover from a failure at this call (the step search, which takes a
// shorter step after a failed trial point) asks for no message.
// A caller that goes on without the value (the adaptive loop keeps a case's
// points) asks for the move to the extended range but no message
// (fallback_only).
enum class FailureMessage { write, none, fallback_only };

// One evaluation with the items of args; the results come back in args.
// ifail = 1 after a failed evaluation: the kernel's overflow or algorithm
// failure, a result that is not finite, or items the kernel found
// inconsistent with its model (an internal error). Its message has been
// written unless the caller asked for none; an inconsistent set-up is
// reported all the same, since no other parameter values mend it. The
// result says which kind of failure it was.
enum class EvaluationFailure { none, arithmetic, setup };
EvaluationFailure lshess(KernelArgs& args, FailureMessage message = FailureMessage::write);

// The switch of one fitting command from double precision to the
// extended-range arithmetic, after an evaluation that over- or underflowed
// in double: from then on the command's fits evaluate in the extended
// range, and the listing says so once.
struct ArithmeticFallback {
  bool used = false;
};

// Moves the fit of args to the extended-range arithmetic for good and, the
// first time, writes the warning line.
void take_accurate_arithmetic(KernelArgs& args);

// The line of a fit whose items disagree with its model (a fault of the
// program, not of the data or the arithmetic).
inline constexpr const char* inconsistent_setup_line = "    *** ERROR *** INTERNAL ERROR: INCONSISTENT MODEL SET-UP";

// The message of a failed evaluation: of the arithmetic of args, or of
// items inconsistent with the model.
void report_failed_evaluation(EvaluationFailure failure, const KernelArgs& args);

}  // namespace tovik
