/*
 * Draws clustered responses that share correlated normal effects and keeps them, with quadrature
 * rules and a parameter vector, in one object that a kernel call works on. make_data builds the
 * object, args turns it into a KernelArgs, and call picks the kernel. The helpers agree on one
 * parameter order: coefficients, residual sigmas, scales, then correlations. to_coordinates and
 * to_model carry the trailing entries between that parametrisation and the factor form, while
 * factor_rows writes the factor out by hand from the model's parameters.
 */
#pragma once
// Simulated bivariate and trivariate two-level data and the items of a call
// of the multivariate kernels (lshbiv, lshbeq, lshtri and their twins), with
// the evaluation in the coordinates the kernels return their derivatives in.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/quadrature.hpp"
#include "base/random_effect_coordinates.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernel_interface.hpp"
#include "kernels/kernels.hpp"
#include "fixture_args.hpp"
#include "uni_fixture.hpp"

namespace tovik::testing_multi {

using testing_uni::Rng;

// In factor_rows, biv has a scale per response, whereas beq has one scale that both responses
// share.
enum class Kind { biv, beq, tri };

struct Config {
  Kind kind = Kind::biv;
  std::array<char, 3> family{'b', 'b', 'b'};
  std::array<char, 3> link{'l', 'l', 'l'};
  bool corr = true;
  bool offset = false;
  bool adaptive = false;
  // Adaptive points sheared along each case's correlated dimensions.
  bool sheared = false;
  std::int32_t responses() const { return kind == Kind::tri ? 3 : 2; }
  // The defaults give "biv_bl_bl_corr"; the third family and link show up for tri only.
  std::string name() const {
    std::string s = kind == Kind::biv ? "biv_" : kind == Kind::beq ? "beq_" : "tri_";
    for (std::int32_t r = 0; r < responses(); ++r) {
      s += family[static_cast<std::size_t>(r)];
      s += link[static_cast<std::size_t>(r)];
      s += '_';
    }
    s += corr ? "corr" : "indep";
    if (offset) s += "_off";
    if (adaptive) s += "_adapt";
    if (sheared) s += "_sheared";
    return s;
  }
};

// Every response has a constant and one covariate; the observations of one
// response carry unrelated values in the other blocks' columns, which the
// kernels must not read.
struct MultiData {
  Config cfg;
  std::int32_t nobs = 0;
  std::int32_t ncase = 0;
  std::int32_t nx = 0;
  std::int32_t nx1 = 2, nx2 = 2;
  std::vector<double> x;  // nx columns, then one offset column per response
  std::vector<double> y;
  // Response number of each observation, counted from 1; it decides which block of columns
  // applies.
  std::vector<std::int32_t> risk;
  // Two entries per case: its number of observations, then 0.
  std::vector<std::int32_t> icase;
  Quad quad;
  Quad aquad;
  // Three entries per case, one per dimension, even with two responses; aqshear stays empty unless
  // the configuration is sheared.
  std::vector<double> aqmean, aqscal, aqshear;
  std::array<std::int32_t, 3> nmass{8, 6, 4};
  std::vector<double> est;
  std::vector<double> score, hess;

  std::int32_t R() const { return cfg.responses(); }
  // Looks only at the first R() families, so a 'g' left in the third slot of a two-response model
  // adds no sigma.
  std::int32_t nsig() const {
    std::int32_t n = 0;
    for (std::int32_t r = 0; r < R(); ++r) n += cfg.family[static_cast<std::size_t>(r)] == 'g';
    return n;
  }
  // Zero-based index in est of the first scale. A trivariate model with one Gaussian response has
  // 6 coefficients and 1 sigma, so its scales start at 7.
  std::int32_t b() const { return nx + nsig(); }
  std::int32_t npar() const { return static_cast<std::int32_t>(est.size()); }

