/*
 * Keeps one global table as three parallel vectors and a row count, filled by report code and read
 * by the host through C functions. The filling side sizes the vectors, resets the count and
 * appends row by row; readers then see the rows below the count, or fewer if a vector is shorter.
 * Nothing here locks the table, so filling and reading must not overlap.
 */
#include "reports/estimatesmod.hpp"

#include <algorithm>
#include <cstring>

namespace tovik {

EstimatesMod estimatesmod;

void estimates_allocate(std::int32_t maxpar) {
  auto rows = static_cast<std::size_t>(std::max<std::int32_t>(maxpar, 0));
  // The vectors only grow and the count is left alone, so the caller must reset it before a new
  // table.
  if (estimatesmod.model_names.size() < rows) estimatesmod.model_names.resize(rows);
  if (estimatesmod.model_estimates.size() < rows) estimatesmod.model_estimates.resize(rows, 0.0);
  if (estimatesmod.model_errors.size() < rows) estimatesmod.model_errors.resize(rows, 0.0);
}

void estimates_clear() { estimatesmod.estimate_count = 0; }

void estimates_append(std::string_view name, double estimate, double error) {
  auto r = static_cast<std::size_t>(std::max<std::int32_t>(estimatesmod.estimate_count, 0));
  if (r >= estimatesmod.model_names.size() || r >= estimatesmod.model_estimates.size() ||
      r >= estimatesmod.model_errors.size()) {
    return;
  }
  estimatesmod.model_names[r] = name;
  estimatesmod.model_estimates[r] = estimate;
  estimatesmod.model_errors[r] = error;
  ++estimatesmod.estimate_count;
}

}  // namespace tovik

namespace {

// Rows the host may read: the count, never more than the arrays hold.
int readable_rows() {
  const auto& t = tovik::estimatesmod;
  // With a count of 12 and vectors of 10 rows, the host gets 10.
  std::size_t held = std::min({t.model_names.size(), t.model_estimates.size(), t.model_errors.size()});
  return static_cast<int>(std::clamp<std::int64_t>(t.estimate_count, 0, static_cast<std::int64_t>(held)));
}

// Writes the trimmed name of row r (0-based) over the host's string, within
// the length the string already has.
void copy_name(int r, char* out) {
  if (out == nullptr) return;
  // The buffer comes without a size, so its present string length is the limit: over 10
  // characters, the name scale copies 5 bytes and zeroes the other 5 and the terminator.
  std::size_t room = std::strlen(out);
  std::string_view name;
  if (r >= 0 && r < readable_rows()) name = tovik::estimatesmod.model_names[static_cast<std::size_t>(r)].trimmed();
  std::size_t n = std::min(room, name.size());
  if (n > 0) std::memcpy(out, name.data(), n);
  std::memset(out + n, '\0', room - n + 1);
}

}  // namespace

extern "C" {

void tovik_estimate_count(int* n) {
  if (n != nullptr) *n = readable_rows();
}

void tovik_estimates(double* est, double* se, int* n) {
  if (n == nullptr) return;
  int rows = std::min(std::max(*n, 0), readable_rows());
  const auto& t = tovik::estimatesmod;
  for (int r = 0; r < rows; ++r) {
    if (est != nullptr) est[r] = t.model_estimates[static_cast<std::size_t>(r)];
    if (se != nullptr) se[r] = t.model_errors[static_cast<std::size_t>(r)];
  }
  *n = rows;
}

void tovik_estimate_name(int* i, char** name) {
  if (i == nullptr || name == nullptr) return;
  int r = *i - 1;
  // r keeps its bad value, so copy_name finds no row either and empties the string.
  if (r < 0 || r >= readable_rows()) *i = 0;
  copy_name(r, name[0]);
}

void tovik_estimate_names(char** names, int* n) {
  if (n == nullptr) return;
  int rows = names == nullptr ? 0 : std::min(std::max(*n, 0), readable_rows());
  for (int r = 0; r < rows; ++r) copy_name(r, names[r]);
  *n = rows;
}

}  // extern "C"
