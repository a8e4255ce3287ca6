#pragma once
// The data commands: DATA, READ, DELETE, LOOK, HISTOGRAM, FACTOR, TRANSFORM.
// FACTOR and TRANSFORM set `full` to 1 when they ran out of variable slots,
// which ends the run; the model's validity mark is not theirs to touch.

#include <cstdint>

#include "frame/arrays.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

void data(CommandLine& comlin, Span1<Name50> name, std::int32_t& nvars, std::int32_t& idatag,
          Array1<Name50, 3>& connam);

void read(CommandLine& comlin, std::int32_t& nobs, std::int32_t& nvars, std::int32_t& ncol, std::int32_t& idatag,
          std::int32_t& iread, std::int32_t& maxcol, Span1<std::int32_t> ipos, Span1<double> x,
          Span1<std::int32_t> ilev, std::int32_t& inext);

// DELETE (a keyword in the host language, hence the name).
void delete_command(CommandLine& comlin, Span1<Name50> name, std::int32_t& nvars, std::int32_t& iread,
                    Span1<std::int32_t> ilev, Span1<std::int32_t> ipos, std::int32_t& ncol, std::int32_t& nobs,
                    Span1<double> x, Name50& yname, std::int32_t& ygiven, Name50& rname, std::int32_t& ibiv,
                    Array1<Name50, 2>& casnam, Array1<std::int32_t, 2>& cgiven, std::int32_t& rgiven,
                    std::int32_t& itri, std::int32_t& ncasev, std::int32_t& iuni);

void look(CommandLine& comlin, Span1<Name50> name, std::int32_t nvars, std::int32_t iread, Span1<std::int32_t> ilev,
          Span1<std::int32_t> ipos, std::int32_t nobs, Span1<double> x, const Name50& yname, const Name50& rname,
          const Array1<Name50, 2>& casnam, std::int32_t ncasev);

void hist(CommandLine& comlin, Span1<double> x, Span1<Name50> name, std::int32_t nvars, std::int32_t nobs,
          std::int32_t iread, Span1<std::int32_t> ilev, Span1<std::int32_t> ipos, std::int32_t ncol);

void factor(CommandLine& comlin, Span1<double> x, std::int32_t& maxcol, std::int32_t nobs, Span1<std::int32_t> ipos,
            Span1<Name50> name, Span1<std::int32_t> ilev, std::int32_t iread, std::int32_t& ncol, std::int32_t& nvars,
            std::int32_t& full);

void trans(CommandLine& comlin, Span1<double> x, std::int32_t& maxcol, std::int32_t nobs, Span1<std::int32_t> ipos,
           Span1<Name50> name, Span1<std::int32_t> ilev, std::int32_t iread, std::int32_t& ncol, std::int32_t& nvars,
           const Name50& yname, const Name50& rname, const Array1<Name50, 2>& casnam, std::int32_t ncasev,
           std::int32_t& full);

}  // namespace tovik
