#pragma once
// The results array `beta` and its six regions. The array holds
// maxpar(maxpar + 5) values; the regions follow one another without gaps, so
// every one of them is found from the start of the array and `maxpar`:
//
//   est     maxpar values     the estimates, in parameter order
//   alias   maxpar values     alias code: 0 estimated, -1 intrinsically
//                             aliased, +1 found aliased by the fit
//   calias  maxpar values     1.0 where the last factorisation found the
//                             parameter aliased
//   cov     packed maxpar     covariance of the estimates
//   score   maxpar values     score of the last evaluation
//   hess    packed maxpar     information of the last evaluation

#include <cstdint>
#include <span>

#include "base/packed.hpp"
#include "frame/arrays.hpp"

namespace tovik {

struct BetaRegions {
  Span1<double> est, alias, calias, cov, score, hess;

  static BetaRegions of(Span1<double> beta, std::int32_t maxpar) {
    const std::int64_t m = maxpar;
    const std::int64_t npk = static_cast<std::int64_t>(packed_length(maxpar));
    BetaRegions r;
    r.est = Span1<double>(beta.data(), m);
    r.alias = Span1<double>(beta.data() + m, m);
    r.calias = Span1<double>(beta.data() + 2 * m, m);
    r.cov = Span1<double>(beta.data() + 3 * m, npk);
    r.score = Span1<double>(beta.data() + 3 * m + npk, m);
    r.hess = Span1<double>(beta.data() + 4 * m + npk, npk);
    return r;
  }
};

// The first n values of a 1-based view as a span for the packed routines.
inline std::span<double> leading(Span1<double> v, std::int64_t n) {
  return std::span<double>(v.data(), static_cast<std::size_t>(n < 0 ? 0 : n));
}

// The alias code as the reports and the driver read it: the nearest of -1,
// 0 and +1; a value that is not a number counts as found aliased.
inline std::int32_t alias_code(double a) {
  if (a != a) return 1;
  return a > 0.5 ? 1 : (a < -0.5 ? -1 : 0);
}

}  // namespace tovik
