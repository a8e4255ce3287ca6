/*
 * Pins the exact text of the field writers in fmt, which follow the Fortran edit descriptors, and
 * of Line, which chains them. Real fields are listed as tables that check_all sends through
 * write_real, comparing the text and, for a positive width, its length. The expected strings
 * include all blanks, so alignment is tested together with rounding, signs and overflow. The
 * groups go from text and integers through F, G and E to infinities and a complete line.
 */
#include "frame/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tovik;

// One real field: kind is 'F', 'G' or 'E'.
struct RealCase {
  char kind;
  // Width 0 asks for the shortest field that holds the value.
  int w;
  int d;
  double value;
  std::string want;
};

std::string write_real(const RealCase& c) {
  switch (c.kind) {
    case 'F':
      return fmt::F(c.w, c.d, c.value);
    case 'G':
      return fmt::G(c.w, c.d, c.value);
    // Any kind other than 'F' and 'G' is written as E.
    default:
      return fmt::E(c.w, c.d, c.value);
  }
}

void check_all(const std::vector<RealCase>& cases) {
  for (const auto& c : cases) {
    std::string got = write_real(c);
    EXPECT_EQ(got, c.want) << c.kind << c.w << '.' << c.d << " of " << c.value;
    // The length is checked apart from the text, so a table row whose expected string has the
    // wrong width is caught too. Width 0 has no fixed length to compare.
    if (c.w > 0) {
      EXPECT_EQ(got.size(), static_cast<std::size_t>(c.w)) << c.kind << c.w << '.' << c.d;
    }
  }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
const double tiny = std::numeric_limits<double>::denorm_min();  // 4.94e-324

// Short text is padded on the left, long text loses its right end. Blanks at the end of the text
// count as text: "ab " in four columns becomes " ab ". Zero and negative widths give an empty
// string.
TEST(FormatText, AWritesUnchangedAndAwCutsOrPads) {
  EXPECT_EQ(fmt::A("  x  "), "  x  ");
  EXPECT_EQ(fmt::A(""), "");
  struct Case {
    int w;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {5, "abc", "  abc"}, {3, "abc", "abc"}, {2, "abc", "ab"}, {1, "abc", "a"},
      {3, "", "   "},      {0, "abc", ""},    {-2, "abc", ""},  {4, "ab ", " ab "},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::A(c.w, c.text), c.want) << "A" << c.w << " of '" << c.text << "'";
}

TEST(FormatText, XWritesBlanks) {
  EXPECT_EQ(fmt::X(3), "   ");
  EXPECT_EQ(fmt::X(0), "");
  EXPECT_EQ(fmt::X(-1), "");
}

TEST(FormatInteger, RightAlignedWithSignAndAsterisksOnOverflow) {
  struct Case {
    int w;
    std::int64_t value;
    const char* want;
  };
  // The lowest value has no positive counterpart in 64 bits, so it cannot be written by negating
  // it first. With its sign it takes 20 columns; 19 give asterisks.
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {5, 42, "   42"},
      {5, -123, " -123"},
      {4, -123, "-123"},
      {3, -123, "***"},
      {3, 999, "999"},
      {3, 1000, "***"},
      {2, -9, "-9"},
      {1, -9, "*"},
      {1, 0, "0"},
      {0, -123, "-123"},
      {0, 0, "0"},
      {0, lo, "-9223372036854775808"},
      {20, lo, "-9223372036854775808"},
      {19, lo, "*******************"},
      {5, hi, "*****"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::I(c.w, c.value), c.want) << "I" << c.w << " of " << c.value;
}

// Rounding works on the exact value of the binary double: 0.125, 0.375, 2.25
// and 2.5 are exact halves and go away from zero, while 2.675 and 0.015 are
// stored just below their halves and 0.005 and 99.995 just above.
TEST(FormatFixed, RoundsTheExactBinaryValueHalvesAwayFromZero) {
  // Rounding 99.995 carries through all digits to 100.00, which takes one column more than 99.99
  // and just fills the six.
  check_all({
      {'F', 5, 2, 0.125, " 0.13"},
      {'F', 5, 2, -0.125, "-0.13"},
      {'F', 5, 2, 0.375, " 0.38"},
      {'F', 6, 1, -2.25, "  -2.3"},
      {'F', 5, 0, 2.5, "   3."},
      {'F', 5, 0, -2.5, "  -3."},
      {'F', 5, 2, 2.675, " 2.67"},
      {'F', 5, 2, 0.015, " 0.01"},
      {'F', 5, 2, 0.005, " 0.01"},
      {'F', 6, 2, 99.995, "100.00"},
      {'F', 6, 2, 99.994, " 99.99"},
      {'F', 10, 4, 3.14159265, "    3.1416"},
      {'F', 10, 4, -3.14159265, "   -3.1416"},
      // Digits past the seventeenth are the binary value's own.
      {'F', 25, 20, 0.1, "   0.10000000000000000555"},
      {'F', 26, 2, 1e20, "  100000000000000000000.00"},
      {'F', 6, 3, tiny, " 0.000"},
  });
}

TEST(FormatFixed, ZeroBeforeThePointOnlyWhereItFits) {
  // The zero before the point is given up before the field is. For -0.5 with three decimals,
  // "-0.500" takes six columns, five leave "-.500", and four are too few because the sign and the
  // decimals cannot be dropped.
  check_all({
      {'F', 6, 3, 0.5, " 0.500"},
      {'F', 5, 3, 0.5, "0.500"},
      {'F', 4, 3, 0.5, ".500"},
      {'F', 3, 3, 0.5, "***"},
      {'F', 6, 3, -0.5, "-0.500"},
      {'F', 5, 3, -0.5, "-.500"},
      {'F', 4, 3, -0.5, "****"},
      {'F', 2, 1, 0.04, ".0"},
      {'F', 1, 1, 0.04, "*"},
      // With no decimals the zero is all there is of the number.
      {'F', 3, 0, 0.2, " 0."},
      {'F', 2, 0, 0.2, "0."},
      {'F', 1, 0, 0.2, "*"},
      {'F', 2, 0, -0.2, "**"},
      {'F', 2, 0, 0.7, "1."},
      {'F', 1, 0, 0.7, "*"},
  });
}

// A negative value that rounds to zero, and a negative zero, keep the minus
// sign, as our run time has always printed them.
TEST(FormatFixed, NegativeValuesRoundingToZeroKeepTheirSign) {
  // The sign of the original value decides, not that of the rounded digits. In four columns the
  // leading zero gives way and the minus stays.
  check_all({
      {'F', 5, 2, -0.001, "-0.00"},
      {'F', 5, 2, -0.0, "-0.00"},
      {'F', 5, 2, 0.0, " 0.00"},
      {'F', 4, 2, -0.001, "-.00"},
  });
}

TEST(FormatFixed, OverflowFillsTheField) {
  // The width is tested after rounding: 99.999 becomes 100.00 and needs six columns. For 1e6 with
  // three decimals it is 7 + 1 + 3 = 11, so F11.3 fits and F10.3 does not. A negative number of
  // decimals also fills the field.
  check_all({
      {'F', 4, 2, 99.999, "****"},  // rounds up to 100.00
      {'F', 5, 2, 99.994, "99.99"},
      {'F', 11, 3, 1e6, "1000000.000"},
      {'F', 10, 3, 1e6, "**********"},
      {'F', 10, 3, -1e6, "**********"},
      {'F', 8, 2, 1e300, "********"},
      {'F', 5, -1, 1.0, "*****"},
  });
}

// The shortest form leaves out the zero before the point, except where no digit would remain, as
// in "0.".
TEST(FormatFixed, WidthZeroTakesWhatItNeeds) {
  EXPECT_EQ(fmt::F(0, 3, 0.5), ".500");
  EXPECT_EQ(fmt::F(0, 3, -0.5), "-.500");
  EXPECT_EQ(fmt::F(0, 2, -123.456), "-123.46");
  EXPECT_EQ(fmt::F(0, 0, 0.2), "0.");
}

// Gw.d switches between fixed and exponent form on the value rounded to d
// significant digits, so the boundaries 0.1 and 10^d move with the rounding.
TEST(FormatG, FixedFormInsideTheRangeAfterRounding) {
  // The fixed form is right-aligned in the first w - 4 columns, and four blanks stand where the
  // exponent would go. Its decimals are d less the digits before the point: 9.9996 rounds to 10.00
  // at four digits, so two are left for the decimals.
  check_all({
      {'G', 14, 4, 0.1, "    0.1000    "},
      {'G', 14, 4, 0.5, "    0.5000    "},
      {'G', 14, 4, 0.09999, "    0.9999E-01"},
      {'G', 14, 4, 0.0999949, "    0.9999E-01"},
      {'G', 14, 4, 0.099995, "    0.1000    "},  // stored a little above, rounds up to 0.1000
      {'G', 14, 4, 9.9996, "     10.00    "},
      {'G', 14, 4, 999.94, "     999.9    "},
      {'G', 14, 4, 999.95, "     1000.    "},  // rounds to 1000, no decimals left
      {'G', 14, 4, 1000.0, "     1000.    "},
      {'G', 14, 4, 9999.4, "     9999.    "},
      {'G', 14, 4, 9999.5, "    0.1000E+05"},  // rounds to 10000, out of the range
      {'G', 14, 4, 12345.0, "    0.1235E+05"},
      {'G', 14, 4, -3.14159, "    -3.142    "},
      {'G', 14, 4, -12345.0, "   -0.1235E+05"},
  });
}

TEST(FormatG, ZeroHasOneDecimalFewerThanDigits) {
  // Zero counts as having one digit before the point. With d = 1 no decimals remain and "0." fills
  // the two columns before the four blanks.
  check_all({
      {'G', 14, 4, 0.0, "     0.000    "},
      {'G', 14, 4, -0.0, "    -0.000    "},
      {'G', 20, 8, 0.0, "       0.0000000    "},
      {'G', 6, 1, 0.0, "0.    "},
  });
}

TEST(FormatG, ExponentFormAndThreeDigitExponents) {
  // The mantissa lies between 0.1 and 1, so the printed exponent is one above the usual one: 1e98
  // gives E+99 and 1e99 gives +100. A third exponent digit takes the place of the E, which keeps
  // the width the same.
  check_all({
      {'G', 14, 4, 1.5e-100, "    0.1500E-99"},
      {'G', 14, 4, 1.5e-101, "    0.1500-100"},
      {'G', 14, 4, 1e98, "    0.1000E+99"},
      {'G', 14, 4, 1e99, "    0.1000+100"},
      {'G', 14, 4, 1e300, "    0.1000+301"},
      {'G', 14, 4, -1e300, "   -0.1000+301"},
      {'G', 14, 4, 1e-307, "    0.1000-306"},
      {'G', 14, 4, tiny, "    0.4941-323"},
  });
}

TEST(FormatG, SamplesOfOtherWidths) {
  // 999999.5 rounds to 1000000 at six digits, reaching 10^6, and so moves to the exponent form,
  // which fills all 12 columns. 12345678.9 rounds to 12345679, stays below 10^8 and is written
  // without decimals.
  check_all({
      {'G', 11, 4, 3.14159, "  3.142    "},
      {'G', 11, 4, -12345.0, "-0.1235E+05"},
      {'G', 12, 5, 0.5, " 0.50000    "},
      {'G', 12, 4, 0.125, "  0.1250    "},
      {'G', 12, 6, 3.14159265, " 3.14159    "},
      {'G', 12, 6, 999999.5, "0.100000E+07"},
      {'G', 15, 5, -123.456, "    -123.46    "},
      {'G', 15, 5, 0.0123456, "    0.12346E-01"},
      {'G', 20, 8, 1234567.891, "       1234567.9    "},
      {'G', 20, 8, 0.000123456789, "      0.12345679E-03"},
      {'G', 20, 8, 12345678.9, "       12345679.    "},
      {'G', 20, 8, 123456789.0, "      0.12345679E+09"},
  });
}

// One significant digit makes every half visible: 0.25 and 0.125 (G14.2) are
// exact halves, 0.95 is stored below its half and 0.095 above.
TEST(FormatG, HalvesAwayFromZeroAtOneAndTwoDigits) {
  // With one digit the fixed range ends at 10, so 9.5 rounds to 10 and leaves it, while 0.095
  // rounds up to 0.1 and enters it.
  check_all({
      {'G', 14, 1, 0.25, "       0.3    "},
      {'G', 14, 1, -0.25, "      -0.3    "},
      {'G', 14, 1, 9.5, "       0.1E+02"},
      {'G', 14, 1, 0.95, "       0.9    "},
      {'G', 14, 1, 0.095, "       0.1    "},
      {'G', 14, 2, 0.125, "      0.13    "},
  });
}

// The fixed form must fit w-4 columns, else the whole field is asterisks; the
// exponent form drops its leading zero before giving up.
TEST(FormatG, TooNarrowFields) {
  // For 1.0 with d = 4, "1.000" needs five columns plus the four blanks, so width 9 is the least
  // that works. -0.5 drops its zero to fit the six columns that width 10 leaves. With d = 0 there
  // is no digit to write and the field is filled.
  check_all({
      {'G', 10, 4, 1.0, " 1.000    "},
      {'G', 9, 4, 1.0, "1.000    "},
      {'G', 8, 4, 1.0, "********"},
      {'G', 5, 4, 1.0, "*****"},
      {'G', 4, 4, 1.0, "****"},
      {'G', 11, 4, -0.5, "-0.5000    "},
      {'G', 10, 4, -0.5, "-.5000    "},
      {'G', 9, 4, -0.5, "*********"},
      {'G', 10, 4, -12345.0, "-.1235E+05"},
      {'G', 9, 4, -12345.0, "*********"},
      {'G', 14, 0, 1.0, "**************"},
  });
}

// The four blanks after a fixed form remain even when the width is free.
TEST(FormatG, WidthZeroTakesWhatItNeeds) {
  EXPECT_EQ(fmt::G(0, 4, 1.5), "1.500    ");
  EXPECT_EQ(fmt::G(0, 4, 12345.0), "0.1235E+05");
}

// The least width is the point, d digits and four columns of exponent: nine for d = 4. A minus
// sign needs one more, and the leading zero appears if a column is still free. 99999.0 rounds up
// to 0.1000E+06, the carry going into the exponent.
TEST(FormatExponent, LeadingZeroWhereItFits) {
  check_all({
      {'E', 12, 4, 0.0, "  0.0000E+00"},
      {'E', 12, 4, -0.0, " -0.0000E+00"},
      {'E', 14, 4, 0.5, "    0.5000E+00"},
      {'E', 14, 4, 12345.0, "    0.1235E+05"},
      {'E', 14, 4, 99999.0, "    0.1000E+06"},
      {'E', 14, 2, 1.0, "      0.10E+01"},
      {'E', 14, 1, 0.25, "       0.3E+00"},
      {'E', 12, 4, -1.5e-5, " -0.1500E-04"},
      {'E', 10, 4, 1.5e-5, "0.1500E-04"},
      {'E', 9, 4, 1.5e-5, ".1500E-04"},
      {'E', 8, 4, 1.5e-5, "********"},
      {'E', 9, 4, 1.5e-105, ".1500-104"},
      {'E', 10, 4, -1.5e-105, "-.1500-104"},
      {'E', 12, 0, 1.0, "************"},
  });
}

// "Infinity" takes eight columns, or nine with a minus; below that "Inf" takes three or four, and
// then asterisks follow. Under G these names are aligned to the full width, without the four
// blanks of a fixed number.
TEST(FormatNonFinite, NamesShortenedThenAsterisks) {
  check_all({
      {'F', 8, 2, inf, "Infinity"},
      {'F', 7, 2, inf, "    Inf"},
      {'F', 3, 2, inf, "Inf"},
      {'F', 2, 2, inf, "**"},
      {'F', 9, 2, -inf, "-Infinity"},
      {'F', 8, 2, -inf, "    -Inf"},
      {'F', 4, 2, -inf, "-Inf"},
      {'F', 3, 2, -inf, "***"},
      {'F', 3, 2, nan, "NaN"},
      {'F', 2, 2, nan, "**"},
      {'G', 14, 4, inf, "      Infinity"},
      {'G', 14, 4, -inf, "     -Infinity"},
      {'G', 14, 4, nan, "           NaN"},
      {'E', 12, 4, nan, "         NaN"},
  });
}

TEST(FormatLine, FieldsAreJoinedInOrder) {
  // The widths add up to 4 + 5 + 8 + 2 + 14 + 3 + 11 = 47 columns. "abcd" is cut to three and
  // stands directly behind the exponent, since no blank is put between fields.
  std::string line = Line().A("    ").I(5, 42).F(8, 3, -1.5).X(2).G(14, 4, 12345.0).A(3, "abcd").E(11, 3, 0.25).str();
  EXPECT_EQ(line, "       42  -1.500      0.1235E+05abc  0.250E+00");
}

}  // namespace
