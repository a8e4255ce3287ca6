#include "fit/fefit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/packed.hpp"
#include "fit/memory.hpp"
#include "fit/sparse_ldlt.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// A work array whose bytes are reported to update_memory for as long as it
// is held, so that every exit path releases what it reported.
template <class T>
class CountedArray {
 public:
  CountedArray() = default;
  // A copy would carry the same bytes_ and subtract them a second time on destruction, so
  // ownership moves between two arrays only through swap.
  CountedArray(const CountedArray&) = delete;
  CountedArray& operator=(const CountedArray&) = delete;
  ~CountedArray() { release(); }

  // Elements start at zero, which the unit right-hand sides rely on. A negative n counts as 0.
  // After a failure the array is empty and reports no bytes, because the old contents were
  // released first and bytes_ is set only once the new storage exists.
  bool allocate(std::int64_t n) {
    release();
    try {
      v_.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), T{});
    } catch (const std::bad_alloc&) {
      // An n beyond what a vector can ever hold throws length_error instead of bad_alloc; both
      // become the same false, so that the caller can write its own message.
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    bytes_ = static_cast<std::int64_t>(v_.size() * sizeof(T));
    update_memory(bytes_);
    return true;
  }
  void release() {
    if (bytes_ != 0) update_memory(-bytes_);
    bytes_ = 0;
    // Swapping with a temporary gives the storage back at once; clear() would keep the capacity
    // although its bytes have just been reported as released.
    std::vector<T>().swap(v_);
  }
  // 1-based, as the rest of the fit counts.
  T& operator()(std::int64_t i) { return v_[static_cast<std::size_t>(i - 1)]; }
  const T& operator()(std::int64_t i) const { return v_[static_cast<std::size_t>(i - 1)]; }
  std::span<T> span() { return std::span<T>(v_); }
  std::span<const T> view() const { return std::span<const T>(v_); }
  void swap(CountedArray& other) noexcept {
    // The byte counts travel with the storage, so the reported total stays the same and each side
    // later subtracts what it really holds.
    v_.swap(other.v_);
    std::swap(bytes_, other.bytes_);
  }
  T* data() { return v_.data(); }
  std::int64_t size() const { return static_cast<std::int64_t>(v_.size()); }

 private:
  std::vector<T> v_;
  std::int64_t bytes_ = 0;
};

// Operation and info are joined into one line: "ANALYSE" and "AINFO" give "Failure of MA57_ANALYSE
// with AINFO%FLAG=" followed by the flag.
void solver_failure(std::string_view operation, std::string_view info, std::int32_t flag) {
  wrtlin("    *** HSL ERROR ***");
  std::string text = "Failure of MA57_";
  text += operation;
  text += " with ";
  text += info;
  text += "%FLAG=";
  wrtlin(pad_to(Line().A(text).I(2, flag).str(), 80));
}

void allocation_failure(std::string_view what) {
  std::string text = "    *** ERROR *** Failed to allocate space for ";
  text += what;
  text += " in FEFIT";
  wrtlin(text);
  wrterr_off_root(text);
}

// A step that may fail on one process alone (it ran out of room, or its
// share of the inverse could not be solved): the processes agree on it
// before any of them goes on, and one that did not fail says that another
// did, since the listing is process 0's.
bool on_every_process_fefit(bool ok) {
  if (on_every_process(ok)) return true;
  if (ok) wrtlin("    *** ERROR *** FEFIT failed on another process");
  return false;
}

// A case with a dummy: its first observation and its size.
struct UsedCase {
  std::int64_t first = 0;
  std::int32_t size = 0;
};

// Holds views of x and y and a reference to the options, so the caller's objects must outlive it.
// The unknowns are numbered with the nxf_ fitted covariates first and the dummies after them:
// dummy d is unknown nxf_ + d in the matrix, rhs_, sol_, estimates_ and diag_.
class FixedEffects {
 public:
  FixedEffects(Span1<double> x, Span1<double> y, std::int32_t nobs, std::int32_t nx, const FefitOptions& options)
      : x_(x), y_(y), nobs_(nobs), nx_(nx), options_(options) {}

  bool find_cases(const Array1<std::int32_t, 2>& ncase, Span1<std::int32_t> icase, std::int32_t nsingle);
  bool check_values();
  bool find_aliasing();
  bool check_degrees_of_freedom(const Array1<std::int32_t, 2>& ncase);
  bool build_system();
  bool solve_system();
  bool residual_variance();
  bool inverse_diagonal();
  void store(Span1<double> est, Span1<double> cov, Span1<double> feest, Span1<double> fese,
             Array1<double, 3>& sighat);
  void finalize();

