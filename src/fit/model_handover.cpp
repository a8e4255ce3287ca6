// ===========================================================================
// HAND-OVER POINT: the fits that later stages of the fitting engine bring.
//
// The Newton optimiser `fit` (random-effects fits, LFIT of ordered responses
// and of models with offsets, and the initial homogeneous fits of FIT) and
// the fixed-effects fit `fefit` are not part of this build. The driver
// arrives here with everything they take in place: the start values in
// est, the case structure in m.cases and rs.ncase, the endpoint flags, the
// quadrature arrays m.quad and m.one_point, and the offset columns. These
// two functions are the only code that changes when the fits arrive; until
// then the fit ends here, as a failed fit, with a message that says so.
// ===========================================================================
#include "fit/model_run.hpp"
#include "frame/writers.hpp"

namespace tovik {

bool run_optimiser(ModelRun& m, const OptimiserRun&) {
  if (m.rs.ifit == 0) {
    wrtlin("    *** ERROR *** RANDOM-EFFECTS FITS (FIT) ARE NOT AVAILABLE YET");
  } else {
    wrtlin("    *** ERROR *** LFIT OF ORDERED RESPONSES OR WITH OFFSETS IS NOT AVAILABLE YET");
  }
  m.rs.invalid = 1;
  return false;
}

Ending run_fefit(ModelRun& m) {
  wrtlin("    *** ERROR *** FIXED-EFFECTS FITS (FEFIT) ARE NOT AVAILABLE YET");
  m.rs.invalid = 1;
  return Ending::abandon;
}

}  // namespace tovik
