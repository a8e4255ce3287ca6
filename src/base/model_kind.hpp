#pragma once
// What a model is. The settings describe a model by a handful of switches
// (MODEL, ORDERED, DEPENDENT, EQSCALE, the number of case variables,
// ENDPOINTS); only some of their combinations are models that a likelihood
// kernel fits. The model checks work the kind out once, refuse a
// combination that has none, and everything after them (the parameter
// counts, the dispatcher, the optimiser, the reports) goes by the kind.

#include <cstdint>
#include <string_view>

#include "frame/arrays.hpp"
#include "frame/codes.hpp"

namespace tovik {

struct RunState;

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

// The settings of run_state that decide whether they make a model and of
// which kind: MODEL, ORDERED, DEPENDENT, EQSCALE, CORRELATED, the number of
// case variables, ENDPOINTS, the families and links, and the fit type,
// which decides whether the model has random effects (FIT) or goes through
// a kernel at all (FIT and fit type 2).
struct ModelSettings {
  std::int32_t ibiv = 0;
  std::int32_t itri = 0;
  std::int32_t iord = 0;
  std::int32_t ncasev = 1;
  std::int32_t idep = 0;
  std::int32_t ieqs = 0;
  Endpoints endtyp = Endpoints::none;
  std::int32_t ifit = 0;
  std::int32_t icorr = 1;
  Array1<Family, 3> family{{Family::binary, Family::binary, Family::binary}};
  Array1<Link, 3> link{{Link::logit, Link::logit, Link::logit}};

  // The number of responses (MODEL) and whether they are ordered (ORDERED,
  // or FAMILY o for the first response): the one place each is derived.
  int responses() const { return itri != 0 ? 3 : (ibiv != 0 ? 2 : 1); }
  bool ordered() const { return iord != 0; }
  // Some response of the model is of family f, or asks for link l.
  bool any_family(Family f) const;
  bool any_link(Link l) const;
};

ModelSettings model_settings(const RunState& rs);

struct KindCheck {
  ModelKind kind = ModelKind::univariate;
  // Empty when the settings make a model; otherwise the error line that
  // names the first combination that none does (the model checks write it).
  std::string_view refusal;
  // The refusal is of a rule on the parameters of the kind found (the kind
  // is set), which the model checks write after their warnings on it.
  bool after_warnings = false;
};

// Every rule on which settings make a model, in the order of their messages.
KindCheck model_kind(const ModelSettings& s);
// The part of those rules that picks the kernel: the kind of MODEL,
// ORDERED, DEPENDENT, EQSCALE, the case variables and ENDPOINTS, or the
// combination that no kernel fits.
KindCheck kernel_kind(const ModelSettings& s);

inline int responses(ModelKind k) {
  switch (k) {
    case ModelKind::univariate:
    case ModelKind::dependent:
    case ModelKind::three_level:
    case ModelKind::ordered:
      return 1;
    case ModelKind::bivariate:
    case ModelKind::bivariate_equal_scale:
    case ModelKind::bivariate_ordered:
      return 2;
    case ModelKind::trivariate:
      return 3;
  }
  return 1;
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
