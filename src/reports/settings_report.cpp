/*
 * Lists the current settings as label and value rows, grouped into numeric controls, mass points,
 * model and families, switches and endpoints, and start values. It reads RunState alone and does
 * not test `ifit`, so it prints the same way whether or not a valid fit exists. The small word
 * functions turn enumerators and flags into text, and the row functions place it. Throughout,
 * `iuni` decides between plain labels and labels numbered by response.
 */
#include "reports/settings_report.hpp"

#include <string>
#include <string_view>

#include "base/model_kind.hpp"
#include "frame/fixed_text.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Labels are padded to the column where their kind of value starts: start
// values and criteria (G12.5) after 30, words and counts after 31, mass
// points (I3) after 33.
void real_row(std::string_view label, double value) { wrtlin(Line().A(pad_to(label, 30)).G(12, 5, value)); }
// Ends in column 31 + 5 = 36, as does a mass point row with 33 + 3, so the integers line up on the
// right. Labels have to fit their pad width for this; the longest one here, "    Initial
// Correlation [1,2]", has 29 characters.
void count_row(std::string_view label, std::int32_t value) { wrtlin(Line().A(pad_to(label, 31)).I(5, value)); }
void mass_row(std::string_view label, std::int32_t value) { wrtlin(Line().A(pad_to(label, 33)).I(3, value)); }
void word_row(std::string_view label, std::string_view word) { wrtlin(Line().A(pad_to(label, 31)).A(word)); }

std::string_view on_off(bool on) { return on ? "ON" : "OFF"; }

std::string_view arithmetic_word(Arithmetic arith) { return arith == Arithmetic::accurate ? "ACCURATE" : "FAST"; }

// The first adaptive rule is shown without a letter. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point to a newly added rule; until it has a
// case, the last return shows it as GAUSSIAN.
std::string_view quadrature_word(QuadratureRule cquad) {
  switch (cquad) {
    case QuadratureRule::adaptive_a: return "ADAPTIVE";
    case QuadratureRule::adaptive_b: return "ADAPTIVE-B";
    case QuadratureRule::adaptive_c: return "ADAPTIVE-C";
    case QuadratureRule::adaptive_d: return "ADAPTIVE-D";
    case QuadratureRule::gaussian: return "GAUSSIAN";
  }
  return "GAUSSIAN";
}

// TRIVARIATE is the fallback: it appears whenever neither iuni nor ibiv is set, without a look at
// itri.
std::string_view model_word(const RunState& rs) {
  if (rs.iuni != 0) return "UNIVARIATE";
  if (rs.ibiv != 0) return "BIVARIATE";
  return "TRIVARIATE";
}

std::string_view family_word(Family family) {
  switch (family) {
    case Family::binary: return "BINOMIAL";
    case Family::linear: return "GAUSSIAN";
    case Family::poisson: return "POISSON";
    case Family::ordered: return "ORDERED";
  }
  return "";
}

// Linear and Poisson responses have one link each; only binary and ordered
// responses show the link that LINK chose.
std::string_view link_word(Family family, Link link) {
  if (family == Family::linear) return "IDENTITY";
  if (family == Family::poisson) return "LOG";
  if (link == Link::cloglog) return "COMPLEMENTARY LOG-LOG";
  if (link == Link::probit) return "PROBIT";
  return "LOGIT";
}

std::string_view endpoints_word(Endpoints endtyp) {
  switch (endtyp) {
    case Endpoints::left: return "LEFT ONLY";
    case Endpoints::right: return "RIGHT ONLY";
    case Endpoints::both: return "BOTH";
    case Endpoints::none: return "NONE";
  }
  return "NONE";
}

// Gives "    Family [2]" for k = 2. The string is a temporary, which is enough for the row
// functions' string_view parameter because it lives until the end of the calling statement; a view
// kept longer would dangle.
std::string numbered(std::string_view label, int k) { return std::string(label) + " [" + std::to_string(k) + "]"; }

void heading() {
  newlin();
  wrtlin("    Setting                    Value");
  wrtlin("    " + std::string(38, '_'));
  newlin();
}

