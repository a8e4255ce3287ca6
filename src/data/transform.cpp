// TRANSFORM: a new variable derived from existing ones by one function or one
// operator. Results that a double cannot hold are refused rather than stored,
// so that x only ever holds finite values.
#include <cmath>
#include <cstdint>
#include <string>

#include "data/column_tools.hpp"
#include "data/data_commands.hpp"
#include "data/name_checks.hpp"
#include "data/new_variable.hpp"
#include "frame/blocks.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

void error(std::string_view text) { wrtlin("    *** ERROR *** " + std::string(text)); }

// The variables that the model needs as they stand may not be transformed:
// true after the message when operand is one of them.
bool refused(const ModelRoles& roles, const Name50& operand) {
  if (operand == roles.yname) {
    error("TRANSFORMATIONS OF THE Y-VARIATE ARE NOT ALLOWED");
  } else if (operand == roles.rname) {
    error("TRANSFORMATIONS OF THE risk-VARIATE ARE NOT ALLOWED");
  } else if (roles.is_case(operand)) {
    error("TRANSFORMATIONS OF THE CASE VARIATE ARE NOT ALLOWED");
  } else {
    return false;
  }
  return true;
}

// A variable operand as the table describes it; found is false for a token
// that names no variable.
struct Operand {
  bool found = false;
  std::int32_t p = 0;
  std::int32_t levels = 0;
  bool is_factor() const { return levels > 1; }
};

Operand look_up(const Name50& token, const DataStore& store) {
  Operand op;
  const std::int32_t k = find_variable(store.nvars, token, store.name);
  if (k == 0) return op;
  op.found = true;
  op.p = store.ipos(k);
  op.levels = store.ilev(k);
  return op;
}

// The tokens of the command line, taken one at a time: a form reads no
// further than it needs, so that a continuation mark after a complete form
// is never acted on.
class Tokens {
 public:
  explicit Tokens(CommandLine& line) : line_(line) {}
  bool take() {
    next(istart_, iend_, first_ ? 4 : iend_ + 1, line_, found_);
    first_ = false;
    return found_ == 1;
  }
  std::string_view text() const { return token_text(line_, istart_, iend_); }
  Name50 name() const { return Name50(text()); }

 private:
  CommandLine& line_;
  int istart_ = 0, iend_ = 0, found_ = 0;
  bool first_ = true;
};

// The result column, computed row by row from the operand column a; a row's
// rule returns false after its message, which stops the transformation at
// that row.
struct Rows {
  const double* a;
  double* out;
  std::int32_t nobs;

  template <class Rule>
  bool each(Rule rule) const {
    for (std::int32_t r = 0; r < nobs; ++r) {
      if (!rule(r, a[r], out[r])) return false;
    }
    return true;
  }
};

bool finite_or_refused(double value, double& out) {
  if (!std::isfinite(value)) {
    error("TRANSFORMED VALUES TOO LARGE");
    return false;
  }
  out = value;
  return true;
}

bool function_rows(bool is_exp, const Rows& rows) {
  if (is_exp) {
    return rows.each([](std::int32_t, double v, double& out) {
      if (v > accmac.logbig || v < accmac.logsmall) {
        error("VARIATE LIES OUTSIDE EXPONENTIATION RANGE");
        return false;
      }
      out = std::exp(v);
      return true;
    });
  }
  return rows.each([](std::int32_t, double v, double& out) {
    if (v <= 0.0) {
      error("VARIATE IS NON-POSITIVE");
      return false;
    }
    out = std::log(v);
    return true;
  });
}

bool power_rows(double e, const Rows& rows) {
  const bool whole = e == std::trunc(e);
  return rows.each([&](std::int32_t, double v, double& out) {
    if (v < 0.0 && !whole) {
      error("CANNOT RAISE NEGATIVE VALUES TO NON-INTEGER POWERS");
      return false;
    }
    if (v == 0.0) {
      // 0 to a negative power is infinite: as much too large as any value.
      if (e < 0.0) {
        error("POWERED VALUES TOO LARGE");
        return false;
      }
      out = e > 0.0 ? 0.0 : 1.0;
      return true;
    }
    const double s = e * std::log(std::fabs(v));
    if (s > accmac.logbig) {
      error("POWERED VALUES TOO LARGE");
      return false;
    }
    if (s < accmac.logsmall) {
      error("POWERED VALUES TOO SMALL");
      return false;
    }
    return finite_or_refused(std::pow(v, e), out);
  });
}

// a op b for each row, b from a second column (every row) or a number.
bool arithmetic_rows(char op, const Rows& rows, const double* bcol, double number) {
  return rows.each([&](std::int32_t r, double a, double& out) {
    const double b = bcol != nullptr ? bcol[r] : number;
    switch (op) {
      case '+': return finite_or_refused(a + b, out);
      case '-': return finite_or_refused(a - b, out);
      case '*': return finite_or_refused(a * b, out);
      default:
        if (b == 0.0) {
          error("DIVISOR VARIATE IS ZERO");
          return false;
        }
        return finite_or_refused(a / b, out);
    }
  });
}

