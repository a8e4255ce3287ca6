// Evaluations of the bivariate and trivariate kernels on simulated binary
// data with correlated random effects: full evaluations of each derivative
// order, as a FIT makes them. Built and run by multivariate_bench.sh.
//   multivariate_bench CASES REPS ARITH(f|a) RESPONSES(2|3) POINTS
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "bench_common.hpp"

using namespace tovik;
using tovik_bench::ms_since;
using tovik_bench::Sim;

int main(int argc, char** argv) {
  begin();
  mpi_info.nprocs = 1;
  const int ncase = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool extended = argc > 3 && argv[3][0] == 'a';
  const int R = argc > 4 ? std::atoi(argv[4]) : 2;
  const int points = argc > 5 ? std::atoi(argv[5]) : 12;
  // Each response: a constant and two covariates, five observations a case.
  const int per = 5, ncov = 2, nc = ncov + 1, nx = R * nc;
  const int nobs = ncase * per * R;
  const int npar = nx + (R == 2 ? 3 : 6);

  Sim sim;
  std::vector<double> x(static_cast<std::size_t>(nobs) * nx, 0.0), y(nobs);
  std::vector<std::int32_t> risk(nobs), icase(2 * static_cast<std::size_t>(ncase), 0);
  int o = 0;
  for (int c = 0; c < ncase; ++c) {
    const double u = sim.normal();
    icase[2 * static_cast<std::size_t>(c)] = per * R;
    for (int i = 0; i < per; ++i) {
      for (int r = 0; r < R; ++r, ++o) {
        risk[o] = r + 1;
        double eta = -0.3 + u * (0.8 - 0.1 * r) + 0.5 * sim.normal();
        x[static_cast<std::size_t>(r * nc) * nobs + o] = 1.0;
        for (int j = 1; j < nc; ++j) {
          const double v = sim.normal();
          x[static_cast<std::size_t>(r * nc + j) * nobs + o] = v;
          eta += 0.2 * j * v;
        }
        y[o] = sim.uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
      }
    }
  }
  Quad quad, aquad;
  for (int d = 1; d <= 3; ++d) fill_quadrature(quad, d, points);
  std::vector<double> aqmean(3 * static_cast<std::size_t>(ncase), 0.1),
      aqscal(3 * static_cast<std::size_t>(ncase), 0.8);
  std::vector<double> est(npar, 0.1), score(npar), hess(npar * (npar + 1) / 2);
  for (int r = 0; r < R; ++r) est[nx + r] = 0.8;
  for (int k = nx + R; k < npar; ++k) est[k] = 0.3;

  KernelArgs a;
  a.x = x;
  a.y = y;
  a.nobs = nobs;
  a.icase = icase;
  a.ncase(1) = ncase;
  a.risk = risk;
  a.est = est;
  a.npar = npar;
  a.npack = npar * (npar + 1) / 2;
  a.nx = nx;
  a.nx1 = nc;
  a.nx2 = R == 3 ? nc : 0;
  a.icorr = 1;
  for (int r = 1; r <= 3; ++r) {
    a.family(r) = "b";
    a.link(r) = "l";
    a.nmass(r) = points;
  }
  a.quad = &quad;
  a.aqmean = aqmean;
  a.aqscal = aqscal;
  a.aquad = &aquad;
  a.score = score;
  a.hess = hess;
  auto kernel = [&] {
    if (R == 2)
      extended ? lshbiv_acc(a) : lshbiv(a);
    else
      extended ? lshtri_acc(a) : lshtri(a);
  };

  std::printf("%d cases of %d observations per response, %d responses, %d coefficients, %d points a dimension, %s\n",
              ncase, per, R, nx, points, extended ? "extended range" : "double precision");
  for (int adapt = 0; adapt <= 1; ++adapt) {
    for (int d = 1; d <= 3; ++d) {
      a.ideriv = d;
      a.iadapt = adapt;
      const auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) kernel();
      std::printf("%s points, ideriv %d: %9.2f ms per evaluation (loglik %.6f, ifail %d)\n",
                  adapt ? "adaptive" : "fixed   ", d, ms_since(t0) / reps, a.loglik, a.ifail);
    }
  }
  return 0;
}
