#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frame/blocks.hpp"
#include "kernels/kernel_frame.hpp"
#include "kernels/kernel_interface.hpp"

namespace tovik {

double log_factorial(double y) {
  const double n = std::round(y);
  // Written as a negation so that NaN returns 0 as well, along with negative counts and with 0 and
  // 1, whose log(y!) is 0.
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
  return args.family(1) == Family::poisson || args.family(2) == Family::poisson || args.family(3) == Family::poisson;
}

}  // namespace

bool CaseLayout::matches(const KernelArgs& args) const {
  const bool pois = any_poisson(args);
  const std::int32_t oc = args.ioff(1) != 0 ? args.offcol(1) : 0;
  // A layout holding log(y!) also serves a model without counts, but one built without it cannot
  // serve a Poisson response.
  return ncase > 0 && rows && nobs == args.nobs && nx == args.nx && ncase == args.ncase(1) &&
         ncase2 == args.ncase(2) && offset_column == oc && (poisson || !pois) && x_data == args.x.data() &&
         y_data == args.y.data() && icase_data == args.icase.data() && risk_data == args.risk.data();
}

namespace {

// Where each level-3 case's level-2 cases begin, when the level-3 counts
// add up to the level-2 cases (so that no walk leaves the data).
void lay_out_level3(const KernelArgs& args, CaseLayout& lay) {
  const std::int32_t ncase2 = args.ncase(2);
  if (ncase2 < 1 || args.icase.size() < 2 * static_cast<std::size_t>(ncase2)) return;
  lay.first_l2.resize(static_cast<std::size_t>(ncase2) + 1);
  std::int64_t l2 = 0;
  for (std::int32_t c3 = 1; c3 <= ncase2; ++c3) {
    lay.first_l2[static_cast<std::size_t>(c3 - 1)] = static_cast<std::int32_t>(l2);
    const std::int32_t k = args.level3_size(c3);
    // The running total is 64-bit and stays within ncase, so the sum cannot wrap. With ncase = 5,
    // sizes 2, 3 give starts 0, 2, 5; sizes 2, 4 stop here at 6, and sizes 2, 2 fail the total
    // check below.
    if (k < 0 || l2 + k > lay.ncase) {
      lay.first_l2.clear();
      return;
    }
    l2 += k;
  }
  if (l2 != lay.ncase) {
    lay.first_l2.clear();
    return;
  }
  lay.first_l2[static_cast<std::size_t>(ncase2)] = lay.ncase;
  lay.level3 = true;
}

void risk_range(std::span<const std::int32_t> risk, std::size_t n, std::int32_t& low, std::int32_t& high) {
  // Too short an array leaves both bounds as the caller set them.
  if (risk.size() < n) return;
  if (n == 0) {
    low = 1;  // nothing to check
    return;
  }
  low = high = risk[0];
  for (std::size_t i = 1; i < n; ++i) {
    low = std::min(low, risk[i]);
    high = std::max(high, risk[i]);
  }
}

// The observations of cases 2 .. ncase split into nprocs runs of whole cases
// of about equal numbers of observations: run p begins with the first case
// that begins at or after its share. Runs may be empty.
CaseRun observation_share(const CaseLayout& lay, std::int32_t nprocs, std::int32_t rank) {
  const std::int64_t from = lay.first[1], to = lay.first[static_cast<std::size_t>(lay.ncase)];
  auto case_at = [&](std::int64_t p) {
    const std::int64_t obs = from + (to - from) * p / nprocs;
    // The first case c >= 2 whose first observation is obs or later.
    const auto it = std::lower_bound(lay.first.begin() + 1, lay.first.begin() + lay.ncase, obs);
    return static_cast<std::int32_t>(it - lay.first.begin()) + 1;
  };
  return CaseRun{case_at(rank), case_at(rank + 1)};
}

// The rows of case 1 and of this process's cases, one run after the other.
void lay_out_rows(const KernelArgs& args, CaseLayout& lay) {
  const std::int32_t nx = args.nx;
  const auto nobs_z = static_cast<std::size_t>(args.nobs);
  const std::size_t one = static_cast<std::size_t>(lay.size(1));
  const std::size_t own_from = static_cast<std::size_t>(lay.first[static_cast<std::size_t>(lay.own.first - 1)] - 1);
  const std::size_t own_to = static_cast<std::size_t>(lay.first[static_cast<std::size_t>(lay.own.end - 1)] - 1);
  lay.own_from = static_cast<std::int32_t>(own_from);
  lay.shift = static_cast<std::int32_t>(own_from - one);
  const std::size_t rows = one + (own_to - own_from);
  auto for_rows = [&](auto&& put) {
    for (std::size_t i = 0; i < one; ++i) put(i, i);
    for (std::size_t i = own_from; i < own_to; ++i) put(i, i - own_from + one);
  };
  lay.xrow.resize(rows * static_cast<std::size_t>(nx));
  for (std::int32_t j = 1; j <= nx; ++j) {
    const double* col = args.x.data() + static_cast<std::size_t>(j - 1) * nobs_z;
    double* out = lay.xrow.data() + (j - 1);
    for_rows([&](std::size_t i, std::size_t r) { out[r * static_cast<std::size_t>(nx)] = col[i]; });
  }
  lay.offset.assign(rows, 0.0);
  if (lay.offset_column > 0) {
    const double* col = args.x.data() + static_cast<std::size_t>(lay.offset_column - 1) * nobs_z;
    for_rows([&](std::size_t i, std::size_t r) { lay.offset[r] = col[i]; });
  }
  lay.poisson = any_poisson(args);
  if (lay.poisson) {
    lay.logfact.resize(rows);
    for_rows([&](std::size_t i, std::size_t r) { lay.logfact[r] = log_factorial(args.y[i]); });
  }
  lay.rows = true;
}

// Whether the evaluations of args share out the level-2 cases (the
// three-level kernel shares its level-3 cases, and the adaptive points of
// its level-2 cases are found on every process).
bool shares_level2_cases(const KernelArgs& args) {
  return mpi_info.nprocs > 1 && args.kind != ModelKind::three_level;
}

CaseRun count_share(std::int32_t ncase, std::int32_t nprocs, std::int32_t rank) {
  const std::int64_t m = std::max(ncase - 1, 0);
  return CaseRun{static_cast<std::int32_t>(2 + m * rank / nprocs), static_cast<std::int32_t>(2 + m * (rank + 1) / nprocs)};
}

}  // namespace

