/*
 * Handlers for commands that change the run's settings: each takes its arguments from the command
 * line, checks them and stores what it accepts through the references it was given. Commands with
 * one code letter go through first_argument and one_letter, while per-response commands use the
 * list readers multi_char and multi_int, whose labels pick the element to set. Refusals are
 * written with wrtlin and not returned, so the caller gets no status back.
 */
#include "frame/settings_commands.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "frame/blocks.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The first argument of the command; false, with the message, when there is none.
bool first_argument(CommandLine& comlin, std::string& token, int& end) {
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, comlin, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** no argument");
    return false;
  }
  token = std::string(token_text(comlin, istart, iend));
  // The last column of the token, from which endpts goes on to read its estimates.
  end = iend;
  return true;
}

void incorrect_argument(std::string_view offered_line) {
  wrtlin("    *** ERROR *** INCORRECT ARGUMENT");
  wrtlin(offered_line);
}

// ARITHMETIC and QUADRATURE: a letter that is not offered keeps the old one.
template <class E>
void one_letter(CommandLine& comlin, E& code, std::string_view offered, std::string_view offered_line) {
  std::string token;
  int end = 0;
  if (!first_argument(comlin, token, end)) return;
  // Only the first character is compared, so "fast" and "f" choose the same code. The check comes
  // before code_of, which therefore sees offered letters only.
  if (offered.find(token.front()) == std::string_view::npos) {
    incorrect_argument(offered_line);
    return;
  }
  code = code_of<E>(token.front());
}

// FAMILY and LINK: the first letter of each value. A letter that is not
// offered is reported and leaves that response's code as it was.
template <class E>
void letters_per_response(CommandLine& comlin, Array1<E, 3>& codes, const Labels& labels, int nlabels,
                          std::string_view offered, std::string_view offered_line) {
  const ResponseList<std::string> list = multi_char(comlin, labels, nlabels);
  if (list.empty()) {
    wrtlin("    *** ERROR *** no argument");
    return;
  }
  // Each value is judged alone: with "first=p second=x" for FAMILY, response 1 becomes p, and
  // response 2 is reported and keeps its family.
  for (const auto& [k, text] : list) {
    if (offered.find(text.front()) == std::string_view::npos) {
      incorrect_argument(offered_line);
    } else {
      codes(k) = code_of<E>(text.front());
    }
  }
}

// The sizes of the stored quadrature rules.
constexpr std::array<std::int32_t, 34> rule_sizes = {1,   2,   4,   6,   8,   10,  12,  14,  16,  20, 24, 28,
                                                     32,  36,  40,  44,  48,  56,  64,  72,  80,  88, 96, 104,
                                                     112, 128, 144, 160, 176, 192, 208, 224, 240, 256};

}  // namespace

void familyf(CommandLine& comlin, Array1<Family, 3>& family, const Labels& labels, int nlabels) {
  letters_per_response(comlin, family, labels, nlabels, "bgop", "    Type B, G, P or O");
}

void linkf(CommandLine& comlin, Array1<Link, 3>& link, const Labels& labels, int nlabels) {
  letters_per_response(comlin, link, labels, nlabels, "clp", "    Type L, C or P");
}

void numlp(CommandLine& comlin, Array1<std::int32_t, 2>& terms, const Labels& labels, int nlabels) {
  // terms has two elements, so at most two labels are offered and k stays within 1..2. Zero is
  // accepted.
  for (const auto& [k, v] : multi_int(comlin, labels, std::min(nlabels, 2))) {
    if (v < 0) {
      wrtlin("    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE INTEGER");
    } else {
      terms(k) = v;
    }
  }
}

void arithm(CommandLine& comlin, Arithmetic& arith) { one_letter(comlin, arith, "fa", "    Type A or F"); }

void quads(CommandLine& comlin, QuadratureRule& cquad) { one_letter(comlin, cquad, "gabcd", "    Type G or A or B or C or D"); }

void iter(CommandLine& comlin, std::int32_t& maxit) {
  // The value to fall back on, since argint writes straight into maxit.
  std::int32_t old = maxit;
  argint(comlin, maxit, old);
  if (maxit <= 0) {
    wrtlin("    *** ERROR *** YOU MUST HAVE AT LEAST ONE ITERATION");
    maxit = old;
  }
}

void meil(CommandLine& comlin, std::int32_t& approx, std::int32_t maxit) {
  std::int32_t old = approx;
  argint(comlin, approx, old);
  // The limit is the maxit in force when this command is read. With maxit 10, an approx of 10 is
  // kept and 11 brings back the old value.
  if (approx > maxit) {
    wrtlin("    *** ERROR *** CANNOT BE GREATER THAN MAXIMUM NUMBER OF ITERATIONS");
    approx = old;
  }
}