  std::int64_t dummies() const { return static_cast<std::int64_t>(cases_.size()); }

 private:
  // x is stored by columns of nobs_ rows: with 6 observations, row 3 of column 2 is element 1 * 6
  // + 3 = 9.
  double xv(std::int64_t k, std::int32_t j) const { return x_(static_cast<std::int64_t>(j - 1) * nobs_ + k); }
  // Covariate f (1..nxf) of the fit, as its column of x.
  std::int32_t column(std::int32_t f) const { return fitted_[static_cast<std::size_t>(f - 1)]; }
  // The mean of covariate column j over case uc, taken from the first
  // observation so that a variable constant within the case has a mean
  // equal to it and deviations of exactly zero.
  double case_mean(const UsedCase& uc, std::int32_t j) const;
  CoordinateMatrix matrix() const;
  bool solve_and_refine(CountedArray<double>& b, CountedArray<double>& xsol, std::int32_t m);
  bool closed_form_diagonal();
  bool unit_right_hand_side_diagonal();

  Span1<double> x_, y_;
  std::int32_t nobs_, nx_;
  const FefitOptions& options_;

  std::vector<UsedCase> cases_;
  std::vector<double> aliased_;         // per covariate, 1.0 when aliased
  std::vector<std::int32_t> fitted_;    // columns of the covariates not aliased
  std::vector<double> within_;          // within-case cross products of the fitted covariates, packed
  std::int32_t nxf_ = 0;
  // Order of the normal equations and number of matrix entries stored for them, both set by
  // build_system.
  std::int64_t n_ = 0, ne_ = 0;
  // Residual degrees of freedom, and the residual variance found with them.
  double divisor_ = 0.0, s2_ = 0.0;

  CountedArray<double> val_;
  CountedArray<std::int32_t> irn_, jcn_;
  CountedArray<double> rhs_, sol_;
  CountedArray<double> estimates_;  // the solution, kept while sol_ serves the unit right-hand sides
  CountedArray<double> diag_;
  LdltFactors factors_;
  LdltControl control_;
  // True between ldlt_initialize and ldlt_finalize, so that finalize closes the solver only if it
  // was opened.
  bool solver_open_ = false;
};

// For the values 5, 7, 9 the shifts from the first are 2 and 4, and the mean is 5 + 6 / 3 = 7. The
// loop starts at the second observation because the first has a shift of zero.
double FixedEffects::case_mean(const UsedCase& uc, std::int32_t j) const {
  const double first = xv(uc.first, j);
  double shift = 0.0;
  for (std::int32_t k = 1; k < uc.size; ++k) shift += xv(uc.first + k, j) - first;
  return first + shift / uc.size;
}

// Rebuilds each case's first row by adding up the sizes. Sizes 3, 1, 2 with 6 observations move
// next through 1, 4, 5, 7 and keep the cases (first 1, size 3) and (first 5, size 2). Cases of one
// observation are only counted, since a dummy of their own would fit them exactly.
bool FixedEffects::find_cases(const Array1<std::int32_t, 2>& ncase, Span1<std::int32_t> icase, std::int32_t nsingle) {
  std::int64_t next = 1;
  std::int64_t singles = 0;
  const std::int64_t ncases = ncase(1);
  // icase holds two values per case, of which the first is the size, so ncases cases need 2 *
  // ncases elements. This must hold before the loop reads any of them.
  bool sound = ncases >= 0 && 2 * ncases <= icase.size();
  for (std::int64_t c = 1; sound && c <= ncases; ++c) {
    const std::int32_t size = icase(2 * (c - 1) + 1);
    if (size < 1 || next + size - 1 > nobs_) {
      sound = false;
      break;
    }
    if (size == 1) {
      ++singles;
    } else {
      cases_.push_back(UsedCase{next, size});
    }
    next += size;
  }
  // The sizes must cover the observations exactly, which leaves next one past the last row, and
  // the number of singles must agree with the caller's count.
  if (!sound || next != static_cast<std::int64_t>(nobs_) + 1 || singles != nsingle) {
    wrtlin("    *** ERROR *** INVALID CASE STRUCTURE IN FEFIT");
    return false;
  }
  if (cases_.empty()) {
    wrtlin("    *** ERROR *** FEFIT NEEDS CASES WITH AT LEAST TWO OBSERVATIONS");
    return false;
  }
  return true;
}

