#pragma once
// The module `memory`: the bytes that the fixed-effects fit and its sparse
// solver hold at the moment and the most they have held at once. Nothing in
// the system reads the counters; they are kept for the host, which can ask
// for them after a run. The counters are 64-bit, as the arrays of a fit
// with a dummy per case can pass 2 GB long before the data array does.

#include <cstdint>

namespace tovik {

struct Memory {
  std::int64_t total_memory = 0;  // bytes reported as allocated now
  std::int64_t max_memory = 0;    // the largest total_memory has been
};

extern Memory memory;

// Adds delta bytes (negative for a release) and raises the peak.
void update_memory(std::int64_t delta);

}  // namespace tovik

// The counters for the host. R's .C has no 64-bit integers, so its reader
// hands them out as doubles (exact up to 2^53 bytes).
extern "C" {
__attribute__((visibility("default"))) std::int64_t tovik_total_memory(void);
__attribute__((visibility("default"))) std::int64_t tovik_max_memory(void);
__attribute__((visibility("default"))) void tovik_memory(double* total, double* max);
}
