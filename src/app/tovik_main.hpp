#pragma once
// One whole run: size and allocate the run's arrays, step through the command
// script, write the start and finish stamps, close every channel, free.

#include <cstdint>
#include <string_view>

namespace tovik {

// Returns the run's status: 0 when it ended in order, 1 when it could not
// start (the command file could not be opened, the arrays could not be
// allocated), ended on an error that stops a run, or failed to write some of
// its output. `file` is used whole.
int tovik_main(std::int32_t& done, std::int32_t dat, std::int32_t obs, std::int32_t var, std::int32_t par,
               std::int32_t version, std::int32_t terse, std::int32_t input, std::string_view file);

}  // namespace tovik
