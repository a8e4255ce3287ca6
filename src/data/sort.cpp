/*
 * Insertion passes over shrinking gaps order the array in place.
 */
#include "data/sort.hpp"

namespace tovik {

void sort(Span1<double> a, std::int32_t n) {
  if (n <= 0) return;
  std::int64_t gap = 1;
  while (gap <= n) gap = 3 * gap + 1;
  do {
    // For n = 5 the gap grew to 13, so passes run at 4, then 1.
    gap /= 3;
    for (std::int64_t i = gap + 1; i <= n; ++i) {
      const double v = a(i);
      std::int64_t j = i;
      while (j - gap >= 1 && a(j - gap) > v) {
        a(j) = a(j - gap);
        j -= gap;
      }
      a(j) = v;
    }
  } while (gap > 1);
}

}  // namespace tovik
