#pragma once
// Simulated ordered-response data and the items of a kernel call, for the
// tests of lshord, lshore, lsbore and their twins: univariate panels with a
// random intercept per case, and bivariate panels whose two responses have
// their own columns, cut points, links and (correlated) random effects.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/quadrature.hpp"
#include "kernels/kernel_interface.hpp"
#include "fixture_args.hpp"
#include "uni_fixture.hpp"

namespace tovik::testing_ord {

using testing_uni::Rng;

// A draw from the latent distribution of the link.
inline double latent_noise(Rng& rng, char link) {
  if (link == 'p') return rng.normal();
  const double u = rng.uniform();
  return std::log(u / (1.0 - u));
}

// The category of a latent value among ascending cut points.
inline double category_of(double latent, const std::vector<double>& cuts) {
  double y = 1.0;
  for (double c : cuts)
    if (latent > c) y += 1.0;
  return y;
}

inline std::vector<double> spread_cuts(std::int32_t m) {
  std::vector<double> c;
  for (std::int32_t k = 1; k < m; ++k) c.push_back(-1.2 + 2.4 * (k - 0.5) / (m - 1) - 0.3);
  return c;
}

struct OrdConfig {
  char link = 'l';
  bool offset = false;
  bool adaptive = false;
  std::int32_t m = 4;
  std::string name() const {
    std::string s{link, '_'};
    s += std::to_string(m);
    if (offset) s += "_off";
    if (adaptive) s += "_adapt";
    return s;
  }
};

// Univariate: two covariates (no constant: the cut points take its place),
// an optional offset in column 3.
struct OrdModel {
  OrdConfig cfg;
  std::int32_t nobs = 0;
  std::int32_t nx = 2;
  std::int32_t ncase = 0;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<std::int32_t> icase;
  Quad quad;
  Quad aquad;
  std::vector<double> aqmean, aqscal;
  std::int32_t nmass = 8;
  std::vector<double> est;  // coefficients, cut points, and the scale when there is one
  std::vector<double> score, hess;

  std::int32_t npar() const { return static_cast<std::int32_t>(est.size()); }
  double scale() const { return est.back(); }

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a;
    a.x = x;
    a.y = y;
    a.nobs = nobs;
    a.icase = icase;
    a.ncase(1) = ncase;
    a.ioff(1) = cfg.offset ? 1 : 0;
    a.offcol(1) = cfg.offset ? nx + 1 : 0;
    a.nx = nx;
    a.ncat(1) = cfg.m;
    a.ncat(2) = 1;
    a.maxcat = cfg.m;
    a.family(1) = Family::ordered;
    a.link(1) = code_of<Link>(cfg.link);
    a.nmass(1) = nmass;
    testing_kernel::set_common_args(a, *this, cfg.adaptive, ideriv);
    a.kind = ModelKind::ordered;
    return a;
  }

  double xval(std::int32_t i, std::int32_t j) const {  // 0-based observation, 1-based column
    return x[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(nobs) + static_cast<std::size_t>(i)];
  }
  double offset_of(std::int32_t i) const { return cfg.offset ? xval(i, nx + 1) : 0.0; }
  double xb(std::int32_t i) const {
    double s = offset_of(i);
    for (std::int32_t j = 1; j <= nx; ++j) s += est[static_cast<std::size_t>(j - 1)] * xval(i, j);
    return s;
  }
  std::int32_t first_of(std::int32_t c) const {  // 1-based case, 0-based observation
    std::int32_t f = 0;
    for (std::int32_t k = 1; k < c; ++k) f += icase[static_cast<std::size_t>(2 * (k - 1))];
    return f;
  }

