#pragma once
// Where each group of a model's parameters lies in est: the coefficients of
// each response, the cut points of each ordered response, the residual
// standard deviations, the scales, the correlations and the endpoints, in
// that order. The model driver builds one layout for each optimiser fit
// (over the parameters that fit estimates) and one over all parameters for
// the fit record; the optimiser takes its sign rules and its factor
// coordinates from it, and the estimates report walks its ranges.

#include <array>
#include <cstdint>
#include <vector>

#include "base/model_kind.hpp"
#include "base/random_effect_coordinates.hpp"
#include "frame/arrays.hpp"

namespace tovik {

struct RunState;

// Parameters first .. first + count - 1 (1-based; empty when count is 0).
struct ParamRange {
  std::int32_t first = 1;
  std::int32_t count = 0;

  std::int32_t last() const { return first + count - 1; }
  bool contains(std::int32_t k) const { return k >= first && k <= last(); }
  // The i-th parameter of the range, i = 1..count.
  std::int32_t at(std::int32_t i) const { return first + i - 1; }
};

// What a trial point of the optimiser must satisfy, in the coordinates it
// steps in (factor coordinates where the model has them).
enum class Bound { none, positive, negative, non_negative };

// The counts a layout is built from, as the driver has them.
struct LayoutCounts {
  Array1<std::int32_t, 3> coefficients{};  // per response
  Array1<std::int32_t, 2> cuts{};          // per ordered response
  Array1<std::int32_t, 3> sigma_of{};      // response of the 1st, 2nd, 3rd sigma (0: none)
  std::int32_t nscale = 0;
  std::int32_t ncorr = 0;
  bool left = false;   // left endpoint (mass at 0)
  bool right = false;  // right endpoint (mass at 1)
};

// Parameters (in the optimiser's coordinates) whose signs can all be turned
// together without changing the likelihood, because they are the loadings
// of one standard normal random effect on the responses: turning the sign of
// that effect turns theirs. The first member, the lead, carries the sign
// rule of the group; a point whose lead breaks it is the same point as the
// one with the group's signs turned, where the rule holds. A scale whose
// maximum is 0 is thereby reached as a Newton step would reach an interior
// maximum.
struct SignFlip {
  std::array<std::int32_t, 3> members{};  // 1-based positions; the first `count` used
  int count = 0;
};

struct ParameterLayout {
  ModelKind kind = ModelKind::univariate;
  // The scales and correlations are those of random effects the fit
  // estimates; an initial homogeneous fit carries them along untouched.
  bool random_effects = false;

  Array1<ParamRange, 3> coefficients;  // per response
  Array1<ParamRange, 2> cuts;          // per ordered response
  ParamRange sigmas;
  Array1<std::int32_t, 3> sigma_of{};  // the response of each sigma
  ParamRange scales;
  ParamRange correlations;
  ParamRange endpoints;
  bool left = false, right = false;
  std::int32_t npar = 0;

  ParamRange all_coefficients() const { return {1, coefficients(1).count + coefficients(2).count + coefficients(3).count}; }
  std::int32_t left_endpoint() const { return left ? endpoints.first : 0; }
  std::int32_t right_endpoint() const { return right ? endpoints.last() : 0; }

  // The transformed slots of correlated multivariate random effects.
  FactorCoordinates factor() const;
  // The sign rule of parameter k (1..npar) at a trial point.
  Bound bound(std::int32_t k) const;
  // The groups of random-effect parameters whose signs turn together.
  std::vector<SignFlip> sign_flips() const;
};

ParameterLayout make_layout(ModelKind kind, bool random_effects, const LayoutCounts& counts);

// What the counts of a model of the given kind are made of: nx coefficient
// columns of which m1 belong to response 1 and m2 to response 2 (the
// trivariate model's third response has the rest), the categories of the
// ordered responses, the families, ENDPOINTS and CORRELATED.
struct CountItems {
  ModelKind kind = ModelKind::univariate;
  std::int32_t nx = 0, m1 = 0, m2 = 0;
  bool ordered = false;
  Array1<std::int32_t, 2> ncat{};
  Array1<Family, 3> family{{Family::binary, Family::binary, Family::binary}};
  Endpoints endtyp = Endpoints::none;
  std::int32_t icorr = 0;
};

// The counts of the items; the scales and correlations are counted when
// random_effects is set.
LayoutCounts layout_counts(const CountItems& items, bool random_effects);

// The counts of a model of the given kind from the settings of run_state
// (categories, families, CORRELATED, ENDPOINTS).
LayoutCounts layout_counts(const RunState& rs, ModelKind kind, std::int32_t nx, std::int32_t m1, std::int32_t m2,
                           bool random_effects);

}  // namespace tovik