// Only rows of the kept cases are looked at, since no later sum reads the others. All nx_ columns
// are checked, not just the fitted ones, because find_aliasing takes cross products of every
// column before it knows which to drop.
bool FixedEffects::check_values() {
  for (const UsedCase& uc : cases_) {
    for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) {
      bool finite = std::isfinite(y_(k));
      for (std::int32_t j = 1; j <= nx_ && finite; ++j) finite = std::isfinite(xv(k, j));
      if (!finite) {
        wrtlin("    *** ERROR *** VALUES THAT ARE NOT FINITE IN FEFIT");
        return false;
      }
    }
  }
  return true;
}

// The dummies span every variable that is constant within each case, and
// a covariate may be spanned by the others together with them. Such a
// covariate leaves the normal equations singular, so it is found before
// they are built: on the within-case cross products, whose rank is that of
// the covariates beyond what the dummies explain.
bool FixedEffects::find_aliasing() {
  const std::int32_t nx = nx_;
  std::vector<double> w(packed_length(nx), 0.0), u(packed_length(nx), 0.0), mean(static_cast<std::size_t>(nx)),
      dev(static_cast<std::size_t>(nx));
  for (const UsedCase& uc : cases_) {
    for (std::int32_t j = 1; j <= nx; ++j) mean[static_cast<std::size_t>(j - 1)] = case_mean(uc, j);
    for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) {
      // Deviations are taken from the case mean, so a covariate constant within every case gives a
      // row and column of exact zeros in w and is seen as aliased.
      for (std::int32_t j = 1; j <= nx; ++j) dev[static_cast<std::size_t>(j - 1)] = xv(k, j) - mean[j - 1];
      for (std::int32_t i = 1; i <= nx; ++i) {
        const double di = dev[static_cast<std::size_t>(i - 1)];
        double* row = w.data() + packed_offset(i, 1);
        for (std::int32_t j = 1; j <= i; ++j) row[j - 1] += di * dev[static_cast<std::size_t>(j - 1)];
      }
    }
  }
  aliased_.assign(static_cast<std::size_t>(nx), 0.0);
  std::int32_t ifault = 0;
  // The factor goes to u because w is read again below, when the fitted covariates' part is copied
  // to within_.
  chofas(w, nx, u, aliased_, options_.tol, ifault);
  if (ifault != 0) {
    wrtlin("    *** ERROR *** FEFIT CROSS-PRODUCT MATRIX IS NOT POSITIVE SEMI-DEFINITE");
    return false;
  }
  for (std::int32_t j = 1; j <= nx; ++j) {
    // Columns are added in ascending order. The copy into within_ depends on it: for a >= b,
    // column(a) >= column(b), so the element is in the stored triangle of w. With columns 1 and 3
    // fitted, element (2, 1) of within_ comes from (3, 1) of w.
    if (aliased_[static_cast<std::size_t>(j - 1)] == 0.0) fitted_.push_back(j);
  }
  nxf_ = static_cast<std::int32_t>(fitted_.size());
  within_.assign(packed_length(nxf_), 0.0);
  for (std::int32_t a = 1; a <= nxf_; ++a) {
    for (std::int32_t b = 1; b <= a; ++b) within_[packed_offset(a, b)] = w[packed_offset(column(a), column(b))];
  }
  if (nxf_ < nx) {
    wrtlin(Line()
               .A("    *** WARNING *** ")
               .I(0, nx - nxf_)
               .A(" ALIASED COVARIATE(S) LEFT OUT OF THE FIXED-EFFECTS FIT")
               .str());
  }
  return true;
}

bool FixedEffects::check_degrees_of_freedom(const Array1<std::int32_t, 2>& ncase) {
  // A case of one observation adds one to both nobs_ and ncase(1) and so cancels out, although it
  // has no dummy. With 10 observations, 4 cases and 2 fitted covariates the divisor is 10 - 4 - 2
  // - 1 = 3.
  divisor_ = static_cast<double>(nobs_) - ncase(1) - nxf_ - 1;
  if (divisor_ <= 0.0) {
    wrtlin("    *** ERROR *** NO RESIDUAL DEGREES OF FREEDOM IN FEFIT");
    return false;
  }
  return true;
}