  // A data set of case c alone (its adaptive centre and scale kept).
  OrdModel only_case(std::int32_t c) const {
    OrdModel s = *this;
    const std::int32_t f = first_of(c);
    const std::int32_t n = icase[static_cast<std::size_t>(2 * (c - 1))];
    s.nobs = n;
    s.ncase = 1;
    s.icase = {n, 0};
    s.y.assign(y.begin() + f, y.begin() + f + n);
    s.x.clear();
    for (std::int32_t j = 1; j <= nx + 1; ++j)
      for (std::int32_t i = f; i < f + n; ++i) s.x.push_back(xval(i, j));
    s.aqmean.assign(aqmean.begin() + 3 * (c - 1), aqmean.begin() + 3 * c);
    s.aqscal.assign(aqscal.begin() + 3 * (c - 1), aqscal.begin() + 3 * c);
    return s;
  }
};

// ncase cases of min_size..max_size observations from the model at values
// near the evaluation point; with_scale adds the random effect's scale as
// the last parameter.
inline OrdModel make_ord(const OrdConfig& cfg, std::int32_t ncase, std::uint64_t seed, bool with_scale = true,
                         std::int32_t min_size = 2, std::int32_t max_size = 7) {
  OrdModel m;
  m.cfg = cfg;
  m.ncase = ncase;
  Rng rng(seed);
  const std::vector<double> cuts = spread_cuts(cfg.m);
  std::vector<double> x1, x2, off;
  for (std::int32_t c = 0; c < ncase; ++c) {
    const std::int32_t n = min_size + static_cast<std::int32_t>(rng.uniform() * (max_size - min_size + 1));
    m.icase.push_back(n);
    m.icase.push_back(0);
    const double b = 0.9 * rng.normal();
    for (std::int32_t i = 0; i < n; ++i) {
      const double a1 = rng.normal();
      const double a2 = rng.uniform() < 0.5 ? 1.0 : 0.0;
      const double o = cfg.offset ? 0.6 * rng.uniform() - 0.3 : 0.0;
      x1.push_back(a1);
      x2.push_back(a2);
      off.push_back(o);
      m.y.push_back(category_of(0.6 * a1 - 0.5 * a2 + o + b + latent_noise(rng, cfg.link), cuts));
    }
  }
  m.nobs = static_cast<std::int32_t>(m.y.size());
  m.x = x1;
  m.x.insert(m.x.end(), x2.begin(), x2.end());
  m.x.insert(m.x.end(), off.begin(), off.end());
  fill_quadrature(m.quad, 1, m.nmass);
  for (std::int32_t c = 0; c < ncase; ++c) {
    m.aqmean.insert(m.aqmean.end(), {0.15 * static_cast<double>(c % 5) - 0.3, 0.0, 0.0});
    m.aqscal.insert(m.aqscal.end(), {0.55 + 0.05 * static_cast<double>(c % 4), 1.0, 1.0});
  }
  m.est = {0.5, -0.4};
  for (double c : cuts) m.est.push_back(c + 0.1);
  if (with_scale) m.est.push_back(0.8);
  return m;
}

// ---- Bivariate ----------------------------------------------------------------

struct BivConfig {
  char link1 = 'l';
  char link2 = 'p';
  bool corr = true;
  bool offset = false;
  bool adaptive = false;
  std::int32_t m1 = 3;
  std::int32_t m2 = 4;
  // Adaptive points sheared along each case's correlated dimensions.
  bool sheared = false;
  std::string name() const {
    std::string s{link1, link2, '_'};
    s += std::to_string(m1) + std::to_string(m2);
    s += corr ? "_corr" : "_indep";
    if (offset) s += "_off";
    if (adaptive) s += "_adapt";
    if (sheared) s += "_sheared";
    return s;
  }
};

// Columns: response 1's two covariates (0 on response-2 rows), response 2's
// two (0 on response-1 rows), then the two responses' offsets.
struct BivModel {
  BivConfig cfg;
  std::int32_t nobs = 0;
  std::int32_t nx1 = 2;
  std::int32_t nx = 4;
  std::int32_t ncase = 0;
  std::vector<double> x, y;
  std::vector<std::int32_t> risk, icase;
  Quad quad, aquad;
  std::vector<double> aqmean, aqscal, aqshear;
  std::int32_t nmass1 = 6;
  std::int32_t nmass2 = 4;
  bool random = true;       // scales (and rho) among the parameters
  std::vector<double> est;  // coefficients, cut points of 1, of 2, s1, s2, rho
  std::vector<double> score, hess;

