/*
 * Turns the records of the current command channel into lines, tokens and numbers. getlin fills
 * the caller's line, next finds tokens in it, and charel and chaint convert a token's text;
 * argrel, argint and argcar chain these steps for commands with one argument. When next meets a
 * continuation mark it calls getlin on the same line, so the earlier text is overwritten and
 * column positions found before the call no longer apply. The argument readers report a bad
 * argument as a message, not as a status to their caller.
 */
#include "frame/command_reader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

constexpr int line_width = CommandLine::size();  // 132
constexpr int usable_width = line_width - 2;     // text may fill columns 1..130

bool begins_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Lines of the commands that name files keep the case of their arguments.
bool keeps_case(std::string_view line) {
  for (std::string_view p : {"out", "OUT", "res", "RES", "rea", "REA"}) {
    if (begins_with(line, p)) return true;
  }
  return begins_with(line, "trace") || begins_with(line, "TRACE");
}

// Lower-case forms are enough here, because getlin has already put the first line of a command
// through lower_beginning.
bool continues_case_kept(std::string_view previous) {
  for (std::string_view p : {"out", "trace", "res", "rea"}) {
    if (begins_with(previous, p)) return true;
  }
  return false;
}

// Rewrites just the matched letters, so "OUTPUT My.log" becomes "outPUT My.log" and the file name
// keeps its case.
void lower_beginning(CommandLine& line) {
  auto rewrite = [&line](std::string_view upper, std::string_view low) {
    if (begins_with(line.view(), upper)) {
      for (std::size_t i = 0; i < low.size(); ++i) line(static_cast<int>(i) + 1) = low[i];
    }
  };
  rewrite("OUT", "out");
  rewrite("TRACE", "trace");
  rewrite("RES", "res");
  rewrite("REA", "rea");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 10^k for k >= 0 by repeated squaring, as the reader has always formed it.
double power_of_ten(std::int64_t k) {
  double result = 1.0;
  double base = 10.0;
  while (k > 0) {
    // For k = 5 the set bits pick 10 and 10^4. A power beyond double range becomes infinity, which
    // charel relies on when it tests its result.
    if (k & 1) result *= base;
    base *= base;
    k >>= 1;
  }
  return result;
}

// The text of a line ends at a NUL: what follows it on the record is no
// part of the command.
void end_text_at_nul(CommandLine& line) {
  char* first = line.data();
  char* nul = std::find(first, first + line_width, '\0');
  std::fill(nul, first + line_width, ' ');
}

}  // namespace

void command_input_without_end() {
  wrtend("    *** ERROR *** THE COMMAND INPUT HAS A LINE WITHOUT END: THE RUN ENDS HERE");
}

void getlin(CommandLine& line, int cont, int noread, int& err, int& eof) {
  err = 0;
  eof = 0;
  // Copied before readln overwrites the line: the case rule for a continuation depends on how the
  // line before it began.
  const CommandLine previous = line;
  const bool primary = chans.comunit == chans.priunit;
  if (noread != 1) {
    if (primary) prompt(cont == 1 ? "<&> " : "<S> ");
    readln(chans.comunit, line.data(), line_width, eof);
    if (eof == 2) command_input_without_end();
    if (eof != 0) {
      eof = 1;
      return;
    }
  }
  end_text_at_nul(line);
  std::string listed = "<S> ";
  // The four characters of the mark and 126 columns make a listing line of 130.
  listed += line.cols(1, 126);
  if (!primary) wrtscr(listed);
  if (!begins_with(line.view(), "inp") && !begins_with(line.view(), "out")) wrtfil(listed);

  if (line(131) != ' ' || line(132) != ' ') {
    wrtlin("    *** ERROR *** COMMAND LINE TOO LONG");
    wrtlin("    Use the continuation symbol [&] at the end of the line to be continued.");
    err = 1;
    return;
  }
  bool keep = keeps_case(line.view()) || (cont == 1 && continues_case_kept(previous.view()));
  if (!keep) lower(line.data(), line_width);
  // A continuation starts with arguments, not a command word, so a file name beginning with "OUT"
  // must not be rewritten.
  if (cont == 1) return;
  lower_beginning(line);
}

void next(int& istart, int& iend, int ipos, CommandLine& line, int& found) {
  found = 0;
  istart = 0;
  iend = 0;
  if (ipos < 1 || ipos > line_width) return;
  int i = ipos;
  // From a column above 1 the rest of the token standing there is skipped first, so passing the
  // previous iend finds the following token. With ipos = 1 a token in column 1 is itself returned.
  if (ipos > 1) {
    while (i <= line_width && line(i) != ' ') ++i;
    if (i > line_width) return;
  }
  for (;;) {
    while (line(i) == ' ') {
      if (i == line_width) return;
      ++i;
    }
    // Whatever follows the & in its token is ignored. The search resumes at column 1 of the new
    // line, and a blank continuation ends it with found = 0.
    if (line(i) != '&') break;
    int err = 0;
    int eof = 0;
    getlin(line, 1, 0, err, eof);
    i = 1;
  }
  istart = i;
  int j = i;
  while (j < usable_width + 1 && line(j + 1) != ' ') ++j;
  iend = j;
  found = 1;
}

void finish_command_line(CommandLine& line) {
  // Same test as in next: an & counts only at the start of a token, so "a&b" announces nothing.
  auto announces_more = [&line] {
    for (int i = 1; i <= line_width; ++i) {
      if (line(i) == '&' && (i == 1 || line(i - 1) == ' ')) return true;
    }
    return false;
  };
  while (announces_more()) {
    int err = 0;
    int eof = 0;
    getlin(line, 1, 0, err, eof);
    if (eof != 0) return;
  }
}

