/*
 * Serves quadrature points from two shared tables that store the positive half of each rule,
 * mirroring the other half on lookup. The count is checked first, then rule_start gives the offset
 * of its half rule, so mass_counts and the table order must agree.
 */
#include "base/quadrature.hpp"

#include <algorithm>

namespace tovik {

namespace {

constexpr std::array<std::int32_t, 34> mass_counts = {1,  2,  4,  6,  8,   10,  12,  14,  16,  20,  24,  28,
                                                      32, 36, 40, 44, 48,  56,  64,  72,  80,  88,  96,  104,
                                                      112, 128, 144, 160, 176, 192, 208, 224, 240, 256};

}  // namespace

bool allowed_mass_count(std::int32_t m) {
  return std::find(mass_counts.begin(), mass_counts.end(), m) != mass_counts.end();
}

// Running totals of the half rules; the counts grow in steps of 2, 4, 8 and
// 16 over the four ranges, so each range has a closed form.
std::int32_t rule_start(std::int32_t m) {
  if (m <= 16) return (m - 2) * m / 8;
  // For m = 20 this gives 16 + 16 * 20 / 16 = 36, the sum of the halves 1 to 8 of counts 2 to 16.
  if (m <= 48) return 16 + (m - 4) * m / 16;
  if (m <= 112) return 88 + (m - 8) * m / 32;
  return 284 + (m - 16) * m / 64;
}

bool quadrature_point(std::int32_t m, std::int32_t k, double& node, double& weight) {
  if (!allowed_mass_count(m) || k < 1 || k > m) return false;
  if (m == 1) {
    node = 0.0;
    weight = 1.0;
    return true;
  }
  const std::int32_t half = m / 2;
  const bool mirrored = k > half;
  // Point 12 of 20 mirrors point 9, so it reads entry 1 + 36 + 9 = 46 and negates the node.
  const std::int32_t entry = 1 + rule_start(m) + (mirrored ? m + 1 - k : k);
  node = mirrored ? -quadrature_nodes[entry - 1] : quadrature_nodes[entry - 1];
  weight = quadrature_weights[entry - 1];
  return true;
}

bool fill_quadrature(Quad& quad, std::int32_t d, std::int32_t m) {
  if (d < 1 || d > quadrature_dimensions || !allowed_mass_count(m)) return false;
  // The checks above cover each k, so the result can be ignored; points beyond m keep their old
  // values.
  for (std::int32_t k = 1; k <= m; ++k) quadrature_point(m, k, quad.node(d, k), quad.weight(d, k));
  return true;
}

}  // namespace tovik
