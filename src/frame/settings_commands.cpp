// Placeholder bodies: recognised and dispatched, they set nothing until the
// settings commands are built.
#include "frame/settings_commands.hpp"

namespace tovik {

void meil(CommandLine&, std::int32_t&, std::int32_t) {}
void arithm(CommandLine&, Text1&) {}
void endpts(CommandLine&, Text1&, double&, double&, const Array1<Text1, 3>&) {}
void inits(CommandLine&, Array1<double, 1000>&) {}
void mass(CommandLine&, Array1<std::int32_t, 3>&, const Labels&, int) {}
void iter(CommandLine&, std::int32_t&) {}
void familyf(CommandLine&, Array1<Text1, 3>&, const Labels&, int) {}
void linkf(CommandLine&, Array1<Text1, 3>&, const Labels&, int) {}
void numlp(CommandLine&, Span1<std::int32_t>, const Labels&, int) {}
void quads(CommandLine&, Text1&) {}

}  // namespace tovik
