#pragma once
// The command step: one command line per call, recognised through the
// six-letter command table and handed to its handler.

#include <cstdint>
#include <string_view>

#include "frame/fixed_text.hpp"
#include "frame/run_state.hpp"

namespace tovik {

inline constexpr int command_table_size = 100;
using CommandTable = Array1<FixedText<6>, command_table_size>;

// The slots of the command table, by the number that `comind` gives. Slots
// robust, residuals and timer have a handler but no word, so no line selects
// them; 43 to 45 and 54 on are empty.
enum class Slot : int {
  none = 0,
  alpha = 1,
  approx = 2,
  arithmetic = 3,
  case_ = 4,
  comment = 5,
  convergence = 6,
  data = 7,
  delete_ = 8,
  display = 9,
  endpoints = 10,
  factor = 11,
  fit = 12,
  help = 13,
  histogram = 14,
  initial = 15,
  input = 16,
  lfit = 17,
  look = 18,
  mass = 19,
  maximum = 20,
  offset = 21,
  output = 22,
  family = 23,
  read = 24,
  scale = 25,
  stop = 26,
  tolerance = 27,
  transform = 28,
  yvariate = 29,
  link = 30,
  rvariate = 31,
  correlated = 32,
  rho = 33,
  trace = 34,
  robust = 35,
  ordered = 36,
  cutpoints = 37,
  sigma = 38,
  nvar = 39,
  model = 40,
  constant = 41,
  default_ = 42,
  residuals = 46,
  dependent = 47,
  eqscale = 48,
  der1 = 49,
  fefit = 50,
  timer = 51,
  quadrature = 52,
  restart = 53,
};

void tovikm(RunArrays& arrays, std::int32_t& done);
// The next step is the first of a new run: it sets the command step up anew.
void mark_start_of_run();

void comlst(CommandTable& comtab);
void comind(int& k, const CommandTable& comtab, CommandLine& comlin);

}  // namespace tovik
