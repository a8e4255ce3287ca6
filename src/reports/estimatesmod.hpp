#pragma once
// The exported table of estimates: the rows of the last DISPLAY ESTIMATES,
// kept for the host program, which reads them after the run through the C
// entry points below. The table lives as long as the library is loaded.

#include <cstdint>
#include <string_view>
#include <vector>

#include "frame/fixed_text.hpp"

namespace tovik {

struct EstimatesMod {
  std::int32_t estimate_count = 0;
  std::vector<Name50> model_names;
  std::vector<double> model_estimates;
  std::vector<double> model_errors;
};

extern EstimatesMod estimatesmod;

// Sizes the arrays for `maxpar` rows the first time; later calls keep them,
// only growing them should a run allow more parameters than the first did.
void estimates_allocate(std::int32_t maxpar);
// Empties the table: a host call starts with no estimates, so a call whose
// run fails before any DISPLAY ESTIMATES leaves nothing of an earlier one.
void estimates_clear();
// Appends one row. A row beyond the arrays is not stored (there is always
// room for the parameters of a fit, so this never drops a real row).
void estimates_append(std::string_view name, double estimate, double error);

}  // namespace tovik

// The host's readers. Every argument is a pointer so that R can call them
// with .C after fortfunc; none writes past the length it is given.
extern "C" {

// *n = number of rows of the last DISPLAY ESTIMATES.
__attribute__((visibility("default"))) void tovik_estimate_count(int* n);

// On entry *n is the length of est and se; the first min(*n, count) rows are
// copied and *n is set to the number copied.
__attribute__((visibility("default"))) void tovik_estimates(double* est, double* se, int* n);

// The name of row *i without trailing blanks, written over the string name[0]
// and cut to that string's length (pass a string of at least 50 characters).
// A row outside 1..count gives an empty string and sets *i = 0.
__attribute__((visibility("default"))) void tovik_estimate_name(int* i, char** name);

// All names at once: on entry *n is the length of the vector names, each
// string written over as above; *n is set to the number of names written.
__attribute__((visibility("default"))) void tovik_estimate_names(char** names, int* n);

}  // extern "C"
