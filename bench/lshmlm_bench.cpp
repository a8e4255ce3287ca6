// Evaluations of the three-level kernel on simulated data, as a FIT makes
// them: level-3 cases of 10 level-2 cases of 10 observations, a constant and
// one covariate, a random intercept at each level, 24 plain level-2 points by
// 8 adaptive level-3 points; full evaluations of each derivative order, those
// of a trial point (the score without the information) and the single-case
// sweep of one adaptive pass. Built and run by lshmlm_bench.sh.
//   lshmlm_bench CASES REPS ARITH(f|a) FAMILY(g|b)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <time.h>

#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/kernels.hpp"
#include "bench_common.hpp"

using namespace tovik;

namespace {

// Processor time of this process, steadier than the wall clock on a shared
// machine.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  begin();
  mpi_info.nprocs = 1;
  const int ncase3 = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool extended = argc > 3 && argv[3][0] == 'a';
  const std::string family = argc > 4 ? argv[4] : "g";
  const bool linear = family == "g";
  const int per2 = 10, per3 = 10, n2 = 24, n3 = 8, nx = 2;
  const int ncase2 = ncase3 * per3, nobs = ncase2 * per2;
  const int npar = nx + (linear ? 1 : 0) + 2;

  tovik_bench::Sim sim{4245};
  std::vector<double> x(static_cast<std::size_t>(nobs) * nx), y(nobs);
  for (int c3 = 0; c3 < ncase3; ++c3) {
    const double b3 = 0.6 * sim.normal();
    for (int j = 0; j < per3; ++j) {
      const double b2 = 0.8 * sim.normal();
      for (int i = 0; i < per2; ++i) {
        const int o = (c3 * per3 + j) * per2 + i;
        const double v = sim.normal();
        x[o] = 1.0;
        x[static_cast<std::size_t>(nobs) + o] = v;
        const double eta = 0.5 + 0.7 * v + b3 + b2;
        y[o] = linear ? eta + sim.normal() : (sim.uniform() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0);
      }
    }
  }
  // icase(2, nobs): level-2 sizes in row 1, level-3 sizes in row 2.
  std::vector<std::int32_t> icase(2 * static_cast<std::size_t>(nobs), 0);
  for (int c = 0; c < ncase2; ++c) icase[2 * static_cast<std::size_t>(c)] = per2;
  for (int c = 0; c < ncase3; ++c) icase[2 * static_cast<std::size_t>(c) + 1] = per3;
  Quad quad, aquad;
  fill_quadrature(quad, 1, n2);
  fill_quadrature(quad, 2, n3);
  std::vector<double> aqmean(3 * static_cast<std::size_t>(ncase3), 0.0), aqscal(3 * static_cast<std::size_t>(ncase3), 1.0);
  for (int c = 0; c < ncase3; ++c) {
    aqmean[3 * static_cast<std::size_t>(c) + 1] = 0.1 * sim.normal();
    aqscal[3 * static_cast<std::size_t>(c) + 1] = 0.5;
  }
  std::vector<double> est = {0.5, 0.7};
  if (linear) est.push_back(1.0);
  est.push_back(0.8);
  est.push_back(0.6);
  std::vector<double> score(npar), hess(npar * (npar + 1) / 2);

  KernelArgs a;
  a.x = x;
  a.y = y;
  a.nobs = nobs;
  a.icase = icase;
  a.ncase(1) = ncase2;
  a.ncase(2) = ncase3;
  a.maxl2 = per3;
  a.kind = ModelKind::three_level;
  a.est = est;
  a.npar = npar;
  a.npack = npar * (npar + 1) / 2;
  a.nx = nx;
  a.nsig = linear ? 1 : 0;
  a.family(1) = code_of<Family>(family[0]);
  a.link(1) = Link::logit;
  a.endtyp = Endpoints::none;
  a.quad = &quad;
  a.nmass(1) = n2;
  a.nmass(2) = n3;
  a.iadapt = 1;
  a.aqmean = aqmean;
  a.aqscal = aqscal;
  a.aquad = &aquad;
  a.score = score;
  a.hess = hess;
  a.iterno = 2;
  const CaseLayout layout = build_case_layout(a);
  a.layout = &layout;
  // Kept from one call to the next, as a fit keeps it.
  KernelWorkspace workspace;
  a.workspace = &workspace;
  auto kernel = [&] { extended ? lshmlm_acc(a) : lshmlm(a); };

  std::printf("%d level-3 cases of %d x %d observations, %d x %d points, %s response, %s\n", ncase3, per3, per2, n2,
              n3, linear ? "linear" : "logit", extended ? "extended range" : "double precision");
  auto timed = [&](const char* what) {
    const double t0 = cpu_ms();
    for (int r = 0; r < reps; ++r) kernel();
    const double ms = (cpu_ms() - t0) / reps;
    std::printf("%-28s %9.2f ms per evaluation (loglik %.8f, ifail %d)\n", what, ms, a.loglik, a.ifail);
  };
  // The first call sizes the kept work arrays.
  a.ideriv = 3;
  kernel();
  for (int d = 1; d <= 3; ++d) {
    a.ideriv = d;
    timed(d == 1 ? "ideriv 1:" : d == 2 ? "ideriv 2:" : "ideriv 3:");
  }
  a.ideriv = 3;
  a.information_wanted = false;
  timed("trial point (no information):");
  a.information_wanted = true;
  a.ideriv = 1;
  const double t0 = cpu_ms();
  for (int c = 1; c <= ncase3; ++c) {
    a.isel = c;
    kernel();
  }
  std::printf("%-28s %9.2f ms\n", "single-case calls, one pass:", cpu_ms() - t0);
  return 0;
}
