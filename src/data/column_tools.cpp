#include "data/column_tools.hpp"

#include <algorithm>

#include "frame/writers.hpp"

namespace tovik {

std::int32_t find_variable(std::int32_t n, const Name50& vname, Span1<Name50> names) {
  const std::int32_t count = std::min<std::int64_t>(n, names.size());
  for (std::int32_t i = 1; i <= count; ++i) {
    if (names(i) == vname) return i;
  }
  return 0;
}

void fndpos(std::int32_t n, const Name50& vname, Span1<Name50> names, std::int32_t& pos, Span1<std::int32_t> ipos) {
  const std::int32_t i = find_variable(n, vname, names);
  if (i != 0) pos = ipos(i);
}

void fndlev(std::int32_t n, const Name50& vname, Span1<Name50> names, std::int32_t& lev, Span1<std::int32_t> ilev) {
  const std::int32_t i = find_variable(n, vname, names);
  if (i != 0) lev = ilev(i);
}

void shuffl(Span1<double> x, std::int32_t from, std::int32_t to, std::int32_t last, std::int32_t nrow,
            Span1<std::int32_t> ipos, std::int32_t width, std::int32_t nv) {
  if (from == to) return;
  // Products of column numbers and rows can pass 32 bits when x is large.
  const std::int64_t f = from, t = to, w = width, l = last, r = nrow;
  const bool inside = f >= 1 && t >= 1 && w >= 1 && r >= 0 && f + w - 1 <= l && t + w - 1 <= l && l * r <= x.size();
  if (!inside) {
    wrtlin("    *** ERROR *** ERROR IN SHUFFLE ROUTINE");
    return;
  }
  // Columns are contiguous in x, so the columns from the lower of the two
  // places to the far end of the block form one run of memory, and the move
  // is a rotation of that run: in place, without a scratch column.
  double* base = x.data();
  auto column = [&](std::int64_t c) { return base + (c - 1) * r; };
  if (f < t) {
    std::rotate(column(f), column(f + w), column(t + w));
  } else {
    std::rotate(column(t), column(f), column(f + w));
  }

  const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(nv, ipos.size()));
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::int64_t c = ipos(i);
    if (c == f) {
      ipos(i) = to;
    } else if (f < t && c > f && c < t + w) {
      ipos(i) = static_cast<std::int32_t>(c - w);
    } else if (f > t && c >= t && c < f) {
      ipos(i) = static_cast<std::int32_t>(c + w);
    }
  }
}

}  // namespace tovik
