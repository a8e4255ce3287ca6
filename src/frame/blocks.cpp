/*
 * Sets up the process-wide blocks; begin gives the primary and command channels the same number,
 * 17, the equality getlin tests to decide between prompting and echoing.
 */
#include "frame/blocks.hpp"

#include <limits>

namespace tovik {

DataSpace data_space;
Chans chans;
AccMac accmac;
MpiInfo mpi_info;
FilDat fildat;

void begin() {
  chans.scrunit = 6;
  chans.priunit = 17;
  chans.comunit = 17;
  chans.datunit = 15;
  chans.inpunit = 16;
  chans.outunit = 21;
  chans.trcunit = 22;
  chans.resunit = 23;
  chans.timunit = 24;

  accmac.big = 1.0e308;
  accmac.small = 1.0e-307;
  accmac.logbig = 709.1962086421661;
  accmac.logsmall = -706.893623549172;
  accmac.maxint = std::numeric_limits<std::int32_t>::max();
}

}  // namespace tovik
