#include "frame/model_commands.hpp"

#include <algorithm>
#include <string_view>

#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

constexpr std::string_view missing_argument = "    *** ERROR *** MISSING ARGUMENT";

// The response a token labels, 0 when it is no label. Three letters are
// enough, so "fir", "first=2" and even "thing" are labels.
int label_of(std::string_view token, const Labels& labels, int nlabels) {
  if (token.size() < 3) return 0;
  for (int b = 1; b <= nlabels; ++b) {
    if (token.substr(0, 3) == labels(b).cols(1, 3)) return b;
  }
  return 0;
}

// The next token from column pos on; false when there is none.
bool next_token(CommandLine& line, int pos, std::string& text, int& end) {
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, pos, line, found);
  if (found == 0) return false;
  text = std::string(token_text(line, istart, iend));
  end = iend;
  return true;
}

// The value of a label token, in the forms label=v, label= v, label =v,
// label = v and label v. end is the last column read.
bool label_value(CommandLine& line, const std::string& token, int& end, std::string& value) {
  std::size_t eq = token.find('=');
  if (eq != std::string::npos && eq + 1 < token.size()) {
    value = token.substr(eq + 1);
    return true;
  }
  if (eq != std::string::npos) return next_token(line, end + 1, value, end);
  std::string following;
  if (!next_token(line, end + 1, following, end)) return false;
  if (following == "=") return next_token(line, end + 1, value, end);
  value = following.front() == '=' ? following.substr(1) : following;
  return true;
}

// convert(text, value) returns false when the text is not a value of T;
// conversion_error is then written. An empty list is an error only where
// the command needs a value.
template <class T, class Convert>
ResponseList<T> read_list(CommandLine& line, const Labels& labels, int nlabels, Convert convert,
                          std::string_view conversion_error, bool empty_is_error) {
  nlabels = std::clamp(nlabels, 1, Labels::size());
  ResponseList<T> list;
  auto take = [&](int response, const std::string& text) {
    T value{};
    if (!convert(text, value)) {
      if (!conversion_error.empty()) wrtlin(conversion_error);
      return false;
    }
    list.push_back({response, value});
    return true;
  };
  int end = 3;
  std::string token;
  for (;;) {
    if (!next_token(line, end + 1, token, end)) {
      if (list.empty() && empty_is_error) wrtlin(missing_argument);
      return list;
    }
    int b = label_of(token, labels, nlabels);
    if (b == 0) {
      // A plain value is the first response's and ends the list.
      if (list.empty()) {
        take(1, token);
      } else {
        wrtlin("    *** ERROR *** Invalid argument");
      }
      return list;
    }
    std::string value;
    if (!label_value(line, token, end, value)) {
      wrtlin(missing_argument);
      return list;
    }
    if (!take(b, value)) return list;
    if (static_cast<int>(list.size()) == nlabels) return list;
  }
}

// The names of a list, checked against the variable table. All names given
// stay stored in names, also those after one that is not found.
ResponseList<std::string> read_var_list(CommandLine& line, Span1<Name50> names, const Labels& labels, int nlabels,
                                        Span1<Name50> varnames, std::int32_t nvars, std::int32_t iread) {
  if (iread == 0) {
    wrtlin("    *** ERROR *** NO DATA HAS BEEN READ");
    return {};
  }
  ResponseList<std::string> list = multi_char(line, labels, nlabels);
  for (const auto& entry : list) names(entry.response) = entry.value;
  const std::int64_t known = std::clamp<std::int64_t>(nvars, 0, varnames.size());
  for (const auto& entry : list) {
    const Name50& wanted = names(entry.response);
    bool found = std::any_of(varnames.begin(), varnames.begin() + known, [&](const Name50& n) { return n == wanted; });
    if (!found) {
      wrtlin("    *** ERROR *** " + wanted.str() + " IS NOT A VARIABLE NAME");
      break;
    }
  }
  return list;
}

// YVARIATE and RVARIATE: the name must be in the variable table, which
// before READ still holds "cons" in front of the declared names.
void response_variable(CommandLine& comlin, Name50& target, Span1<Name50> name, std::int32_t nvars, std::int32_t idatag,
                       std::int32_t iread, std::int32_t& given, std::string_view not_found) {
  if (idatag == 0 && iread == 0) {
    wrtlin("    *** ERROR *** DATA command must be issued first");
    return;
  }
  std::string token;
  int end = 0;
  if (!next_token(comlin, 4, token, end)) {
    wrtlin(missing_argument);
    return;
  }
  const Name50 wanted(token);
  const std::int64_t entries = std::clamp<std::int64_t>(iread == 1 ? nvars : nvars + 1, 0, name.size());
  if (std::any_of(name.begin(), name.begin() + entries, [&](const Name50& n) { return n == wanted; })) {
    target = wanted;
    given = 1;
    return;
  }
  wrtlin(not_found);
  wrtlin("    Use DISPLAY VARIABLES to check spelling");
}

// SCALE, SIGMA and RHO. Only the values of the latest command count as
// given; a refused value leaves its response's value and flag as they were.
template <class Accept>
void given_values(CommandLine& comlin, Array1<double, 3>& values, const Labels& labels, int nlabels,
                  Array1<std::int32_t, 3>& given, Accept accept, std::string_view refused) {
  const ResponseList<double> list = multi_real(comlin, labels, nlabels);
  const Array1<std::int32_t, 3> before = given;
  Array1<bool, 3> accepted{};
  Array1<bool, 3> kept{};
  for (const auto& [k, v] : list) {
    if (accept(v)) {
      values(k) = v;
      accepted(k) = true;
    } else {
      wrtlin(refused);
      kept(k) = true;
    }
  }
  for (int k = 1; k <= 3; ++k) given(k) = accepted(k) ? 1 : (kept(k) ? before(k) : 0);
}

}  // namespace

