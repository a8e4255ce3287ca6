#pragma once
// The model-structure commands and their per-response argument lists:
// MODEL, CASE, YVARIATE, RVARIATE, OFFSET, CONSTANT, SCALE, SIGMA, RHO.

#include <cstdint>
#include <string>
#include <vector>

#include "frame/arrays.hpp"
#include "frame/codes.hpp"
#include "frame/fixed_text.hpp"

namespace tovik {

using Labels = Array1<Name50, 3>;

// One value of a per-response list: the response it is for (1..3) and the
// value, in the order the user gave them. The list's size is the count of
// values stored; a repeated label appears again.
template <class T>
struct ListValue {
  int response;
  T value;
};
template <class T>
using ResponseList = std::vector<ListValue<T>>;

// The per-response list readers. A plain value is taken for response 1 and
// ends the list; otherwise values are labelled first/second/third (the first
// nlabels of them) with "=" in any placement. Errors are written as they are
// met and end the reading; the values read before stay in the list.
ResponseList<std::int32_t> multi_int(CommandLine& line, const Labels& labels, int nlabels);
ResponseList<double> multi_real(CommandLine& line, const Labels& labels, int nlabels);
// The raw text of each value; the caller cuts it to the width it keeps.
ResponseList<std::string> multi_char(CommandLine& line, const Labels& labels, int nlabels);

// CASE (a keyword in the host language, hence the name).
void case_command(CommandLine& comlin, Array1<Name50, 2>& casnam, Array1<std::int32_t, 2>& cgiven, std::int32_t iread,
                  Span1<Name50> name, std::int32_t nvars, const Labels& labels, int nlabels, std::int32_t& ncasev);
void offset(CommandLine& comlin, Array1<Name50, 3>& offnam, Array1<std::int32_t, 3>& ioff, std::int32_t iread,
            Span1<Name50> name, std::int32_t nvars, const Labels& labels, int nlabels);
void yvar(CommandLine& comlin, Name50& yname, Span1<Name50> name, std::int32_t nvars, std::int32_t idatag,
          std::int32_t iread, std::int32_t& ygiven);
void rvar(CommandLine& comlin, Name50& rname, Span1<Name50> name, std::int32_t nvars, std::int32_t idatag,
          std::int32_t iread, std::int32_t& rgiven);
void multi_scale(CommandLine& comlin, Array1<double, 3>& scale, const Labels& labels, int nlabels,
                 Array1<std::int32_t, 3>& scag);
void multi_sigma(CommandLine& comlin, Array1<double, 3>& sigma, const Labels& labels, int nlabels,
                 Array1<std::int32_t, 3>& sigg);
void multi_rho(CommandLine& comlin, Array1<double, 3>& rho, const Labels& labels, int nlabels,
               Array1<std::int32_t, 3>& rhog);
void modelf(CommandLine& comlin, ModelLetter& modlet);
// CONSTANT, and the name check behind CASE and OFFSET: names stored in the
// order given are looked up among varnames(1..nvars); count is the number
// stored (0 when no data has been read).
void multi_var(CommandLine& comlin, Array1<Name50, 3>& names, const Labels& labels, int nlabels, Span1<Name50> name,
               std::int32_t nvars, std::int32_t iread, std::int32_t& count);

}  // namespace tovik