  std::int32_t K() const { return nx + cfg.m1 - 1 + cfg.m2 - 1; }
  std::int32_t npar() const { return static_cast<std::int32_t>(est.size()); }

  // The coordinates of the kernel's derivatives: those of a correlated
  // model's s2 and rho are the elements l22 = s2 sqrt(1 - rho^2) and l21 =
  // s2 rho of the factor of the random effects' covariance.
  bool in_factor() const { return random && cfg.corr; }
  std::vector<double> to_coordinates(const std::vector<double>& model) const {
    std::vector<double> c = model;
    if (!in_factor()) return c;
    const std::size_t s = static_cast<std::size_t>(K() + 1);
    const double s2 = model[s], rho = model[s + 1];
    c[s] = s2 * std::sqrt(1 - rho * rho);
    c[s + 1] = s2 * rho;
    return c;
  }
  std::vector<double> to_model(const std::vector<double>& coord) const {
    std::vector<double> m = coord;
    if (!in_factor()) return m;
    const std::size_t s = static_cast<std::size_t>(K() + 1);
    const double l22 = coord[s], l21 = coord[s + 1];
    const double s2 = std::sqrt(l21 * l21 + l22 * l22);
    m[s] = s2;
    m[s + 1] = l21 / s2;
    return m;
  }

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a;
    a.x = x;
    a.y = y;
    a.nobs = nobs;
    a.icase = icase;
    a.ncase(1) = ncase;
    a.risk = risk;
    a.ioff(1) = a.ioff(2) = cfg.offset ? 1 : 0;
    a.offcol(1) = cfg.offset ? nx + 1 : 0;
    a.offcol(2) = cfg.offset ? nx + 2 : 0;
    a.nx = nx;
    a.nx1 = nx1;
    a.ncat(1) = cfg.m1;
    a.ncat(2) = cfg.m2;
    a.maxcat = cfg.m1 > cfg.m2 ? cfg.m1 : cfg.m2;
    a.family(1) = a.family(2) = Family::ordered;
    a.link(1) = code_of<Link>(cfg.link1);
    a.link(2) = code_of<Link>(cfg.link2);
    a.icorr = cfg.corr ? 1 : 0;
    a.nmass(1) = nmass1;
    a.nmass(2) = nmass2;
    testing_kernel::set_common_args(a, *this, cfg.adaptive, ideriv);
    a.aqshear = aqshear;
    a.kind = ModelKind::bivariate_ordered;
    return a;
  }

  // Response r's observations as a univariate model with the same cases
  // (cases without any of them dropped), its cut points and its own scale,
  // on the points of dimension r.
  OrdModel response(std::int32_t r) const {
    OrdModel u;
    u.cfg.link = r == 1 ? cfg.link1 : cfg.link2;
    u.cfg.offset = cfg.offset;
    u.cfg.m = r == 1 ? cfg.m1 : cfg.m2;
    u.nx = 2;
    u.nmass = r == 1 ? nmass1 : nmass2;
    fill_quadrature(u.quad, 1, u.nmass);
    std::vector<double> c1, c2, off;
    std::int32_t at = 0;
    for (std::int32_t c = 0; c < ncase; ++c) {
      std::int32_t n = 0;
      for (std::int32_t i = at; i < at + icase[static_cast<std::size_t>(2 * c)]; ++i) {
        if (risk[static_cast<std::size_t>(i)] != r) continue;
        ++n;
        const std::int32_t col = r == 1 ? 0 : 2;
        c1.push_back(x[static_cast<std::size_t>(col) * nobs + i]);
        c2.push_back(x[static_cast<std::size_t>(col + 1) * nobs + i]);
        off.push_back(x[static_cast<std::size_t>(nx + r - 1) * nobs + i]);
        u.y.push_back(y[static_cast<std::size_t>(i)]);
      }
      at += icase[static_cast<std::size_t>(2 * c)];
      if (n == 0) continue;
      u.icase.push_back(n);
      u.icase.push_back(0);
      ++u.ncase;
    }
    u.nobs = static_cast<std::int32_t>(u.y.size());
    u.x = c1;
    u.x.insert(u.x.end(), c2.begin(), c2.end());
    u.x.insert(u.x.end(), off.begin(), off.end());
    const std::size_t b = r == 1 ? 0 : 2;
    u.est = {est[b], est[b + 1]};
    const std::size_t cut0 = static_cast<std::size_t>(r == 1 ? nx : nx + cfg.m1 - 1);
    for (std::int32_t k = 0; k < u.cfg.m - 1; ++k) u.est.push_back(est[cut0 + static_cast<std::size_t>(k)]);
    if (random) u.est.push_back(est[static_cast<std::size_t>(K() + r - 1)]);
    return u;
  }
};