  // Change point counts through here: nmass and the rules in quad have to agree. All three
  // dimensions are filled, also for two responses.
  void set_mass(std::array<std::int32_t, 3> m) {
    nmass = m;
    for (std::int32_t d = 1; d <= 3; ++d) fill_quadrature(quad, d, nmass[static_cast<std::size_t>(d - 1)]);
  }

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a;
    a.x = x;
    a.y = y;
    a.nobs = nobs;
    a.icase = icase;
    a.ncase(1) = ncase;
    a.risk = risk;
    for (std::int32_t r = 1; r <= R(); ++r) {
      a.ioff(r) = cfg.offset ? 1 : 0;
      // Offset columns follow the nx covariate columns and are counted from 1: with nx = 4,
      // response 2 has its offset in column 6. Column 0 goes with no offset.
      a.offcol(r) = cfg.offset ? nx + r : 0;
      a.family(r) = code_of<Family>(cfg.family[static_cast<std::size_t>(r - 1)]);
      a.link(r) = code_of<Link>(cfg.link[static_cast<std::size_t>(r - 1)]);
    }
    a.nx = nx;
    a.nx1 = nx1;
    a.nx2 = cfg.kind == Kind::tri ? nx2 : 0;
    a.nsig = nsig();
    a.icorr = cfg.corr ? 1 : 0;
    for (std::int32_t d = 1; d <= 3; ++d) a.nmass(d) = nmass[static_cast<std::size_t>(d - 1)];
    testing_kernel::set_common_args(a, *this, cfg.adaptive, ideriv);
    a.aqshear = aqshear;
    a.kind = cfg.kind == Kind::tri   ? ModelKind::trivariate
             : cfg.kind == Kind::beq ? ModelKind::bivariate_equal_scale
                                     : ModelKind::bivariate;
    return a;
  }

  // Case c's adapted points into aquad, as a full evaluation leaves them.
  void adapt_points_of(std::int32_t c) {
    for (std::int32_t d = 1; d <= 3; ++d) {
      // c and d count from 1, so case 2 in dimension 3 reads entry 3 * 1 + 2 = 5.
      const std::size_t at = static_cast<std::size_t>(3 * (c - 1) + d - 1);
      testing_kernel::adapt_points(aquad, quad, d, nmass[static_cast<std::size_t>(d - 1)], aqmean[at], aqscal[at]);
    }
  }

  // ---- the kernels' coordinates ----
  // The factor slots of the model (none without correlation): the last two
  // of a correlated bivariate or equal-scale model, the last five of a
  // correlated trivariate one.
  FactorKind factor_kind() const {
    // When est stops after the sigmas, there are no random-effect parameters left to transform,
    // whatever cfg.corr says.
    if (!cfg.corr || npar() == b()) return FactorKind::none;
    return cfg.kind == Kind::tri ? FactorKind::trivariate : FactorKind::bivariate;
  }
  // Zero-based, and meaningful only when factor_kind is not none. A bivariate est ends in scale 1,
  // scale 2 and correlation, so the last two slots leave out scale 1, which is the same number in
  // both forms. The trivariate five likewise start at scale 2.
  std::int32_t factor_first() const { return factor_kind() == FactorKind::trivariate ? npar() - 5 : npar() - 2; }
  std::int32_t factor_count() const {
    return factor_kind() == FactorKind::trivariate ? 5 : factor_kind() == FactorKind::bivariate ? 2 : 0;
  }

  std::vector<double> to_coordinates(const std::vector<double>& model) const {
    std::vector<double> c = model;
    if (factor_kind() == FactorKind::none) return c;
    Slots in{}, out{};
    for (std::int32_t k = 0; k < factor_count(); ++k)
      in[static_cast<std::size_t>(k)] = model[static_cast<std::size_t>(factor_first() + k)];
    // The slots are converted together, since a factor entry mixes a scale with correlations;
    // hence separate input and output arrays.
    to_factor(factor_kind(), in, out);
    for (std::int32_t k = 0; k < factor_count(); ++k)
      c[static_cast<std::size_t>(factor_first() + k)] = out[static_cast<std::size_t>(k)];
    return c;
  }
  std::vector<double> to_model(const std::vector<double>& coord) const {
    std::vector<double> m = coord;
    if (factor_kind() == FactorKind::none) return m;
    Slots in{}, out{};
    for (std::int32_t k = 0; k < factor_count(); ++k)
      in[static_cast<std::size_t>(k)] = coord[static_cast<std::size_t>(factor_first() + k)];
    from_factor(factor_kind(), in, out);
    for (std::int32_t k = 0; k < factor_count(); ++k)
      m[static_cast<std::size_t>(factor_first() + k)] = out[static_cast<std::size_t>(k)];
    return m;
  }
};

