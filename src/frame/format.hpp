#pragma once
// The field notation of every listing line. A report builds its line from
// fields (A, Aw, Iw, Fw.d, Gw.d, nX) and hands the text to a writer; no
// listing line is formatted any other way.
//
// Rules shared by all numeric fields: right-aligned, a minus sign when
// negative, halves rounded away from zero, and a value that does not fit its
// field fills the field with asterisks.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::fmt {

// A: the text unchanged.
std::string A(std::string_view text);
// Aw: a shorter text right-aligned after leading blanks, a longer one cut to
// its first w characters.
std::string A(int w, std::string_view text);
// Iw: an integer right-aligned in w columns; I0 uses as many as it needs.
std::string I(int w, std::int64_t value);
// Fw.d: rounded to d decimals, with a zero before the point where it fits.
std::string F(int w, int d, double value);
// Gw.d: fixed form with d significant digits when the magnitude (rounded to d
// significant digits) lies in [0.1, 10^d), in w-4 columns followed by 4
// blanks; 0 with d-1 decimals likewise; otherwise exponent form 0.ddddE+xx in
// w columns (a three-digit exponent takes the place of the letter E).
std::string G(int w, int d, double value);
// Ew.d: exponent form 0.ddddE+xx in w columns.
std::string E(int w, int d, double value);
// nX: n blanks.
std::string X(int n);

}  // namespace tovik::fmt

namespace tovik {

// Builds one line field by field:
//   Line().A("    ").I(5, k).F(14, 4, est).str()
class Line {
 public:
  Line& A(std::string_view text) { return put(fmt::A(text)); }
  Line& A(int w, std::string_view text) { return put(fmt::A(w, text)); }
  Line& I(int w, std::int64_t v) { return put(fmt::I(w, v)); }
  Line& F(int w, int d, double v) { return put(fmt::F(w, d, v)); }
  Line& G(int w, int d, double v) { return put(fmt::G(w, d, v)); }
  Line& E(int w, int d, double v) { return put(fmt::E(w, d, v)); }
  Line& X(int n) { return put(fmt::X(n)); }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT: lines go straight to writers

 private:
  Line& put(const std::string& field) {
    text_ += field;
    return *this;
  }
  std::string text_;
};

}  // namespace tovik