void mass(CommandLine& comlin, Array1<std::int32_t, 3>& nmass, const Labels& labels, int nlabels) {
  for (const auto& [k, v] : multi_int(comlin, labels, std::min(nlabels, 3))) {
    // Only sizes in rule_sizes are stored. "first=8 second=5" sets nmass(1) to 8, reports the 5
    // and leaves nmass(2) alone.
    if (std::find(rule_sizes.begin(), rule_sizes.end(), v) != rule_sizes.end()) {
      nmass(k) = v;
      continue;
    }
    wrtlin("    *** ERROR *** the number of mass points must be 1,2,4,6,8,10,12,14,16,20,");
    wrtlin("    24,28,32,36,40,44,48,56,64,72,80,88,96,104,112,128,144,160,176,192,208,");
    wrtlin("    224,240, or 256");
  }
}

void endpts(CommandLine& comlin, Endpoints& endtyp, double& endpt0, double& endpt1, const Array1<Family, 3>& family) {
  std::string token;
  int end = 0;
  if (!first_argument(comlin, token, end)) return;
  const char letter = token.front();

  // The endpoints a response can have depend on its family.
  std::string_view allowed = "n";
  std::string_view offered_line = "    Type N";
  // Only the first response's family counts: binary allows both endpoints, Poisson the left one
  // alone, and other families none.
  if (family(1) == Family::binary) {
    allowed = "blrn";
    offered_line = "    Type B, L, R or N";
  } else if (family(1) == Family::poisson) {
    allowed = "ln";
    offered_line = "    Type L or N";
  }
  if (allowed.find(letter) == std::string_view::npos) {
    incorrect_argument(offered_line);
    return;
  }
  // Set before the estimates are read, so "l" with no number after it still selects the left
  // endpoint and keeps the stored estimate.
  endtyp = code_of<Endpoints>(letter);
  if (letter == 'n') return;

  const double before0 = endpt0;
  const double before1 = endpt1;
  auto restore = [&] {
    endpt0 = before0;
    endpt1 = before1;
  };
  double* const left = &endpt0;
  double* const right = &endpt1;
  // Estimates are stored in the order typed: "b 0.1 0.2" puts 0.1 in endpt0 and 0.2 in endpt1,
  // whereas "r 0.2" fills endpt1 only.
  std::array<double*, 2> targets{letter == 'r' ? right : left, right};
  const int needed = letter == 'b' ? 2 : 1;
  for (int i = 0; i < needed; ++i) {
    int istart = 0, iend = 0, found = 0;
    next(istart, iend, end + 1, comlin, found);
    if (found == 0) {
      // Reached for "b" with a single number; restore then also undoes the left estimate already
      // stored.
      if (i > 0) wrtlin("    *** ERROR *** ESTIMATES FOR BOTH ENDPOINTS NEEDED");
      restore();
      return;
    }
    end = iend;
    int err = 0;
    charel(*targets[static_cast<std::size_t>(i)], token_text(comlin, istart, iend), err);
    if (err == 1) {
      wrtlin("    *** ERROR *** VALUE IS NOT REAL");
      restore();
      return;
    }
  }
  // Tests both estimates, including one this command did not set. Zero passes.
  if (endpt0 < 0.0 || endpt1 < 0.0) {
    wrtlin("    *** ERROR *** ESTIMATES MUST NOT BE NEGATIVE");
    restore();
  }
}

void inits(CommandLine& comlin, Array1<double, 1000>& values) {
  // Bounded by both the parameter limit and the array's 1000 elements, so values(i) stays in
  // range.
  const int limit = std::clamp<int>(data_space.maxpar, 0, Array1<double, 1000>::size());
  int end = 3;
  for (int i = 1; i <= limit; ++i) {
    int istart = 0, iend = 0, found = 0;
    next(istart, iend, end + 1, comlin, found);
    // The line may give fewer values than the limit; the elements after the last one given are
    // left as they were.
    if (found == 0) return;
    end = iend;
    int err = 0;
    charel(values(i), token_text(comlin, istart, iend), err);
    if (err == 1) {
      wrtlin("    *** ERROR *** ARGUMENT IS NOT A REAL");
      // A bad value still uses up its position, so later ones do not shift: "0.5 x 1.2" stores
      // 0.5, 0.0 and 1.2.
      values(i) = 0.0;
    }
  }
}

}  // namespace tovik