CaseLayout build_case_layout(const KernelArgs& args, bool rows) {
  CaseLayout lay;
  const std::int32_t ncase = args.ncase(1);
  if (!kernel::case_structure_fits(args) || args.nx < 0) return lay;

  lay.first.resize(static_cast<std::size_t>(ncase) + 1);
  std::int32_t next = 1;
  for (std::int32_t c = 1; c <= ncase; ++c) {
    lay.first[static_cast<std::size_t>(c - 1)] = next;
    const std::int32_t n = args.case_size(c);
    next += n;
    lay.largest = std::max(lay.largest, n);
  }
  lay.first[static_cast<std::size_t>(ncase)] = next;
  const std::size_t used = static_cast<std::size_t>(next - 1);

  lay.nobs = args.nobs;
  lay.nx = args.nx;
  lay.ncase = ncase;
  lay.ncase2 = args.ncase(2);
  lay.offset_column = args.ioff(1) != 0 ? args.offcol(1) : 0;
  lay.x_data = args.x.data();
  lay.y_data = args.y.data();
  lay.icase_data = args.icase.data();
  lay.risk_data = args.risk.data();
  lay_out_level3(args, lay);
  risk_range(args.risk, used, lay.risk_low, lay.risk_high);
  risk_range(args.risk, static_cast<std::size_t>(args.nobs), lay.risk_all_low, lay.risk_all_high);
  lay.own = shares_level2_cases(args) ? observation_share(lay, mpi_info.nprocs, mpi_info.myrank)
                                      : CaseRun{2, ncase + 1};
  if (rows) lay_out_rows(args, lay);
  return lay;
}

CaseRun own_cases(const KernelArgs& args, std::int32_t ncase) {
  if (mpi_info.nprocs <= 1) return CaseRun{2, ncase + 1};
  const CaseLayout* lay = args.layout;
  if (lay != nullptr && lay->ncase == ncase && shares_level2_cases(args) && lay->matches(args)) return lay->own;
  return count_share(ncase, mpi_info.nprocs, mpi_info.myrank);
}

}  // namespace tovik
