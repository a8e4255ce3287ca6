#pragma once
// The checks on the names of a variable list: DATA checks each new name and
// the whole list, the check of a FIT list the list.

#include <cstdint>

#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

// err = 1 after the message of a name that cannot be a variable's.
void namchk(const Name50& vname, int& err);

// err = 1 after the messages when two of names(1..n) are equal.
void repeat(Span1<Name50> names, std::int32_t n, int& err);

}  // namespace tovik