// The result views irn_, jcn_ and val_ without owning them, so it must not be used after finalize
// has released them.
CoordinateMatrix FixedEffects::matrix() const {
  CoordinateMatrix a;
  a.n = static_cast<std::int32_t>(n_);
  a.ne = ne_;
  a.row = irn_.view();
  a.col = jcn_.view();
  a.val = val_.view();
  return a;
}

// The normal equations in coordinate form: the covariates' cross products
// (upper triangle by rows), then each covariate's sums over every case,
// then the case sizes on the dummies' diagonal.
bool FixedEffects::build_system() {
  const std::int64_t d_count = dummies();
  const std::int64_t p = nxf_;
  n_ = p + d_count;
  // With p = 2 covariates and 3 dummies there are 3 cross products, 2 * 3 = 6 sums and 3 sizes: 3
  // * 3 + 3 = 12 entries. Dummies of different cases never share an observation, so their zero
  // products are not stored.
  ne_ = (p + 1) * d_count + p * (p + 1) / 2;
  // The solver counts in 32-bit indices.
  const bool indexable = n_ <= std::numeric_limits<std::int32_t>::max() && ne_ <= std::numeric_limits<std::int32_t>::max();
  if (!indexable || !val_.allocate(ne_) || !irn_.allocate(ne_) || !jcn_.allocate(ne_)) {
    allocation_failure("matrix");
    return false;
  }
  if (!rhs_.allocate(n_) || !sol_.allocate(n_)) {
    allocation_failure("solution vector");
    return false;
  }

  std::int64_t e = 0;
  auto put = [&](std::int64_t i, std::int64_t j, double v) {
    ++e;
    irn_(e) = static_cast<std::int32_t>(i);
    jcn_(e) = static_cast<std::int32_t>(j);
    val_(e) = v;
  };
  // These are raw cross products, not the within-case ones of find_aliasing: the dummies are
  // unknowns of this system and take up the case means themselves.
  for (std::int32_t a = 1; a <= nxf_; ++a) {
    for (std::int32_t b = a; b <= nxf_; ++b) {
      double s = 0.0;
      for (const UsedCase& uc : cases_) {
        for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) s += xv(k, column(a)) * xv(k, column(b));
      }
      put(a, b, s);
    }
  }
  for (std::int32_t a = 1; a <= nxf_; ++a) {
    double r = 0.0;
    for (std::int64_t d = 1; d <= d_count; ++d) {
      const UsedCase& uc = cases_[static_cast<std::size_t>(d - 1)];
      double s = 0.0;
      for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) {
        s += xv(k, column(a));
        r += xv(k, column(a)) * y_(k);
      }
      // Row a is a covariate and column p + d a dummy, so the entry stays in the upper triangle.
      put(a, p + d, s);
    }
    rhs_(a) = r;
  }
  for (std::int64_t d = 1; d <= d_count; ++d) {
    const UsedCase& uc = cases_[static_cast<std::size_t>(d - 1)];
    double s = 0.0;
    for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) s += y_(k);
    put(p + d, p + d, uc.size);
    rhs_(p + d) = s;
  }
  return true;
}

// On entry xsol holds a copy of the right-hand sides b, m columns of length n_. The first solve
// replaces it with the solution, and the second, which is also given b, refines that. The factors
// must therefore be those of the current matrix, and b must stay unchanged between the calls.
bool FixedEffects::solve_and_refine(CountedArray<double>& b, CountedArray<double>& xsol, std::int32_t m) {
  const CoordinateMatrix a = matrix();
  LdltInfo sinfo;
  ldlt_solve(a, factors_, xsol.span(), m, control_, sinfo);
  if (sinfo.flag >= 0) ldlt_solve(a, factors_, xsol.span(), m, control_, sinfo, b.span());
  if (sinfo.flag < 0) {
    solver_failure("SOLVE", "SINFO", sinfo.flag);
    return false;
  }
  return true;
}

