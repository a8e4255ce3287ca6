// The model driver behind FIT, LFIT and FEFIT: a sequence of phases, each a
// step of the fitting command that can end the fit after its own message.
#include "fit/model.hpp"

#include <algorithm>
#include <string>

#include "data/column_tools.hpp"
#include "fit/model_run.hpp"
#include "frame/blocks.hpp"
#include "frame/writers.hpp"

namespace tovik {

ModelRun::ModelRun(RunState& state, RunArrays& arrays, StepWork& step)
    : rs(state), a(arrays), work(step), beta(BetaRegions::of(arrays.beta, data_space.maxpar)), parked(state, arrays) {}

Span1<double> ModelRun::xwork() const {
  const std::int64_t used = static_cast<std::int64_t>(rs.ncol) * rs.nobs;
  const std::int64_t size = std::max<std::int64_t>(a.x.size() - used, 0);
  return Span1<double>(a.x.data() + std::min(used, a.x.size()), size);
}

void ParkedColumns::park(std::int32_t k) {
  shuffl(a_.x, k, rs_.ncol, rs_.ncol, rs_.nobs, a_.ipos, 1, rs_.nvars);
  parked_.push_back(k);
}

void ParkedColumns::restore() {
  // The column parked last (the smallest k) stands at the end; putting the
  // columns back in increasing k undoes the moves in reverse.
  while (!parked_.empty()) {
    shuffl(a_.x, rs_.ncol, parked_.back(), rs_.ncol, rs_.nobs, a_.ipos, 1, rs_.nvars);
    parked_.pop_back();
  }
}

std::int32_t variable_column(const ModelRun& m, const Name50& vname) {
  const std::int32_t i = find_variable(m.rs.nvars, vname, m.a.name);
  if (i == 0) return 0;
  const std::int32_t col = m.a.ipos(i);
  return col >= 1 && col <= m.rs.ncol ? col : 0;
}

void missing_variable(std::string_view role, const Name50& vname) {
  std::string line = "    *** ERROR *** ";
  line += role;
  if (vname.is_blank()) {
    line += " NOT SET";
  } else {
    line += " `";
    line += vname.trimmed();
    line += "` IS NOT A VARIABLE";
  }
  wrtlin(pad_to(line, 80));
}

namespace {

Ending run_phases(ModelRun& m) {
  const std::int32_t ifit = m.rs.ifit;
  Ending e = check_model(m);
  if (e == Ending::go_on) e = prepare_responses(m);
  if (e == Ending::go_on) e = count_parameters(m);
  if (e != Ending::go_on) return e;

  arrange_columns(m);
  set_intrinsic_aliasing(m);
  e = find_offsets(m);
  if (e == Ending::go_on) e = check_workspace(m);
  if (e != Ending::go_on) return e;

  if (ifit != 3) {
    e = homogeneous_fit(m);
    if (e != Ending::go_on) return e;
    if (ifit == 1) {
      store_results(m);
      return Ending::go_on;
    }
  }

  e = build_cases(m);
  if (e != Ending::go_on) return e;
  if (ifit == 3) {
    e = fixed_effects_fit(m);
    if (e != Ending::go_on) return e;
    store_results(m);
    return Ending::go_on;
  }

  e = check_random_effects_data(m);
  if (e == Ending::go_on) e = set_up_quadrature(m);
  if (e != Ending::go_on) return e;
  set_start_values(m);
  e = optimiser_fits(m);
  if (e != Ending::go_on) return e;
  store_results(m);
  return Ending::go_on;
}

}  // namespace

void model(RunState& rs, RunArrays& arrays, StepWork& work) {
  ModelRun m(rs, arrays, work);
  // The model checks clear the flag before a fit is abandoned; an abandoned
  // fit puts the previous fit back, and with it that fit's invalidity.
  const std::int32_t was_invalid = rs.invalid;
  if (run_phases(m) == Ending::abandon) {
    wrtlin("    *** FITTING ABANDONED");
    rs.ifit = rs.ifitp;
    if (was_invalid != 0) rs.invalid = was_invalid;
  }
  // Leaving the scope of m puts back what the fit changed for its duration:
  // the settings of a one-point fit and the parked aliased columns.
}

}  // namespace tovik