// ncase cases; each response has min_each..max_each observations per case
// (0 lets some cases lack a response), interleaved in a random order.
inline MultiData make_data(const Config& cfg, std::int32_t ncase, std::uint64_t seed, std::int32_t min_each = 0,
                           std::int32_t max_each = 3) {
  // One generator feeds all the draws in sequence, so adding, removing or reordering a draw
  // changes the data that a given seed produces.
  MultiData m;
  m.cfg = cfg;
  m.ncase = ncase;
  const std::int32_t R = cfg.responses();
  m.nx = 2 * R;
  m.nx1 = 2;
  m.nx2 = 2;
  Rng rng(seed);
  const std::array<double, 3> b0{-0.2, 0.3, 0.1}, b1{0.5, -0.4, 0.3}, sig{1.1, 0.8, 1.3};
  std::vector<std::vector<double>> cols(static_cast<std::size_t>(m.nx + R));
  for (std::int32_t c = 0; c < ncase; ++c) {
    const double u1 = 0.7 * rng.normal();
    // Building u2 and u3 partly from the earlier effects is what correlates the responses within a
    // case.
    const double u2 = 0.5 * u1 + 0.5 * rng.normal();
    const double u3 = -0.3 * u1 + 0.4 * u2 + 0.5 * rng.normal();
    const std::array<double, 3> u{u1, u2, u3};
    std::vector<std::int32_t> order;
    for (std::int32_t r = 1; r <= R; ++r) {
      // Truncation makes the counts equally likely: for 0 to 3, a draw of 0.8 gives 3.2 and so 3
      // observations.
      const std::int32_t n = min_each + static_cast<std::int32_t>(rng.uniform() * (max_each - min_each + 1));
      for (std::int32_t i = 0; i < n; ++i) order.push_back(r);
    }
    // With min_each 0 all responses may come out empty; one observation of response 1 then keeps
    // the case from having none.
    if (order.empty()) order.push_back(1);
    // Shuffles from the back, swapping each entry with one at or before it, so the kernels meet
    // the responses interleaved rather than grouped.
    for (std::size_t i = order.size(); i > 1; --i)
      std::swap(order[i - 1], order[static_cast<std::size_t>(rng.uniform() * i)]);
    m.icase.push_back(static_cast<std::int32_t>(order.size()));
    m.icase.push_back(0);
    for (std::int32_t r : order) {
      const std::size_t ri = static_cast<std::size_t>(r - 1);
      for (std::int32_t q = 0; q < R; ++q) {
        // Other blocks' columns get values the kernels must not read.
        const bool own = q == r - 1;
        cols[static_cast<std::size_t>(2 * q)].push_back(own ? 1.0 : 3.0);
        cols[static_cast<std::size_t>(2 * q + 1)].push_back(own ? rng.normal() : 5.0 + rng.uniform());
      }
      for (std::int32_t q = 0; q < R; ++q)
        cols[static_cast<std::size_t>(m.nx + q)].push_back(cfg.offset ? 0.4 * rng.uniform() - 0.2 : 0.0);
      // back() is the value just pushed for this observation, so the predictor has to be formed
      // after the column loops.
      const double xv = cols[static_cast<std::size_t>(2 * ri + 1)].back();
      const double eta =
          b0[ri] + b1[ri] * xv + (cfg.offset ? cols[static_cast<std::size_t>(m.nx) + ri].back() : 0.0) + u[ri];
      m.y.push_back(testing_uni::draw_response(rng, cfg.family[ri], cfg.link[ri], eta, sig[ri]));
      m.risk.push_back(r);
    }
  }
  m.nobs = static_cast<std::int32_t>(m.y.size());
  // Columns are laid end to end, covariates first and offsets last, matching offcol in args.
  // Without offsets those last columns are zeros.
  for (const auto& col : cols) m.x.insert(m.x.end(), col.begin(), col.end());

  m.set_mass({8, 6, 4});
  for (std::int32_t c = 0; c < ncase; ++c) {
    // Centres and scales follow simple patterns in c instead of being fitted to the data. Case
    // index 3 gets centres 0.1, -0.05 and -0.05.
    m.aqmean.insert(m.aqmean.end(), {0.1 * (c % 5) - 0.2, 0.05 * (c % 3) - 0.05, 0.1 - 0.05 * (c % 4)});
    m.aqscal.insert(m.aqscal.end(), {0.6 + 0.05 * (c % 4), 0.7 + 0.04 * (c % 3), 0.8 - 0.03 * (c % 5)});
    if (cfg.sheared) m.aqshear.insert(m.aqshear.end(), {0.3 - 0.05 * (c % 3), -0.2 + 0.04 * (c % 4), 0.25});
  }

  for (std::int32_t r = 0; r < R; ++r) {
    // Estimates sit 0.05 away from the simulating coefficients, constant before slope: response 2
    // gets 0.35 and -0.45.
    m.est.push_back(b0[static_cast<std::size_t>(r)] + 0.05);
    m.est.push_back(b1[static_cast<std::size_t>(r)] - 0.05);
  }
  for (std::int32_t r = 0; r < R; ++r)
    if (cfg.family[static_cast<std::size_t>(r)] == 'g') m.est.push_back(sig[static_cast<std::size_t>(r)] + 0.1);
  switch (cfg.kind) {
    case Kind::biv:
      m.est.insert(m.est.end(), {0.65, 0.55});
      if (cfg.corr) m.est.push_back(0.4);
      break;
    case Kind::beq:
      m.est.insert(m.est.end(), {0.6, 0.35});
      break;
    case Kind::tri:
      m.est.insert(m.est.end(), {0.65, 0.55, 0.6});
      // Correlations in the order (1,2), (1,3), (2,3), as factor_rows reads them. They must form a
      // positive definite matrix: here the determinant is 0.6275.
      if (cfg.corr) m.est.insert(m.est.end(), {0.4, -0.25, 0.3});
      break;
  }
  return m;
}

