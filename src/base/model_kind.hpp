#pragma once
// What a model is. The settings describe a model by a handful of switches
// (MODEL, ORDERED, DEPENDENT, EQSCALE, the number of case variables,
// ENDPOINTS); only some of their combinations are models that a likelihood
// kernel fits. The model checks work the kind out once, refuse a
// combination that has none, and everything after them (the parameter
// counts, the dispatcher, the optimiser, the reports) goes by the kind.

#include <cstdint>
#include <string_view>

namespace tovik {

enum class ModelKind {
  univariate,             // one response, a random effect per case
  dependent,              // one response, the effect scaled by observation kind
  three_level,            // one response, effects of level-2 and level-3 cases
  ordered,                // one ordered response
  bivariate,              // two responses, a scale each
  bivariate_equal_scale,  // two responses, one common scale
  bivariate_ordered,      // two ordered responses
  trivariate,             // three responses
};

// The switches of run_state that decide the kind, and the fit type, which
// decides whether the model has random effects (FIT) or goes through a
// kernel at all (FIT and fit type 2).
struct ModelSwitches {
  std::int32_t ibiv = 0;
  std::int32_t itri = 0;
  std::int32_t iord = 0;
  std::int32_t ncasev = 1;
  std::int32_t idep = 0;
  std::int32_t ieqs = 0;
  bool endpoints = false;
  std::int32_t ifit = 0;
  // Some response of the model is a count, or a linear response.
  bool poisson = false;
  bool linear = false;
  // Some response asks for the complementary log-log link.
  bool cloglog = false;
};

struct KindCheck {
  ModelKind kind = ModelKind::univariate;
  // Empty when the switches make a model; otherwise the error line that
  // names the combination no kernel fits.
  std::string_view refusal;
};

KindCheck model_kind(const ModelSwitches& s);

inline int responses(ModelKind k) {
  switch (k) {
    case ModelKind::bivariate:
    case ModelKind::bivariate_equal_scale:
    case ModelKind::bivariate_ordered:
      return 2;
    case ModelKind::trivariate:
      return 3;
    default:
      return 1;
  }
}
inline bool is_bivariate(ModelKind k) { return responses(k) == 2; }
inline bool is_ordered(ModelKind k) { return k == ModelKind::ordered || k == ModelKind::bivariate_ordered; }
// Random-effect dimensions of the quadrature: one per response, two for the
// level-2 and level-3 effects of a three-level model.
inline int random_effect_dimensions(ModelKind k) { return k == ModelKind::three_level ? 2 : responses(k); }

// The random-effect parameters of a model fitted with random effects.
std::int32_t scale_count(ModelKind k);
std::int32_t correlation_count(ModelKind k, std::int32_t icorr);

}  // namespace tovik
