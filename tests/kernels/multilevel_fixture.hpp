#pragma once
// Simulated data and kernel items for the tests of the DEPENDENT kernel
// (two kinds of observation in a case, risk 1 and 2) and of the three-level
// kernel (observations in level-2 cases in level-3 cases).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/packed.hpp"
#include "base/quadrature.hpp"
#include "kernels/kernel_interface.hpp"
#include "fixture_args.hpp"
#include "uni_fixture.hpp"

namespace tovik::testing_multilevel {

using testing_uni::Rng;

struct Config {
  char family = 'b';
  char link = 'l';
  bool offset = false;
  bool adaptive = false;
  std::string name() const {
    std::string s{family, link};
    if (offset) s += "_off";
    if (adaptive) s += "_adapt";
    return s;
  }
};

// Every family and link, with and without offsets and adaptive points.
inline std::vector<Config> derivative_configs() {
  return {{'b', 'l', false, false}, {'b', 'l', true, true},  {'b', 'p', false, false}, {'b', 'p', true, true},
          {'b', 'c', false, false}, {'b', 'c', false, true}, {'p', 'l', false, false}, {'p', 'l', true, true},
          {'g', 'l', false, false}, {'g', 'l', true, true}};
}

// The items of a kernel call shared by both models; x, y and the case
// structure stay owned by the model.
struct ModelBase {
  Config cfg;
  std::int32_t nobs = 0;
  std::int32_t nx = 0;
  std::vector<double> x;  // nx columns, then the offset column
  std::vector<double> y;
  std::vector<std::int32_t> icase;
  Quad quad;
  Quad aquad;
  std::vector<double> aqmean, aqscal;
  Array1<std::int32_t, 3> nmass{};
  std::vector<double> est;
  std::vector<double> score, hess;

  std::int32_t nsig() const { return cfg.family == 'g' ? 1 : 0; }
  std::int32_t npar() const { return static_cast<std::int32_t>(est.size()); }

  KernelArgs base_args(std::int32_t ideriv) {
    KernelArgs a;
    a.x = x;
    a.y = y;
    a.nobs = nobs;
    a.icase = icase;
    a.ioff(1) = cfg.offset ? 1 : 0;
    a.offcol(1) = cfg.offset ? nx + 1 : 0;
    a.nx = nx;
    a.nsig = nsig();
    a.family(1) = code_of<Family>(cfg.family);
    a.link(1) = code_of<Link>(cfg.link);
    a.endtyp = Endpoints::none;
    a.nmass = nmass;
    testing_kernel::set_common_args(a, *this, cfg.adaptive, ideriv);
    return a;
  }

  // Adaptive centres and scales for `cases` cases in dimension d.
  void adaptive_points(std::int32_t cases, int d) {
    aqmean.clear();
    aqscal.clear();
    for (std::int32_t c = 0; c < cases; ++c) {
      for (int k = 1; k <= 3; ++k) {
        aqmean.push_back(k == d ? 0.1 * static_cast<double>(c % 5) - 0.2 : 0.0);
        aqscal.push_back(k == d ? 0.6 + 0.05 * static_cast<double>(c % 4) : 1.0);
      }
    }
  }
};

// ---- DEPENDENT ---------------------------------------------------------------

struct DepModel : ModelBase {
  std::int32_t ncase = 0;
  std::int32_t nx1 = 0;
  std::vector<std::int32_t> risk;

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a = base_args(ideriv);
    a.ncase(1) = ncase;
    a.risk = risk;
    a.nx1 = nx1;
    a.kind = ModelKind::dependent;
    return a;
  }
};

// Cases of 2 to 7 observations of both kinds at random. With `blocks` the
// columns are the usual two blocks, each kind's own constant and covariate
// with zeros for the other kind (nx1 = 2); otherwise a constant and a
// covariate shared by both kinds and a kind-2 contrast (nx1 = 2 all the
// same), which the per-kind sums must also get right.
inline DepModel make_dep_model(const Config& cfg, std::int32_t ncase, std::uint64_t seed, bool blocks = true) {
  DepModel m;
  m.cfg = cfg;
  m.ncase = ncase;
  m.nx = 4;
  m.nx1 = 2;
  Rng rng(seed);
  std::vector<std::vector<double>> col(4);
  std::vector<double> off;
  for (std::int32_t c = 0; c < ncase; ++c) {
    const std::int32_t n = 2 + static_cast<std::int32_t>(rng.uniform() * 6);
    m.icase.push_back(n);
    m.icase.push_back(0);
    const double b = rng.normal();
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t r = rng.uniform() < 0.5 ? 1 : 2;
      const double v = rng.normal();
      const double o = cfg.offset ? 0.4 * rng.uniform() - 0.2 : 0.0;
      const double k2 = r == 2 ? 1.0 : 0.0;
      double row[4];
      if (blocks) {
        row[0] = 1.0 - k2;
        row[1] = (1.0 - k2) * v;
        row[2] = k2;
        row[3] = k2 * v;
      } else {
        row[0] = 1.0;
        row[1] = v;
        row[2] = k2;
        row[3] = k2 * rng.uniform();
      }
      const double eta = -0.2 + 0.5 * row[1] - 0.3 * row[2] + 0.4 * row[3] + o + (r == 1 ? 0.7 : 0.4) * b;
      for (int j = 0; j < 4; ++j) col[static_cast<std::size_t>(j)].push_back(row[j]);
      off.push_back(o);
      m.risk.push_back(r);
      m.y.push_back(testing_uni::draw_response(rng, cfg.family, cfg.link, eta, 1.1));
    }
  }
  m.nobs = static_cast<std::int32_t>(m.y.size());
  for (const auto& v : col) m.x.insert(m.x.end(), v.begin(), v.end());
  m.x.insert(m.x.end(), off.begin(), off.end());
  m.nmass(1) = 8;
  fill_quadrature(m.quad, 1, m.nmass(1));
  m.adaptive_points(ncase, 1);
  m.est = {-0.25, 0.45, -0.35, 0.3};
  if (cfg.family == 'g') m.est.push_back(1.2);
  m.est.push_back(0.6);
  m.est.push_back(0.35);
  return m;
}

