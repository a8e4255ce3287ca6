#include "data/column_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/blocks.hpp"

namespace {

using namespace tovik;

// Cell (r, c) of a hand-made x holds 100c + r, so every column can be
// recognised wherever a move has put it.
double cell(int c, int r) { return 100.0 * c + r; }

std::vector<double> numbered_columns(int ncols, int nrow) {
  std::vector<double> x;
  for (int c = 1; c <= ncols; ++c) {
    for (int r = 1; r <= nrow; ++r) x.push_back(cell(c, r));
  }
  return x;
}

// The original number of each column as it now stands, or -1 for a column
// whose cells do not come from one original column in row order.
std::vector<int> column_order(const std::vector<double>& x, int ncols, int nrow) {
  std::vector<int> order;
  for (int c = 0; c < ncols; ++c) {
    int original = static_cast<int>(x[static_cast<std::size_t>(c * nrow)] / 100.0);
    for (int r = 1; r <= nrow; ++r) {
      if (x[static_cast<std::size_t>(c * nrow + r - 1)] != cell(original, r)) original = -1;
    }
    order.push_back(original);
  }
  return order;
}

std::string run_captured(const std::function<void()>& action) {
  begin();
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

struct MoveCase {
  int ncols;
  int from;
  int to;
  int width;
  std::vector<int> want_order;
};

TEST(Shuffl, MovesBlocksAndKeepsTheColumnsBetweenInOrder) {
  const std::vector<MoveCase> cases = {
      {5, 2, 5, 1, {1, 3, 4, 5, 2}},
      {8, 6, 1, 3, {6, 7, 8, 1, 2, 3, 4, 5}},
      {8, 1, 6, 3, {4, 5, 6, 7, 8, 1, 2, 3}},
      {6, 2, 3, 2, {1, 4, 2, 3, 5, 6}},
      {6, 4, 2, 3, {1, 4, 5, 6, 2, 3}},
      {4, 4, 1, 1, {4, 1, 2, 3}},
      {4, 1, 4, 1, {2, 3, 4, 1}},
      {3, 1, 1, 3, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    for (int nrow : {1, 3}) {
      std::vector<double> x = numbered_columns(c.ncols, nrow);
      std::vector<std::int32_t> ipos(static_cast<std::size_t>(c.ncols));
      for (int i = 0; i < c.ncols; ++i) ipos[static_cast<std::size_t>(i)] = i + 1;
      std::string out = run_captured([&] {
        shuffl(Span1<double>(x.data(), static_cast<std::int64_t>(x.size())), c.from, c.to, c.ncols, nrow,
               Span1<std::int32_t>(ipos.data(), c.ncols), c.width, c.ncols);
      });
      EXPECT_EQ(out, "") << "from " << c.from << " to " << c.to;
      EXPECT_EQ(column_order(x, c.ncols, nrow), c.want_order) << "from " << c.from << " to " << c.to;
      // Each one-column variable's ipos must point where its column went.
      for (int v = 1; v <= c.ncols; ++v) {
        if (v >= c.from && v < c.from + c.width && v != c.from) continue;  // starts inside the moved block
        auto where = std::find(c.want_order.begin(), c.want_order.end(), v) - c.want_order.begin() + 1;
        EXPECT_EQ(ipos[static_cast<std::size_t>(v - 1)], where)
            << "variable " << v << ", from " << c.from << " to " << c.to;
      }
    }
  }
}

TEST(Shuffl, IposOfTheExampleMoves) {
  // Five variates, column 2 to the end.
  std::vector<double> x = numbered_columns(5, 2);
  std::vector<std::int32_t> ipos = {1, 2, 3, 4, 5};
  shuffl(Span1<double>(x.data(), 10), 2, 5, 5, 2, Span1<std::int32_t>(ipos.data(), 5), 1, 5);
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{1, 5, 2, 3, 4}));

  // Five variates and a three-level factor at column 6, the factor to the front.
  x = numbered_columns(8, 2);
  ipos = {1, 2, 3, 4, 5, 6};
  shuffl(Span1<double>(x.data(), 16), 6, 1, 8, 2, Span1<std::int32_t>(ipos.data(), 6), 3, 6);
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{4, 5, 6, 7, 8, 1}));
  EXPECT_EQ(column_order(x, 8, 2), (std::vector<int>{6, 7, 8, 1, 2, 3, 4, 5}));
}