ResponseList<std::int32_t> multi_int(CommandLine& line, const Labels& labels, int nlabels) {
  auto convert = [](const std::string& text, std::int32_t& value) {
    int err = 0;
    chaint(text, value, err);
    return err == 0;
  };
  return read_list<std::int32_t>(line, labels, nlabels, convert, "    *** ERROR *** ARGUMENT IS NOT AN INTEGER", true);
}

ResponseList<double> multi_real(CommandLine& line, const Labels& labels, int nlabels) {
  auto convert = [](const std::string& text, double& value) {
    int err = 0;
    charel(value, text, err);
    return err == 0;
  };
  return read_list<double>(line, labels, nlabels, convert, "    *** ERROR *** ARGUMENT IS NOT A REAL", false);
}

ResponseList<std::string> multi_char(CommandLine& line, const Labels& labels, int nlabels) {
  auto convert = [](const std::string& text, std::string& value) {
    value = text;
    return true;
  };
  return read_list<std::string>(line, labels, nlabels, convert, "", true);
}

void multi_var(CommandLine& comlin, Array1<Name50, 3>& names, const Labels& labels, int nlabels, Span1<Name50> name,
               std::int32_t nvars, std::int32_t iread, std::int32_t& count) {
  auto list = read_var_list(comlin, Span1<Name50>(names.v.data(), 3), labels, std::min(nlabels, 3), name, nvars, iread);
  count = static_cast<std::int32_t>(list.size());
}

// A name given under a label marks that level only: CASE second=school
// must not mark a level-2 variable that was never named.
void case_command(CommandLine& comlin, Array1<Name50, 2>& casnam, Array1<std::int32_t, 2>& cgiven, std::int32_t iread,
                  Span1<Name50> name, std::int32_t nvars, const Labels& labels, int nlabels, std::int32_t& ncasev) {
  const Array1<Name50, 2> before = casnam;
  const int levels = std::min(nlabels, 2);
  auto list = read_var_list(comlin, Span1<Name50>(casnam.v.data(), 2), labels, levels, name, nvars, iread);
  ncasev = static_cast<std::int32_t>(list.size());
  if (ncasev == 1 || ncasev == 2) {
    for (const auto& entry : list) cgiven(entry.response) = 1;
  } else {
    casnam = before;
  }
}

// As for CASE, each offset given marks its own response.
void offset(CommandLine& comlin, Array1<Name50, 3>& offnam, Array1<std::int32_t, 3>& ioff, std::int32_t iread,
            Span1<Name50> name, std::int32_t nvars, const Labels& labels, int nlabels) {
  const Array1<Name50, 3> before = offnam;
  auto list =
      read_var_list(comlin, Span1<Name50>(offnam.v.data(), 3), labels, std::min(nlabels, 3), name, nvars, iread);
  if (list.empty()) {
    offnam = before;
    return;
  }
  for (const auto& entry : list) ioff(entry.response) = 1;
}

void yvar(CommandLine& comlin, Name50& yname, Span1<Name50> name, std::int32_t nvars, std::int32_t idatag,
          std::int32_t iread, std::int32_t& ygiven) {
  response_variable(comlin, yname, name, nvars, idatag, iread, ygiven, "    *** ERROR *** Y-VARIABLE DOES NOT EXIST");
}

void rvar(CommandLine& comlin, Name50& rname, Span1<Name50> name, std::int32_t nvars, std::int32_t idatag,
          std::int32_t iread, std::int32_t& rgiven) {
  response_variable(comlin, rname, name, nvars, idatag, iread, rgiven,
                    "    *** ERROR *** RISK-VARIABLE DOES NOT EXIST");
}

void multi_scale(CommandLine& comlin, Array1<double, 3>& scale, const Labels& labels, int nlabels,
                 Array1<std::int32_t, 3>& scag) {
  given_values(
      comlin, scale, labels, nlabels, scag, [](double v) { return v >= 0.0; },
      "    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE REAL");
}

void multi_sigma(CommandLine& comlin, Array1<double, 3>& sigma, const Labels& labels, int nlabels,
                 Array1<std::int32_t, 3>& sigg) {
  given_values(
      comlin, sigma, labels, nlabels, sigg, [](double v) { return v >= 0.0; },
      "    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE REAL");
}

void multi_rho(CommandLine& comlin, Array1<double, 3>& rho, const Labels& labels, int nlabels,
               Array1<std::int32_t, 3>& rhog) {
  given_values(
      comlin, rho, labels, nlabels, rhog, [](double v) { return v >= -1.0 && v <= 1.0; },
      "    *** ERROR *** ARGUMENT MUST LIE BETWEEN -1 and 1");
}

void modelf(CommandLine& comlin, ModelLetter& modlet) {
  std::string token;
  int end = 0;
  if (!next_token(comlin, 4, token, end)) {
    wrtlin("    *** ERROR *** no argument");
    return;
  }
  if (token.front() == 'u' || token.front() == 'b' || token.front() == 't') {
    modlet = code_of<ModelLetter>(token.front());
    return;
  }
  wrtlin("    *** ERROR *** INCORRECT ARGUMENT");
  wrtlin("    Type U, B or T");
}

}  // namespace tovik
