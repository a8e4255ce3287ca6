// The extended-range twins of the ordered random-effects kernel (lshore_acc)
// and of the DEPENDENT kernel (lshdep_acc) beside their double kernels on
// the same simulated data in one run: full evaluations of each derivative
// order with fixed and adaptive points, a trial point (the score without
// the information), and the twin's time over the double kernel's. Built
// and run by twin_bench.sh.
//   twin_bench CASES REPS MODEL(o|d) LINK(l|p)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "bench_common.hpp"

using namespace tovik;
using tovik_bench::ms_since;
using tovik_bench::Sim;

namespace {

double logistic(double t) { return 1.0 / (1.0 + std::exp(-t)); }

// Ten observations a case. Ordered: 4 categories from 5 covariates, cut
// points -1, 0, 1. DEPENDENT: binary responses of both kinds at random,
// each kind its own constant and two covariates.
struct Data {
  std::vector<double> x, y, est;
  std::vector<std::int32_t> risk, icase;
  int nobs = 0, nx = 0, nx1 = 0;
};

Data simulate(int ncase, bool ordered) {
  const int per = 10;
  Data d;
  d.nobs = ncase * per;
  d.nx = ordered ? 5 : 6;
  d.nx1 = ordered ? 0 : 3;
  d.x.assign(static_cast<std::size_t>(d.nobs) * static_cast<std::size_t>(d.nx), 0.0);
  d.y.resize(static_cast<std::size_t>(d.nobs));
  d.risk.assign(static_cast<std::size_t>(d.nobs), 1);
  d.icase.assign(2 * static_cast<std::size_t>(ncase), 0);
  Sim sim;
  const auto at = [&](int j, int o) -> double& {
    return d.x[static_cast<std::size_t>(j) * static_cast<std::size_t>(d.nobs) + static_cast<std::size_t>(o)];
  };
  for (int c = 0; c < ncase; ++c) {
    d.icase[2 * static_cast<std::size_t>(c)] = per;
    const double b = sim.normal();
    for (int i = 0; i < per; ++i) {
      const int o = c * per + i;
      double eta = b;
      if (ordered) {
        for (int j = 0; j < d.nx; ++j) {
          at(j, o) = sim.normal();
          eta += 0.1 * (j + 1) * at(j, o);
        }
        const double u = sim.uniform();
        d.y[static_cast<std::size_t>(o)] = u < logistic(-1.0 - eta) ? 1 : u < logistic(-eta) ? 2 : u < logistic(1.0 - eta) ? 3 : 4;
      } else {
        const int kind = sim.uniform() < 0.5 ? 1 : 2;
        d.risk[static_cast<std::size_t>(o)] = kind;
        const int j0 = kind == 1 ? 0 : 3;
        at(j0, o) = 1.0;
        at(j0 + 1, o) = sim.normal();
        at(j0 + 2, o) = sim.normal();
        eta += -0.3 + 0.4 * at(j0 + 1, o) - 0.2 * at(j0 + 2, o);
        d.y[static_cast<std::size_t>(o)] = sim.uniform() < logistic(eta) ? 1.0 : 0.0;
      }
    }
  }
  if (ordered) {
    d.est.assign(static_cast<std::size_t>(d.nx), 0.1);
    d.est.insert(d.est.end(), {-1.0, 0.0, 1.0, 1.0});
  } else {
    d.est = {-0.3, 0.4, -0.2, -0.3, 0.4, -0.2, 1.0, 0.7};
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  begin();
  mpi_info.nprocs = 1;
  const int ncase = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool ordered = !(argc > 3 && argv[3][0] == 'd');
  const std::string link = argc > 4 ? argv[4] : "l";
  const int points = 12;
  Data d = simulate(ncase, ordered);
  const int npar = static_cast<int>(d.est.size());

  Quad quad, aquad;
  fill_quadrature(quad, 1, points);
  std::vector<double> aqmean(3 * static_cast<std::size_t>(ncase), 0.1), aqscal(3 * static_cast<std::size_t>(ncase), 0.8);
  std::vector<double> score(static_cast<std::size_t>(npar)), hess(static_cast<std::size_t>(npar * (npar + 1) / 2));
  KernelArgs a;
  a.x = d.x;
  a.y = d.y;
  a.nobs = d.nobs;
  a.icase = d.icase;
  a.ncase(1) = ncase;
  a.risk = d.risk;
  a.est = d.est;
  a.npar = npar;
  a.npack = npar * (npar + 1) / 2;
  a.nx = d.nx;
  a.nx1 = d.nx1;
  a.family(1) = ordered ? Family::ordered : Family::binary;
  a.link(1) = code_of<Link>(link[0]);
  a.endtyp = Endpoints::none;
  if (ordered) {
    a.ncat(1) = 4;
    a.ncat(2) = 1;
    a.maxcat = 4;
  }
  a.kind = ordered ? ModelKind::ordered : ModelKind::dependent;
  a.quad = &quad;
  a.nmass(1) = points;
  a.aqmean = aqmean;
  a.aqscal = aqscal;
  a.aquad = &aquad;
  a.score = score;
  a.hess = hess;
  const CaseLayout layout = build_case_layout(a);
  a.layout = &layout;
  // Each kernel kept from one call to the next, as a fit keeps it.
  KernelWorkspace plain_space, twin_space;
  const double cells = static_cast<double>(d.nobs) * points;

  // ns per observation and point of REPS evaluations.
  auto time = [&](bool twin) {
    a.workspace = twin ? &twin_space : &plain_space;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) {
      if (ordered)
        twin ? lshore_acc(a) : lshore(a);
      else
        twin ? lshdep_acc(a) : lshdep(a);
    }
    return ms_since(t0) / reps * 1e6 / cells;
  };
  auto row = [&](const char* what) {
    const double plain = time(false);
    const double lp = a.loglik;
    const double twin = time(true);
    std::printf("%-26s double %7.2f, twin %7.2f ns per observation and point, ratio %5.1f (loglik %.6f / %.6f)\n", what,
                plain, twin, twin / plain, lp, a.loglik);
  };
  std::printf("%s, %d cases of 10 observations, %d parameters, %d points, link %s\n",
              ordered ? "ordered, 4 categories" : "DEPENDENT, binary", ncase, npar, points, link.c_str());
  for (int adapt = 0; adapt <= 1; ++adapt) {
    a.iadapt = adapt;
    for (int deriv = 1; deriv <= 3; ++deriv) {
      a.ideriv = deriv;
      const std::string what = std::string(adapt ? "adaptive" : "fixed") + " points, ideriv " + std::to_string(deriv);
      row(what.c_str());
    }
    a.ideriv = 2;
    a.information_wanted = false;
    row(adapt ? "adaptive points, trial" : "fixed points, trial");
    a.information_wanted = true;
  }
  return 0;
}
