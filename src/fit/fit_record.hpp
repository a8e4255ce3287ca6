#pragma once
// What DISPLAY ESTIMATES needs from the last fit, kept by the fit itself.
//
// The rows of the estimates table follow from the fit list, the column count
// of each term and the model's structure. All of these can change after the
// fit: DELETE, FACTOR and READ rework the variable table, a settings command
// changes the family, the endpoints or the ordered switch, and a later fit
// that is refused early has already rewritten the fit list. Reading them
// afresh would walk past the fitted parameters or the variable table, so the
// model driver leaves this record at the end of every fit that produced
// results, and the report reads nothing else.

#include <cstdint>
#include <vector>

#include "base/parameter_layout.hpp"
#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

struct RunState;
struct RunArrays;

struct FitRecord {
  std::int32_t kept = 0;  // 1 once a fit has left its results here
  std::int32_t ifit = -1;
  std::int32_t npar = 0;

  // The fit list as fitted (each response's constant first) and the number
  // of columns of x each term had: 1 for a variate, its levels for a factor.
  std::vector<Name50> terms;
  std::vector<std::int32_t> levels;

  // Where each group of parameters lies, and the settings the rows show.
  ParameterLayout layout;
  std::int32_t robust = 0;
  Array1<std::int32_t, 2> iendpt;  // endpoints free (1) or fixed at zero (0)
  Array1<double, 3> sighat;

  // Parameter k = 1..npar: estimate, alias code (as stored, a double) and
  // standard error (square root of the covariance diagonal).
  std::vector<double> est;
  std::vector<double> alias;
  std::vector<double> se;
};

// Called by the model driver once the results of a fit are in place: after
// the expansion of the estimates to all parameters and the count of the
// degrees of freedom, with `npar`, `nterm`, `mnames`, `iendpt` and `sighat`
// final, and the layout of all npar parameters. It reads the regions est,
// alias and cov of beta, the fit list and the variable table (each term's
// column count, found by name), and fills rs.fitrec; it changes nothing
// else.
void keep_fit_record(RunState& rs, const RunArrays& arrays, const ParameterLayout& layout);

}  // namespace tovik
