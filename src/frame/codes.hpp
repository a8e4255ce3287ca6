#pragma once
// The one-letter codes of the settings as types. Each value is the letter
// its command takes and DISPLAY SETTINGS reports (FAMILY b, LINK p, MODEL t,
// QUADRATURE a, ARITHMETIC f, ENDPOINTS l, ...), so a code converts to and
// from its letter exactly: letter(code) and code_of<E>(letter). A command
// stores only the letters it offers, so every stored code is one of the
// values below.

#include <cstdint>

namespace tovik {

enum class Family : char { binary = 'b', linear = 'g', poisson = 'p', ordered = 'o' };
enum class Link : char { logit = 'l', probit = 'p', cloglog = 'c' };
// MODEL: the number of responses.
enum class ModelLetter : char { univariate = 'u', bivariate = 'b', trivariate = 't' };
// QUADRATURE: plain points, or one of the four variants of adaptive points.
enum class QuadratureRule : char { gaussian = 'g', adaptive_a = 'a', adaptive_b = 'b', adaptive_c = 'c', adaptive_d = 'd' };
enum class Arithmetic : char { fast = 'f', accurate = 'a' };
enum class Endpoints : char { none = 'n', left = 'l', right = 'r', both = 'b' };

template <class E>
constexpr char letter(E code) {
  return static_cast<char>(code);
}
template <class E>
constexpr E code_of(char c) {
  return static_cast<E>(c);
}

constexpr bool has_left(Endpoints e) { return e == Endpoints::left || e == Endpoints::both; }
constexpr bool has_right(Endpoints e) { return e == Endpoints::right || e == Endpoints::both; }

// The variant of adaptive quadrature, 1..4 for a..d (0: plain points).
constexpr std::int32_t adaptive_variant(QuadratureRule q) {
  switch (q) {
    case QuadratureRule::gaussian:
      return 0;
    case QuadratureRule::adaptive_a:
      return 1;
    case QuadratureRule::adaptive_b:
      return 2;
    case QuadratureRule::adaptive_c:
      return 3;
    case QuadratureRule::adaptive_d:
      return 4;
  }
  return 0;
}

}  // namespace tovik
