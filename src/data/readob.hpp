#pragma once
// The observation reader of the data channel: one observation of a data file
// per call, read free-format as the data files have always been written.
//
// Values are separated by blanks, tabs, a comma (with or without blanks
// around it) or line ends, and an observation may run over several lines.
// Every observation begins on a new line, and whatever stands on its last
// line after its last value is ignored. A value is a decimal number:
// an optional sign, digits with an optional point, and an optional exponent
// (a letter e, E, d or D with an optional sign, or a sign alone, then digits).
// An empty field (two commas, or a comma before the first value), a "/", a
// repeat count such as 3*1 and a value beyond the range of a double are read
// errors: none of them may leave a value behind that the file never held.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/arrays.hpp"

namespace tovik {

enum class NumberScan { ok, invalid, out_of_range };

// One value of a data file; value is set only when the result is ok.
NumberScan scan_number(std::string_view token, double& value);

// What the reader keeps from one observation to the next, so that a long
// file is read without an allocation per observation, and where a read
// error was found.
struct ObservationBuffer {
  std::string record;
  std::vector<double> values;
  int failed_value = 0;  // 1-based place in the observation of the bad value
};

// Reads nv values from the channel into x(row, 2), ..., x(row, nv + 1) of
// the array x with leading dimension ld (column 1 is the constant's). eof = 1
// at the end of the file before the observation is complete, err = 1 at a
// read error; x is then left untouched. Process 0 only.
void readob(Span1<double> x, std::int64_t ld, std::int64_t row, int nv, int unit, int& eof, int& err,
            ObservationBuffer& buffer);

}  // namespace tovik
