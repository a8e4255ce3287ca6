/*
 * Screens a fitting command in two passes that report through their reference arguments. The first
 * splits the command line into names and walks them in list order, adding up coefficient counts
 * until the first fault ends the walk and wipes the partial result. The second compares the names
 * of the special variables, which yields warnings only, and then lets model_kind decide whether
 * the settings form a model. Both start from the failed or empty state, so an early return leaves
 * nothing half accepted.
 */
#include "fit/model_checks.hpp"

#include <string>
#include <vector>

#include "data/column_tools.hpp"
#include "data/name_checks.hpp"
#include "frame/blocks.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The tokens of the FIT list from column 4 on, each taken as a name.
std::vector<Name50> read_fit_list(CommandLine& comlin, std::int64_t most) {
  std::vector<Name50> tokens;
  int istart = 0, iend = 0, found = 0;
  // Column 4 is the first one past a three-letter command word; each later search resumes just
  // after the token last found.
  int from = 4;
  while (static_cast<std::int64_t>(tokens.size()) < most) {
    next(istart, iend, from, comlin, found);
    if (found == 0) break;
    tokens.emplace_back(token_text(comlin, istart, iend));
    from = iend + 1;
  }
  return tokens;
}

// Chooses the message by the token's first character. It is called only once the lookup has
// failed, so a variable that exists is accepted whatever its name begins with.
void no_such_variable(const Name50& token) {
  switch (token(1)) {
    case '+':
      wrtlin("    *** ERROR *** INVALID \"+\" SYNTAX. Use \"FIT variable_list\"");
      return;
    case '-':
      wrtlin("    *** ERROR *** INVALID \"-\" SYNTAX. Use \"FIT variable_list\"");
      return;
    case '.':
      wrtlin("    *** ERROR *** INVALID \".\" SYNTAX. Use \"FIT variable_list\"");
      return;
    default:
      wrtlin("    *** ERROR *** VARIABLE `" + pad_to(token.view(), 12) + "` DOES NOT EXIST");
  }
}

bool is_offset(const Name50& token, const Array1<Name50, 3>& offnam) {
  return token == offnam(1) || token == offnam(2) || token == offnam(3);
}

}  // namespace

bool fitchk(Span1<Name50> mnames, std::int32_t ygiven, const Array1<std::int32_t, 2>& cgiven, CommandLine& comlin,
            std::int32_t& nterm, std::int32_t& nx, Span1<std::int32_t> ilev, Span1<Name50> name, std::int32_t nvars,
            const Name50& yname, const Array1<Name50, 2>& casnam, std::int32_t& ifit, const Array1<Name50, 3>& offnam,
            std::int32_t nx1, std::int32_t nx2, std::int32_t& m1, std::int32_t& m2, std::int32_t iord,
            const Array1<Name50, 3>& connam, std::int32_t iuni) {
  for (auto& m : mnames) m = Name50();
  // Also used on the accepted constant-only path, which is why it leaves ifit alone; only fail
  // sets that to -1.
  auto empty_list = [&] {
    for (auto& m : mnames) m = Name50();
    nterm = nx = m1 = m2 = 0;
  };
  auto fail = [&] {
    empty_list();
    ifit = -1;
    return false;
  };

  if (ygiven == 0) {
    wrtlin("    *** ERROR *** Y-VARIATE NOT SET");
    return fail();
  }
  if (ifit != 1 && cgiven(1) != 1) {
    wrtlin("    *** ERROR *** CASE VARIABLE NOT SET");
    return fail();
  }

  // The loop below adds to these counts, so they must start from zero whatever the caller passed
  // in.
  nx = m1 = m2 = 0;
  std::vector<Name50> tokens = read_fit_list(comlin, mnames.size());
  nterm = static_cast<std::int32_t>(tokens.size());
  if (tokens.empty()) {
    // An ordered model may have no terms: it is accepted with blank names and all counts 0.
    if (iord == 1) return true;
    wrtlin("    *** ERROR *** NO VARIABLE NAMES GIVEN");
    return fail();
  }

  int repeated = 0;
  repeat(Span1<Name50>(tokens.data(), nterm), nterm, repeated);
  if (repeated == 1) return fail();

  // The first faulty term decides the message, and within a term the order of the tests does.
  for (std::int32_t t = 1; t <= nterm; ++t) {
    const Name50& token = tokens[static_cast<std::size_t>(t - 1)];
    if (find_variable(nvars, token, name) == 0) {
      no_such_variable(token);
      return fail();
    }
    if (token == yname) {
      wrtlin("    *** ERROR *** Y-VARIATE NOT ALLOWED IN MODEL");
      return fail();
    }
    if (token == casnam(1)) {
      wrtlin("    *** ERROR *** CASE VARIABLE NOT ALLOWED IN MODEL");
      return fail();
    }
    if (iuni == 1 && iord == 1 && nterm > 1 && token == connam(1)) {
      wrtlin("    *** ERROR *** CONSTANT NOT ALLLOWED IN ORDERED RESP. MODEL WITH COVARIATES");
      return fail();
    }
    // A lone constant in an ordered model is dropped, not refused: the list comes back empty with
    // nterm = 0, and the result is true.
    if (iord == 1 && nterm == 1 && token == connam(1)) {
      wrtlin("    *** WARNING *** CONSTANT-ONLY ORDERED RESPONSE MODELS FIT ALL THE CUTPOINTS");
      empty_list();
      return true;
    }
    if (is_offset(token, offnam)) {
      wrtlin("    *** ERROR *** offsets not allowed as covariates in model");
      return fail();
    }
    // A term adds one coefficient per level. With nx1 = 2, nx2 = 1 and terms of 1, 3, 1 and 1
    // levels, nx = 6, m1 = 4 and m2 = 1; the fourth term counts in nx alone.
    std::int32_t levels = 0;
    fndlev(nvars, token, name, levels, ilev);
    nx += levels;
    if (t <= nx1) {
      m1 += levels;
    } else if (t <= nx1 + nx2) {
      m2 += levels;
    }
    mnames(t) = token;
  }
  return true;
}

