// Placeholder bodies: the data commands are recognised and dispatched, and do
// nothing until the data store is built.
#include "data/data_commands.hpp"

namespace tovik {

void data(CommandLine&, Span1<Name50>, std::int32_t&, std::int32_t&, Array1<Name50, 3>&) {}
void read(CommandLine&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
          Span1<std::int32_t>, Span1<double>, Span1<std::int32_t>, std::int32_t&) {}
void delete_command(CommandLine&, Span1<Name50>, std::int32_t&, std::int32_t&, Span1<std::int32_t>,
                    Span1<std::int32_t>, std::int32_t&, std::int32_t&, Span1<double>, Name50&, std::int32_t&, Name50&,
                    std::int32_t&, Array1<Name50, 2>&, Array1<std::int32_t, 2>&, std::int32_t&, std::int32_t&,
                    std::int32_t&, std::int32_t&) {}
void look(CommandLine&, Span1<Name50>, std::int32_t, std::int32_t, Span1<std::int32_t>, Span1<std::int32_t>,
          std::int32_t, Span1<double>, const Name50&, const Name50&, const Array1<Name50, 2>&, std::int32_t) {}
void hist(CommandLine&, Span1<double>, Span1<Name50>, std::int32_t, std::int32_t, std::int32_t, Span1<std::int32_t>,
          Span1<std::int32_t>, std::int32_t) {}
void factor(CommandLine&, Span1<double>, std::int32_t&, std::int32_t, Span1<std::int32_t>, Span1<Name50>,
            Span1<std::int32_t>, std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {}
void trans(CommandLine&, Span1<double>, std::int32_t&, std::int32_t, Span1<std::int32_t>, Span1<Name50>,
           Span1<std::int32_t>, std::int32_t, std::int32_t&, std::int32_t&, const Name50&, const Name50&,
           const Array1<Name50, 2>&, std::int32_t, std::int32_t&) {}

}  // namespace tovik
