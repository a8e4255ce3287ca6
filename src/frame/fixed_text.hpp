#pragma once
// Fixed-length, blank-padded texts: every name, command line and listing
// buffer of the system has a set width, and every routine agrees on how a
// text is cut, padded and measured. Those rules live here and nowhere else.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tovik {

// The position of the last non-blank character, or the number of characters
// before the first NUL when one comes earlier. Only code 32 counts as blank.
int text_length(std::string_view s);

// Equality with the shorter operand taken as padded with blanks.
bool text_equal(std::string_view a, std::string_view b);

// Text cut or padded with blanks to n characters.
std::string pad_to(std::string_view s, std::size_t n);

// Text up to its length.
inline std::string_view trim_text(std::string_view s) { return s.substr(0, text_length(s)); }

template <std::size_t N>
class FixedText {
 public:
  FixedText() { buf_.fill(' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  FixedText(const char* s) { assign(s); }        // NOLINT
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    assign(s);
    return *this;
  }

  void assign(std::string_view s) {
    std::size_t n = std::min(s.size(), N);
    std::memcpy(buf_.data(), s.data(), n);
    std::fill(buf_.begin() + static_cast<std::ptrdiff_t>(n), buf_.end(), ' ');
  }

  static constexpr int size() { return static_cast<int>(N); }
  // 1-based column access, as the command language counts columns.
  char& operator()(int col) { return buf_[static_cast<std::size_t>(col - 1)]; }
  char operator()(int col) const { return buf_[static_cast<std::size_t>(col - 1)]; }

  std::string_view view() const { return {buf_.data(), N}; }
  // Columns first..last inclusive (1-based), clipped to the text.
  std::string_view cols(int first, int last) const {
    if (first < 1) first = 1;
    if (last > static_cast<int>(N)) last = static_cast<int>(N);
    if (last < first) return {};
    return view().substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  }
  int length() const { return text_length(view()); }
  std::string_view trimmed() const { return view().substr(0, static_cast<std::size_t>(length())); }
  std::string str() const { return std::string(trimmed()); }
  bool is_blank() const { return length() == 0; }
  char* data() { return buf_.data(); }
  const char* data() const { return buf_.data(); }

  friend bool operator==(const FixedText& a, const FixedText& b) { return a.buf_ == b.buf_; }
  friend bool operator==(const FixedText& a, std::string_view b) { return text_equal(a.view(), b); }
  friend bool operator==(const FixedText& a, const char* b) { return text_equal(a.view(), b); }

 private:
  std::array<char, N> buf_;
};

using Text1 = FixedText<1>;
using Name50 = FixedText<50>;
using Line80 = FixedText<80>;
using CommandLine = FixedText<132>;

}  // namespace tovik