// The rows of the lower-triangular factor of the random effects' covariance
// that the responses' predictors carry, from the model's parameters.
inline std::array<std::array<double, 3>, 3> factor_rows(const MultiData& m) {
  // The biv and tri branches read the correlation entries, so the model passed in has to be a
  // correlated one.
  const std::int32_t b = m.b();
  auto e = [&](std::int32_t k) { return m.est[static_cast<std::size_t>(b + k)]; };
  std::array<std::array<double, 3>, 3> L{};
  switch (m.cfg.kind) {
    case Kind::biv:
      L[0][0] = e(0);
      // The squares in row 2 sum to the second scale squared. With scales 0.65 and 0.55 and
      // correlation 0.4, the row is 0.22 and about 0.504, and its product with row 1 gives the
      // covariance 0.143.
      L[1][0] = e(1) * e(2);
      L[1][1] = e(1) * std::sqrt(1.0 - e(2) * e(2));
      break;
    case Kind::beq:
      L[0][0] = e(0);
      L[1][0] = e(0) * e(1);
      L[1][1] = e(0) * std::sqrt(1.0 - e(1) * e(1));
      break;
    case Kind::tri: {
      const double q = 1.0 - e(3) * e(3);
      // Determinant of the 3 by 3 correlation matrix; q is that of its leading 2 by 2 block. det /
      // q is the share of the third effect's variance that the first two leave unexplained, so
      // both must be positive for the roots.
      const double det = q - e(4) * e(4) - e(5) * e(5) + 2.0 * e(3) * e(4) * e(5);
      L[0][0] = e(0);
      L[1][0] = e(1) * e(3);
      L[1][1] = e(1) * std::sqrt(q);
      L[2][0] = e(2) * e(4);
      L[2][1] = e(2) * (e(5) - e(3) * e(4)) / std::sqrt(q);
      L[2][2] = e(2) * std::sqrt(det / q);
      break;
    }
  }
  return L;
}

// The kernel of the kind, or its extended-range twin.
inline void call(Kind kind, bool twin, KernelArgs& a) {
  switch (kind) {
    case Kind::biv:
      twin ? lshbiv_acc(a) : lshbiv(a);
      break;
    case Kind::beq:
      twin ? lshbeq_acc(a) : lshbeq(a);
      break;
    case Kind::tri:
      twin ? lshtri_acc(a) : lshtri(a);
      break;
  }
}

}  // namespace tovik::testing_multi
