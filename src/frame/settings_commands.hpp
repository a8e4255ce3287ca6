#pragma once
// The settings commands: FAMILY, LINK, NVAR, ARITHMETIC, QUADRATURE, MAXIMUM,
// APPROX, MASS, ENDPOINTS, INITIAL, CUTPOINTS.

#include <cstdint>

#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"
#include "frame/model_commands.hpp"

namespace tovik {

void meil(CommandLine& comlin, std::int32_t& approx, std::int32_t maxit);
void arithm(CommandLine& comlin, Arithmetic& arith);
void endpts(CommandLine& comlin, Endpoints& endtyp, double& endpt0, double& endpt1, const Array1<Family, 3>& family);
// INITIAL and CUTPOINTS: the values fill values(1), values(2), ... and the
// entries after the last value given keep what they held.
void inits(CommandLine& comlin, Array1<double, 1000>& values);
void mass(CommandLine& comlin, Array1<std::int32_t, 3>& nmass, const Labels& labels, int nlabels);
void iter(CommandLine& comlin, std::int32_t& maxit);
void familyf(CommandLine& comlin, Array1<Family, 3>& family, const Labels& labels, int nlabels);
void linkf(CommandLine& comlin, Array1<Link, 3>& link, const Labels& labels, int nlabels);
// NVAR: terms holds nx1 and nx2 on entry; a value not given keeps its setting.
void numlp(CommandLine& comlin, Array1<std::int32_t, 2>& terms, const Labels& labels, int nlabels);
void quads(CommandLine& comlin, QuadratureRule& cquad);

}  // namespace tovik