bool FixedEffects::solve_system() {
  const CoordinateMatrix a = matrix();
  ldlt_initialize(factors_, control_);
  // Set before the analysis, so that a failure in any later solver step still has finalize close
  // the solver.
  solver_open_ = true;
  LdltInfo ainfo, finfo;
  ldlt_analyse(a, factors_, control_, ainfo);
  if (ainfo.flag < 0) {
    solver_failure("ANALYSE", "AINFO", ainfo.flag);
    return false;
  }
  ldlt_factorize(a, factors_, control_, finfo);
  if (finfo.flag < 0) {
    solver_failure("FACTORIZE", "FINFO", finfo.flag);
    return false;
  }
  // sol_ is overwritten by the solution, while rhs_ must survive as the right-hand side for the
  // refinement.
  std::copy_n(rhs_.data(), n_, sol_.data());
  return solve_and_refine(rhs_, sol_, 1);
}

// Finite data can still overflow in the solution or in the squared
// residuals; such a fit has no result to show. Nor has a fit that leaves
// no residual variation beyond rounding (a response that the dummies and
// covariates reproduce exactly, such as one constant within every case):
// its standard errors would be zero or rounding noise.
bool FixedEffects::residual_variance() {
  // Residuals below this share of the response are rounding errors.
  constexpr double rounding = 1e3 * std::numeric_limits<double>::epsilon();
  double rss = 0.0, yy = 0.0;
  for (std::int64_t d = 1; d <= dummies(); ++d) {
    const UsedCase& uc = cases_[static_cast<std::size_t>(d - 1)];
    const double dummy = sol_(nxf_ + d);
    for (std::int64_t k = uc.first; k < uc.first + uc.size; ++k) {
      double r = y_(k) - dummy;
      for (std::int32_t a = 1; a <= nxf_; ++a) r -= xv(k, column(a)) * sol_(a);
      rss += r * r;
      yy += y_(k) * y_(k);
    }
  }
  s2_ = rss / divisor_;
  // Tested before the rounding check below, because a comparison with a NaN is false and would let
  // such a fit through.
  bool finite = std::isfinite(s2_);
  for (std::int64_t a = 1; a <= n_ && finite; ++a) finite = std::isfinite(sol_(a));
  if (!finite) {
    wrtlin("    *** ERROR *** FEFIT RESULTS ARE NOT FINITE");
    return false;
  }
  // Both sides are sums of squares, so the share is squared: about 2.2e-13 becomes 4.9e-26, and
  // with yy = 100 an rss up to about 4.9e-24 is rejected. The equality also catches a response
  // that is zero throughout, where both sums are 0.
  if (rss <= rounding * rounding * yy) {
    wrtlin("    *** ERROR *** NO RESIDUAL VARIATION IN FEFIT");
    return false;
  }
  return true;
}

// The coefficients' block of the inverse is S^-1, S the within-case cross
// products; a dummy's diagonal element is 1/n_c + xbar_c' S^-1 xbar_c.
bool FixedEffects::closed_form_diagonal() {
  const std::int32_t p = nxf_;
  std::vector<double> inverse(packed_length(p)), work(static_cast<std::size_t>(p)), flags(static_cast<std::size_t>(p));
  std::int32_t ifault = 0;
  if (p > 0) syminv(within_, p, inverse, work, flags, options_.tol, ifault, Arithmetic::fast);
  if (ifault != 0 || std::any_of(flags.begin(), flags.end(), [](double f) { return f != 0.0; })) {
    wrtlin("    *** ERROR *** FEFIT CROSS-PRODUCT MATRIX CANNOT BE INVERTED");
    return false;
  }
  std::vector<double> s_inv(static_cast<std::size_t>(p) * p);
  for (std::int32_t a = 1; a <= p; ++a) {
    for (std::int32_t b = 1; b <= p; ++b) s_inv[static_cast<std::size_t>((a - 1) * p + b - 1)] = inverse[packed_offset(a, b)];
    diag_(a) = inverse[packed_offset(a, a)];
  }
  std::vector<double> mean(static_cast<std::size_t>(p));
  for (std::int64_t d = 1; d <= dummies(); ++d) {
    const UsedCase& uc = cases_[static_cast<std::size_t>(d - 1)];
    for (std::int32_t a = 1; a <= p; ++a) mean[static_cast<std::size_t>(a - 1)] = case_mean(uc, column(a));
    double q = 0.0;
    for (std::int32_t a = 0; a < p; ++a) {
      double row = 0.0;
      for (std::int32_t b = 0; b < p; ++b) row += s_inv[static_cast<std::size_t>(a * p + b)] * mean[b];
      q += mean[static_cast<std::size_t>(a)] * row;
    }
    diag_(p + d) = 1.0 / uc.size + q;
  }
  return true;
}

