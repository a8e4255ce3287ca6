#pragma once
// The views the data commands work through: the data store (the data array,
// the variable table and their counters) and the variables that have a role
// in the model. Both hold references into the run record and the run's
// arrays, so a handler changes them in place.

#include <cstdint>
#include <string_view>

#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

struct DataStore {
  Span1<double> x;
  Span1<Name50> name;
  Span1<std::int32_t> ipos;
  Span1<std::int32_t> ilev;
  std::int32_t& nvars;
  std::int32_t& nobs;
  std::int32_t& ncol;
  std::int32_t& maxcol;
  std::int32_t& iread;
};

// The Y-variate, the R-variate and the case names, with the marks that they
// were given; and the model's kind, which rests on the R-variate.
struct ModelRoles {
  Name50& yname;
  std::int32_t& ygiven;
  Name50& rname;
  std::int32_t& rgiven;
  Array1<Name50, 2>& casnam;
  Array1<std::int32_t, 2>& cgiven;
  std::int32_t& ncasev;
  std::int32_t& iuni;
  std::int32_t& ibiv;
  std::int32_t& itri;

  // Whether vname is one of the case names in use.
  bool is_case(const Name50& vname) const { return vname == casnam(1) || (ncasev == 2 && vname == casnam(2)); }
};

// The start the data commands share: data must have been read, else
// "    *** ERROR *** NO DATA READ" and false.
bool data_read(const DataStore& store);

// The first argument of a data command that names a variable.
struct FirstName {
  Name50 vname;
  std::int32_t k = 0;  // its entry in the variable table
  int istart = 0;
  int iend = 0;  // the token's columns, to read on from
};

// The command's own refusals of its first argument: `none` (after
// "    *** ERROR *** ") when there is none, and `unknown` writes the lines
// for a name that is no variable.
struct FirstNameMessages {
  std::string_view none;
  void (*unknown)(const Name50& vname);
};

// data_read, then the first token from column 4 and its entry in the
// variable table; false after the message of the check that failed.
bool first_name(CommandLine& comlin, const DataStore& store, const FirstNameMessages& messages, FirstName& first);

}  // namespace tovik
