#pragma once
// Access to the variable table and the columns of the data array: where a
// variable starts, how many columns it has, and moving a block of adjacent
// columns to another place in x while keeping ipos right.

#include <cstdint>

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

}  // namespace tovik
