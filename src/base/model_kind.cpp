/*
 * Decides whether the settings of a run make a model and of which kind, and how many scale and
 * correlation parameters that kind carries. model_settings takes the switches out of the run
 * state; model_kind then applies the rules on the responses, the choice of kernel in kernel_kind
 * and two last rules, and stops at the first refusal. The order of the tests therefore decides
 * which error line comes back when several settings clash at once. Refusals are returned, not
 * written here.
 */
#include "base/model_kind.hpp"

#include "frame/run_state.hpp"

namespace tovik {

// Looks only at the responses in use: with responses() at 1, a Family::linear left in family(2) is
// not found.
bool ModelSettings::any_family(Family f) const {
  for (int r = 1; r <= responses(); ++r)
    if (family(r) == f) return true;
  return false;
}

bool ModelSettings::any_link(Link l) const {
  for (int r = 1; r <= responses(); ++r)
    if (link(r) == l) return true;
  return false;
}

ModelSettings model_settings(const RunState& rs) {
  ModelSettings s;
  s.ibiv = rs.ibiv;
  s.itri = rs.itri;
  s.iord = rs.iord;
  s.ncasev = rs.ncasev;
  s.idep = rs.idep;
  s.ieqs = rs.ieqs;
  s.endtyp = rs.endtyp;
  s.ifit = rs.ifit;
  s.icorr = rs.icorr;
  s.family = rs.family;
  s.link = rs.link;
  return s;
}

namespace {

// The rules on the families, links and endpoints of the responses, which
// hold whatever the kind.
std::string_view response_refusal(const ModelSettings& s) {
  // Links other than the logit belong to binary (and ordered) responses.
  for (int r = 1; r <= s.responses(); ++r) {
    if (s.family(r) != Family::ordered && s.family(r) != Family::binary && s.link(r) != Link::logit) {
      return "    *** ERROR *** NON-BINOMIAL/PROBIT OR CLOGLOG";
    }
  }
  bool check_endpoint_families = true;
  if (s.ibiv != 0) {
    const bool first = s.family(1) == Family::ordered, second = s.family(2) == Family::ordered;
    // Both responses must be ordered or neither. Past this test `first` speaks for the pair, so an
    // ordered pair skips the family and endpoint rules below.
    if (first != second) return "    *** ERROR *** ORDERED/NON-ORDERED NOT ALLOWED";
    check_endpoint_families = !first;
  }
  if (check_endpoint_families) {
    std::string_view refused;
    const Family f = s.family(1);
    const Endpoints e = s.endtyp;
    // At most one of these five conditions can hold, so their order does not matter. Poisson with
    // Endpoints::left matches none of them.
    if (f == Family::poisson && e == Endpoints::both) refused = "    *** ERROR *** POISSON/ENDPOINTS";
    if (f == Family::poisson && e == Endpoints::right) refused = "    *** ERROR *** POISSON/RIGHT ENDPOINT";
    if (f == Family::linear && e == Endpoints::both) refused = "    *** ERROR *** LINEAR/ENDPOINTS";
    if (f == Family::linear && e == Endpoints::left) refused = "    *** ERROR *** LINEAR/LEFT ENDPOINT";
    if (f == Family::linear && e == Endpoints::right) refused = "    *** ERROR *** LINEAR/RIGHT ENDPOINT";
    if (!refused.empty()) return refused;
  }
  // Endpoints need a single response that is not ordered. A binary pair with both endpoints passes
  // the family rules above and is stopped here.
  if (s.endtyp != Endpoints::none && (s.responses() != 1 || s.ordered())) return "    *** ERROR *** ENDPOINTS!";
  if (s.ieqs != 0 && s.ibiv == 0) return "    *** ERROR *** Equal scale parameters available for bivariate models only";
  // The refusals are views of string literals, which live as long as the program, so a caller may
  // keep them.
  return {};
}

}  // namespace

KindCheck kernel_kind(const ModelSettings& s) {
  const bool random_effects = s.ifit == 0;
  // Fit type 0 has random effects and a kernel, fit type 2 a kernel without them. Other fit types
  // pass the rules guarded by these two flags and still get a kind.
  const bool kernel = s.ifit == 0 || s.ifit == 2;
  const bool two_levels = s.ncasev == 2;
  const bool ordered = s.ordered();
  const bool endpoints = s.endtyp != Endpoints::none;
  // The kind in a refusal is only a filler. Since univariate is also a proper result, callers must
  // test the refusal before they use the kind.
  auto refuse = [](std::string_view line) { return KindCheck{ModelKind::univariate, line}; };

  // The ordered kernels model categories whatever the family says.
  if (kernel && ordered && s.any_family(Family::linear)) {
    return refuse("    *** ERROR *** LINEAR RESPONSES NOT ALLOWED IN ORDERED MODELS");
  }
  if (kernel && ordered && s.any_family(Family::poisson)) {
    return refuse("    *** ERROR *** POISSON RESPONSES NOT ALLOWED IN ORDERED MODELS");
  }
  // Cut points take the logit or the probit link only.
  if (kernel && ordered && s.any_link(Link::cloglog)) {
    return refuse("    *** ERROR *** COMPLEMENTARY LOG-LOG LINK NOT ALLOWED IN ORDERED MODELS");
  }
  // itri is tested before ibiv, as in responses(), so with both set the two agree on a trivariate
  // model.
  if (s.itri != 0) {
    if (kernel && ordered) return refuse("    *** ERROR *** ORDERED RESPONSES NOT ALLOWED IN TRIVARIATE MODELS");
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN TRIVARIATE MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN TRIVARIATE MODELS");
    return {ModelKind::trivariate, {}};
  }
  if (s.ibiv != 0) {
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN BIVARIATE MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN BIVARIATE MODELS");
    if (ordered) {
      if (random_effects && s.ieqs != 0) {
        return refuse("    *** ERROR *** EQUAL SCALES NOT ALLOWED IN BIVARIATE ORDERED MODELS");
      }
      return {ModelKind::bivariate_ordered, {}};
    }
    return {s.ieqs != 0 ? ModelKind::bivariate_equal_scale : ModelKind::bivariate, {}};
  }
  if (ordered) {
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN ORDERED MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN ORDERED MODELS");
    return {ModelKind::ordered, {}};
  }
  // Endpoints belong to the two-level kernel alone.
  if (two_levels) {
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN THREE-LEVEL MODELS");
    if (kernel && endpoints) return refuse("    *** ERROR *** ENDPOINTS NOT ALLOWED IN THREE-LEVEL MODELS");
    return {ModelKind::three_level, {}};
  }
  // Reached with one response that is not ordered and ncasev other than 2. With two case variables
  // and idep set, fit type 2 has already ended as three_level.
  if (s.idep != 0) {
    if (kernel && endpoints) return refuse("    *** ERROR *** ENDPOINTS NOT ALLOWED IN DEPENDENT MODELS");
    return {ModelKind::dependent, {}};
  }
  return {ModelKind::univariate, {}};
}

KindCheck model_kind(const ModelSettings& s) {
  const std::string_view responses = response_refusal(s);
  if (!responses.empty()) return {ModelKind::univariate, responses};
  KindCheck found = kernel_kind(s);
  if (!found.refusal.empty()) return found;
  // Returned before after_warnings is set, so the flag stays false here although the kind is
  // known.
  if (s.ifit == 3 && s.ncasev > 1) return {found.kind, "    *** ERROR *** Fixed Effects available for univariate models only"};
  // The rules on the parameters of the kind found: its kind is known, and
  // the model checks warn of its quadrature first.
  found.after_warnings = true;
  // response_refusal has already turned away ieqs without ibiv. This test does not depend on the
  // fit type.
  if (s.ieqs != 0 && s.icorr == 0) {
    found.refusal = "    *** ERROR *** Constrained random effects models must be correlated";
    return found;
  }
  return found;
}

// Scales do not follow the number of responses: dependent and three_level have one response but
// two scales, and bivariate_equal_scale has two responses that share one. A new kind needs a case
// here, or it falls through to 0.
std::int32_t scale_count(ModelKind k) {
  switch (k) {
    case ModelKind::univariate:
    case ModelKind::ordered:
    case ModelKind::bivariate_equal_scale:
      return 1;
    case ModelKind::dependent:
    case ModelKind::three_level:
    case ModelKind::bivariate:
    case ModelKind::bivariate_ordered:
      return 2;
    case ModelKind::trivariate:
      return 3;
  }
  return 0;
}

// One correlation for each pair of responses: two responses give 1, three give 3 * 2 / 2 = 3. The
// two effects of three_level belong to one response and add none.
std::int32_t correlation_count(ModelKind k, std::int32_t icorr) {
  if (icorr == 0) return 0;
  switch (k) {
    case ModelKind::univariate:
    case ModelKind::dependent:
    case ModelKind::three_level:
    case ModelKind::ordered:
      return 0;
    case ModelKind::bivariate:
    case ModelKind::bivariate_equal_scale:
    case ModelKind::bivariate_ordered:
      return 1;
    case ModelKind::trivariate:
      return 3;
  }
  return 0;
}

}  // namespace tovik
