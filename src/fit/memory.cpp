/*
 * Adds signed changes into one running total, tracks its peak, and exposes both through C linkage.
 */
#include "fit/memory.hpp"

#include <algorithm>

namespace tovik {

Memory memory;

void update_memory(std::int64_t delta) {
  memory.total_memory += delta;
  // From zero, deltas +100, -40, +30 leave total 90, peak 100.
  memory.max_memory = std::max(memory.max_memory, memory.total_memory);
}

}  // namespace tovik

extern "C" {

std::int64_t tovik_total_memory(void) { return tovik::memory.total_memory; }
std::int64_t tovik_max_memory(void) { return tovik::memory.max_memory; }

void tovik_memory(double* total, double* max) {
  // A null pointer skips that value.
  if (total != nullptr) *total = static_cast<double>(tovik::memory.total_memory);
  if (max != nullptr) *max = static_cast<double>(tovik::memory.max_memory);
}

}  // extern "C"
