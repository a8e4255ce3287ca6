#include "fit/case_structure.hpp"

#include <algorithm>

#include "frame/writers.hpp"

namespace tovik {
namespace {

void non_ascending() { wrtlin("    *** ERROR *** INVALID NON-ASCENDING CASE STRUCTURE"); }

}  // namespace

CaseEnding build_case_structure(Span1<double> x, std::int32_t nobs, std::int32_t ncasev,
                                const Array1<std::int32_t, 2>& casecol, Array1<std::int32_t, 2>& ncase, Span1<double> y,
                                CaseStructure& cs) {
  const int top = ncasev == 2 ? 2 : 1;
  const std::int64_t room = y.size();
  auto code = [&](std::int64_t i, int level) { return x(static_cast<std::int64_t>(casecol(level) - 1) * nobs + i); };

  cs.icase.assign(2 * static_cast<std::size_t>(std::max<std::int32_t>(nobs, 1)), 0);
  cs.endind.clear();
  cs.maxl2 = 0;
  cs.nsingle = 0;
  ncase(top) = 0;

  // Closes the group of n members that ends before the current observation.
  std::int32_t n = 1;
  auto close_group = [&](bool last) {
    const std::int32_t c = ncase(top) + 1;
    ncase(top) = c;
    const std::int64_t need = (last ? 3 * static_cast<std::int64_t>(c) : c) + nobs;
    if (need > room) {
      wrtlin("    *** ERROR *** TOO MANY CASES");
      return false;
    }
    y(nobs + c) = n;
    cs.counts(top, c) = n;
    cs.maxl2 = std::max(cs.maxl2, n);
    if (n == 1) ++cs.nsingle;
    n = 1;
    return true;
  };

  // Every comparison is written so that a code that is not a number falls
  // into the rejection.
  for (std::int64_t i = 2; i <= nobs; ++i) {
    const double a = code(i - 1, top), b = code(i, top);
    if (b > a) {
      if (!close_group(false)) return CaseEnding::abandon;
    } else if (b == a) {
      if (top == 1) {
        ++n;
      } else {
        const double d = code(i - 1, 1), e = code(i, 1);
        if (e > d) {
          ++n;
        } else if (!(e == d)) {
          non_ascending();
          return CaseEnding::stop;
        }
      }
    } else {
      non_ascending();
      return CaseEnding::stop;
    }
  }
  if (!close_group(true)) return CaseEnding::abandon;

  if (top == 2) {
    // Level-2 cases are the runs of equal level-2 codes, a run also ending
    // where the level-3 case does: a level-2 code shared by two level-3
    // cases makes two level-2 cases, so that every level-2 case is one run
    // of consecutive observations and the level-3 counts add up to ncase(1).
    ncase(1) = 0;
    n = 1;
    auto close_run = [&](bool last) {
      const std::int32_t k = ncase(1) + 1;
      ncase(1) = k;
      const std::int64_t need = (last ? 3 * static_cast<std::int64_t>(k) : k) + nobs;
      if (need > room) {
        wrtlin("    *** ERROR *** TOO MANY LEVEL 2 CASES");
        return false;
      }
      cs.counts(1, k) = n;
      n = 1;
      return true;
    };
    for (std::int64_t i = 2; i <= nobs; ++i) {
      const bool same = code(i, 1) == code(i - 1, 1) && code(i, 2) == code(i - 1, 2);
      if (same) {
        ++n;
      } else if (!close_run(false)) {
        return CaseEnding::abandon;
      }
    }
    if (!close_run(true)) return CaseEnding::abandon;
  }
  cs.ncase1 = ncase(1);
  return CaseEnding::built;
}

void set_endpoint_flags(Span1<double> y, std::int32_t nobs, Family family1, std::int32_t ncase1,
                        CaseStructure& cs) {
  cs.ncase1 = ncase1;
  cs.endind.assign(2 * static_cast<std::size_t>(std::max<std::int32_t>(ncase1, 0)), 0);
  const bool linear = family1 == Family::linear;
  const bool binomial = family1 == Family::binary;
  std::int64_t i = 0;
  for (std::int64_t c = 1; c <= ncase1; ++c) {
    bool all_zero = true, none_zero = true;
    for (std::int32_t k = 1; k <= cs.counts(1, c) && i < nobs; ++k) {
      const double v = y(++i);
      if (v != 0.0) all_zero = false;
      if (v == 0.0) none_zero = false;
    }
    cs.endpoint(c, 1) = !linear && all_zero ? 1 : 0;
    cs.endpoint(c, 2) = binomial && none_zero ? 1 : 0;
    y(nobs + ncase1 + c) = cs.endpoint(c, 1);
    y(nobs + 2 * static_cast<std::int64_t>(ncase1) + c) = cs.endpoint(c, 2);
  }
}

bool fill_quad(Quad& quad, const Array1<std::int32_t, 3>& nmass) {
  for (std::int32_t d = 1; d <= quadrature_dimensions; ++d) {
    if (!fill_quadrature(quad, d, nmass(d))) return false;
  }
  return true;
}

}  // namespace tovik
