#pragma once
// Gauss-Hermite rules for the standard normal density, for integrating out
// the random effects. The rules come from two constant tables holding, after
// the one-point rule, the positive half of every allowed rule; the negative
// half is its mirror image.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovik {

// Entries of the rule tables: the one-point rule, then m/2 points for each
// allowed count m >= 2 in ascending order, nodes decreasing within a rule.
inline constexpr std::size_t quadrature_table_length = 1373;
// Nodes rounded to single precision, weights to 8 significant digits.
extern const std::array<double, quadrature_table_length> quadrature_nodes;
extern const std::array<double, quadrature_table_length> quadrature_weights;

inline constexpr std::int32_t max_mass_points = 256;
inline constexpr std::int32_t quadrature_dimensions = 3;

// Whether m is one of the 34 point counts a rule exists for (1 to 256).
bool allowed_mass_count(std::int32_t m);

// Entries of the tables before the half rule of m, after the one-point rule:
// point k (1 <= k <= m/2) of the m-point rule is table entry 1 + s(m) + k.
// Meaningful for allowed counts only.
std::int32_t rule_start(std::int32_t m);

// Point k (1..m) of the m-point rule, from the largest node down to its
// negative. False, and nothing written, when m is not an allowed count or k
// is out of range.
bool quadrature_point(std::int32_t m, std::int32_t k, double& node, double& weight);

// The quadrature array `quad`(3, 2, 256): node and weight of point k in
// random-effect dimension d, both 1-based.
struct Quad {
  std::array<double, quadrature_dimensions * 2 * max_mass_points> values{};

  double& node(std::int32_t d, std::int32_t k) { return values[offset(d, 1, k)]; }
  double& weight(std::int32_t d, std::int32_t k) { return values[offset(d, 2, k)]; }
  double node(std::int32_t d, std::int32_t k) const { return values[offset(d, 1, k)]; }
  double weight(std::int32_t d, std::int32_t k) const { return values[offset(d, 2, k)]; }

  static constexpr std::size_t offset(std::int32_t d, std::int32_t j, std::int32_t k) {
    return static_cast<std::size_t>(d - 1) + quadrature_dimensions * static_cast<std::size_t>(j - 1) +
           quadrature_dimensions * 2 * static_cast<std::size_t>(k - 1);
  }
};

// Fills dimension d (1..3) of quad with the m-point rule: m = 1 gives node 0
// with weight 1; otherwise points 1..m/2 come from the tables and the rest
// mirror them. False, and quad untouched, for a count without a rule or a
// dimension out of range.
bool fill_quadrature(Quad& quad, std::int32_t d, std::int32_t m);

}  // namespace tovik
