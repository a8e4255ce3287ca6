// HISTOGRAM: a text bar chart of a variate's values in classes of equal width,
// or of a factor's levels, drawn in lines of at most 80 characters.
#include "data/histogram.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "data/column_tools.hpp"
#include "data/data_commands.hpp"
#include "frame/command_reader.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Eleven 6-character cells are all an 80-character line can hold.
constexpr std::int32_t max_classes = 11;
constexpr std::int32_t max_bar_height = 16;

double power_of_ten(int p) { return std::pow(10.0, p); }

// Brings v into (1, 10] by steps of ten; the exponent e with v·10^e there.
struct Decade {
  double mantissa;
  int exponent;
};
Decade decade(double v) {
  Decade d{v, 0};
  while (d.mantissa <= 1.0) {
    d.mantissa *= 10.0;
    ++d.exponent;
  }
  while (d.mantissa > 10.0) {
    d.mantissa /= 10.0;
    --d.exponent;
  }
  return d;
}

// A round class width not below d: 1.5, 2, 3, ..., 9 or 10 times a power of ten.
double round_width(double d) {
  Decade t = decade(d);
  double whole = std::floor(t.mantissa);
  double steps = whole == t.mantissa ? whole : whole + 1.0;
  if (t.mantissa < 1.5) steps -= 0.5;
  return steps / power_of_ten(t.exponent);
}

struct Classes {
  double origin = 0.0;  // mid-point of class 1
  double width = 0.0;
};

// One attempt at the classes; `extra` gives the lower bound one more decimal.
// False when the numbers leave the range of doubles.
bool attempt(double lo, double hi, double range, std::int32_t k, int extra, double& start, double& width) {
  double scale = power_of_ten(decade(range).exponent + extra);
  start = (std::floor(lo * scale) + 0.0) / scale;
  double spacing = (hi - start) / (k - 1);
  if (!std::isfinite(start) || !std::isfinite(spacing)) return false;
  width = round_width(spacing);
  return std::isfinite(width) && width > 0.0;
}

bool choose_classes(double lo, double hi, std::int32_t k, Classes& c) {
  const double range = hi - lo;
  if (!std::isfinite(range)) return false;
  double start = 0.0;
  double width = 0.0;
  if (!attempt(lo, hi, range, k, 0, start, width)) return false;
  // The acceptance factor has always been formed in single precision.
  const float fill = static_cast<float>(k) * 0.8f;
  if (!(range > static_cast<double>(fill) * width)) {
    if (!attempt(lo, hi, range, k, 1, start, width)) return false;
  }
  // Counts of steps are whole numbers, never -0, which would label the
  // first class -0.00 (hence the + 0.0 here and in the lower bound).
  double origin = std::trunc(start / width) * width + 0.0;
  if (origin < 0.0 && origin != start) origin -= width;
  c.origin = hi <= origin + k * width ? origin : start;
  c.width = width;
  // A lower bound between -width and 0 truncates to an origin of 0, which
  // can leave the smallest value more than half a class below the first
  // class; the origin then moves down one class.
  if (std::round((lo - c.origin) / c.width) < 0.0) c.origin -= c.width;
  return true;
}

// Counts the values into classes 1..k; false when one falls beyond class k.
bool count_classes(Span1<const double> values, std::int32_t n, std::int32_t k, const Classes& c,
                   Span1<std::int32_t> counts) {
  std::fill(counts.begin(), counts.begin() + k, 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    double cls = std::round((values(i) - c.origin) / c.width) + 1.0;
    if (cls > k) return false;
    // The origin is chosen so that the smallest value is in class 1 or above;
    // the bound only guards the array.
    ++counts(std::max<std::int32_t>(1, static_cast<std::int32_t>(cls)));
  }
  return true;
}

