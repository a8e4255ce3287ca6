// Placeholder bodies: recognised and dispatched, they set nothing until the
// model-structure commands are built.
#include "frame/model_commands.hpp"

namespace tovik {

void case_command(CommandLine&, Array1<Name50, 2>&, Array1<std::int32_t, 2>&, std::int32_t, Span1<Name50>,
                  std::int32_t, const Labels&, int, std::int32_t&) {}
void offset(CommandLine&, Array1<Name50, 3>&, Array1<std::int32_t, 3>&, std::int32_t, Span1<Name50>, std::int32_t,
            const Labels&, int) {}
void yvar(CommandLine&, Name50&, Span1<Name50>, std::int32_t, std::int32_t, std::int32_t, std::int32_t&) {}
void rvar(CommandLine&, Name50&, Span1<Name50>, std::int32_t, std::int32_t, std::int32_t, std::int32_t&) {}
void multi_scale(CommandLine&, Array1<double, 3>&, const Labels&, int, Array1<std::int32_t, 3>&) {}
void multi_sigma(CommandLine&, Array1<double, 3>&, const Labels&, int, Array1<std::int32_t, 3>&) {}
void multi_rho(CommandLine&, Array1<double, 3>&, const Labels&, int, Array1<std::int32_t, 3>&) {}
void modelf(CommandLine&, Text1&) {}
void multi_var(CommandLine&, Array1<Name50, 3>&, const Labels&, int, Span1<Name50>, std::int32_t, std::int32_t,
               std::int32_t&) {}

}  // namespace tovik
