#include "frame/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

// Every number is first expanded into the exact decimal value of its binary
// double and rounded on that expansion. Doubles are rounded nowhere else, so a
// half is only ever seen when the binary value really is a half (0.125, 2.5)
// and 2.675, which is stored a little below, goes down as it should.
//
// Beyond the stated rules the listings follow the language run time we have
// always printed with:
//   - a negative value that rounds to zero keeps its sign ("-0.00"), and so
//     does a negative zero;
//   - the optional zero before the point of the exponent form is dropped when
//     the field is too narrow for it (G10.4 of -12345 is "-.1235E+05");
//   - Fw.0 of a value that rounds to zero needs its zero ("0."), so F1.0
//     gives "*";
//   - I0 and F0.d use as many columns as they need, F0.d without the
//     optional zero; E0.d and G0.d likewise (G0.d keeps its 4 blanks);
//   - a G value in the fixed range that does not fit its w-4 columns fills
//     all w columns with asterisks;
//   - infinities and NaN are written "Infinity", "-Infinity" and "NaN",
//     shortened to "Inf" and "-Inf" in narrower fields, right-aligned in the
//     whole field (G adds no blanks to them);
//   - a decimal count below zero (or below one for E and G) is not a field
//     we can write and gives asterisks.

namespace tovik::fmt {
namespace {

// |value| = 0.d1 d2 d3 ... x 10^exp10, d1 non-zero, trailing zeros removed.
// Zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exp10 = 0;

  bool is_zero() const { return digits.empty(); }
  // The digit of weight 10^m, '0' outside the stored digits.
  char digit(int m) const {
    int i = exp10 - 1 - m;
    if (i < 0 || i >= static_cast<int>(digits.size())) return '0';
    return digits[static_cast<std::size_t>(i)];
  }
};

void strip_trailing_zeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exp10 = 0;
}

// The exact decimal expansion of a finite double.
Decimal exact_decimal(double x) {
  Decimal d;
  d.negative = std::signbit(x);
  double a = std::fabs(x);
  if (a == 0.0) return d;

  // a = M * 2^(e2-53) with M < 2^53. Below 2^53 that is M*5^q / 10^q with
  // q = 53-e2, at most 17 + 0.7q significant digits; above, an integer of at
  // most 17 + 0.31(e2-53) digits. Asking for that many keeps to_chars from
  // rounding anything (no double has more than 767).
  int e2 = 0;
  std::frexp(a, &e2);
  int precision = 20 + (e2 < 53 ? (7 * (53 - e2) + 9) / 10 : (31 * (e2 - 53) + 99) / 100);
  precision = std::min(precision, 780);

  char buf[832];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
  // buf holds "D.DDDD...e+XX" (no point when precision is 0, which it never is).
  const char* p = buf;
  const char* end = res.ptr;
  d.digits.reserve(static_cast<std::size_t>(precision) + 1);
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits.push_back(*p);
    ++p;
  }
  int e10 = 0;
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, e10);
  d.exp10 = e10 + 1;
  strip_trailing_zeros(d);
  return d;
}

// Keeps the first n significant digits, a half or more rounding away from
// zero. Since the digits are exact, "next digit >= 5" is exactly that rule.
void round_digits(Decimal& d, int n) {
  if (d.is_zero()) return;
  if (n < 0) {
    d.digits.clear();
    d.exp10 = 0;
    return;
  }
  if (static_cast<int>(d.digits.size()) <= n) return;
  bool up = d.digits[static_cast<std::size_t>(n)] >= '5';
  d.digits.resize(static_cast<std::size_t>(n));
  if (up) {
    int i = n - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp10;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  strip_trailing_zeros(d);
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 1)), '*'); }

// Right-aligns s in w columns (w = 0: s as it is), asterisks when too long.
std::string right_align(std::string s, int w) {
  if (w == 0) return s;
  auto width = static_cast<std::size_t>(w);
  if (s.size() > width) return stars(w);
  s.insert(0, width - s.size(), ' ');
  return s;
}

