#include <cmath>
#include <cstddef>

#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {

double log_factorial(double y) {
  const double n = std::round(y);
  if (!(n >= 2.0)) return 0.0;
  // Counts this large are far outside any sensible Poisson model; summing
  // them term by term would stall the fit for nothing, and the gamma
  // function agrees with the sum to its rounding there.
  if (n > 100000.0) return std::lgamma(n + 1.0);
  double s = 0.0;
  const auto top = static_cast<std::int64_t>(n);
  for (std::int64_t j = 2; j <= top; ++j) s += std::log(static_cast<double>(j));
  return s;
}

namespace {

// log(y!) is kept when any response of the model is a count.
bool any_poisson(const KernelArgs& args) {
  return args.family(1)(1) == 'p' || args.family(2)(1) == 'p' || args.family(3)(1) == 'p';
}

}  // namespace

bool CaseLayout::matches(const KernelArgs& args) const {
  const bool pois = any_poisson(args);
  const std::int32_t oc = args.ioff(1) != 0 ? args.offcol(1) : 0;
  return ncase > 0 && nobs == args.nobs && nx == args.nx && ncase == args.ncase(1) && offset_column == oc &&
         (poisson || !pois) && x_data == args.x.data() && y_data == args.y.data() && icase_data == args.icase.data();
}

CaseLayout build_case_layout(const KernelArgs& args) {
  CaseLayout lay;
  const std::int32_t nobs = args.nobs;
  const std::int32_t nx = args.nx;
  const std::int32_t ncase = args.ncase(1);
  const std::int32_t oc = args.ioff(1) != 0 ? args.offcol(1) : 0;
  if (!kernel::case_structure_fits(args) || nx < 0) return lay;
  const auto nobs_z = static_cast<std::size_t>(nobs);

  lay.first.resize(static_cast<std::size_t>(ncase) + 1);
  std::int32_t next = 1;
  for (std::int32_t c = 1; c <= ncase; ++c) {
    lay.first[static_cast<std::size_t>(c - 1)] = next;
    next += args.icase[static_cast<std::size_t>(c - 1) * 2];
  }
  lay.first[static_cast<std::size_t>(ncase)] = next;

  const std::size_t used = static_cast<std::size_t>(next - 1);
  lay.xrow.resize(used * static_cast<std::size_t>(nx));
  for (std::int32_t j = 1; j <= nx; ++j) {
    const double* col = args.x.data() + static_cast<std::size_t>(j - 1) * nobs_z;
    double* out = lay.xrow.data() + (j - 1);
    for (std::size_t i = 0; i < used; ++i) out[i * static_cast<std::size_t>(nx)] = col[i];
  }
  lay.offset.assign(used, 0.0);
  if (oc > 0) {
    const double* col = args.x.data() + static_cast<std::size_t>(oc - 1) * nobs_z;
    for (std::size_t i = 0; i < used; ++i) lay.offset[i] = col[i];
  }
  lay.poisson = any_poisson(args);
  if (lay.poisson) {
    lay.logfact.resize(used);
    for (std::size_t i = 0; i < used; ++i) lay.logfact[i] = log_factorial(args.y[i]);
  }
  lay.nobs = nobs;
  lay.nx = nx;
  lay.ncase = ncase;
  lay.offset_column = oc;
  lay.x_data = args.x.data();
  lay.y_data = args.y.data();
  lay.icase_data = args.icase.data();
  return lay;
}

}  // namespace tovik
