/*
 * Reads the next argument of the command line and hands the run state to the report that its first
 * letter selects. The model and estimates reports run only when the model is not marked invalid;
 * the others have no such test.
 */
#include "reports/display.hpp"

#include "frame/command_reader.hpp"
#include "frame/writers.hpp"
#include "reports/estimates_report.hpp"
#include "reports/limits_report.hpp"
#include "reports/model_report.hpp"
#include "reports/settings_report.hpp"
#include "reports/variables_report.hpp"

namespace tovik {

void disp(RunState& rs, const RunArrays& arrays) {
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, rs.comlin, found);
  // The switch below reads the letter at istart, so a missing argument must return first.
  if (found == 0) {
    wrtlin("    *** ERROR *** NO ARGUMENT GIVEN");
    return;
  }
  // Only the first letter counts: l, lim and limits are one argument.
  switch (rs.comlin(istart)) {
    case 'v': disvar(rs, arrays); break;
    case 'l': dislim(rs); break;
    case 's': disset(rs); break;
    case 'm':
    case 'e':
      if (rs.invalid != 0) {
        wrtlin("    Current model invalid");
      } else if (rs.comlin(istart) == 'm') {
        dismod(rs, arrays);
      } else {
        disest(rs, arrays);
      }
      break;
    default: wrtlin("    *** ERROR *** INVALID ARGUMENT"); break;
  }
}

}  // namespace tovik