// Cases of both responses, some of one response only.
inline BivModel make_biv(const BivConfig& cfg, std::int32_t ncase, std::uint64_t seed, bool random = true) {
  BivModel m;
  m.cfg = cfg;
  m.ncase = ncase;
  m.random = random;
  Rng rng(seed);
  const std::vector<double> cuts1 = spread_cuts(cfg.m1), cuts2 = spread_cuts(cfg.m2);
  std::vector<std::vector<double>> cols(6);
  for (std::int32_t c = 0; c < ncase; ++c) {
    const std::int32_t n = 2 + static_cast<std::int32_t>(rng.uniform() * 5);
    m.icase.push_back(n);
    m.icase.push_back(0);
    const double z1 = rng.normal(), z2 = rng.normal();
    const std::int32_t only = c % 7 == 3 ? 1 : (c % 7 == 5 ? 2 : 0);
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t r = only != 0 ? only : (rng.uniform() < 0.5 ? 1 : 2);
      const double a1 = rng.normal();
      const double a2 = rng.uniform() < 0.5 ? 1.0 : 0.0;
      const double o = cfg.offset ? 0.6 * rng.uniform() - 0.3 : 0.0;
      for (auto& col : cols) col.push_back(0.0);
      const std::size_t b = r == 1 ? 0 : 2;
      cols[b].back() = a1;
      cols[b + 1].back() = a2;
      cols[static_cast<std::size_t>(4 + r - 1)].back() = o;
      double latent = 0.0;
      if (r == 1)
        latent = 0.6 * a1 - 0.5 * a2 + o + 0.8 * z1 + latent_noise(rng, cfg.link1);
      else
        latent = -0.4 * a1 + 0.3 * a2 + o + 0.7 * (0.5 * z1 + 0.866 * z2) + latent_noise(rng, cfg.link2);
      m.risk.push_back(r);
      m.y.push_back(category_of(latent, r == 1 ? cuts1 : cuts2));
    }
  }
  m.nobs = static_cast<std::int32_t>(m.y.size());
  for (const auto& col : cols) m.x.insert(m.x.end(), col.begin(), col.end());
  fill_quadrature(m.quad, 1, m.nmass1);
  fill_quadrature(m.quad, 2, m.nmass2);
  for (std::int32_t c = 0; c < ncase; ++c) {
    m.aqmean.insert(m.aqmean.end(), {0.1 * static_cast<double>(c % 5) - 0.2, 0.2 - 0.1 * static_cast<double>(c % 3), 0.0});
    m.aqscal.insert(m.aqscal.end(), {0.6 + 0.05 * static_cast<double>(c % 4), 0.7 + 0.05 * static_cast<double>(c % 3), 1.0});
    if (cfg.sheared) m.aqshear.insert(m.aqshear.end(), {0.35 - 0.1 * static_cast<double>(c % 3), 0.0, 0.0});
  }
  m.est = {0.5, -0.4, -0.3, 0.2};
  for (double c : cuts1) m.est.push_back(c + 0.1);
  for (double c : cuts2) m.est.push_back(c - 0.1);
  if (random) {
    m.est.push_back(0.8);
    m.est.push_back(0.6);
    if (cfg.corr) m.est.push_back(0.4);
  }
  return m;
}

}  // namespace tovik::testing_ord
