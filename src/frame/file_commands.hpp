#pragma once
// The commands that connect the run to files (INPUT, OUTPUT, TRACE, and the
// residual and time files), and HELP.

#include "frame/fixed_text.hpp"

namespace tovik {

void input(CommandLine& comlin);
void output(CommandLine& comlin);
void trace(CommandLine& comlin);
void resid(CommandLine& comlin);
void timer(CommandLine& comlin);
void help(int& k);

}  // namespace tovik
