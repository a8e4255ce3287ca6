#include "fit/sparse_ldlt.hpp"

#include <cmath>
#include <new>
#include <string_view>
#include <vector>

#include "fit/memory.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

#ifdef TOVIK_HAVE_EIGEN
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#endif

namespace tovik {
namespace {

[[maybe_unused]] constexpr std::int64_t int_bytes = 4;
[[maybe_unused]] constexpr std::int64_t real_bytes = 8;

void error_line(std::string_view text) {
  std::string line = "    *** ERROR *** SPARSE SOLVER: ";
  line += text;
  wrtlin(line);
}

void fail(LdltInfo& info, std::int32_t flag) {
  info.flag = flag;
  switch (flag) {
    case ldlt_flag::bad_order: error_line("MATRIX ORDER BELOW 1"); break;
    case ldlt_flag::bad_entries: error_line("ENTRY COUNT NEGATIVE OR BEYOND THE ARRAYS"); break;
    case ldlt_flag::no_memory: error_line("NOT ENOUGH MEMORY"); break;
    case ldlt_flag::not_finite: error_line("AN ENTRY IS NOT A FINITE NUMBER"); break;
    case ldlt_flag::small_pivot:
      wrtlin(Line().A("    *** ERROR *** SPARSE SOLVER: SINGULAR MATRIX, PIVOT OF COLUMN").I(10, info.pivot_column));
      break;
    case ldlt_flag::out_of_order: error_line("FACTORS NOT READY FOR THIS OPERATION"); break;
    case ldlt_flag::unavailable: error_line("NOT AVAILABLE IN THIS BUILD"); break;
    default: break;
  }
}

[[maybe_unused]] bool entries_readable(const CoordinateMatrix& a) {
  if (a.ne < 0) return false;
  const auto ne = static_cast<std::size_t>(a.ne);
  return a.row.size() >= ne && a.col.size() >= ne && a.val.size() >= ne;
}

[[maybe_unused]] bool in_range(const CoordinateMatrix& a, std::int64_t k) {
  const std::int32_t i = a.row[static_cast<std::size_t>(k)];
  const std::int32_t j = a.col[static_cast<std::size_t>(k)];
  return i >= 1 && i <= a.n && j >= 1 && j <= a.n;
}

}  // namespace

#ifdef TOVIK_HAVE_EIGEN

using SparseLower = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// The factorisation, opened up for the sizes of what it keeps.
class Simplicial : public Eigen::SimplicialLDLT<SparseLower, Eigen::Lower, Eigen::AMDOrdering<int>> {
 public:
  std::int64_t factor_nonzeros() const { return m_matrix.nonZeros(); }
};

struct LdltFactors::State {
  SparseLower lower;   // the lower triangle, with the values of the last factorisation
  std::unique_ptr<Simplicial> solver = std::make_unique<Simplicial>();
  std::vector<double> diagonal;  // a(i, i), for the pivot test
  std::int32_t n = 0;
  bool analysed = false;
  bool factorized = false;
  std::int64_t kept_bytes = 0;   // reported to update_memory, released by release()