TEST(Shuffl, SingleColumnOfAFactorLeavesTheFactorsStart) {
  // cons, a factor of three levels at 2..4, a variate at 5: the factor's
  // last column goes to the end and comes back.
  std::vector<double> x = numbered_columns(5, 2);
  std::vector<std::int32_t> ipos = {1, 2, 5};
  auto xs = Span1<double>(x.data(), 10);
  auto ps = Span1<std::int32_t>(ipos.data(), 3);
  shuffl(xs, 4, 5, 5, 2, ps, 1, 3);
  EXPECT_EQ(column_order(x, 5, 2), (std::vector<int>{1, 2, 3, 5, 4}));
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{1, 2, 4}));
  shuffl(xs, 5, 4, 5, 2, ps, 1, 3);
  EXPECT_EQ(column_order(x, 5, 2), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{1, 2, 5}));
}

TEST(Shuffl, FullArrayNeedsNoScratchColumn) {
  // x holds exactly `last` columns: there is no column last + 1. The array
  // sits inside a larger buffer whose guard cells must stay untouched (and
  // under AddressSanitizer the exact-size copy catches any stray access).
  const int nrow = 7, last = 6;
  const double guard = -12345.0;
  std::vector<double> buffer(static_cast<std::size_t>(nrow * last + 2 * nrow), guard);
  std::vector<double> data = numbered_columns(last, nrow);
  std::copy(data.begin(), data.end(), buffer.begin() + nrow);
  // Two factors of two levels at 1..2 and 5..6, variates at 3 and 4.
  std::vector<std::int32_t> ipos = {1, 3, 4, 5};
  shuffl(Span1<double>(buffer.data() + nrow, nrow * last), 1, 5, last, nrow, Span1<std::int32_t>(ipos.data(), 4), 2,
         4);
  std::vector<double> inner(buffer.begin() + nrow, buffer.begin() + nrow + nrow * last);
  EXPECT_EQ(column_order(inner, last, nrow), (std::vector<int>{3, 4, 5, 6, 1, 2}));
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{5, 1, 2, 3}));
  for (int i = 0; i < nrow; ++i) {
    EXPECT_EQ(buffer[static_cast<std::size_t>(i)], guard);
    EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<std::size_t>(i)], guard);
  }

  std::vector<double> exact = numbered_columns(last, nrow);
  ipos = {1, 3, 4, 5};
  shuffl(Span1<double>(exact.data(), nrow * last), 5, 1, last, nrow, Span1<std::int32_t>(ipos.data(), 4), 2, 4);
  EXPECT_EQ(column_order(exact, last, nrow), (std::vector<int>{5, 6, 1, 2, 3, 4}));
  EXPECT_EQ(ipos, (std::vector<std::int32_t>{3, 5, 6, 1}));
}

