#include "fit/lshess.hpp"

#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"
#include "kernels/kernels.hpp"

namespace tovik {
namespace {

using Kernel = void (*)(KernelArgs&);

struct KernelPair {
  Kernel plain;
  Kernel accurate;
};

// The kernel of each model kind, and its extended-range twin. A model of
// an ordered kind fitted without random effects has a kernel of its own
// (the bivariate one sees one point, below).
KernelPair kernel_of(ModelKind kind, bool homogeneous) {
  switch (kind) {
    case ModelKind::univariate:
      return {&lshuni, &lshuni_acc};
    case ModelKind::dependent:
      return {&lshdep, &lshdep_acc};
    case ModelKind::three_level:
      return {&lshmlm, &lshmlm_acc};
    case ModelKind::ordered:
      if (homogeneous) return {&lshord, &lshord_acc};
      return {&lshore, &lshore_acc};
    case ModelKind::bivariate:
      return {&lshbiv, &lshbiv_acc};
    case ModelKind::bivariate_equal_scale:
      return {&lshbeq, &lshbeq_acc};
    case ModelKind::bivariate_ordered:
      // The output file's channel is flushed after each call (lshess).
      return {&lsbore, &lsbore_acc};
    case ModelKind::trivariate:
      return {&lshtri, &lshtri_acc};
  }
  return {&lshuni, &lshuni_acc};
}

std::string timing_label(const KernelArgs& a) {
  std::string label = Line().A("FIT iteration ").I(3, a.iterno).str();
  if (a.ideriv == 1) {
    label += ", no derivatives ";
  } else if (a.ideriv == 2) {
    label += ", 1st derivatives";
  } else {
    label += ", 2nd derivatives";
  }
  return label;
}

// The one-point rule of an evaluation without random effects: node 0 with
// weight 1 in every dimension.
const Quad& one_point_rule() {
  static const Quad one = [] {
    Quad q;
    for (int d = 1; d <= quadrature_dimensions; ++d) {
      q.node(d, 1) = 0.0;
      q.weight(d, 1) = 1.0;
    }
    return q;
  }();
  return one;
}

// A model evaluated without random effects (fit type 2: LFIT, and the
// initial homogeneous fits) holds every random effect at zero: its kernel
// sees one point at node 0 with weight 1 in each random-effect dimension,
// through a call of its own, whose results are the caller's.
void call_one_point(Kernel k, KernelArgs& a) {
  KernelArgs one = a;
  one.quad = &one_point_rule();
  for (int d = 1; d <= random_effect_dimensions(a.kind); ++d) one.nmass(d) = 1;
  k(one);
  static_cast<KernelResult&>(a) = one;
}

}  // namespace

void report_failed_evaluation(EvaluationFailure failure, const KernelArgs& a) {
  newlin();
  const char* message = failure == EvaluationFailure::setup ? inconsistent_setup_line
                        : a.arith != Arithmetic::fast       ? "    *** ALGORITHM FAILED"
                                                            : "    *** ERROR *** Overflow/Underflow. Use the `ARITHMETIC ACCURATE` command.";
  wrtlin(message);
  wterse(message);
}

namespace {

// One call of the kernel of args (or its twin), with the finiteness test of
// the results.
EvaluationFailure run_kernel(KernelArgs& a) {
  a.ifail = 0;
  const bool homogeneous = a.ifit == 2;
  const KernelPair pair = kernel_of(a.kind, homogeneous);
  const bool accurate = a.arith != Arithmetic::fast;
  const Kernel k = accurate ? pair.accurate : pair.plain;
  if (homogeneous) {
    call_one_point(k, a);
  } else {
    k(a);
  }
  // The bivariate ordered fits are long: what the output file holds so far
  // is kept on disk after each evaluation.
  if (a.kind == ModelKind::bivariate_ordered) flush_channel(chans.outunit);
  // The frame leaves a single case's logsel untested (-inf for a case
  // evaluated for its point log-likelihoods whose likelihood is 0); an
  // evaluation for the fit needs it finite.
  if (a.ifail == 0 && !kernel::results_finite(a, true)) a.ifail = 1;
  EvaluationFailure failure = EvaluationFailure::none;
  if (a.ifail != 0) {
    failure = a.ifail == ifail_setup ? EvaluationFailure::setup : EvaluationFailure::arithmetic;
    a.ifail = 1;
  }
  return failure;
}

}  // namespace

void take_accurate_arithmetic(KernelArgs& a) {
  a.arith = Arithmetic::accurate;
  if (a.fallback == nullptr || a.fallback->used) return;
  a.fallback->used = true;
  constexpr const char* line = "    *** WARNING *** Overflow/Underflow: this fit continues in ARITHMETIC ACCURATE";
  wrtlin(line);
  wterse(line);
}

EvaluationFailure lshess(KernelArgs& a, FailureMessage report) {
  const bool timed = chans.timflag != 0 && a.isel == 0 && a.ifit == 0;
  std::int32_t timer = 0;
  if (timed) clock(timing_label(a), timer, 1);

  EvaluationFailure failure = run_kernel(a);
  // A range failure of double precision where the caller cannot go on
  // without this value: the same evaluation in the extended range, which
  // the fit then keeps. (A caller that recovers from the failure, as the
  // step search does, decides for itself.)
  if (failure == EvaluationFailure::arithmetic && report != FailureMessage::none && a.arith == Arithmetic::fast &&
      a.fallback != nullptr) {
    a.arith = Arithmetic::accurate;
    failure = run_kernel(a);
    if (failure == EvaluationFailure::none) take_accurate_arithmetic(a);
  }
  if (failure == EvaluationFailure::setup || (failure == EvaluationFailure::arithmetic && report == FailureMessage::write)) {
    report_failed_evaluation(failure, a);
  }

  if (timed) clock("", timer, 2);
  return failure;
}

}  // namespace tovik
