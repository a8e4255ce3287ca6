#pragma once
// The sparse symmetric solver of the fixed-effects fit: an LDL^T
// factorisation with a fill-reducing (approximate minimum degree) ordering,
// driven through five operations in a fixed order:
//
//   ldlt_initialize   empty factors and the default controls
//   ldlt_analyse      ordering and symbolic analysis of a coordinate matrix
//   ldlt_factorize    numerical factorisation
//   ldlt_solve        m right-hand sides at once, replaced by the solutions;
//                     called again with the right-hand sides themselves, it
//                     improves the solutions by one step of iterative
//                     refinement
//   ldlt_finalize     releases the factors
//
// Every operation leaves a flag: 0 success, negative a failure (the
// factors are then of no use), positive a warning. The solver writes its own
// error and warning lines through wrtlin before it returns, and reports the
// storage it keeps to update_memory, releasing the same amount when the
// factors are finalized (or destroyed).

#include <cstdint>
#include <memory>
#include <span>

namespace tovik {

// A symmetric matrix of order n as ne entries (row(k), col(k), val(k)),
// 1-based. Either triangle may be given; an entry (i, j) and an entry (j, i)
// are the same element, and repeated entries are summed. Entries with an
// index outside 1..n are ignored, with a warning.
struct CoordinateMatrix {
  std::int32_t n = 0;
  std::int64_t ne = 0;
  std::span<const std::int32_t> row;
  std::span<const std::int32_t> col;
  std::span<const double> val;
};

struct LdltControl {
  // A pivot d(i) with |d(i)| at or below this fraction of the matrix's own
  // diagonal element a(i, i) means a (numerically) singular matrix. Below it
  // no digit of the solution can be trusted, so it fails the factorisation
  // rather than handing out numbers that only look like a solution.
  double small_pivot = 1.0e-14;
};

// The flags.
namespace ldlt_flag {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t out_of_range = 1;   // warning: entries ignored
inline constexpr std::int32_t bad_order = -1;     // n < 1
inline constexpr std::int32_t bad_entries = -2;   // ne < 0, or arrays shorter than ne
inline constexpr std::int32_t no_memory = -3;     // storage could not be allocated
inline constexpr std::int32_t not_finite = -4;    // an entry is not a finite number
inline constexpr std::int32_t small_pivot = -5;   // zero, tiny or non-finite pivot
inline constexpr std::int32_t out_of_order = -6;  // operation called before the one it needs
inline constexpr std::int32_t unavailable = -7;   // built without a sparse solver
}  // namespace ldlt_flag

struct LdltInfo {
  std::int32_t flag = 0;
  std::int64_t ignored = 0;          // entries with an index outside 1..n
  std::int64_t factor_nonzeros = 0;  // off-diagonal nonzeros of L (after ldlt_analyse)
  std::int32_t pivot_column = 0;     // the column of a failing pivot, in the matrix's numbering
};

// The factors and everything the solver keeps between the operations.
class LdltFactors {
 public:
  LdltFactors();
  ~LdltFactors();
  LdltFactors(const LdltFactors&) = delete;
  LdltFactors& operator=(const LdltFactors&) = delete;

  struct State;
  State* state() const { return state_.get(); }

 private:
  std::unique_ptr<State> state_;
};

void ldlt_initialize(LdltFactors& factors, LdltControl& control);
void ldlt_analyse(const CoordinateMatrix& a, LdltFactors& factors, const LdltControl& control, LdltInfo& ainfo);
void ldlt_factorize(const CoordinateMatrix& a, LdltFactors& factors, const LdltControl& control, LdltInfo& finfo);
// x holds m right-hand sides of n values each, one after the other.
void ldlt_solve(const CoordinateMatrix& a, LdltFactors& factors, std::span<double> x, std::int32_t m,
                const LdltControl& control, LdltInfo& sinfo);
// One step of iterative refinement of the solutions x of the right-hand
// sides rhs (same layout): x += A^-1 (rhs - A x).
void ldlt_solve(const CoordinateMatrix& a, LdltFactors& factors, std::span<double> x, std::int32_t m,
                const LdltControl& control, LdltInfo& sinfo, std::span<const double> rhs);
void ldlt_finalize(LdltFactors& factors, const LdltControl& control, std::int32_t& info);

}  // namespace tovik