void numeric_settings(const RunState& rs) {
  real_row("    Orthogonality Constant", rs.alpha);
  real_row("    Aliasing Tolerance", rs.tol);
  real_row("    Convergence Criterion", rs.conver);
  count_row("    Maximum Iterations", rs.maxit);
  count_row("    Approximate Iterations", rs.approx);
  word_row("    Arithmetic", arithmetic_word(rs.arith));
  word_row("    Quadrature", quadrature_word(rs.cquad));
}

// The loops take their count from here, while model_word and start_values test iuni, ibiv and itri
// themselves. The two sources must agree, or the rows would not fit the model named above them.
int responses(const RunState& rs) { return model_settings(rs).responses(); }

// Starts without a blank line, unlike the sections after it, so its rows continue the numeric
// settings.
void mass_points(const RunState& rs) {
  if (rs.iuni != 0) {
    mass_row("    Mass Points", rs.nmass(1));
    return;
  }
  for (int k = 1; k <= responses(rs); ++k) mass_row(numbered("    Mass Points", k), rs.nmass(k));
}

void model_and_families(const RunState& rs) {
  newlin();
  word_row("    Model", model_word(rs));
  if (rs.iuni != 0) {
    word_row("    Family", family_word(rs.family(1)));
    word_row("    Link", link_word(rs.family(1), rs.link(1)));
    return;
  }
  for (int k = 1; k <= responses(rs); ++k) {
    word_row(numbered("    Family", k), family_word(rs.family(k)));
    word_row(numbered("    Link", k), link_word(rs.family(k), rs.link(k)));
  }
  // Reached only with several responses, as the univariate branch has already returned.
  word_row("    Correlation", on_off(rs.icorr != 0));
}

void switches_and_endpoints(const RunState& rs) {
  newlin();
  word_row("    Offset", on_off(rs.ioff(1) != 0 || rs.ioff(2) != 0 || rs.ioff(3) != 0));
  word_row("    Dependent", on_off(rs.idep != 0));
  word_row("    Endpoints", endpoints_word(rs.endtyp));
  if (has_left(rs.endtyp)) real_row("    Initial Left Endpoint", rs.endpt0);
  if (has_right(rs.endtyp)) real_row("    Initial Right Endpoint", rs.endpt1);
}

// The meaning of scale(2) depends on the model: the level 2 scale of a univariate model with two
// case variables, otherwise the scale of response 2. Sigma rows appear for linear responses only,
// so response numbers can have gaps, such as [1] and [3].
void start_values(const RunState& rs) {
  newlin();
  if (rs.iuni != 0) {
    if (rs.family(1) == Family::linear) real_row("    Initial Sigma", rs.sigma(1));
    real_row("    Initial Scale", rs.scale(1));
    if (rs.ncasev == 2) real_row("    Initial Level 2 Scale", rs.scale(2));
    return;
  }
  for (int k = 1; k <= responses(rs); ++k) {
    if (rs.family(k) == Family::linear) real_row(numbered("    Initial Sigma", k), rs.sigma(k));
  }
  real_row("    Initial Scale [1]", rs.scale(1));
  real_row("    Initial Scale [2]", rs.scale(2));
  if (rs.itri == 0) {
    if (rs.icorr != 0) real_row("    Initial Correlation", rs.rho(1));
    return;
  }
  // From here on the model is trivariate. The correlations are stored by pairs in the order (1,2),
  // (1,3), (2,3); a bivariate model uses only rho(1), shown above without a pair number.
  real_row("    Initial Scale [3]", rs.scale(3));
  if (rs.icorr != 0) {
    real_row("    Initial Correlation [1,2]", rs.rho(1));
    real_row("    Initial Correlation [1,3]", rs.rho(2));
    real_row("    Initial Correlation [2,3]", rs.rho(3));
  }
}

}  // namespace

void disset(const RunState& rs) {
  heading();
  numeric_settings(rs);
  mass_points(rs);
  model_and_families(rs);
  switches_and_endpoints(rs);
  start_values(rs);
  newlin();
}

}  // namespace tovik
