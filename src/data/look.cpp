// LOOK: a listing of up to six variables over a range of observations, one
// line per observation under a heading of the names as typed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/column_tools.hpp"
#include "data/data_commands.hpp"
#include "frame/command_reader.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

constexpr int max_selected = 6;
constexpr std::int32_t max_lines = 50;
constexpr std::size_t cell_width = 12;

struct Selected {
  Name50 name;  // as typed, which is how the heading shows it
  std::int32_t first_col = 0;
  std::int32_t ncols = 0;
};

// The tokens of the command line, one after another from column 4.
class Tokens {
 public:
  explicit Tokens(CommandLine& line) : line_(line) {}
  // False when none is left; the token's text is copied, since reading a
  // continuation line overwrites the line it came from.
  bool take(std::string& token) {
    int istart = 0, iend = 0, found = 0;
    next(istart, iend, pos_, line_, found);
    if (found == 0) return false;
    token = std::string(token_text(line_, istart, iend));
    pos_ = iend + 1;
    return true;
  }

 private:
  CommandLine& line_;
  int pos_ = 4;
};

bool as_integer(const std::string& token, std::int32_t& value) {
  int err = 0;
  chaint(token, value, err);
  return err == 0;
}

void warn_missing(const Name50& vname) {
  if (vname.length() <= 35) {
    wrtlin(Line().A("    *** WARNING *** VARIATE `").A(vname.trimmed()).A("` DOES NOT EXIST"));
  } else {
    wrtlin("    *** WARNING *** VARIATE ");
    wrtlin(vname.trimmed());
    wrtlin("DOES NOT EXIST");
  }
}

// The nearest integer, halves away from zero; a value too large for any
// field is held at a size that still reads as overflow there.
std::int64_t nearest_integer(double v) {
  constexpr double limit = 1.0e15;
  double r = std::round(v);
  return static_cast<std::int64_t>(std::clamp(r, -limit, limit));
}

// What the listing of one run of LOOK needs to know besides the data.
struct Listing {
  const std::vector<Selected>& vars;
  const DataStore& store;
  const ModelRoles& roles;

  double value(std::int32_t row, std::int32_t col) const {
    return store.x(static_cast<std::int64_t>(col - 1) * store.nobs + row);
  }

  // Case, response and response-index variables hold codes, listed as integers.
  bool holds_codes(const Name50& n) const { return roles.is_case(n) || n == roles.yname || n == roles.rname; }

  // The 12-character cell of one variable in one row; false when a factor
  // has no indicator set in that row.
  bool cell(const Selected& v, std::int32_t row, std::string& text) const {
    if (v.ncols > 1) {
      for (std::int32_t j = 1; j <= v.ncols; ++j) {
        if (value(row, v.first_col + j - 1) != 0.0) {
          // The first indicator column belongs to the highest level.
          text = pad_to(fmt::I(3, v.ncols - j + 1) + fmt::X(4), cell_width);
          return true;
        }
      }
      return false;
    }
    double val = value(row, v.first_col);
    if (holds_codes(v.name)) {
      text = pad_to(fmt::I(6, nearest_integer(val)) + fmt::X(1), cell_width);
    } else if (val == 0.0) {
      // Zero of either sign reads as a plain 0.0 rather than G's 0.000.
      text = pad_to(fmt::X(3) + fmt::A("0.0"), cell_width);
    } else {
      text = fmt::G(11, 4, val) + fmt::X(1);
    }
    return true;
  }

  void write(std::int32_t first, std::int32_t last) const {
    newlin();
    Line heading;
    heading.X(10);
    for (const Selected& v : vars) heading.A(12, pad_to(v.name.view(), cell_width));
    wrtlin(heading);

    Line underline;
    underline.X(8);
    for (std::size_t i = 0; i + 1 < vars.size(); ++i) underline.A(std::string(12, '_'));
    underline.A(std::string(11, '_'));
    wrtlin(underline);

    for (std::int32_t row = first; row <= last; ++row) {
      Line line;
      line.I(7, row).X(1);
      for (const Selected& v : vars) {
        std::string text;
        if (!cell(v, row, text)) {
          wrtlin("    *** ERROR *** MISTAKE IN FACTOR STORAGE");
          return;
        }
        line.A(text);
      }
      wrtlin(line);
    }
    newlin();
  }
};

// The two line markers once the first has been read; false after an error.
bool read_markers(Tokens& tokens, std::int32_t nobs, std::int32_t first, std::int32_t& last) {
  if (first > nobs) {
    wrtlin("    *** ERROR *** FIRST LINE MARKER IS LARGER THAN THE NUMBER OF OBSERVATIONS");
    return false;
  }
  if (first < 1) {
    wrtlin("    *** ERROR *** FIRST LINE MARKER IS LESS THAN 1");
    return false;
  }
  std::string token;
  if (!tokens.take(token)) {
    wrtlin("    *** ERROR *** YOU NEED TWO LINE MARKERS");
    return false;
  }
  if (!as_integer(token, last)) {
    wrtlin("    *** ERROR *** SECOND LINE MARKER IS NOT AN INTEGER");
    return false;
  }
  if (last > nobs) {
    wrtlin("    *** ERROR *** SECOND LINE MARKER IS LARGER THAN THE NUMBER OF OBSERVATIONS");
    return false;
  }
  if (last < 1) {
    wrtlin("    *** ERROR *** SECOND LINE MARKER IS LESS THAN 1");
    return false;
  }
  if (last < first) {
    wrtlin("    *** ERROR *** SECOND LINE MARKER IS SMALLER THAN FIRST");
    return false;
  }
  if (last - first > max_lines - 1) {
    wrtlin("    *** WARNING *** TOO MANY LINES REQUESTED");
    wrtlin(Line().A("    Only ").I(3, max_lines).A(" will be displayed"));
    last = first + max_lines - 1;
  }
  return true;
}

}  // namespace

void look(CommandLine& comlin, const DataStore& store, const ModelRoles& roles) {
  if (!data_read(store)) return;
  const std::int32_t nobs = store.nobs;
  std::vector<Selected> vars;
  const Listing listing{vars, store, roles};
  const std::int32_t default_last = std::min(nobs, max_lines);

  Tokens tokens(comlin);
  std::string token;
  while (tokens.take(token)) {
    std::int32_t first = 0;
    if (as_integer(token, first)) {
      if (vars.empty()) return;
      std::int32_t last = 0;
      if (read_markers(tokens, nobs, first, last)) listing.write(first, last);
      return;
    }
    if (static_cast<int>(vars.size()) == max_selected) {
      wrtlin("    *** WARNING *** YOU ASKED FOR TOO MANY VARIATES");
      wrtlin("    Only the first 6 will be displayed");
      listing.write(1, default_last);
      return;
    }
    Selected v;
    v.name = token;
    const std::int32_t k = find_variable(store.nvars, v.name, store.name);
    if (k == 0) {
      warn_missing(v.name);
      continue;
    }
    v.first_col = store.ipos(k);
    v.ncols = store.ilev(k);
    vars.push_back(v);
  }
  if (!vars.empty()) listing.write(1, default_last);
}

}  // namespace tovik
