#pragma once
// The command step's record of settings, data counters and results of the
// last fit. It lives for the whole process; handlers, the model driver and
// the reports receive its members as arguments.

#include <cstdint>
#include <memory>

#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

struct FitRecord;


struct RunState {
  // command handling
  CommandLine comlin;
  std::int32_t inext = 0;
  std::int32_t invalid = 0;

  // data counters
  std::int32_t nvars = 0;
  std::int32_t nobs = 0;
  std::int32_t ncol = 0;
  std::int32_t maxcol = 0;
  std::int32_t idatag = 0;
  std::int32_t iread = 0;

  // model structure
  Name50 yname;
  std::int32_t ygiven = 0;
  Name50 rname;
  std::int32_t rgiven = 0;
  Array1<Name50, 2> casnam;
  Array1<std::int32_t, 2> cgiven;
  std::int32_t ncasev = 0;
  Array1<Name50, 3> offnam;
  Array1<std::int32_t, 3> ioff;
  Array1<Name50, 3> connam;
  std::int32_t iuni = 0;
  std::int32_t ibiv = 0;
  std::int32_t itri = 0;
  ModelLetter modlet = ModelLetter::univariate;
  Array1<double, 3> scale;
  Array1<std::int32_t, 3> scag;
  Array1<double, 3> sigma;
  Array1<std::int32_t, 3> sigg;
  Array1<double, 3> rho;
  Array1<std::int32_t, 3> rhog;

  // settings
  Array1<Family, 3> family{{Family::binary, Family::binary, Family::binary}};
  Array1<Link, 3> link{{Link::logit, Link::logit, Link::logit}};
  std::int32_t nx1 = 0;
  std::int32_t nx2 = 0;
  Array1<std::int32_t, 3> nmass;
  std::int32_t maxit = 0;
  std::int32_t approx = 0;
  Arithmetic arith = Arithmetic::fast;
  QuadratureRule cquad = QuadratureRule::gaussian;
  Endpoints endtyp = Endpoints::none;
  double endpt0 = 0.0;
  double endpt1 = 0.0;
  Array1<double, 1000> initv;
  std::int32_t iinit = 0;
  Array1<double, 1000> cutv;
  std::int32_t icutg = 0;
  double conver = 0.0;
  double tol = 0.0;
  double alpha = 0.0;
  std::int32_t icorr = 0;
  std::int32_t iord = 0;
  std::int32_t idep = 0;
  std::int32_t ieqs = 0;
  std::int32_t der1 = 0;
  std::int32_t robust = 0;

  // results of the last fit
  std::int32_t ifit = 0;
  std::int32_t ifitp = 0;
  std::int32_t npar = 0;
  std::int32_t nx = 0;
  std::int32_t nterm = 0;
  Array1<std::int32_t, 2> ncase;
  Array1<std::int32_t, 2> iendpt;
  double loglik = 0.0;
  Array1<std::int32_t, 2> ncat;
  Array1<double, 3> sighat;
  std::int32_t dfx = 0;
  std::int32_t dfcut = 0;
  std::int32_t dfsig = 0;
  std::int32_t dfscale = 0;
  std::int32_t dfend = 0;
  std::int32_t dfres = 0;
  // What the estimates report reads of the last fit (the model driver
  // leaves it; none before the first fit with results).
  std::shared_ptr<const FitRecord> fitrec;
};

// The arrays of a run, allocated by the start-up and handed to every step.
struct RunArrays {
  Span1<double> x;
  Span1<double> beta;
  Span1<Name50> name;
  Span1<Name50> mnames;
  Span1<std::int32_t> ilev;
  Span1<std::int32_t> ipos;
};

// The per-step work arrays handed to the model driver.
struct StepWork {
  Span1<double> y;              // 4 * maxobs
  Span1<std::int32_t> risk;     // maxobs
  Span1<double> feest;          // maxobs
  Span1<double> fese;           // maxobs
};

// The three response labels of the per-response argument lists.
const Array1<Name50, 3>& response_labels();

// DEFAULT: the defaults of the settings; RESTART: the partial reset.
void defalt(RunState& rs);
void defini(RunState& rs);
// Start scales of Poisson responses; only_ungiven leaves scales given by SCALE.
void poisson_rule(RunState& rs, bool only_ungiven);

}  // namespace tovik
