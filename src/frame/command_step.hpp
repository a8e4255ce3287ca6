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

void tovikm(RunArrays& arrays, std::int32_t& done);
// The next step is the first of a new run: it sets the command step up anew.
void mark_start_of_run();

void comlst(CommandTable& comtab);
void comind(int& k, const CommandTable& comtab, CommandLine& comlin);

}  // namespace tovik