// The interaction's columns: level q = (i - 1) L2 + j of the result combines
// level i of the first operand with level j of the second; a variate counts
// as one level.
bool interaction_columns(Span1<double> x, std::int32_t nobs, const Operand& f, const Operand& g, double* first) {
  const std::int64_t l1 = f.levels, l2 = g.levels, width = l1 * l2;
  for (std::int64_t i = 1; i <= l1; ++i) {
    const double* fi = column_cells(x, f.p + l1 - i, nobs);
    for (std::int64_t j = 1; j <= l2; ++j) {
      const double* gj = column_cells(x, g.p + l2 - j, nobs);
      const std::int64_t q = (i - 1) * l2 + j;
      double* out = first + (width - q) * nobs;
      for (std::int32_t r = 0; r < nobs; ++r) {
        if (!finite_or_refused(fi[r] * gj[r], out[r])) return false;
      }
    }
  }
  return true;
}

}  // namespace

void trans(CommandLine& comlin, DataStore& store, const ModelRoles& roles, std::int32_t& full) {
  full = 0;
  if (!data_read(store)) return;
  if (store.ncol >= store.maxcol) return error("NOT ENOUGH SPACE FOR TRANSFORMED VARIATE");

  Tokens tokens(comlin);
  if (!tokens.take()) return error("NO TRANSFORMED VARIATE GIVEN");
  const Name50 newname = tokens.name();
  int err = 0;
  namchk(newname, err);
  if (err != 0) return;
  if (find_variable(store.nvars, newname, store.name) != 0) return error("TRANSFORMED VARIATE ALREADY EXISTS");
  if (!tokens.take()) return error("NO TRANSFORMATION GIVEN");

  const Span1<double> x = store.x;
  const std::int32_t nobs = store.nobs;
  double* result = column_cells(x, std::int64_t{store.ncol} + 1, nobs);
  std::int32_t width = 1;

  if (tokens.text() == "exp" || tokens.text() == "log") {
    const bool is_exp = tokens.text() == "exp";
    if (!tokens.take()) return error("NO TRANSFORMATION ARGUMENT GIVEN");
    const Name50 arg = tokens.name();
    if (refused(roles, arg)) return;
    const Operand v = look_up(arg, store);
    if (!v.found) return error("INVALID FUNCTION ARGUMENT");
    if (v.is_factor()) return error("FUNCTIONAL TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED");
    if (!function_rows(is_exp, Rows{column_cells(x, v.p, nobs), result, nobs})) return;
  } else {
    const Name50 first_operand = tokens.name();
    if (refused(roles, first_operand)) return;
    const Operand a = look_up(first_operand, store);
    if (!a.found) return error("INVALID TRANSFORMATION");
    if (!tokens.take()) return error("NO ARITHMETIC OPERATOR GIVEN");
    const std::string_view op_text = tokens.text();
    if (op_text.size() != 1 || std::string_view("^*/+-").find(op_text[0]) == std::string_view::npos) {
      return error("INVALID ARITHMETIC OPERATOR");
    }
    const char op = op_text[0];
    if (!tokens.take()) return error("INCOMPLETE ARITHMETIC OPERATION");
    const Rows rows{column_cells(x, a.p, nobs), result, nobs};

    if (op == '^') {
      if (a.is_factor()) return error("POWER TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED");
      double e = 0.0;
      charel(e, tokens.text(), err);
      if (err != 0) return error("INVALID POWER TRANSFORMATION");
      if (!power_rows(e, rows)) return;
    } else {
      const Name50 second_name = tokens.name();
      if (refused(roles, second_name)) return;
      const Operand b = look_up(second_name, store);
      if (b.found && (a.is_factor() || b.is_factor())) {
        if (op != '*') return error("NON-INTERACTION TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED");
        const std::int64_t levels = std::int64_t{a.levels} * b.levels;
        if (!room_for_columns(store, levels)) return write_no_space("INTERACTION");
        if (!interaction_columns(x, nobs, a, b, result)) return;
        width = static_cast<std::int32_t>(levels);
      } else if (b.found) {
        if (!arithmetic_rows(op, rows, column_cells(x, b.p, nobs), 0.0)) return;
      } else {
        if (a.is_factor()) return error("NON-INTERACTION TRANSFORMATIONS OF FACTORS ARE NOT ALLOWED");
        double number = 0.0;
        charel(number, tokens.text(), err);
        if (err != 0) return error("INVALID ARITHMETIC OPERATION");
        if (op == '/' && number == 0.0) return error("GET REAL MATEY - DIVISION BY ZERO IS NOT ALLOWED");
        if (!arithmetic_rows(op, rows, nullptr, number)) return;
      }
    }
  }
  add_variable(newname, width, store, full);
}

}  // namespace tovik
