/*
 * Draws cases of observations from a seed with a random effect shared within each case, and packs
 * them into the arrays a kernel call takes. make_model fills a UniModel completely: data, endpoint
 * flags, quadrature, adaptive means and scales, and a parameter vector. args then builds the items
 * of one call from that state. Tests read score and hess from the model after the kernel has run,
 * so the model must outlive its arguments.
 */
#pragma once
// Simulated univariate two-level data and the items of a kernel call, for
// the tests of lshuni and lshuni_acc.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernel_interface.hpp"
#include "fixture_args.hpp"

namespace tovik::testing_uni {

// Deterministic on every platform (the standard distributions are not).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  double uniform() {
    s_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = s_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits plus a half, over 2^53, give at least 0.5 / 2^53 and so never 0, which keeps
    // the logarithm in normal() finite.
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {
    // Two named draws fix their order, which a single expression would leave to the compiler. Only
    // the cosine value is used, so each normal costs two uniforms.
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t s_;
};

// A response of the family and link at predictor eta: binary, Poisson (by
// inversion) or normal with standard deviation sigma.
inline double draw_response(Rng& rng, char family, char link, double eta, double sigma) {
  switch (family) {
    case 'b': {
      double p = 0.0;
      if (link == 'l') p = 1.0 / (1.0 + std::exp(-eta));
      if (link == 'p') p = 0.5 * std::erfc(-eta / std::sqrt(2.0));
      // expm1 keeps the digits of 1 - exp(-exp(eta)) when exp(eta) is tiny.
      if (link == 'c') p = -std::expm1(-std::exp(eta));
      return rng.uniform() < p ? 1.0 : 0.0;
    }
    case 'p': {
      const double mu = std::exp(eta);
      double u = rng.uniform();
      double pk = std::exp(-mu);
      double k = 0.0;
      // Subtracts each count's probability from u until the rest fits. With mu = 1 and u = 0.7,
      // 0.368 is taken off, 0.332 is within the next 0.368, and the count is 1. The cap of 60 ends
      // the loop if rounding leaves u above the remaining probabilities.
      while (u > pk && k < 60.0) {
        u -= pk;
        k += 1.0;
        pk *= mu / k;
      }
      return k;
    }
    default:
      return eta + sigma * rng.normal();
  }
}

struct Config {
  char family = 'b';
  char link = 'l';
  bool offset = false;
  char endtyp = 'n';
  bool adaptive = false;
  std::string name() const {
    std::string s{family, link, '_'};
    s += offset ? "off_" : "nooff_";
    s += endtyp;
    if (adaptive) s += "_adapt";
    return s;
  }
};

struct UniModel {
  Config cfg;
  std::int32_t nobs = 0;
  std::int32_t nx = 3;  // constant and two covariates
  std::int32_t ncase = 0;
  std::vector<double> x;  // nx columns, then the offset column
  std::vector<double> y;
  // Two entries per case: its number of observations, then 0.
  std::vector<std::int32_t> icase;
  // ncase flags for cases whose responses are all 0, then ncase flags for cases with none 0.
  std::vector<std::int32_t> endind;
  Quad quad;
  Quad aquad;
  std::vector<double> aqmean, aqscal;
  std::int32_t nmass = 8;
  bool with_scale = true;
  // Order: three coefficients, the residual scale for family 'g' only, the random-effect scale,
  // then the left and right endpoint parameters where present.
  std::vector<double> est;
  std::vector<double> score, hess;

  std::int32_t nsig() const { return cfg.family == 'g' ? 1 : 0; }
  std::int32_t nl() const { return cfg.endtyp == 'l' || cfg.endtyp == 'b'; }
  std::int32_t nr() const { return cfg.endtyp == 'r' || cfg.endtyp == 'b'; }
  std::int32_t npar() const { return static_cast<std::int32_t>(est.size()); }

