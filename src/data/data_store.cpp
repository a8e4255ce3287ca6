/*
 * Vets the start of a data command in a fixed order, data read, name given, name known, and the
 * first check to fail writes its message and skips the rest.
 */
#include "data/data_store.hpp"

#include <string>

#include "data/column_tools.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {

bool data_read(const DataStore& store) {
  if (store.iread != 0) return true;
  wrtlin("    *** ERROR *** NO DATA READ");
  return false;
}

bool first_name(CommandLine& comlin, const DataStore& store, const FirstNameMessages& messages, FirstName& first) {
  if (!data_read(store)) return false;
  int found = 0;
  next(first.istart, first.iend, 4, comlin, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** " + std::string(messages.none));
    return false;
  }
  first.vname = Name50(token_text(comlin, first.istart, first.iend));
  first.k = find_variable(store.nvars, first.vname, store.name);
  // Table entries count from 1, so 0 can only mean no match; first then still holds the name and
  // its columns, so callers must go by the return value.
  if (first.k == 0) {
    messages.unknown(first.vname);
    return false;
  }
  return true;
}

}  // namespace tovik