  void keep(std::int64_t bytes) {
    kept_bytes += bytes;
    update_memory(bytes);
  }
  void release() {
    update_memory(-kept_bytes);
    kept_bytes = 0;
    lower = SparseLower();
    solver = std::make_unique<Simplicial>();
    diagonal = std::vector<double>();
    analysed = factorized = false;
    n = 0;
  }
};

namespace {

std::int64_t sparse_bytes(std::int64_t n, std::int64_t nonzeros) {
  return (n + 1) * int_bytes + nonzeros * (int_bytes + real_bytes);
}

// The entries in range as the lower triangle, repeated entries summed.
void fill_lower(const CoordinateMatrix& a, LdltFactors::State& s, std::int64_t& ignored) {
  std::vector<Eigen::Triplet<double, int>> entries;
  entries.reserve(static_cast<std::size_t>(a.ne));
  ignored = 0;
  for (std::int64_t k = 0; k < a.ne; ++k) {
    if (!in_range(a, k)) {
      ++ignored;
      continue;
    }
    const std::int32_t i = a.row[static_cast<std::size_t>(k)];
    const std::int32_t j = a.col[static_cast<std::size_t>(k)];
    const int lo = std::min(i, j) - 1, hi = std::max(i, j) - 1;
    entries.emplace_back(hi, lo, a.val[static_cast<std::size_t>(k)]);
  }
  // The triplets are a passing copy; their bytes count while they live.
  const auto passing = static_cast<std::int64_t>(entries.capacity() * sizeof(entries[0]));
  update_memory(passing);
  s.lower.resize(a.n, a.n);
  s.lower.setFromTriplets(entries.begin(), entries.end());
  s.lower.makeCompressed();
  update_memory(-passing);
}

void warn_ignored(std::int64_t ignored) {
  wrtlin(Line().A("    *** WARNING *** SPARSE SOLVER:").I(10, ignored).A(" ENTRIES OUT OF RANGE IGNORED"));
}

bool all_finite(const SparseLower& m) {
  const double* v = m.valuePtr();
  for (Eigen::Index k = 0; k < m.nonZeros(); ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
}

// The diagonal of the kept lower triangle (the first entry of a column when
// it is on the diagonal, as the row indices are sorted).
void take_diagonal(LdltFactors::State& s) {
  s.diagonal.assign(static_cast<std::size_t>(s.n), 0.0);
  for (int j = 0; j < s.n; ++j) {
    const int p = s.lower.outerIndexPtr()[j];
    if (p < s.lower.outerIndexPtr()[j + 1] && s.lower.innerIndexPtr()[p] == j) {
      s.diagonal[static_cast<std::size_t>(j)] = s.lower.valuePtr()[p];
    }
  }
}

// The first pivot, in elimination order, that is zero, not finite, or too
// small beside its diagonal element; 0 when every pivot passes. The
// factorisation stops at an exact zero and leaves the later pivots unset, so
// the walk must not look past the first failure.
std::int32_t failing_pivot(const LdltFactors::State& s, double small) {
  const auto d = s.solver->vectorD();
  const auto& pinv = s.solver->permutationPinv().indices();
  for (int k = 0; k < s.n; ++k) {
    const int original = pinv(k);
    const double a = std::fabs(s.diagonal[static_cast<std::size_t>(original)]);
    const double pivot = d(k);
    if (!std::isfinite(pivot) || pivot == 0.0 || std::fabs(pivot) <= small * a) return original + 1;
  }
  return 0;
}

// Solves or refines one right-hand side at a time, so that the solver's own
// work space stays at one column whatever m is.
void solve_columns(LdltFactors::State& s, std::span<double> x, std::int32_t m, const double* rhs) {
  const Eigen::Index n = s.n;
  Eigen::VectorXd column(n);
  update_memory(n * real_bytes);
  for (std::int32_t c = 0; c < m; ++c) {
    Eigen::Map<Eigen::VectorXd> xc(x.data() + static_cast<std::ptrdiff_t>(c) * n, n);
    if (rhs == nullptr) {
      column = s.solver->solve(xc);
      xc = column;
    } else {
      Eigen::Map<const Eigen::VectorXd> bc(rhs + static_cast<std::ptrdiff_t>(c) * n, n);
      column = bc;
      column.noalias() -= s.lower.selfadjointView<Eigen::Lower>() * xc;
      xc += s.solver->solve(column);
    }
  }
  update_memory(-n * real_bytes);
}

void solve_or_refine(const CoordinateMatrix& a, LdltFactors& factors, std::span<double> x, std::int32_t m,
                     LdltInfo& sinfo, std::span<const double> rhs, bool refine) {
  sinfo = LdltInfo{};
  LdltFactors::State& s = *factors.state();
  if (!s.factorized || a.n != s.n) return fail(sinfo, ldlt_flag::out_of_order);
  const std::size_t need = static_cast<std::size_t>(s.n) * static_cast<std::size_t>(m < 0 ? 0 : m);
  if (m < 0 || x.size() < need || (refine && rhs.size() < need)) return fail(sinfo, ldlt_flag::bad_entries);
  try {
    solve_columns(s, x, m, refine ? rhs.data() : nullptr);
  } catch (const std::bad_alloc&) {
    fail(sinfo, ldlt_flag::no_memory);
  }
}

}  // namespace

LdltFactors::LdltFactors() : state_(std::make_unique<State>()) {}
LdltFactors::~LdltFactors() {
  if (state_) state_->release();
}

void ldlt_initialize(LdltFactors& factors, LdltControl& control) {
  factors.state()->release();
  control = LdltControl{};
}

void ldlt_analyse(const CoordinateMatrix& a, LdltFactors& factors, const LdltControl&, LdltInfo& ainfo) {
  ainfo = LdltInfo{};
  LdltFactors::State& s = *factors.state();
  s.release();
  if (a.n < 1) return fail(ainfo, ldlt_flag::bad_order);
  if (!entries_readable(a)) return fail(ainfo, ldlt_flag::bad_entries);
  try {
    s.n = a.n;
    fill_lower(a, s, ainfo.ignored);
    s.solver->analyzePattern(s.lower);
    const std::int64_t n = a.n;
    ainfo.factor_nonzeros = s.solver->factor_nonzeros();
    // What stays until finalize: the matrix, the two permutations, the
    // elimination tree with its column counts, L and D, and the diagonal.
    s.keep(sparse_bytes(n, s.lower.nonZeros()));
    s.keep(4 * n * int_bytes + sparse_bytes(n, ainfo.factor_nonzeros) + 2 * n * real_bytes);
    take_diagonal(s);
    s.analysed = true;
  } catch (const std::bad_alloc&) {
    s.release();
    return fail(ainfo, ldlt_flag::no_memory);
  }
  if (ainfo.ignored > 0) {
    ainfo.flag = ldlt_flag::out_of_range;
    warn_ignored(ainfo.ignored);
  }
}

void ldlt_factorize(const CoordinateMatrix& a, LdltFactors& factors, const LdltControl& control, LdltInfo& finfo) {
  finfo = LdltInfo{};
  LdltFactors::State& s = *factors.state();
  s.factorized = false;
  if (!s.analysed || a.n != s.n) return fail(finfo, ldlt_flag::out_of_order);
  if (!entries_readable(a)) return fail(finfo, ldlt_flag::bad_entries);
  try {
    // New values in the analysed pattern.
    const std::int64_t before = s.lower.nonZeros();
    fill_lower(a, s, finfo.ignored);
    if (s.lower.nonZeros() != before) return fail(finfo, ldlt_flag::out_of_order);
    if (!all_finite(s.lower)) return fail(finfo, ldlt_flag::not_finite);
    take_diagonal(s);
    // The permuted copy of the matrix and the work vectors live only while
    // the factorisation runs.
    const std::int64_t passing = sparse_bytes(s.n, 2 * s.lower.nonZeros()) + s.n * (real_bytes + 2 * int_bytes);
    update_memory(passing);
    s.solver->factorize(s.lower);
    update_memory(-passing);
  } catch (const std::bad_alloc&) {
    return fail(finfo, ldlt_flag::no_memory);
  }
  finfo.factor_nonzeros = s.solver->factor_nonzeros();
  finfo.pivot_column = failing_pivot(s, control.small_pivot);
  if (finfo.pivot_column != 0) return fail(finfo, ldlt_flag::small_pivot);
  s.factorized = true;
  if (finfo.ignored > 0) {
    finfo.flag = ldlt_flag::out_of_range;
    warn_ignored(finfo.ignored);
  }
}

void ldlt_solve(const CoordinateMatrix& a, LdltFactors& factors, std::span<double> x, std::int32_t m,
                const LdltControl&, LdltInfo& sinfo) {
  solve_or_refine(a, factors, x, m, sinfo, {}, false);
}

void ldlt_solve(const CoordinateMatrix& a, LdltFactors& factors, std::span<double> x, std::int32_t m,
                const LdltControl&, LdltInfo& sinfo, std::span<const double> rhs) {
  solve_or_refine(a, factors, x, m, sinfo, rhs, true);
}

void ldlt_finalize(LdltFactors& factors, const LdltControl&, std::int32_t& info) {
  factors.state()->release();
  info = 0;
}

#else  // no sparse solver in this build: every operation fails, saying so

struct LdltFactors::State {};

LdltFactors::LdltFactors() : state_(std::make_unique<State>()) {}
LdltFactors::~LdltFactors() = default;

void ldlt_initialize(LdltFactors&, LdltControl& control) { control = LdltControl{}; }
void ldlt_analyse(const CoordinateMatrix&, LdltFactors&, const LdltControl&, LdltInfo& ainfo) {
  ainfo = LdltInfo{};
  fail(ainfo, ldlt_flag::unavailable);
}
void ldlt_factorize(const CoordinateMatrix&, LdltFactors&, const LdltControl&, LdltInfo& finfo) {
  finfo = LdltInfo{};
  fail(finfo, ldlt_flag::unavailable);
}
void ldlt_solve(const CoordinateMatrix&, LdltFactors&, std::span<double>, std::int32_t, const LdltControl&,
                LdltInfo& sinfo) {
  sinfo = LdltInfo{};
  fail(sinfo, ldlt_flag::unavailable);
}
void ldlt_solve(const CoordinateMatrix&, LdltFactors&, std::span<double>, std::int32_t, const LdltControl&,
                LdltInfo& sinfo, std::span<const double>) {
  sinfo = LdltInfo{};
  fail(sinfo, ldlt_flag::unavailable);
}
void ldlt_finalize(LdltFactors&, const LdltControl&, std::int32_t& info) { info = 0; }

#endif

}  // namespace tovik