// The classes of a variate and their frequencies; false after the message
// of a chart that cannot be drawn.
bool class_variate(Span1<const double> values, std::int32_t n, std::int32_t& k, Span1<std::int32_t> counts,
                   Classes& c) {
  if (k > max_classes) {
    wrtlin("    *** ERROR *** TOO MANY CLASSES");
    return false;
  }
  double lo = n >= 1 ? values(1) : 0.0;
  double hi = lo;
  for (std::int32_t i = 2; i <= n; ++i) {
    lo = std::min(lo, values(i));
    hi = std::max(hi, values(i));
  }
  for (;;) {
    if (hi - lo < 1.0e-6 * k) {
      wrtlin("    *** ERROR *** ALL VALUES ARE EQUAL");
      return false;
    }
    // Each value beyond the last class costs a class; at one class there is
    // no width left to choose.
    if (k < 2 || !choose_classes(lo, hi, k, c)) {
      wrtlin("    *** warning *** unable to produce histogram for specified number of classes");
      return false;
    }
    if (count_classes(values, n, k, c, counts)) break;
    --k;
  }
  while (k > 1 && counts(k) == 0) --k;
  return true;
}

// More than 11 levels are combined m at a time into at most 11 groups.
struct Groups {
  std::int32_t levels = 0;
  std::int32_t per_group = 1;
  std::int32_t first(std::int32_t g) const { return (g - 1) * per_group + 1; }
  std::int32_t last(std::int32_t g) const { return std::min(g * per_group, levels); }
};

Groups combine_levels(Span1<std::int32_t> counts, std::int32_t& k) {
  Groups groups{k, 1};
  if (k <= max_classes) return groups;
  groups.per_group = (k + max_classes) / max_classes;
  const std::int32_t ngroups = (k + groups.per_group - 1) / groups.per_group;
  // Group g only reads levels from g on, so the sums can go in place.
  for (std::int32_t g = 1; g <= ngroups; ++g) {
    std::int32_t sum = 0;
    for (std::int32_t level = groups.first(g); level <= groups.last(g); ++level) sum += counts(level);
    counts(g) = sum;
  }
  k = ngroups;
  newlin();
  wrtlin(Line().A("    FACTOR LEVELS COMBINED ").I(1, groups.per_group).A(" AT A TIME TO FIT WIDTH"));
  return groups;
}

std::int64_t nearest(double v) { return static_cast<std::int64_t>(std::round(v)); }

// The frequency line, the bars between two rules; the labels follow.
void draw_bars(Span1<std::int32_t> counts, std::int32_t k) {
  newlin();
  Line freq;
  freq.A("    FREQUENCY ");
  for (std::int32_t j = 1; j <= k; ++j) freq.I(6, counts(j));
  wrtlin(freq);

  const std::string rule = Line().A("    ").A(std::string(static_cast<std::size_t>(6 * k + 10), '_')).str();
  wrtlin(rule);
  std::int64_t highest = *std::max_element(counts.begin(), counts.begin() + k);
  std::int64_t unit = highest <= max_bar_height ? 1 : (highest + max_bar_height - 1) / max_bar_height;
  std::int64_t height = nearest(static_cast<double>(highest) / static_cast<double>(unit));
  for (std::int64_t h = height; h >= 1; --h) {
    Line bar;
    bar.X(8).I(5, h * unit).X(1);
    for (std::int32_t j = 1; j <= k; ++j) {
      bool reaches = nearest(static_cast<double>(counts(j)) / static_cast<double>(unit)) >= h;
      bar.A(reaches ? "[XXXX]" : fmt::X(6));
    }
    wrtlin(bar);
  }
  wrtlin(rule);
}

void label_variate(const Classes& c, std::int32_t k) {
  // Mid-points are printed scaled by a power of ten into a readable range.
  int scale = 0;
  const double top = c.origin + (k - 1) * c.width;
  double a = std::max(std::fabs(c.origin), std::fabs(top));
  if (a < 1.0e-6) a += c.width;
  while (a < 0.1) {
    a *= 10.0;
    ++scale;
  }
  double b = std::max(-c.origin, top);
  while (b >= 1000.0) {
    b /= 10.0;
    --scale;
  }
  std::vector<double> mid(static_cast<std::size_t>(k));
  const double step = c.width * power_of_ten(scale);
  mid[0] = c.origin * power_of_ten(scale);
  for (std::size_t j = 1; j < mid.size(); ++j) mid[j] = mid[j - 1] + step;

  Line odd;
  odd.A("    INTERVAL ");
  for (std::int32_t j = 1; j <= k; j += 2) {
    if (j > 1) odd.X(5);
    odd.F(7, 2, mid[static_cast<std::size_t>(j - 1)]);
  }
  wrtlin(odd);
  Line even;
  even.A("    MID-POINT      ");
  for (std::int32_t j = 2; j <= k; j += 2) even.F(7, 2, mid[static_cast<std::size_t>(j - 1)]).X(5);
  wrtlin(even);
  if (scale != 0) wrtlin(Line().A("    THE PRINTED VALUES MUST BE MULTIPLIED BY 10^").I(2, -scale));
}

