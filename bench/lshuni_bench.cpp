// Evaluations of the univariate kernel on simulated binary panel data, as a
// FIT makes them: full evaluations of each derivative order with fixed and
// adaptive points, those of a trial point (the score without the
// information), and the single-case sweep of one adaptive pass. Built and
// run by lshuni_bench.sh.
//   lshuni_bench CASES REPS ARITH(f|a) LINK(l|p|c)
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

int main(int argc, char** argv) {
  begin();
  mpi_info.nprocs = 1;
  const int ncase = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const bool extended = argc > 3 && argv[3][0] == 'a';
  const std::string link = argc > 4 ? argv[4] : "l";
  const int per = 10, ncov = 5, points = 12;
  const int nobs = ncase * per, nx = ncov + 1, npar = nx + 1;

  Sim sim;
  std::vector<double> x(static_cast<std::size_t>(nobs) * nx), y(nobs);
  for (int c = 0; c < ncase; ++c) {
    const double b = sim.normal();
    for (int i = 0; i < per; ++i) {
      const int o = c * per + i;
      x[o] = 1.0;
      double eta = -0.5 + b;
      for (int j = 1; j < nx; ++j) {
        const double v = sim.normal();
        x[static_cast<std::size_t>(j) * nobs + o] = v;
        eta += 0.1 * j * v;
      }
      y[o] = sim.uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
    }
  }
  std::vector<std::int32_t> icase(2 * static_cast<std::size_t>(ncase), 0), endind(2 * static_cast<std::size_t>(ncase), 0);
  for (int c = 0; c < ncase; ++c) icase[2 * static_cast<std::size_t>(c)] = per;
  Quad quad, aquad;
  fill_quadrature(quad, 1, points);
  std::vector<double> aqmean(3 * static_cast<std::size_t>(ncase), 0.1), aqscal(3 * static_cast<std::size_t>(ncase), 0.8);
  std::vector<double> est(npar, 0.1), score(npar), hess(npar * (npar + 1) / 2);
  est[nx] = 1.0;

  KernelArgs a;
  a.x = x;
  a.y = y;
  a.nobs = nobs;
  a.icase = icase;
  a.ncase(1) = ncase;
  a.endind = endind;
  a.est = est;
  a.npar = npar;
  a.npack = npar * (npar + 1) / 2;
  a.nx = nx;
  a.family(1) = Family::binary;
  a.link(1) = code_of<Link>(link[0]);
  a.endtyp = Endpoints::none;
  a.quad = &quad;
  a.nmass(1) = points;
  a.aqmean = aqmean;
  a.aqscal = aqscal;
  a.aquad = &aquad;
  a.score = score;
  a.hess = hess;
  const CaseLayout layout = build_case_layout(a);
  a.layout = &layout;
  // Kept from one call to the next, as a fit keeps it.
  KernelWorkspace workspace;
  a.workspace = &workspace;
  auto kernel = [&] { extended ? lshuni_acc(a) : lshuni(a); };
  const double cells = static_cast<double>(nobs) * points;

  std::printf("%d cases of %d observations, %d coefficients, %d points, link %s, %s\n", ncase, per, nx, points,
              link.c_str(), extended ? "extended range" : "double precision");
  for (int adapt = 0; adapt <= 1; ++adapt) {
    for (int d = 1; d <= 3; ++d) {
      a.ideriv = d;
      a.iadapt = adapt;
      const auto t0 = std::chrono::steady_clock::now();
      for (int r = 0; r < reps; ++r) kernel();
      const double ms = ms_since(t0) / reps;
      std::printf("%s points, ideriv %d: %8.2f ms per evaluation, %6.2f ns per observation and point (loglik %.6f, ifail %d)\n",
                  adapt ? "adaptive" : "fixed   ", d, ms, ms * 1e6 / cells, a.loglik, a.ifail);
    }
    // A trial point of the step search: the score without the information.
    a.ideriv = 2;
    a.information_wanted = false;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) kernel();
    const double ms = ms_since(t0) / reps;
    std::printf("%s points, trial:    %8.2f ms per evaluation, %6.2f ns per observation and point (loglik %.6f, ifail %d)\n",
                adapt ? "adaptive" : "fixed   ", ms, ms * 1e6 / cells, a.loglik, a.ifail);
    a.information_wanted = true;
  }
  a.ideriv = 1;
  a.iadapt = 1;
  const auto t0 = std::chrono::steady_clock::now();
  for (int c = 1; c <= ncase; ++c) {
    a.isel = c;
    kernel();
  }
  std::printf("single-case evaluations of every case:  %8.2f ms\n", ms_since(t0));
  return 0;
}