  KernelArgs args(std::int32_t ideriv) {
    KernelArgs a;
    a.x = x;
    a.y = y;
    a.nobs = nobs;
    a.icase = icase;
    a.ncase(1) = ncase;
    a.ncase(2) = 0;
    a.endind = endind;
    a.ioff(1) = cfg.offset ? 1 : 0;
    // Columns count from 1, so with nx = 3 the offset is column 4.
    a.offcol(1) = cfg.offset ? nx + 1 : 0;
    a.nx = nx;
    a.nsig = nsig();
    a.family(1) = code_of<Family>(cfg.family);
    a.link(1) = code_of<Link>(cfg.link);
    a.endtyp = code_of<Endpoints>(cfg.endtyp);
    a.nmass(1) = nmass;
    testing_kernel::set_common_args(a, *this, cfg.adaptive, ideriv);
    return a;
  }
};

// Cases of min_size..max_size observations; the responses follow the model
// at true values near the evaluation point, so that the log-likelihood is
// ordinary and some cases are all 0 or all non-zero.
inline UniModel make_model(const Config& cfg, std::int32_t ncase, std::uint64_t seed, std::int32_t min_size = 2,
                           std::int32_t max_size = 6) {
  UniModel m;
  m.cfg = cfg;
  m.ncase = ncase;
  Rng rng(seed);
  std::vector<double> x1, x2, off;
  for (std::int32_t c = 0; c < ncase; ++c) {
    // With sizes 2 to 6, a draw of 0.5 gives 2 + int(2.5) = 4 observations.
    const std::int32_t n = min_size + static_cast<std::int32_t>(rng.uniform() * (max_size - min_size + 1));
    m.icase.push_back(n);
    m.icase.push_back(0);
    const double b = 0.8 * rng.normal();
    for (std::int32_t i = 0; i < n; ++i) {
      const double a1 = rng.normal();
      const double a2 = rng.uniform() < 0.5 ? 1.0 : 0.0;
      // The draw is made only with an offset, so the same seed gives different data with and
      // without one.
      const double o = cfg.offset ? 0.4 * rng.uniform() - 0.2 : 0.0;
      x1.push_back(a1);
      x2.push_back(a2);
      off.push_back(o);
      const double eta = -0.2 + 0.5 * a1 - 0.4 * a2 + o + b;
      m.y.push_back(draw_response(rng, cfg.family, cfg.link, eta, 1.2));
    }
  }
  m.nobs = static_cast<std::int32_t>(m.y.size());
  m.x.assign(static_cast<std::size_t>(m.nobs), 1.0);
  m.x.insert(m.x.end(), x1.begin(), x1.end());
  m.x.insert(m.x.end(), x2.begin(), x2.end());
  m.x.insert(m.x.end(), off.begin(), off.end());

  m.endind.assign(static_cast<std::size_t>(2 * ncase), 0);
  // Runs on through all cases without a reset, since y holds them end to end.
  std::size_t at = 0;
  for (std::int32_t c = 0; c < ncase; ++c) {
    bool all0 = true, all1 = true;
    for (std::int32_t i = 0; i < m.icase[static_cast<std::size_t>(2 * c)]; ++i, ++at) {
      if (m.y[at] == 0.0) all1 = false;
      else all0 = false;
    }
    m.endind[static_cast<std::size_t>(c)] = all0 ? 1 : 0;
    m.endind[static_cast<std::size_t>(ncase + c)] = all1 ? 1 : 0;
  }

  fill_quadrature(m.quad, 1, m.nmass);
  for (std::int32_t c = 0; c < ncase; ++c) {
    // Three slots per case, of which only the first varies: case index 7 gets mean 0.0 and scale
    // 0.75.
    m.aqmean.insert(m.aqmean.end(), {0.1 * static_cast<double>(c % 5) - 0.2, 0.0, 0.0});
    m.aqscal.insert(m.aqscal.end(), {0.6 + 0.05 * static_cast<double>(c % 4), 1.0, 1.0});
  }

  m.est = {-0.3, 0.5, -0.4};
  if (cfg.family == 'g') m.est.push_back(1.3);
  m.est.push_back(0.7);
  if (m.nl()) m.est.push_back(0.15);
  if (m.nr()) m.est.push_back(0.1);
  return m;
}

// The models of the derivative tests: every family and link, with and
// without offsets, with each kind of endpoint the family allows.
inline std::vector<Config> derivative_configs() {
  return {
      {'b', 'l', false, 'n', false}, {'b', 'l', true, 'l', false}, {'b', 'l', false, 'r', false},
      {'b', 'l', true, 'b', false},  {'b', 'l', false, 'b', true}, {'b', 'p', false, 'n', false},
      {'b', 'p', true, 'b', false},  {'b', 'p', false, 'l', true}, {'b', 'c', false, 'n', false},
      {'b', 'c', true, 'b', false},  {'b', 'c', false, 'r', true}, {'p', 'l', false, 'n', false},
      {'p', 'l', true, 'l', false},  {'p', 'l', false, 'b', true}, {'g', 'l', false, 'n', false},
      {'g', 'l', true, 'n', true},
  };
}

}  // namespace tovik::testing_uni
