#pragma once
// The two checks a fitting command passes before the driver touches the
// model: the FIT list against the variable table (`fitchk`) and the model
// settings against each other (`modchk`). Both write their own messages.

#include <cstdint>

#include "base/model_kind.hpp"
#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

// Reads the FIT list from column 4 of comlin into mnames (blanking every
// other entry), with nterm, nx and the coefficient counts m1 (the first nx1
// terms) and m2 (the next nx2 terms). Returns false after the message of a
// rejected list; then ifit = -1, mnames is blank and the counts are 0.
bool fitchk(Span1<Name50> mnames, std::int32_t ygiven, const Array1<std::int32_t, 2>& cgiven, CommandLine& comlin,
            std::int32_t& nterm, std::int32_t& nx, Span1<std::int32_t> ilev, Span1<Name50> name, std::int32_t nvars,
            const Name50& yname, const Array1<Name50, 2>& casnam, std::int32_t& ifit, const Array1<Name50, 3>& offnam,
            std::int32_t nx1, std::int32_t nx2, std::int32_t& m1, std::int32_t& m2, std::int32_t iord,
            const Array1<Name50, 3>& connam, std::int32_t iuni);

// Checks the settings of the model; invalid = 0 when every check passed,
// 1 after the message of the first that failed. Warnings do not fail. A
// model that passes gets its kind; the rules on which settings make a model
// are model_kind's, and a combination that none does is refused with a
// message that names it.
void modchk(const ModelSettings& settings, std::int32_t& invalid, const Array1<Name50, 2>& casnam,
            const Name50& yname, const Name50& rname, const Array1<Name50, 3>& offnam, std::int32_t rgiven,
            QuadratureRule cquad, ModelKind& kind);

}  // namespace tovik