// Picks between the form with the optional zero before the point and the one
// without: the zero where it fits.
std::string with_optional_zero(const std::string& sign, const std::string& rest, int w, bool zero_optional_at_w0) {
  std::string with_zero = sign + "0" + rest;
  if (w == 0) return zero_optional_at_w0 ? sign + rest : with_zero;
  if (static_cast<int>(with_zero.size()) <= w) return right_align(with_zero, w);
  return right_align(sign + rest, w);
}

std::string non_finite(int w, double value) {
  std::string full, brief;
  if (std::isnan(value)) {
    full = brief = "NaN";
  } else if (value < 0) {
    full = "-Infinity";
    brief = "-Inf";
  } else {
    full = "Infinity";
    brief = "Inf";
  }
  if (w == 0 || w >= static_cast<int>(full.size())) return right_align(full, w);
  return right_align(brief, w);
}

// d already rounded to `decimals` decimals.
std::string fixed_field(int w, int decimals, const Decimal& d) {
  std::string sign = d.negative ? "-" : "";
  std::string int_part;
  for (int m = d.exp10 - 1; m >= 0; --m) int_part.push_back(d.digit(m));
  std::string rest = ".";
  for (int j = 1; j <= decimals; ++j) rest.push_back(d.digit(-j));
  if (!int_part.empty()) return right_align(sign + int_part + rest, w);
  // Nothing before the point: with no decimals either, the zero is the
  // whole number and cannot be left out.
  if (decimals == 0) return right_align(sign + "0" + rest, w);
  return with_optional_zero(sign, rest, w, true);
}

// d already rounded to `digits` significant digits.
std::string exponent_field(int w, int digits, const Decimal& d) {
  std::string rest = ".";
  for (int i = 0; i < digits; ++i) {
    rest.push_back(i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0');
  }
  int e = d.is_zero() ? 0 : d.exp10;
  int mag = std::abs(e);
  char esign = e < 0 ? '-' : '+';
  if (mag <= 99) {
    rest += 'E';
    rest += esign;
    rest += static_cast<char>('0' + mag / 10);
    rest += static_cast<char>('0' + mag % 10);
  } else {
    rest += esign;
    rest += static_cast<char>('0' + mag / 100);
    rest += static_cast<char>('0' + mag / 10 % 10);
    rest += static_cast<char>('0' + mag % 10);
  }
  return with_optional_zero(d.negative ? "-" : "", rest, w, false);
}

}  // namespace

std::string A(std::string_view text) { return std::string(text); }

std::string A(int w, std::string_view text) {
  if (w <= 0) return {};
  auto width = static_cast<std::size_t>(w);
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string I(int w, std::int64_t value) { return right_align(std::to_string(value), std::max(w, 0)); }

std::string F(int w, int d, double value) {
  w = std::max(w, 0);
  if (d < 0) return stars(w);
  if (!std::isfinite(value)) return non_finite(w, value);
  Decimal x = exact_decimal(value);
  if (!x.is_zero()) round_digits(x, x.exp10 + d);
  return fixed_field(w, d, x);
}

std::string E(int w, int d, double value) {
  w = std::max(w, 0);
  if (d < 1) return stars(w);
  if (!std::isfinite(value)) return non_finite(w, value);
  Decimal x = exact_decimal(value);
  round_digits(x, d);
  return exponent_field(w, d, x);
}

std::string G(int w, int d, double value) {
  w = std::max(w, 0);
  if (d < 1) return stars(w);
  if (!std::isfinite(value)) return non_finite(w, value);
  Decimal x = exact_decimal(value);
  round_digits(x, d);

  // k: the number of digits before the point once rounded, 0 for [0.1, 1).
  int decimals = -1;
  if (x.is_zero()) {
    decimals = d - 1;
  } else if (x.exp10 >= 0 && x.exp10 <= d) {
    decimals = d - x.exp10;
  }
  if (decimals < 0) return exponent_field(w, d, x);

  if (w != 0 && w <= 4) return stars(w);
  std::string fixed = fixed_field(w == 0 ? 0 : w - 4, decimals, x);
  if (fixed.front() == '*') return stars(w);
  return fixed + "    ";
}

std::string X(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

}  // namespace tovik::fmt
