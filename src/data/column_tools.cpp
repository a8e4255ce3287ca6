#include "data/column_tools.hpp"

#include <algorithm>
#include <vector>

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

namespace {

// Whether the move of shuffl lies within columns 1..last and x.
bool move_inside(Span1<double> x, std::int64_t f, std::int64_t t, std::int64_t w, std::int64_t l, std::int64_t r) {
  return f >= 1 && t >= 1 && w >= 1 && r >= 0 && f + w - 1 <= l && t + w - 1 <= l && l * r <= x.size();
}

void shuffle_error() { wrtlin("    *** ERROR *** ERROR IN SHUFFLE ROUTINE"); }

// The places of the columns after the move, in ipos(1..nv).
void follow_move(std::int64_t f, std::int64_t t, std::int64_t w, Span1<std::int32_t> ipos, std::int32_t nv) {
  const std::int32_t count = static_cast<std::int32_t>(std::min<std::int64_t>(nv, ipos.size()));
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::int64_t c = ipos(i);
    if (c == f) {
      ipos(i) = static_cast<std::int32_t>(t);
    } else if (f < t && c > f && c < t + w) {
      ipos(i) = static_cast<std::int32_t>(c - w);
    } else if (f > t && c >= t && c < f) {
      ipos(i) = static_cast<std::int32_t>(c + w);
    }
  }
}

// The move as a rotation of the run of items from the lower of the two
// places to the far end of the block; an item is a column (of `size`
// elements) or an entry of a list of columns (size 1).
template <class T>
void rotate_move(T* base, std::int64_t f, std::int64_t t, std::int64_t w, std::int64_t size) {
  auto item = [&](std::int64_t c) { return base + (c - 1) * size; };
  if (f < t) {
    std::rotate(item(f), item(f + w), item(t + w));
  } else {
    std::rotate(item(t), item(f), item(f + w));
  }
}

}  // namespace

void shuffl(Span1<double> x, std::int32_t from, std::int32_t to, std::int32_t last, std::int32_t nrow,
            Span1<std::int32_t> ipos, std::int32_t width, std::int32_t nv) {
  if (from == to) return;
  // Products of column numbers and rows can pass 32 bits when x is large.
  const std::int64_t f = from, t = to, w = width, l = last, r = nrow;
  if (!move_inside(x, f, t, w, l, r)) return shuffle_error();
  // Columns are contiguous in x, so the columns from the lower of the two
  // places to the far end of the block form one run of memory, and the move
  // is a rotation of that run: in place, without a scratch column.
  rotate_move(x.data(), f, t, w, r);
  follow_move(f, t, w, ipos, nv);
}

ColumnMoves::ColumnMoves(Span1<double> x, std::int32_t last, std::int32_t nrow) : x_(x), last_(last), nrow_(nrow) {
  source_.resize(static_cast<std::size_t>(std::max(last, 0)));
  for (std::int32_t c = 1; c <= last; ++c) source_[static_cast<std::size_t>(c - 1)] = c;
}

ColumnMoves::~ColumnMoves() { apply(); }

void ColumnMoves::shuffl(std::int32_t from, std::int32_t to, Span1<std::int32_t> ipos, std::int32_t width,
                         std::int32_t nv) {
  if (from == to) return;
  const std::int64_t f = from, t = to, w = width;
  if (!move_inside(x_, f, t, w, last_, nrow_)) return shuffle_error();
  rotate_move(source_.data(), f, t, w, 1);
  follow_move(f, t, w, ipos, nv);
}

void ColumnMoves::apply() {
  std::vector<std::int32_t> moving;  // the columns whose data change
  for (std::int32_t c = 1; c <= last_; ++c)
    if (source_[static_cast<std::size_t>(c - 1)] != c) moving.push_back(c);
  if (moving.empty()) return;
  const std::int64_t r = nrow_;
  const std::int64_t m = static_cast<std::int64_t>(moving.size());
  // Rows in chunks: the chunk of every moving column is copied out, then
  // written to its new column.
  const std::int64_t chunk = std::max<std::int64_t>(1, std::min<std::int64_t>(r, 32768 / m));
  std::vector<double> buffer(static_cast<std::size_t>(chunk * m));
  double* x = x_.data();
  for (std::int64_t i0 = 0; i0 < r; i0 += chunk) {
    const std::int64_t n = std::min(chunk, r - i0);
    for (std::int64_t k = 0; k < m; ++k) {
      const std::int64_t from = source_[static_cast<std::size_t>(moving[static_cast<std::size_t>(k)] - 1)];
      std::copy_n(x + (from - 1) * r + i0, n, buffer.data() + k * chunk);
    }
    for (std::int64_t k = 0; k < m; ++k) {
      std::copy_n(buffer.data() + k * chunk, n, x + (moving[static_cast<std::size_t>(k)] - 1) * r + i0);
    }
  }
  for (std::int32_t c = 1; c <= last_; ++c) source_[static_cast<std::size_t>(c - 1)] = c;
}

}  // namespace tovik
