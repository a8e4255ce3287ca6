/*
 * Checks a call's arrays before they are indexed, zeroes and tests its results, sums values over
 * processes and prints the trace block. The two fit checks only return a verdict and leave ifail
 * alone. The shell clears the results before a kernel's set-up, so clearing can't rely on those
 * checks having passed. The frame then tests the results for finiteness on each process before
 * summing, and again once the information is in its final form.
 */
#include "kernels/kernel_frame.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/writers.hpp"

namespace tovik::kernel {

bool case_structure_fits(const KernelArgs& a) {
  const std::int64_t nobs = a.nobs;
  const std::int64_t ncase = a.ncase(1);
  if (nobs < 0 || ncase < 1) return false;
  if (static_cast<std::int64_t>(a.icase.size()) < 2 * ncase) return false;
  if (static_cast<std::int64_t>(a.y.size()) < nobs) return false;
  // An offset column may lie beyond the nx covariates, so x must reach the larger of the two: nx =
  // 3 with the offset in column 5 and 100 observations needs 500 entries.
  std::int64_t columns = std::max<std::int64_t>(a.nx, 0);
  if (a.ioff(1) != 0) {
    if (a.offcol(1) < 1) return false;
    columns = std::max<std::int64_t>(columns, a.offcol(1));
  }
  if (static_cast<std::int64_t>(a.x.size()) < columns * nobs) return false;
  std::int64_t total = 0;
  for (std::int32_t c = 1; c <= a.ncase(1); ++c) {
    const std::int32_t n = a.case_size(c);
    if (n < 0) return false;
    total += n;
    // Cases may cover fewer than nobs observations but never more; leaving at the first excess
    // also keeps the running total small.
    if (total > nobs) return false;
  }
  return true;
}

bool common_items_fit(const KernelArgs& a, int dims) { return common_items_fit(a, dims, a.ncase(1)); }

bool common_items_fit(const KernelArgs& a, int dims, std::int32_t cases) {
  const std::int64_t npar = a.npar;
  if (npar < 0 || a.nx < 0 || static_cast<std::int64_t>(a.est.size()) < npar) return false;
  if (a.ideriv < 1 || a.ideriv > 3) return false;
  // Row npar, column 0 is the first index past the packed lower triangle, hence its length: npar =
  // 3 gives 3 * 4 / 2 = 6.
  const std::size_t npk = packed_index0(a.npar, 0);
  if (a.ideriv >= 2 && (a.score.size() < static_cast<std::size_t>(npar) || a.hess.size() < npk)) return false;
  if (a.isel < 0 || a.isel > cases) return false;
  if (a.quad == nullptr) return false;
  for (int d = 1; d <= dims; ++d)
    if (a.nmass(d) < 1 || a.nmass(d) > max_mass_points) return false;
  if (a.iadapt > 0) {
    if (a.aquad == nullptr) return false;
    // Only a full evaluation centres and scales the points for each case. The stride is three per
    // case whatever dims is, so 10 cases need 30 entries even in one dimension.
    if (a.isel == 0) {
      const std::size_t need = static_cast<std::size_t>(cases) * 3;
      if (a.aqmean.size() < need || a.aqscal.size() < need) return false;
    }
  }
  return true;
}

void clear_results(KernelArgs& a) {
  a.loglik = 0.0;
  a.ifail = 0;
  // Clamped to the array's real length and to npar >= 0, because this runs on items not yet
  // checked.
  const std::size_t np = std::min(a.score.size(), static_cast<std::size_t>(std::max(a.npar, 0)));
  std::fill(a.score.begin(), a.score.begin() + static_cast<std::ptrdiff_t>(np), 0.0);
  const std::size_t npk = std::min(a.hess.size(), packed_index0(std::max(a.npar, 0), 0));
  std::fill(a.hess.begin(), a.hess.begin() + static_cast<std::ptrdiff_t>(npk), 0.0);
}

bool results_finite(const KernelArgs& a, bool with_loglik) {
  // A single-case evaluation leaves its value in logsel, a full one in loglik.
  if (with_loglik && !std::isfinite(a.isel == 0 ? a.loglik : a.logsel)) return false;
  if (a.ideriv < 2) return true;
  const std::size_t np = static_cast<std::size_t>(a.npar);
  for (std::size_t j = 0; j < np; ++j)
    if (!std::isfinite(a.score[j])) return false;
  const std::size_t npk = packed_index0(a.npar, 0);
  for (std::size_t p = 0; p < npk; ++p)
    if (!std::isfinite(a.hess[p])) return false;
  return true;
}

// In place: a sum needs no room that could fail on one process.
void sum_over_processes(std::int32_t& value) {
  int ierr = 0;
  mpi_allreduce(&value, &value, 1, mpi_integer, mpi_sum, mpi_comm_world, ierr);
}

void sum_over_processes(std::span<double> values) {
  if (values.empty()) return;
  int ierr = 0;
  mpi_allreduce(values.data(), values.data(), static_cast<int>(values.size()), mpi_double_precision, mpi_sum,
                mpi_comm_world, ierr);
}

void write_iteration_line(const KernelArgs& a) {
  Line line;
  line.A("Iteration ").I(4, a.iterno);
  // Convergence takes precedence, so a converged iteration doesn't show its step.
  if (a.istat == 4)
    line.A(" (converged)");
  else if (a.step != 1.0)
    line.A(" (step = ").F(6, 4, a.step).A(")");
  wrtlit(line);
}

void write_parameter_line(std::int32_t j, double value, double score, const TraceLabel& lab) {
  Line line;
  switch (lab.kind) {
    case TraceLabel::coefficient:
      line.A("beta(").I(3, j).A(") = ").G(14, 4, value).A(" [").F(14, 4, score).A("]");
      break;
    case TraceLabel::labelled:
      line.A(lab.text).G(14, 4, value).A(" [").F(14, 4, score).A("]");
      break;
    case TraceLabel::value_only:
      line.A(lab.text).G(14, 4, value);
      break;
  }
  wrtlit(line);
}

void write_trace_tail(const KernelArgs& a) {
  wrtlit(Line().A("gradient norm = ").F(14, 4, a.gnorm));
  wrtlit(Line().A("log likelihood = ").F(14, 4, a.loglik));
  newlit();
}

}  // namespace tovik::kernel
