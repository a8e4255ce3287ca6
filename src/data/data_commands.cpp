// Placeholder bodies: the data commands are recognised and dispatched, and do
// nothing until the data store is built.
#include "data/data_commands.hpp"

namespace tovik {


}  // namespace tovik
