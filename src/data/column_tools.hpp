#pragma once
// Access to the variable table and the columns of the data array: where a
// variable starts, how many columns it has, and moving a block of adjacent
// columns to another place in x while keeping ipos right.

#include <cstdint>
#include <vector>

#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

// The index of the first of names(1..n) equal to vname (all 50 characters
// compared), or 0 when none is.
std::int32_t find_variable(std::int32_t n, const Name50& vname, Span1<Name50> names);

// pos = ipos of the first of names(1..n) equal to vname; pos is left as the
// caller set it when no entry matches.
void fndpos(std::int32_t n, const Name50& vname, Span1<Name50> names, std::int32_t& pos, Span1<std::int32_t> ipos);

// lev = ilev of the first of names(1..n) equal to vname; lev is left as the
// caller set it when no entry matches.
void fndlev(std::int32_t n, const Name50& vname, Span1<Name50> names, std::int32_t& lev, Span1<std::int32_t> ilev);

// Moves the width adjacent columns starting at column `from` of x (viewed as
// nrow rows, column-major, columns 1..last in use) so that they start at
// column `to`; the columns in between close the gap or make room, keeping
// their order, and ipos(1..nv) follows. The move is made in place within
// columns 1..last and needs no scratch column, so it is safe when x is full.
// A move that would pass column last (or the end of x) writes
// "    *** ERROR *** ERROR IN SHUFFLE ROUTINE" and changes nothing.
void shuffl(Span1<double> x, std::int32_t from, std::int32_t to, std::int32_t last, std::int32_t nrow,
            Span1<std::int32_t> ipos, std::int32_t width, std::int32_t nv);

// A sequence of shuffl's moves within one x (columns 1..last of nrow rows),
// made in one pass: ipos follows each move at once (and a move out of range
// writes shuffl's message), while the data move at apply (or when the
// object ends), each element of a column that changes read and written once,
// where a rotation passes over every column between the two places of a
// move. The pass takes a scratch buffer of a few hundred kilobytes.
class ColumnMoves {
 public:
  ColumnMoves(Span1<double> x, std::int32_t last, std::int32_t nrow);
  ColumnMoves(const ColumnMoves&) = delete;
  ColumnMoves& operator=(const ColumnMoves&) = delete;
  ~ColumnMoves();

  void shuffl(std::int32_t from, std::int32_t to, Span1<std::int32_t> ipos, std::int32_t width, std::int32_t nv);
  void apply();

 private:
  Span1<double> x_;
  std::int32_t last_, nrow_;
  std::vector<std::int32_t> source_;  // source_[c - 1]: the column whose data column c is to hold
};

}  // namespace tovik
