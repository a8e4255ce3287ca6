/*
 * Prints three storage accounts, for the data, response and parameter arrays, and then the limits
 * on variables and parameters. Each account opens with the installed capacity, lists amounts
 * implied by the current counts and the kind of fit in `ifit`, and closes with the remainder. The
 * figures come from formulas on RunState and data_space, not from the arrays themselves, so they
 * hold only while the formulas match how a fit uses its storage.
 */
#include "reports/limits_report.hpp"

#include <cstdint>
#include <string_view>

#include "frame/blocks.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The amounts are products of capacities and counts, which pass 32 bits
// long before the capacities do: they are all worked out in 64 bits.
void amount(std::string_view label, std::int64_t value) { wrtlin(Line().A(label).I(9, value)); }

void heading(std::string_view title, std::string_view underline) {
  newlin();
  wrtlin(title);
  wrtlin(underline);
}

constexpr std::string_view installed = "    Space installed:______________________";
constexpr std::string_view left_over = "    Space left:___________________________";

void data_array(const RunState& rs) {
  const std::int64_t nobs = rs.nobs;
  const std::int64_t npar = rs.npar;
  heading("    Data array", "    __________");
  amount(installed, data_space.maxdat);
  const std::int64_t used = nobs * rs.ncol;
  amount("    Space used by data:                   ", used);
  std::int64_t left = data_space.maxdat - used;
  if (rs.ifit == 1) {
    // A block of npar by npar + 2 and two values per observation: 3 parameters and 100
    // observations give 3 * 5 + 200 = 215.
    const std::int64_t irls = npar * (npar + 2) + 2 * nobs;
    amount("    Workspace for irls algorithm:         ", irls);
    left -= irls;
  }
  amount(left_over, left);
}

void response_array(const RunState& rs) {
  const std::int64_t nobs = rs.nobs;
  const std::int64_t cases = rs.ncase(1);
  const std::int64_t size = 4 * static_cast<std::int64_t>(data_space.maxobs);
  heading("    Response array", "    ______________");
  amount(installed, size);
  if (rs.ifit >= 0) amount("    Space used by y-variate:              ", nobs);
  std::int64_t left = size;
  if (rs.ifit == 1) left -= nobs;
  if (rs.ifit == 0) {
    // A Poisson response counts one product per case, other families two: 20 cases give 20 or 40.
    const std::int64_t products = rs.family(1) == Family::poisson ? cases : 2 * cases;
    amount("    Space used by case structure:         ", cases);
    amount("    Space used by y-variate products:     ", products);
    left -= nobs + products;
  }
  amount(left_over, left);
}

void parameter_array(const RunState& rs) {
  const std::int64_t npar = rs.npar;
  const std::int64_t maxpar = data_space.maxpar;
  // One triangle of a symmetric matrix with its diagonal, 10 for 4 parameters. One of npar and
  // npar + 1 is even, so the division is exact.
  const std::int64_t triangle = npar * (npar + 1) / 2;
  heading("    Parameter array", "    _______________");
  std::int64_t left = maxpar * (maxpar + 5);
  amount(installed, left);
  if (rs.ifit >= 0) {
    amount("    Space used by estimates:              ", npar);
    amount("    Space used by aliasing:               ", 2 * npar);
    left -= 3 * npar;
  }
  if (rs.ifit == 1) {
    amount("    Space used by covariances:            ", triangle);
    left -= triangle;
  }
  if (rs.ifit == 0 || rs.ifit == 2) {
    amount("    Space used by scores:                 ", npar);
    amount("    Space used by Hessian:                ", triangle);
    amount("    Space used by covariances:            ", triangle);
    // Scores and two triangles together: 4 + 10 + 10 = 24 = 4 * 6 for 4 parameters. With the 3 *
    // npar taken off above, npar == maxpar leaves exactly 0.
    left -= npar * (npar + 2);
  }
  amount(left_over, left);
}

}  // namespace

void dislim(const RunState& rs) {
  data_array(rs);
  response_array(rs);
  parameter_array(rs);
  newlin();
  wrtlin(Line().A("    Maximum number of variables  = ").I(6, data_space.maxvar));
  wrtlin(Line().A("    Maximum number of parameters = ").I(6, data_space.maxpar));
  newlin();
}

}  // namespace tovik