// ---- Three-level ----------------------------------------------------------------

struct MlmModel : ModelBase {
  std::int32_t ncase2 = 0;  // level-2 cases
  std::int32_t ncase3 = 0;  // level-3 cases
  std::int32_t maxl2 = 0;

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a = base_args(ideriv);
    a.ncase(1) = ncase2;
    a.ncase(2) = ncase3;
    a.maxl2 = maxl2;
    a.kind = ModelKind::three_level;
    return a;
  }
};

// Level-3 cases of min2..max2 level-2 cases of 1 to 4 observations; columns
// constant, a normal covariate and a 0/1 covariate.
inline MlmModel make_mlm_model(const Config& cfg, std::int32_t ncase3, std::uint64_t seed, std::int32_t min2 = 1,
                               std::int32_t max2 = 4, std::int32_t max_obs = 4) {
  MlmModel m;
  m.cfg = cfg;
  m.ncase3 = ncase3;
  m.nx = 3;
  Rng rng(seed);
  std::vector<double> x1, x2, off;
  std::vector<std::int32_t> level2, level3;
  for (std::int32_t c3 = 0; c3 < ncase3; ++c3) {
    const std::int32_t k = min2 + static_cast<std::int32_t>(rng.uniform() * (max2 - min2 + 1));
    level3.push_back(k);
    m.maxl2 = std::max(m.maxl2, k);
    const double b3 = 0.5 * rng.normal();
    for (std::int32_t j = 0; j < k; ++j) {
      const std::int32_t n = 1 + static_cast<std::int32_t>(rng.uniform() * max_obs);
      level2.push_back(n);
      const double b2 = 0.7 * rng.normal();
      for (std::int32_t i = 0; i < n; ++i) {
        const double a1 = rng.normal();
        const double a2 = rng.uniform() < 0.5 ? 1.0 : 0.0;
        const double o = cfg.offset ? 0.4 * rng.uniform() - 0.2 : 0.0;
        x1.push_back(a1);
        x2.push_back(a2);
        off.push_back(o);
        m.y.push_back(testing_uni::draw_response(rng, cfg.family, cfg.link, -0.2 + 0.5 * a1 - 0.4 * a2 + o + b2 + b3, 1.1));
      }
    }
  }
  m.ncase2 = static_cast<std::int32_t>(level2.size());
  m.nobs = static_cast<std::int32_t>(m.y.size());
  // icase(2, nobs) as the driver allocates it: level-2 counts in row 1,
  // level-3 counts in row 2.
  m.icase.assign(2 * static_cast<std::size_t>(m.nobs), 0);
  for (std::size_t c = 0; c < level2.size(); ++c) m.icase[2 * c] = level2[c];
  for (std::size_t c = 0; c < level3.size(); ++c) m.icase[2 * c + 1] = level3[c];
  m.x.assign(static_cast<std::size_t>(m.nobs), 1.0);
  m.x.insert(m.x.end(), x1.begin(), x1.end());
  m.x.insert(m.x.end(), x2.begin(), x2.end());
  m.x.insert(m.x.end(), off.begin(), off.end());
  m.nmass(1) = 8;
  m.nmass(2) = 6;
  fill_quadrature(m.quad, 1, m.nmass(1));
  fill_quadrature(m.quad, 2, m.nmass(2));
  m.adaptive_points(ncase3, 2);
  m.est = {-0.3, 0.5, -0.4};
  if (cfg.family == 'g') m.est.push_back(1.2);
  m.est.push_back(0.65);
  m.est.push_back(0.45);
  return m;
}

}  // namespace tovik::testing_multilevel
