// Writes src/base/quadrature_tables.cpp, the Gauss-Hermite rule tables for
// the standard normal density.
//
//   gen_quadrature [output file]     (standard output when no file is named)
//
// Each m-point rule is computed in quadruple precision: Newton's method on the
// orthonormal Hermite polynomial for the weight exp(-t^2), then node
// sqrt(2) t and weight w / sqrt(pi). The tables keep, after the one-point
// rule, the positive half of every rule with the nodes decreasing; a node is
// stored rounded to single precision and a weight to 8 significant digits.
// The output depends on nothing but this program, so re-running it must
// reproduce the committed file exactly.

#include <quadmath.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using real = __float128;

constexpr std::array<int, 34> mass_counts = {1,  2,  4,  6,  8,   10,  12,  14,  16,  20,  24,  28,
                                             32, 36, 40, 44, 48,  56,  64,  72,  80,  88,  96,  104,
                                             112, 128, 144, 160, 176, 192, 208, 224, 240, 256};
constexpr std::size_t table_length = 1373;

const real pi = acosq(-1);

// p_n(x) and p_{n-1}(x) of the orthonormal Hermite polynomials for exp(-t^2),
// by their three-term recurrence. The coefficients are formed once per degree.
template <typename T>
struct Hermite {
  int n;
  std::vector<T> a;  // sqrt(2/j)
  std::vector<T> b;  // sqrt((j-1)/j)
  T p0;

  Hermite(int degree, T (*root)(T)) : n(degree), a(degree + 1), b(degree + 1) {
    for (int j = 1; j <= n; ++j) {
      a[j] = root(T(2) / T(j));
      b[j] = root(T(j - 1) / T(j));
    }
    p0 = T(1) / root(root(T(pi)));
  }

  void operator()(T x, T& pn, T& pn1) const {
    T previous = 0;
    T current = p0;
    for (int j = 1; j <= n; ++j) {
      const T next = x * a[j] * current - b[j] * previous;
      previous = current;
      current = next;
    }
    pn = current;
    pn1 = previous;
  }
};

real root_q(real x) { return sqrtq(x); }
long double root_l(long double x) { return __builtin_sqrtl(x); }

[[noreturn]] void fail(const char* what, int m) {
  std::fprintf(stderr, "gen_quadrature: %s (m = %d)\n", what, m);
  std::exit(1);
}

struct HalfRule {
  std::vector<real> nodes;    // positive nodes, decreasing
  std::vector<real> weights;  // for the weight exp(-t^2)
};

// The positive half of the m-point rule (m even), from the largest node down.
// Every root is first bracketed by a sign change on a grid finer than the
// closest spacing of the nodes, then refined by Newton steps kept inside the
// bracket, so no root can be missed or found twice.
real refine(const Hermite<real>& hermite, real lo, real hi) {
  const int m = hermite.n;
  real z = (lo + hi) / 2;
  real plo = 0;
  real unused = 0;
  hermite(lo, plo, unused);
  for (int iter = 0; iter < 500; ++iter) {
    real pn = 0;
    real pn1 = 0;
    hermite(z, pn, pn1);
    if (pn == 0) return z;
    if ((pn < 0) == (plo < 0)) {
      lo = z;
      plo = pn;
    } else {
      hi = z;
    }
    real next = z - pn / (sqrtq(real(2 * m)) * pn1);
    if (!(next > lo && next < hi)) next = (lo + hi) / 2;
    const real step = fabsq(next - z);
    z = next;
    if (step <= real(1e-31) * fabsq(z)) return z;
  }
  fail("Newton iteration did not converge", m);
}