// Column blocks of the inverse from unit right-hand sides, shared out over
// the processes; process 0 collects the whole diagonal.
bool FixedEffects::unit_right_hand_side_diagonal() {
  const std::int32_t nprocs = std::max(mpi_info.nprocs, 1);
  const std::int32_t rank = mpi_info.myrank;
  const DiagonalBlocks blocks = diagonal_blocks(n_, nprocs, options_.block_values);
  const std::int64_t listed = nprocs * blocks.passes;
  CountedArray<std::int32_t> firstcol, lastcol;
  bool lists = firstcol.allocate(listed);
  if (!lists) allocation_failure("firstcol");
  if (lists && !lastcol.allocate(listed)) {
    allocation_failure("lastcol");
    lists = false;
  }
  if (!on_every_process_fefit(lists)) return false;

  // A process whose block fails goes on through the loop, so that every
  // send has its receive; the processes agree on the failure after it.
  bool solved = true;

  std::int64_t last = 0;
  for (std::int64_t r = 0; r < blocks.passes && last < n_; ++r) {
    for (std::int32_t p = 0; p < nprocs && last < n_; ++p) {
      const std::int64_t q = r * nprocs + p + 1;
      const std::int64_t first = last + 1;
      last = q == listed ? n_ : block_last_column(blocks, q, n_);
      firstcol(q) = static_cast<std::int32_t>(first);
      lastcol(q) = static_cast<std::int32_t>(last);
      const std::int64_t width = last - first + 1;
      if (width <= 0) continue;
      if (p == rank && solved) {
        rhs_.release();
        sol_.release();
        if (!rhs_.allocate(n_ * width) || !sol_.allocate(n_ * width)) {
          allocation_failure("b & xsol");
          solved = false;
        } else {
          for (std::int64_t l = first; l <= last; ++l) rhs_((l - first) * n_ + l) = 1.0;
          std::copy_n(rhs_.data(), n_ * width, sol_.data());
          solved = solve_and_refine(rhs_, sol_, static_cast<std::int32_t>(width));
          if (solved)
            for (std::int64_t l = first; l <= last; ++l) diag_(l) = sol_((l - first) * n_ + l);
        }
      }
      if (p == 0 || nprocs == 1) continue;
      int ierror = 0;
      if (rank == p) {
        mpi_send(&diag_(first), static_cast<int>(width), mpi_double_precision, 0, static_cast<int>(q), mpi_comm_world,
                 ierror);
      } else if (rank == 0) {
        mpi_recv(&diag_(first), static_cast<int>(width), mpi_double_precision, p, static_cast<int>(q), mpi_comm_world,
                 nullptr, ierror);
        if (ierror != 0) {
          wrtlin(pad_to(Line().A("    *** ERROR *** Error in receiving diag(").I(7, first).A(") in FEFIT").str(), 80));
        }
      }
    }
  }
  return on_every_process_fefit(solved);
}

bool FixedEffects::inverse_diagonal() {
  estimates_.swap(sol_);
  const bool room = diag_.allocate(n_);
  if (!room) allocation_failure("diag");
  if (!on_every_process_fefit(room)) return false;
  return options_.errors == DummyErrors::closed_form ? closed_form_diagonal() : unit_right_hand_side_diagonal();
}

void FixedEffects::store(Span1<double> est, Span1<double> cov, Span1<double> feest, Span1<double> fese,
                         Array1<double, 3>& sighat) {
  // An aliased covariate keeps this zero estimate, and below its variance is set to zero as well.
  for (std::int32_t j = 1; j <= nx_; ++j) est(j) = 0.0;
  for (std::int32_t a = 1; a <= nxf_; ++a) {
    const std::int32_t j = column(a);
    est(j) = estimates_(a);
    // Only the diagonal of cov is written; its other elements stay as the caller left them. The 1
    // turns the zero-based packed offset into a 1-based index.
    cov(static_cast<std::int64_t>(packed_offset(j, j)) + 1) = diag_(a) * s2_;
  }
  for (std::int32_t j = 1; j <= nx_; ++j) {
    if (aliased_[static_cast<std::size_t>(j - 1)] != 0.0) cov(static_cast<std::int64_t>(packed_offset(j, j)) + 1) = 0.0;
    // The alias flags are handed back only when the caller supplied room for all nx_ of them.
    if (options_.calias.size() >= nx_) options_.calias(j) = aliased_[static_cast<std::size_t>(j - 1)];
  }
  for (std::int64_t d = 1; d <= dummies(); ++d) {
    // Results are numbered by dummy, not by case: with case sizes 3, 1, 2, feest(2) belongs to the
    // third case.
    feest(d) = estimates_(nxf_ + d);
    // A diagonal element that rounding has made slightly negative counts as 0, since its square
    // root would be a NaN.
    fese(d) = std::sqrt(std::max(diag_(nxf_ + d), 0.0) * s2_);
  }
  sighat(1) = std::sqrt(s2_);
}