// Blank text or a lone sign gives 0 with err = 0. Exponent letters are recognised in lower case
// only.
void charel(double& value, std::string_view text, int& err) {
  value = 0.0;
  err = 0;
  if (text.empty()) return;
  // Trailing blanks must go first, since a blank after the first digit counts as a zero: "5  "
  // would otherwise read as 500.
  std::size_t len = std::max<std::size_t>(1, static_cast<std::size_t>(text_length(text)));
  text = text.substr(0, std::min(len, text.size()));
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size()) return;

  bool negative = false;
  if (text[pos] == '+' || text[pos] == '-') {
    negative = text[pos] == '-';
    if (++pos == text.size()) return;
  }
  auto digit_or_blank = [&](std::size_t p) { return p < text.size() && (is_digit(text[p]) || text[p] == ' '); };
  auto digit_value = [&](std::size_t p) { return text[p] == ' ' ? 0 : text[p] - '0'; };
  auto fail = [&] {
    value = 0.0;
    err = 1;
  };

  double mantissa = 0.0;
  while (digit_or_blank(pos)) mantissa = 10.0 * mantissa + digit_value(pos++);
  std::int64_t fraction_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (digit_or_blank(pos)) {
      mantissa = 10.0 * mantissa + digit_value(pos++);
      ++fraction_digits;
    }
  }
  std::int64_t exponent = 0;
  bool exponent_negative = false;
  if (pos < text.size()) {
    char c = text[pos];
    if (c == 'e' || c == 'd') {
      ++pos;
      while (pos < text.size() && text[pos] == ' ') ++pos;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exponent_negative = text[pos++] == '-';
    } else if (c == '+' || c == '-') {
      // The exponent letter may be left out: "12+3" is 12000.
      exponent_negative = c == '-';
      ++pos;
    } else {
      fail();
      return;
    }
    // Beyond this many digits every result is 0 or out of range anyway.
    constexpr std::int64_t exponent_cap = 100000;
    while (digit_or_blank(pos)) exponent = std::min(exponent_cap, 10 * exponent + digit_value(pos++));
    if (pos < text.size()) {
      fail();
      return;
    }
  }
  // The mantissa is gathered without its point and corrected here: "1.5e3" has mantissa 15, one
  // fraction digit and exponent 3, so power is 2 and the result 1500.
  std::int64_t power = (exponent_negative ? -exponent : exponent) - fraction_digits;
  double result = 0.0;
  // A zero mantissa skips the scaling, because 0 times an infinite power would be NaN and "0e999"
  // would be refused. "1e-400" quietly becomes 0, while "1e400" is an error.
  if (mantissa != 0.0) {
    result = power < 0 ? mantissa * (1.0 / power_of_ten(-power)) : mantissa * power_of_ten(power);
  }
  if (!std::isfinite(result)) {
    fail();  // a value beyond double range is no number the system can hold
    return;
  }
  value = negative ? -result : result;
}

// Unlike charel this does not trim: blanks after the first digit, trailing ones included, count as
// zeros, so pass a bare token.
void chaint(std::string_view text, std::int32_t& value, int& err) {
  value = 0;
  err = 0;
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos == text.size()) return;
  bool negative = false;
  // A sign is taken only when something follows it, so a lone "-" is an error here.
  if (pos + 1 < text.size()) {
    if (text[pos] == '-') {
      negative = true;
      ++pos;
    } else if (text[pos] == '+') {
      ++pos;
    }
  }
  // The magnitude may reach 2^31 only for a negative number.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c != ' ' && !is_digit(c)) {
      err = 1;
      // On an error value holds the digits accepted so far, 12 for "12x"; callers that need the
      // former value must restore it.
      value = static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, std::numeric_limits<std::int32_t>::max()));
      return;
    }
    // Formed in 64 bits, so the step past the limit cannot overflow: "2147483648" is refused at
    // its last digit, but accepted after a minus sign.
    std::int64_t grown = 10 * magnitude + (c == ' ' ? 0 : c - '0');
    if (grown > limit) {
      err = 1;
      value = static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, std::numeric_limits<std::int32_t>::max()));
      return;
    }
    magnitude = grown;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

void argrel(CommandLine& line, double& value) {
  int istart = 0, iend = 0, found = 0;
  // Column 4 is inside a longer command word or is the blank after a three-letter one, so the
  // first argument is found either way: "out my.log" gives columns 5 to 10.
  next(istart, iend, 4, line, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** MISSING ARGUMENT");
    return;
  }
  // charel overwrites value even when it fails, so the old setting is kept for restoring.
  double old = value;
  int err = 0;
  charel(value, token_text(line, istart, iend), err);
  if (err == 1 || value < 0.0) {
    wrtlin("    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE REAL");
    value = old;
  }
}

void argint(CommandLine& line, std::int32_t& value, std::int32_t& old) {
  // Set before any check, so after every error value and old are equal.
  old = value;
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, line, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** MISSING ARGUMENT");
    return;
  }
  int err = 0;
  chaint(token_text(line, istart, iend), value, err);
  if (err == 1 || value < 0) {
    wrtlin("    *** ERROR *** ARGUMENT IS NOT A NON-NEGATIVE INTEGER");
    value = old;
  }
}

void argcar(CommandLine& line, std::int32_t& sw) {
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, line, found);
  if (found == 0) {
    wrtlin("    *** ERROR *** no argument");
    return;
  }
  // A missing argument leaves sw as it was, but an incorrect one leaves it 0. Only the first
  // letter counts, so "yes" works like "y".
  sw = 0;
  char first = line(istart);
  if (first == 'y') {
    sw = 1;
  } else if (first != 'n') {
    wrtlin("    *** ERROR *** INCORRECT ARGUMENT");
  }
}

}  // namespace tovik
