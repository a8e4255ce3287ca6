#pragma once
// The data commands: DATA, READ, DELETE, LOOK, HISTOGRAM, FACTOR, TRANSFORM.
// FACTOR and TRANSFORM set `full` to 1 when they ran out of variable slots,
// which ends the run; the model's validity mark is not theirs to touch.

#include <cstdint>

#include "data/data_store.hpp"
#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

void data(CommandLine& comlin, Span1<Name50> name, std::int32_t& nvars, std::int32_t& idatag,
          Array1<Name50, 3>& connam);

void read(CommandLine& comlin, std::int32_t& nobs, std::int32_t& nvars, std::int32_t& ncol, std::int32_t& idatag,
          std::int32_t& iread, std::int32_t& maxcol, Span1<std::int32_t> ipos, Span1<double> x,
          Span1<std::int32_t> ilev, std::int32_t& inext);

// DELETE (a keyword in the host language, hence the name). A deleted
// variable's roles in the model go with it.
void delete_command(CommandLine& comlin, DataStore& store, ModelRoles& roles);

void look(CommandLine& comlin, const DataStore& store, const ModelRoles& roles);

void hist(CommandLine& comlin, const DataStore& store);

void factor(CommandLine& comlin, DataStore& store, std::int32_t& full);

// The Y-variate, the R-variate and the case variates are not transformed.
void trans(CommandLine& comlin, DataStore& store, const ModelRoles& roles, std::int32_t& full);

}  // namespace tovik