void FixedEffects::finalize() {
  if (solver_open_) {
    std::int32_t info = 0;
    ldlt_finalize(factors_, control_, info);
    solver_open_ = false;
  }
  val_.release();
  irn_.release();
  jcn_.release();
  rhs_.release();
  sol_.release();
  estimates_.release();
  diag_.release();
}

// Whether the arrays handed in hold what the fit reads and writes.
bool arrays_fit(Span1<double> est, Span1<double> cov, Span1<double> y, Span1<double> x, Span1<double> feest,
                Span1<double> fese, std::int32_t nx, std::int64_t dummies, std::int32_t nobs, std::int32_t maxcol) {
  // The sign of nx is tested first, so that the sizes derived from it are only formed for a valid
  // count. The effects need one element for each dummy, which is why find_cases must have run.
  return nx >= 0 && nx <= maxcol && est.size() >= nx && cov.size() >= static_cast<std::int64_t>(packed_length(nx)) &&
         feest.size() >= dummies && fese.size() >= dummies &&
         x.size() >= static_cast<std::int64_t>(nx) * std::max<std::int32_t>(nobs, 0) && y.size() >= nobs;
}

}  // namespace

// A block of right-hand sides takes n * width values, and this keeps it within the given number of
// values where it can. With n = 10, 2 processes and 30 values, one pass would need 10 * 5 = 50, so
// the width becomes 3; the 4 blocks then take 2 passes and end at columns 3, 6, 9 and 10.
DiagonalBlocks diagonal_blocks(std::int64_t n, std::int32_t nprocs, double values) {
  const double nd = static_cast<double>(n);
  const double procs = std::max(nprocs, 1);
  DiagonalBlocks b;
  if (nd * (nd / procs) <= values) {
    b.width = nd / procs;
    b.passes = 1;
  } else {
    // At least one column is taken even when a single one exceeds the limit, as otherwise the work
    // could not advance.
    b.width = std::max(values / nd, 1.0);
    b.passes = static_cast<std::int64_t>(std::ceil(std::ceil(nd / b.width) / procs));
  }
  return b;
}

// Rounding q * width, instead of adding up rounded widths, keeps the error from growing: 10
// columns over 3 processes end at 3, 7 and 10.
std::int64_t block_last_column(const DiagonalBlocks& b, std::int64_t q, std::int64_t n) {
  return std::min<std::int64_t>(std::llround(static_cast<double>(q) * b.width), n);
}

void fefit(Span1<double> est, Span1<double> cov, Span1<double> y, Span1<double> x, const Array1<std::int32_t, 2>& ncase,
           std::int32_t nobs, Span1<std::int32_t> icase, std::int32_t nx, std::int32_t nsingle, std::int32_t& invalid,
           std::int32_t maxcol, Span1<double> feest, Span1<double> fese, Array1<double, 3>& sighat,
           const FefitOptions& options) {
  invalid = 0;
  FixedEffects fe(x, y, nobs, nx, options);
  bool ok = fe.find_cases(ncase, icase, nsingle);
  if (ok && !arrays_fit(est, cov, y, x, feest, fese, nx, fe.dummies(), nobs, maxcol)) {
    wrtlin("    *** ERROR *** NOT ENOUGH WORKSPACE");
    ok = false;
  }
  ok = ok && fe.check_values() && fe.find_aliasing() && fe.check_degrees_of_freedom(ncase) && fe.build_system() &&
       fe.solve_system();
  // Every process solves the whole system, and one may run out of room
  // alone; before they share out the inverse, they agree.
  ok = on_every_process_fefit(ok);
  if (ok) {
    ok = fe.residual_variance() && fe.inverse_diagonal();
  }
  if (ok) fe.store(est, cov, feest, fese, sighat);
  fe.finalize();
  if (!ok) invalid = 1;
}

}  // namespace tovik