HalfRule half_rule(int m) {
  HalfRule rule;
  const int half = m / 2;
  const Hermite<real> hermite(m, root_q);
  const Hermite<long double> scan(m, root_l);
  // The nodes are never closer than about pi / sqrt(2 m); the grid is some
  // fifty times finer.
  const long double top = __builtin_sqrtl(2.0L * m + 1) + 1;  // beyond the largest node
  const int steps = 50 * m;
  long double x1 = top;
  long double p1 = 0;
  long double unused = 0;
  scan(x1, p1, unused);
  for (int s = steps - 1; s >= 0 && static_cast<int>(rule.nodes.size()) < half; --s) {
    // Stops short of 0, which is no root for even m.
    const long double x0 = top * (s + 1) / (steps + 1);
    long double p0 = 0;
    scan(x0, p0, unused);
    if ((p0 < 0) != (p1 < 0) || p0 == 0) rule.nodes.push_back(refine(hermite, x0, x1));
    x1 = x0;
    p1 = p0;
  }
  if (static_cast<int>(rule.nodes.size()) != half) fail("wrong number of roots", m);
  for (real z : rule.nodes) {
    real pn = 0;
    real pn1 = 0;
    hermite(z, pn, pn1);
    rule.weights.push_back(1 / (m * pn1 * pn1));
  }
  // Every root found once, all positive: the extrapolated starts must not
  // have slipped onto a neighbour.
  for (int i = 0; i < half; ++i) {
    if (rule.nodes[i] <= 0) fail("non-positive node", m);
    if (i > 0 && !(rule.nodes[i] < rule.nodes[i - 1])) fail("nodes out of order", m);
  }
  real total = 0;
  for (real w : rule.weights) total += 2 * w;
  if (fabsq(total / sqrtq(pi) - 1) > real(1e-28)) fail("weights do not sum to sqrt(pi)", m);
  return rule;
}

std::string node_text(real z) {
  const double value = static_cast<float>(z);  // the single-precision node
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string weight_text(real p) {
  char buf[64];
  quadmath_snprintf(buf, sizeof buf, "%.7Qe", p);
  return buf;
}

struct Table {
  std::vector<std::string> nodes;
  std::vector<std::string> weights;
  std::vector<std::size_t> rule_begin;  // first entry of each rule
};

Table build() {
  Table t;
  const real root2 = sqrtq(real(2));
  const real rootpi = sqrtq(pi);
  for (int m : mass_counts) {
    t.rule_begin.push_back(t.nodes.size());
    if (m == 1) {
      t.nodes.push_back("0.0");
      t.weights.push_back("1.0000000e+00");
      continue;
    }
    const HalfRule rule = half_rule(m);
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      t.nodes.push_back(node_text(root2 * rule.nodes[i]));
      t.weights.push_back(weight_text(rule.weights[i] / rootpi));
    }
  }
  if (t.nodes.size() != table_length) fail("wrong table length", 0);
  return t;
}

void write_table(std::FILE* out, const char* name, const std::vector<std::string>& entries,
                 const std::vector<std::size_t>& rule_begin) {
  std::fprintf(out, "const std::array<double, quadrature_table_length> %s = {\n", name);
  for (std::size_t r = 0; r < mass_counts.size(); ++r) {
    const std::size_t begin = rule_begin[r];
    const std::size_t end = r + 1 < rule_begin.size() ? rule_begin[r + 1] : entries.size();
    std::fprintf(out, "    // %d point%s\n", mass_counts[r], mass_counts[r] == 1 ? "" : "s");
    for (std::size_t i = begin; i < end; i += 4) {
      std::fprintf(out, "   ");
      for (std::size_t k = i; k < end && k < i + 4; ++k) std::fprintf(out, " %s,", entries[k].c_str());
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "};\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Table t = build();
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "gen_quadrature: cannot open %s\n", argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated by tools/gen_quadrature.cpp: regenerate, do not edit.\n"
               "// Gauss-Hermite rules for the standard normal density. Entry 1 is the\n"
               "// one-point rule; then, for each allowed count m in ascending order, the\n"
               "// m/2 positive nodes of the m-point rule in decreasing order. Nodes are\n"
               "// rounded to single precision, weights to 8 significant digits.\n"
               "\n"
               "#include \"base/quadrature.hpp\"\n"
               "\n"
               "namespace tovik {\n"
               "\n");
  write_table(out, "quadrature_nodes", t.nodes, t.rule_begin);
  std::fprintf(out, "\n");
  write_table(out, "quadrature_weights", t.weights, t.rule_begin);
  std::fprintf(out, "\n}  // namespace tovik\n");
  if (out != stdout && std::fclose(out) != 0) return 1;
  return 0;
}