void modchk(const ModelSettings& settings, std::int32_t& invalid, const Array1<Name50, 2>& casnam,
            const Name50& yname, const Name50& rname, const Array1<Name50, 3>& offnam, std::int32_t rgiven,
            QuadratureRule cquad, ModelKind& kind) {
  // Set first so that each early return below means refusal; only the last line clears it.
  invalid = 1;
  const bool three_level = settings.ncasev == 2;

  // Clashes between the names: warnings only, and at most one about the case
  // variables.
  if (settings.ifit == 1) {
    if (three_level && casnam(1) == casnam(2)) wrtlin("    *** WARNING *** BOTH CASE VARIABLES THE SAME");
  } else {
    auto either_case = [&](const Name50& other) { return casnam(1) == other || (three_level && casnam(2) == other); };
    if (either_case(yname)) {
      wrtlin("    *** WARNING *** CASE VARIABLE SAME AS Y-VARIATE");
    } else if (either_case(rname)) {
      wrtlin("    *** WARNING *** CASE VARIABLE SAME AS R-VARIATE");
    } else if (is_offset(casnam(1), offnam) || (three_level && casnam(2) == offnam(1))) {
      wrtlin("    *** WARNING *** CASE VARIABLE SAME AS OFFSET");
    } else if (three_level && casnam(1) == casnam(2)) {
      wrtlin("    *** WARNING *** BOTH CASE VARIABLES THE SAME");
    }
  }
  if (yname == rname) {
    wrtlin("    *** WARNING *** Y-VARIATE SAME AS R-VARIATE");
  } else if (is_offset(yname, offnam)) {
    wrtlin("    *** WARNING *** Y-VARIATE SAME AS OFFSET");
  }
  if (rgiven == 1 && is_offset(rname, offnam)) wrtlin("    *** WARNING *** R-VARIATE SAME AS OFFSET");

  const KindCheck found = model_kind(settings);
  // A refusal marked after_warnings is held back here, so that the quadrature warning is written
  // before it.
  if (!found.refusal.empty() && !found.after_warnings) {
    wrtlin(found.refusal);
    return;
  }
  if (settings.ifit != 3 && three_level && cquad != QuadratureRule::gaussian) {
    if (mpi_info.nprocs <= 1) {
      wrtlin("    *** WARNING *** Partial adaptive quadrature, on level-3 only");
    } else {
      wrtlin("    *** WARNING *** Parallel processing not available for AQ 3-level models");
    }
  }
  if (!found.refusal.empty()) {
    wrtlin(found.refusal);
    return;
  }
  // Reached only without a refusal; on the refused paths the caller's kind stays as it was.
  kind = found.kind;
  invalid = 0;
}

}  // namespace tovik
