#pragma once
// The process-wide blocks of the system. They outlive a run and are rewritten
// at the start of the next one; nothing else in the program is global.

#include <cstdint>

#include "frame/fixed_text.hpp"

namespace tovik {

// Capacities of the run, set from the command line or the host's defaults.
struct DataSpace {
  std::int32_t maxdat = 0;  // values in the data array x
  std::int32_t maxobs = 0;  // observations a model may use
  std::int32_t maxvar = 0;  // variables in the variable table
  std::int32_t maxpar = 0;  // parameters of a model
};

// Channel numbers and file switches.
struct Chans {
  std::int32_t scrunit = 0;
  std::int32_t priunit = 0;
  std::int32_t comunit = 0;
  std::int32_t datunit = 0;
  std::int32_t inpunit = 0;
  std::int32_t outunit = 0;
  std::int32_t trcunit = 0;
  std::int32_t resunit = 0;
  std::int32_t timunit = 0;
  std::int32_t trcflag = 0;
  std::int32_t resflag = 0;
  std::int32_t timflag = 0;
  std::int32_t terse = 0;
};

// Numeric limits shared by the fitting code and the kernels.
struct AccMac {
  double big = 0.0;
  double small = 0.0;
  double logbig = 0.0;
  double logsmall = 0.0;
  std::int32_t maxint = 0;
};

struct MpiInfo {
  std::int32_t nprocs = 0;
  std::int32_t myrank = 0;
};

// The pending partial output line shared by all files.
struct FilDat {
  std::int32_t fillen = 0;
  Line80 filtxt;
};

extern DataSpace data_space;
extern Chans chans;
extern AccMac accmac;
extern MpiInfo mpi_info;
extern FilDat fildat;

// Channel numbers and numeric limits.
void begin();

}  // namespace tovik
