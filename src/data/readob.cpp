/*
 * Gathers one observation on process 0: readob pulls records until nv tokens are parsed into the
 * buffer, and copies them to x only after the last one succeeds, so an error or an early end
 * leaves the row alone. Each token passes through scan_number, which checks the whole grammar by
 * hand before convert calls from_chars, so words such as inf or nan are refused. The caller passes
 * the same buffer again to reuse its storage.
 */
#include "data/readob.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"

namespace tovik {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A value beyond what from_chars takes: strtod tells an overflow (which is
// refused) from an underflow (which is the tiny or zero value it stands for).
NumberScan out_of_range_value(const std::string& text, double& value) {
  double v = std::strtod(text.c_str(), nullptr);
  // "1e400" ends here as infinity; "1e-400" passes on as 0.
  if (!std::isfinite(v)) return NumberScan::out_of_range;
  value = v;
  return NumberScan::ok;
}

NumberScan convert(const char* first, const char* last, double& value) {
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return out_of_range_value(std::string(first, last), value);
  if (ec != std::errc() || ptr != last || !std::isfinite(v)) return NumberScan::invalid;
  value = v;
  return NumberScan::ok;
}

}  // namespace

NumberScan scan_number(std::string_view token, double& value) {
  const char* t = token.data();
  const std::size_t n = token.size();
  std::size_t p = 0;
  if (p < n && is_sign(t[p])) ++p;
  int digits = 0;
  while (p < n && is_digit(t[p])) {
    ++p;
    ++digits;
  }
  if (p < n && t[p] == '.') {
    ++p;
    while (p < n && is_digit(t[p])) {
      ++p;
      ++digits;
    }
  }
  // A lone sign or point stops here, while "5." and ".5" each count one digit and go on.
  if (digits == 0) return NumberScan::invalid;
  const std::size_t mantissa_end = p;
  // from_chars knows neither the d exponent nor the exponent without letter,
  // and no leading plus; those few values are rewritten first.
  bool rewrite = false;
  std::size_t exponent_begin = n;
  if (p < n) {
    char c = t[p];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
      rewrite = c == 'd' || c == 'D';
      ++p;
      exponent_begin = p;
      if (p < n && is_sign(t[p])) ++p;
    } else if (is_sign(c)) {
      rewrite = true;
      exponent_begin = p;
      ++p;
    } else {
      return NumberScan::invalid;
    }
    int exponent_digits = 0;
    while (p < n && is_digit(t[p])) {
      ++p;
      ++exponent_digits;
    }
    if (exponent_digits == 0 || p != n) return NumberScan::invalid;
  }
  const std::size_t first = t[0] == '+' ? 1 : 0;
  // Ordinary tokens convert in place, without building a string.
  if (!rewrite) return convert(t + first, t + n, value);
  // "+2.5-3" has first = 1 and mantissa_end = exponent_begin = 4, which gives "2.5e-3".
  std::string text(t + first, mantissa_end - first);
  text += 'e';
  text.append(t + exponent_begin, n - exponent_begin);
  return convert(text.data(), text.data() + text.size(), value);
}

void readob(Span1<double> x, std::int64_t ld, std::int64_t row, int nv, int unit, int& eof, int& err,
            ObservationBuffer& buffer) {
  // The other processes return with eof, err and the buffer as they were.
  if (mpi_info.myrank != 0) return;
  eof = 0;
  err = 0;
  buffer.failed_value = 0;
  buffer.values.resize(static_cast<std::size_t>(nv));
  double* values = buffer.values.data();
  int got = 0;
  bool comma_open = false;  // a comma since the last value: one more is an empty field
  auto fail = [&] {
    err = 1;
    buffer.failed_value = got + 1;
  };
  while (got < nv) {
    const Record record = read_record(unit, buffer.record);
    if (record == Record::end_of_file) {
      eof = 1;
      return;
    }
    if (record == Record::unbounded) {
      fail();  // no data file holds a line without end
      return;
    }
    const char* p = buffer.record.data();
    const char* const end = p + buffer.record.size();
    while (got < nv) {
      while (p < end && is_blank(*p)) ++p;
      // comma_open lives on across records: "1," followed by a line "2" is fine, but followed by
      // ",2" it is an empty field.
      if (p == end) break;
      if (*p == ',') {
        if (comma_open || got == 0) {
          fail();
          return;
        }
        comma_open = true;
        ++p;
        continue;
      }
      const char* begin = p;
      while (p < end && !is_blank(*p) && *p != ',') ++p;
      if (scan_number(std::string_view(begin, static_cast<std::size_t>(p - begin)), values[got]) !=
          NumberScan::ok) {
        fail();
        return;
      }
      ++got;
      comma_open = false;
    }
  }
  // x is one-based and stored by columns: with row = 3 and ld = 10 the first value lands in x(13),
  // the second in x(23).
  for (int v = 1; v <= nv; ++v) x(row + v * ld) = values[v - 1];
}

}  // namespace tovik