void label_factor(const Groups& groups, std::int32_t k) {
  Line line;
  if (groups.per_group == 1) {
    line.A("    LEVEL         ");
    for (std::int32_t j = 1; j <= k; ++j) line.I(2, j).X(4);
  } else {
    line.A("    LEVELS     ");
    for (std::int32_t g = 1; g <= k; ++g) line.I(2, groups.first(g)).A("-").I(2, groups.last(g)).X(1);
  }
  wrtlin(line);
}

void no_such_variate(const Name50&) {
  wrtlin("    *** ERROR *** VARIATE DOES NOT EXIST");
  wrtlin("    Use DISPLAY VARIABLES to check spelling");
}

}  // namespace

void hisfrq(Span1<std::int32_t> counts, Span1<const double> values, std::int32_t n, std::int32_t& k,
            std::int32_t mode) {
  if (mode == 1) {
    Classes c;
    if (!class_variate(values, n, k, counts, c)) {
      k = 0;
      return;
    }
    draw_bars(counts, k);
    label_variate(c, k);
  } else {
    Groups groups = combine_levels(counts, k);
    draw_bars(counts, k);
    label_factor(groups, k);
  }
  newlin();
}

void hist(CommandLine& comlin, const DataStore& store) {
  FirstName arg;
  if (!first_name(comlin, store, {"MISSING ARGUMENT", no_such_variate}, arg)) return;
  int istart = arg.istart, iend = arg.iend, found = 0;

  std::int32_t asked = 0;
  bool classes_given = false;
  next(istart, iend, iend + 1, comlin, found);
  if (found == 1) {
    int err = 0;
    chaint(token_text(comlin, istart, iend), asked, err);
    if (err == 1) {
      wrtlin("    *** ERROR *** ARGUMENT IS NOT AN INTEGER");
    } else if (asked <= 1) {
      wrtlin("    *** ERROR *** THERE MUST BE AT LEAST TWO HISTOGRAM BINS");
      return;
    } else {
      classes_given = true;
    }
  }

  const std::int32_t nobs = store.nobs;
  const Span1<double> x = store.x;
  const std::int32_t first_col = store.ipos(arg.k);
  const std::int32_t levels = store.ilev(arg.k);
  const std::int64_t column_start = static_cast<std::int64_t>(first_col - 1) * nobs;

  if (levels > 1) {
    if (classes_given) {
      wrtlin("    *** WARNING *** YOU CANNOT SPECIFY GROUPS WHEN PLOTTING A FACTOR");
      wrtlin("    Number of groups set to the number of factor levels");
    }
    // One count per level, however many levels an interaction has.
    std::vector<std::int32_t> counts(static_cast<std::size_t>(std::max(levels, max_classes)), 0);
    for (std::int32_t i = 1; i <= nobs; ++i) {
      for (std::int32_t j = 1; j <= levels; ++j) {
        if (x(column_start + static_cast<std::int64_t>(j - 1) * nobs + i) != 0.0) {
          ++counts[static_cast<std::size_t>(levels - j)];
          break;
        }
      }
    }
    std::int32_t k = levels;
    hisfrq(Span1<std::int32_t>(counts.data(), static_cast<std::int64_t>(counts.size())), Span1<const double>(),
           nobs, k, 0);
  } else {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(max_classes), 0);
    std::int32_t k = classes_given ? asked : max_classes;
    hisfrq(Span1<std::int32_t>(counts.data(), max_classes), Span1<const double>(x.data() + column_start, nobs),
           nobs, k, 1);
  }
}

}  // namespace tovik
