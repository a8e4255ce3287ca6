#include "base/model_kind.hpp"

namespace tovik {

KindCheck model_kind(const ModelSwitches& s) {
  const bool random_effects = s.ifit == 0;
  const bool kernel = s.ifit == 0 || s.ifit == 2;
  const bool two_levels = s.ncasev == 2;
  auto refuse = [](std::string_view line) { return KindCheck{ModelKind::univariate, line}; };

  // The ordered kernels model categories whatever the family says.
  if (kernel && s.iord != 0 && s.linear) return refuse("    *** ERROR *** LINEAR RESPONSES NOT ALLOWED IN ORDERED MODELS");
  if (kernel && s.iord != 0 && s.poisson) return refuse("    *** ERROR *** POISSON RESPONSES NOT ALLOWED IN ORDERED MODELS");
  // Cut points take the logit or the probit link only.
  if (kernel && s.iord != 0 && s.cloglog) {
    return refuse("    *** ERROR *** COMPLEMENTARY LOG-LOG LINK NOT ALLOWED IN ORDERED MODELS");
  }
  if (s.itri != 0) {
    if (kernel && s.iord != 0) return refuse("    *** ERROR *** ORDERED RESPONSES NOT ALLOWED IN TRIVARIATE MODELS");
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN TRIVARIATE MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN TRIVARIATE MODELS");
    return {ModelKind::trivariate, {}};
  }
  if (s.ibiv != 0) {
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN BIVARIATE MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN BIVARIATE MODELS");
    if (s.iord != 0) {
      if (random_effects && s.ieqs != 0) {
        return refuse("    *** ERROR *** EQUAL SCALES NOT ALLOWED IN BIVARIATE ORDERED MODELS");
      }
      return {ModelKind::bivariate_ordered, {}};
    }
    return {s.ieqs != 0 ? ModelKind::bivariate_equal_scale : ModelKind::bivariate, {}};
  }
  if (s.iord != 0) {
    if (random_effects && two_levels) return refuse("    *** ERROR *** TWO CASE VARIABLES NOT ALLOWED IN ORDERED MODELS");
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN ORDERED MODELS");
    return {ModelKind::ordered, {}};
  }
  // Endpoints belong to the two-level kernel alone.
  if (two_levels) {
    if (random_effects && s.idep != 0) return refuse("    *** ERROR *** DEPENDENT NOT ALLOWED IN THREE-LEVEL MODELS");
    if (kernel && s.endpoints) return refuse("    *** ERROR *** ENDPOINTS NOT ALLOWED IN THREE-LEVEL MODELS");
    return {ModelKind::three_level, {}};
  }
  if (s.idep != 0) {
    if (kernel && s.endpoints) return refuse("    *** ERROR *** ENDPOINTS NOT ALLOWED IN DEPENDENT MODELS");
    return {ModelKind::dependent, {}};
  }
  return {ModelKind::univariate, {}};
}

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

std::int32_t correlation_count(ModelKind k, std::int32_t icorr) {
  if (icorr == 0) return 0;
  if (k == ModelKind::trivariate) return 3;
  return is_bivariate(k) ? 1 : 0;
}

}  // namespace tovik
