#pragma once
// The model driver's record of one fitting command, shared by the units of
// the driver (model.cpp and the model_*.cpp files). It lives for one call of
// `model`; everything the driver leaves behind is in run_state, beta and x.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/beta_regions.hpp"
#include "base/model_kind.hpp"
#include "base/parameter_layout.hpp"
#include "base/quadrature.hpp"
#include "fit/case_structure.hpp"
#include "fit/lshess.hpp"
#include "frame/arrays.hpp"
#include "frame/run_state.hpp"

namespace tovik {

// How a phase of the driver ends: the next phase runs; the fit ends after
// the phase's own message ("stop"); or the fit is abandoned, which adds
// "    *** FITTING ABANDONED" and puts the previous fit type back.
enum class Ending { go_on, stop, abandon };

// The intrinsically aliased columns, moved to the end of the used columns
// for the fit. They go back on every exit from the driver, the
// abandonments included, so that the terms' columns are never left out of
// place.
class ParkedColumns {
 public:
  ParkedColumns(RunState& rs, RunArrays& a) : rs_(rs), a_(a) {}
  ParkedColumns(const ParkedColumns&) = delete;
  ParkedColumns& operator=(const ParkedColumns&) = delete;
  ~ParkedColumns() { restore(); }

  // Moves column k to the last used column (call with decreasing k).
  void park(std::int32_t k);
  // Puts every parked column back in its place, in increasing order.
  void restore();

 private:
  RunState& rs_;
  RunArrays& a_;
  std::vector<std::int32_t> parked_;  // in the order parked (decreasing)
};

// Counts of the model (the names are those the optimiser and the kernels
// use). Where the cut points, sigmas, scales, correlations and endpoints
// lie is the layout's (ModelRun::layout).
struct ModelCounts {
  std::int32_t nx = 0;      // coefficient columns of all terms
  std::int32_t m1 = 0;      // coefficient columns of response 1
  std::int32_t m2 = 0;      // coefficient columns of response 2
  std::int32_t nsig = 0;    // linear responses
  std::int32_t npar = 0;    // all parameters
  std::int32_t maxcat = 1;  // most categories of an ordered response

  // After the intrinsically aliased columns have been moved away.
  std::int32_t nalias = 0;
  std::int32_t fit_m1 = 0;
  std::int32_t fit_m2 = 0;
  std::int32_t fit_nx() const { return nx - nalias; }
  std::int32_t fit_npar() const { return npar - nalias; }
};

struct ModelRun {
  ModelRun(RunState& state, RunArrays& arrays, StepWork& step);

  RunState& rs;
  RunArrays& a;
  StepWork& work;
  BetaRegions beta;
  ModelCounts n;
  ModelKind kind = ModelKind::univariate;  // from the model checks
  ParameterLayout layout;                  // of all npar parameters

  std::vector<std::int32_t> levels;  // columns of each term, in fit-list order
  std::int32_t ycol = 0;
  std::int32_t rcol = 0;
  Array1<std::int32_t, 3> offcol{};
  std::int64_t nobs_first = 0;   // observations of response 1
  bool homogeneous_ran = false;  // lfit ran (and succeeded) in this call

  CaseStructure cases;
  Quad quad;
  ParkedColumns parked;
  ArithmeticFallback fallback;  // the command's fits moved to the extended range

  // Element (i, j) of x, 1-based, in the column-major layout of nobs rows.
  double& xv(std::int64_t i, std::int32_t j) const { return a.x(static_cast<std::int64_t>(j - 1) * rs.nobs + i); }
  // The part of x after its used columns.
  Span1<double> xwork() const;
  bool multivariate() const { return tovik::responses(kind) > 1; }
  int responses() const { return tovik::responses(kind); }
};

// The first column of the variable called vname, or 0 (with nothing
// written) when no variable of that name holds a column in use.
std::int32_t variable_column(const ModelRun& m, const Name50& vname);
// The error line for a role (Y-VARIATE, R-VARIATE, CASE VARIABLE, OFFSET)
// whose name is not, or no longer, a variable.
void missing_variable(std::string_view role, const Name50& vname);

// The layout of the parameters the optimiser fits: the intrinsically
// aliased coefficients left out, and the endpoints unless with_endpoints is
// false.
ParameterLayout fitted_layout(const ModelRun& m, bool with_endpoints);

// The phases, in the order they run.
Ending check_model(ModelRun& m);                // data present, FIT list, settings
Ending prepare_responses(ModelRun& m);          // NVAR defaults, y, risk, categories
Ending count_parameters(ModelRun& m);           // npar and its parts
void arrange_columns(ModelRun& m);              // the terms' columns to the front of x
void set_intrinsic_aliasing(ModelRun& m);       // alias codes, aliased columns parked
Ending find_offsets(ModelRun& m);               // offcol
Ending check_workspace(ModelRun& m);            // room for the homogeneous fit
Ending homogeneous_fit(ModelRun& m);            // lfit
Ending build_cases(ModelRun& m);                // case structure
Ending check_random_effects_data(ModelRun& m);  // room for the optimiser, cases
Ending set_up_quadrature(ModelRun& m);          // endpoint flags and quad
void set_start_values(ModelRun& m);             // INITIAL, cut points, sigma, scales
// The scales and sigmas of linear responses from the homogeneous fit's
// residuals, where SCALE and SIGMA gave none (model_start.cpp).
void linear_start_values(ModelRun& m, const ParameterLayout& at);
// The constant of a count response with an offset (model_start.cpp).
void offset_start_values(ModelRun& m, const ParameterLayout& at);
Ending optimiser_fits(ModelRun& m);             // initial homogeneous fit, main fit
Ending fixed_effects_fit(ModelRun& m);          // fefit and its dummy listing
void store_results(ModelRun& m);                // expansion, alias codes, df

// The hand-over to the optimiser (model_optimiser.cpp) and to the fixed-effects
// fit (model_handover.cpp).
struct OptimiserRun {
  bool initial = false;       // an initial homogeneous fit (fit type 2)
  bool no_endpoints = false;  // with both endpoint flags 0
  bool uncorrelated = false;  // with icorr = 0
};
bool run_optimiser(ModelRun& m, const OptimiserRun& how);
Ending run_fefit(ModelRun& m);

}  // namespace tovik