TEST(Shuffl, RefusedMovesChangeNothing) {
  struct Refused {
    int from, to, width, last;
    std::int64_t xsize;
  };
  const int nrow = 2;
  const std::vector<Refused> cases = {
      {2, 4, 2, 4, 8},  // the block would end in column 5
      {4, 1, 2, 4, 8},  // the block starts in column 4 and has two columns
      {0, 2, 1, 4, 8},  // no column 0
      {2, 1, 0, 4, 8},  // an empty block
      {1, 4, 1, 5, 8},  // five columns do not fit into x
  };
  for (const auto& c : cases) {
    std::vector<double> x = numbered_columns(4, nrow);
    const std::vector<double> before = x;
    std::vector<std::int32_t> ipos = {1, 2, 3, 4};
    std::string out = run_captured([&] {
      shuffl(Span1<double>(x.data(), c.xsize), c.from, c.to, c.last, nrow, Span1<std::int32_t>(ipos.data(), 4),
             c.width, 4);
    });
    EXPECT_EQ(out, "    *** ERROR *** ERROR IN SHUFFLE ROUTINE\n") << "from " << c.from << " to " << c.to;
    EXPECT_EQ(x, before);
    EXPECT_EQ(ipos, (std::vector<std::int32_t>{1, 2, 3, 4}));
  }

  std::vector<double> x = numbered_columns(4, nrow);
  const std::vector<double> before = x;
  std::vector<std::int32_t> ipos = {1, 2, 3, 4};
  // from = to is no move at all, not even one out of bounds.
  std::string out = run_captured([&] {
    shuffl(Span1<double>(x.data(), 8), 3, 3, 4, nrow, Span1<std::int32_t>(ipos.data(), 4), 9, 4);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(x, before);
}

// A model's arrangement, batched: the moves of shuffl one after another,
// the refused one among them, give the data and places of shuffl itself,
// also over more rows than one chunk of the pass holds.
TEST(ColumnMovesTest, BatchedMovesEqualShufflsOneByOne) {
  struct Move {
    int from, to, width;
  };
  const std::vector<Move> moves = {{6, 1, 1}, {6, 1, 1}, {2, 5, 2}, {7, 3, 1}, {4, 7, 2}, {3, 3, 1}, {1, 6, 1}};
  const int last = 7;
  for (int nrow : {1, 3, 20000}) {
    std::vector<double> one = numbered_columns(last, nrow), batched = one;
    std::vector<std::int32_t> ipos_one = {1, 2, 3, 4, 6, 7}, ipos_batched = ipos_one;
    const auto n = static_cast<std::int64_t>(one.size());
    std::string said_one, said_batched;
    for (const Move& mv : moves) {
      said_one += run_captured([&] {
        shuffl(Span1<double>(one.data(), n), mv.from, mv.to, last, nrow, Span1<std::int32_t>(ipos_one.data(), 6),
               mv.width, 6);
      });
    }
    said_batched = run_captured([&] {
      ColumnMoves batch(Span1<double>(batched.data(), n), last, nrow);
      for (const Move& mv : moves) batch.shuffl(mv.from, mv.to, Span1<std::int32_t>(ipos_batched.data(), 6), mv.width, 6);
      EXPECT_EQ(ipos_batched, ipos_one) << "the places follow each move at once";
      batch.apply();
    });
    EXPECT_EQ(said_one, "    *** ERROR *** ERROR IN SHUFFLE ROUTINE\n");
    EXPECT_EQ(said_batched, said_one);
    EXPECT_EQ(batched, one) << nrow << " rows";
    EXPECT_EQ(ipos_batched, ipos_one);
  }
}

TEST(Lookups, FindTheFirstEntryWithAllFiftyCharacters) {
  std::vector<Name50> names = {Name50("cons"), Name50("age"), Name50("group"), Name50("age")};
  std::string long_a(50, 'a');
  std::string long_b = long_a;
  long_b[49] = 'b';
  names.emplace_back(long_a);
  std::vector<std::int32_t> ipos = {1, 2, 3, 6, 7};
  std::vector<std::int32_t> ilev = {1, 1, 3, 1, 1};
  Span1<Name50> ns(names.data(), 5);
  Span1<std::int32_t> ps(ipos.data(), 5), ls(ilev.data(), 5);

  std::int32_t pos = -1, lev = -1;
  fndpos(5, Name50("group"), ns, pos, ps);
  fndlev(5, Name50("group"), ns, lev, ls);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(lev, 3);

  fndpos(5, Name50("age"), ns, pos, ps);  // the first of two equal names
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(find_variable(5, Name50("age"), ns), 2);

  pos = -1;
  lev = -1;
  fndpos(5, Name50(long_b), ns, pos, ps);
  fndlev(5, Name50(long_b), ns, lev, ls);
  EXPECT_EQ(pos, -1);
  EXPECT_EQ(lev, -1);
  EXPECT_EQ(find_variable(5, Name50(long_b), ns), 0);
  EXPECT_EQ(find_variable(5, Name50(long_a), ns), 5);
  // Only the first n entries are searched.
  EXPECT_EQ(find_variable(4, Name50(long_a), ns), 0);
  EXPECT_EQ(find_variable(5, Name50("ag"), ns), 0);
}

}  // namespace
