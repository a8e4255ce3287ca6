#pragma once
// The case structure that the random-effects and fixed-effects fits walk.
// The observations are never sorted: they must come grouped by case, in
// ascending order of the case codes, and a case is a run of consecutive rows
// of x. In a three-level model the level-2 cases are the runs of equal
// level-2 codes within each level-3 case.

#include <cstdint>
#include <vector>

#include "base/quadrature.hpp"
#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

struct CaseStructure {
  // icase(2, nobs): icase(1, c) observations of (level-2) case c, icase(2, c3)
  // level-2 cases of level-3 case c3.
  std::vector<std::int32_t> icase;
  // endind(ncase(1), 2): endind(c, 1) = 1 when every response of case c is
  // 0, endind(c, 2) = 1 when every response is non-zero.
  std::vector<std::int32_t> endind;
  std::int32_t maxl2 = 0;    // largest group at the top level
  std::int32_t nsingle = 0;  // groups of one member at the top level
  std::int32_t ncase1 = 0;   // leading dimension of endind

  std::int32_t& counts(int level, std::int64_t c) { return icase[static_cast<std::size_t>((c - 1) * 2 + level - 1)]; }
  std::int32_t counts(int level, std::int64_t c) const {
    return icase[static_cast<std::size_t>((c - 1) * 2 + level - 1)];
  }
  std::int32_t& endpoint(std::int64_t c, int k) { return endind[static_cast<std::size_t>((k - 1) * ncase1 + c - 1)]; }
  std::int32_t endpoint(std::int64_t c, int k) const {
    return endind[static_cast<std::size_t>((k - 1) * ncase1 + c - 1)];
  }
};

enum class CaseEnding { built, stop, abandon };

// Counts the cases from the case variables in columns casecol(1) (level 2)
// and casecol(2) (level 3, when ncasev = 2) of x (nobs rows, column-major)
// into ncase and cs, and stores each top-level group's size as a double in
// y(nobs + c). Writes the message of a rejected structure: a decreasing code
// stops the fit, a structure without room in y abandons it.
CaseEnding build_case_structure(Span1<double> x, std::int32_t nobs, std::int32_t ncasev,
                                const Array1<std::int32_t, 2>& casecol, Array1<std::int32_t, 2>& ncase, Span1<double> y,
                                CaseStructure& cs);

// The endpoint flags of every (level-2) case from the responses y(1..nobs),
// also stored as doubles in y(nobs + ncase1 + c) and y(nobs + 2 ncase1 + c).
void set_endpoint_flags(Span1<double> y, std::int32_t nobs, Family family1, std::int32_t ncase1,
                        CaseStructure& cs);

// Dimension d of quad gets the nmass(d)-point rule, d = 1..3. False when a
// count has no rule (quad is then partly filled).
bool fill_quad(Quad& quad, const Array1<std::int32_t, 3>& nmass);

}  // namespace tovik
