#pragma once
// What FACTOR and TRANSFORM share when they append a variable: the room for
// its columns beyond ncol, and its entry in the variable table.

#include <cstdint>
#include <string_view>

#include "data/data_store.hpp"
#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

// The first cell of column c of x packed with nobs rows.
inline double* column_cells(Span1<double> x, std::int64_t c, std::int32_t nobs) {
  return x.data() + (c - 1) * static_cast<std::int64_t>(nobs);
}

// True when width more columns fit after column ncol, within maxcol and x.
bool room_for_columns(const DataStore& store, std::int64_t width);

// The three lines of a refused new variable: "NOT ENOUGH SPACE FOR " + what.
void write_no_space(std::string_view what);

// Enters the variable whose width columns were written after ncol. A full
// table gets "    *** ERROR *** TOO MANY VARIABLES" and full = 1 instead,
// with nvars and ncol left as they were.
void add_variable(const Name50& newname, std::int32_t width, DataStore& store, std::int32_t& full);

}  // namespace tovik
