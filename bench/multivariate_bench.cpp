// Evaluations of the bivariate and trivariate kernels on simulated binary
// data with correlated random effects, and of the bivariate ordered kernel
// on the same design with four categories per response (RESPONSES o): full
// evaluations of each derivative order, as a FIT makes them. Built and run
// by multivariate_bench.sh.
//   multivariate_bench CASES REPS ARITH(f|a|r) RESPONSES(2|3|o) POINTS
// ARITH f times the double kernel; a the double kernel and the
// extended-range twin on the same data, with their ratio, and beside them
// the twin with its double pass off (every case wholly in extended range);
// r the twin alone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels_acc/acc_policy.hpp"

#include "base/accurate_arithmetic.hpp"
#include "base/quadrature.hpp"
#include "frame/blocks.hpp"
#include "kernels/bivariate_ordered_kernel.hpp"
#include "kernels/kernels.hpp"
#include "kernels/multivariate_kernel.hpp"
#include "bench_common.hpp"

using namespace tovik;

using tovik_bench::ms_since;
using tovik_bench::Sim;

int main(int argc, char** argv) {
  begin();
  mpi_info.nprocs = 1;
  const int ncase = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const char arith = argc > 3 ? argv[3][0] : 'f';
  const bool ordered = argc > 4 && argv[4][0] == 'o';
  const int R = ordered ? 2 : argc > 4 ? std::atoi(argv[4]) : 2;
  const int points = argc > 5 ? std::atoi(argv[5]) : 12;
  // Each response: a constant and two covariates, five observations a case;
  // the ordered responses have their cut points in place of the constant.
  const int ncat = 4;
  const int per = 5, ncov = 2, nc = ordered ? ncov : ncov + 1, nx = R * nc;
  const int nobs = ncase * per * R;
  const int ncut = ordered ? 2 * (ncat - 1) : 0;
  const int npar = nx + ncut + (R == 2 ? 3 : 6);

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
        if (!ordered) x[static_cast<std::size_t>(r * nc) * nobs + o] = 1.0;
        for (int j = ordered ? 0 : 1; j < nc; ++j) {
          const double v = sim.normal();
          x[static_cast<std::size_t>(r * nc + j) * nobs + o] = v;
          eta += 0.2 * (j + 1) * v;
        }
        const double t = eta + std::log(1.0 / sim.uniform() - 1.0);
        y[o] = ordered ? 1.0 + (t > -1.0) + (t > 0.0) + (t > 1.0) : t > 0.0 ? 1.0 : 0.0;
      }
    }
  }
  Quad quad, aquad;
  for (int d = 1; d <= 3; ++d) fill_quadrature(quad, d, points);
  std::vector<double> aqmean(3 * static_cast<std::size_t>(ncase), 0.1),
      aqscal(3 * static_cast<std::size_t>(ncase), 0.8);
  std::vector<double> est(npar, 0.1), score(npar), hess(npar * (npar + 1) / 2);
  for (int r = 0; r < 2 && ordered; ++r)
    for (int k = 0; k < ncat - 1; ++k) est[nx + r * (ncat - 1) + k] = k - 1.0;
  for (int r = 0; r < R; ++r) est[nx + ncut + r] = 0.8;
  for (int k = nx + ncut + R; k < npar; ++k) est[k] = 0.3;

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
    a.family(r) = ordered ? Family::ordered : Family::binary;
    a.link(r) = Link::logit;
    a.nmass(r) = points;
  }
  if (ordered) a.ncat(1) = a.ncat(2) = ncat;
  a.quad = &quad;
  a.aqmean = aqmean;
  a.aqscal = aqscal;
  a.aquad = &aquad;
  a.score = score;
  a.hess = hess;
  // 0: the double kernel, 1: the twin, 2: the twin with its double pass
  // off. A kept kernel object per kind, as a FIT keeps it.
  const ModelKind model = R == 2 ? ModelKind::bivariate : ModelKind::trivariate;
  kernel::MultivariateKernel<acc> multi_all;
  kernel::BivariateOrderedKernel<acc> ordered_all;
  multi_all.set_double_pass(false);
  ordered_all.set_double_pass(false);
  auto kernel = [&](int kind) {
    if (kind == 2) {
      if (ordered) {
        ordered_all.bind(a);
        ordered_all.run();
      } else {
        multi_all.bind(a, model);
        multi_all.run();
      }
    } else if (ordered) {
      kind ? lsbore_acc(a) : lsbore(a);
    } else if (R == 2) {
      kind ? lshbiv_acc(a) : lshbiv(a);
    } else {
      kind ? lshtri_acc(a) : lshtri(a);
    }
  };
  auto timed = [&](int kind, double& loglik) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) kernel(kind);
    loglik = a.loglik;
    return a.ifail != 0 ? -1.0 : ms_since(t0) / reps;
  };

  std::printf("%d cases of %d observations per response, %d %s responses, %d coefficients, %d points a dimension\n",
              ncase, per, R, ordered ? "ordered" : "binary", nx, points);
  for (int adapt = 0; adapt <= 1; ++adapt) {
    for (int d = 1; d <= 3; ++d) {
      a.ideriv = d;
      a.iadapt = adapt;
      const char* head = adapt ? "adaptive" : "fixed   ";
      double l0 = 0.0, l1 = 0.0, l2 = 0.0;
      if (arith == 'f' || arith == 'r') {
        const double t = timed(arith == 'r' ? 1 : 0, l0);
        std::printf("%s points, ideriv %d: %9.2f ms per evaluation (loglik %.6f, %s)\n", head, d, t, l0,
                    arith == 'r' ? "extended range" : "double precision");
        continue;
      }
      const double t0 = timed(0, l0), t1 = timed(1, l1), t2 = timed(2, l2);
      std::printf("%s points, ideriv %d: double %8.2f ms, twin %8.2f ms (%5.2f x), all extended %8.2f ms (%5.2f x); "
                  "loglik %.9f %.9f %.9f\n",
                  head, d, t0, t1, t1 / t0, t2, t2 / t0, l0, l1, l2);
    }
  }
  return 0;
}
