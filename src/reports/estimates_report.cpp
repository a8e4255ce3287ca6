#include "reports/estimates_report.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "frame/blocks.hpp"
#include "frame/fixed_text.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"
#include "reports/estimatesmod.hpp"
#include "reports/fit_record.hpp"

namespace tovik {
namespace {

constexpr std::string_view aliased_intrinsic = "ALIASED [I]";
constexpr std::string_view aliased_extrinsic = "ALIASED [E]";
constexpr std::string_view fixed_label = "FIXED      ";

// Alias codes are stored as doubles; anything but a clean 0 counts as aliased.
int alias_code(double a) {
  if (!std::isfinite(a)) return 1;
  return static_cast<int>(std::lround(std::clamp(a, -2.0, 2.0)));
}

void put(const Line& line) { wrtlin(pad_to(line.str(), 80)); }

// Walks the parameters of the recorded fit in their order and writes one row
// for each, copying it into the exported table as it goes.
class EstimatesTable {
 public:
  EstimatesTable(const FitRecord& rec, int w) : rec_(rec), w_(w) {}

  void write() {
    coefficient_rows();
    if (rec_.iord != 0) cut_point_rows();
    if (rec_.ifit == 1 || rec_.ifit == 3) {
      homogeneous_sigma_rows();
      newlin();
      return;
    }
    sigma_rows();
    if (rec_.ifit == 2) {
      newlin();
      return;
    }
    scale_rows();
    correlation_rows();
    if (!(rec_.endtyp == "n")) endpoint_rows();
    newlin();
  }

 private:
  struct Param {
    double est = 0.0;
    int alias = 0;
    double se = 0.0;
  };

  // Parameter k of the fit; false past the fitted parameters.
  bool param(int k, Param& p) const {
    if (k < 1 || k > rec_.npar || k > static_cast<int>(rec_.est.size())) return false;
    auto i = static_cast<std::size_t>(k - 1);
    p = Param{rec_.est[i], alias_code(rec_.alias[i]), rec_.se[i]};
    return true;
  }

  std::string name_field(std::string_view name) const { return pad_to(name, static_cast<std::size_t>(w_)); }

  // The common row: everything before the estimate is `lead`. An estimated
  // parameter shows its standard error and z-score, an aliased one the label.
  static void row(const std::string& lead, const Param& p, std::string_view label) {
    Line line;
    line.A(lead).G(15, 5, p.est);
    if (label.empty()) {
      line.X(2).G(15, 5, p.se).X(2).G(15, 5, p.est / p.se);
    } else {
      line.X(6).A(label);
    }
    put(line);
  }

  // A row whose label for any nonzero alias code is ALIASED [E].
  void extrinsic_row(int k, const std::string& lead, std::string_view exported) {
    Param p;
    if (!param(k, p)) return;
    bool estimated = p.alias == 0;
    row(lead, p, estimated ? std::string_view{} : aliased_extrinsic);
    estimates_append(exported, p.est, estimated ? p.se : 0.0);
  }

  std::string variate_lead(std::string_view name) const { return Line().X(4).A(name_field(name)).X(7).str(); }

  void coefficient_rows() {
    for (std::size_t t = 0; t < rec_.terms.size() && t < rec_.levels.size(); ++t) {
      const int levels = rec_.levels[t];
      const std::string_view term = rec_.terms[t].view();
      c_ += levels;
      // A factor's first column is its highest level, its last column level 1.
      for (int j = 1; j <= levels; ++j) {
        Param p;
        if (!param(c_ + 1 - j, p)) continue;
        std::string lead = levels == 1 ? variate_lead(term)
                                       : Line().X(4).A(name_field(term)).A("(").I(4, j).A(")").X(1).str();
        std::string_view label;
        if (p.alias == 1) label = aliased_extrinsic;
        else if (p.alias != 0) label = aliased_intrinsic;
        row(lead, p, label);
        estimates_append(term, p.est, p.alias == 0 ? p.se : 0.0);
      }
    }
  }

  // The exported cut number is one character: digits up to 9, then the
  // characters that follow '9' in the code table. Past the printable ones an
  // asterisk, as in the listing, so that no name carries a control byte or
  // a NUL that would end it early on the host's side.
  static char cut_character(int i) {
    int code = 48 + i;
    return code <= 126 ? static_cast<char>(code) : '*';
  }

  void cut_points_of(std::string_view label, int count, int gap) {
    for (int i = 1; i <= count; ++i) {
      Param p;
      if (!param(c_ + i, p)) continue;
      std::string lead = Line().X(4).A(label).I(1, i).X(w_).X(gap).str();
      row(lead, p, p.alias == 0 ? std::string_view{} : aliased_extrinsic);
      std::string exported(label);
      exported += cut_character(i);
      estimates_append(exported, p.est, p.se);
    }
    c_ += std::max(count, 0);
  }

  void cut_point_rows() {
    if (rec_.iuni != 0) {
      cut_points_of("cut", rec_.ncat(1) - 1, 3);
      return;
    }
    cut_points_of("cut1_", rec_.ncat(1) - 1, 1);
    cut_points_of("cut2_", rec_.ncat(2) - 1, 1);
  }

  // The linear responses of the model with the names of their sigma rows.
  template <class Each>
  void for_each_sigma(Each each) const {
    if (rec_.family(1) == "g") each(1, rec_.iuni != 0 ? "sigma" : "sigma1");
    if (rec_.iuni == 0 && rec_.family(2) == "g") each(2, "sigma2");
    if (rec_.itri != 0 && rec_.family(3) == "g") each(3, "sigma3");
  }

  // After a homogeneous or fixed-effects fit the residual standard deviation
  // is a by-product, not a parameter: shown, but not exported.
  void homogeneous_sigma_rows() const {
    for_each_sigma([&](int r, std::string_view name) { put(Line().A(variate_lead(name)).G(15, 5, rec_.sighat(r))); });
  }

  void sigma_rows() {
    for_each_sigma([&](int, std::string_view name) { extrinsic_row(++c_, variate_lead(name), name); });
  }

  void scale_rows() {
    const bool multivariate = rec_.iuni == 0;
    if (multivariate && rec_.ieqs != 0) {
      param_row("scale");
    } else if (multivariate && rec_.itri == 0) {
      param_row("scale1");
      param_row("scale2");
    } else if (rec_.itri != 0) {
      param_row("scale1");
      param_row("scale2");
      param_row("scale3");
    } else if (rec_.ncasev == 2) {
      for (std::string_view name : {"scale2", "scale3"}) {
        std::string lead = Line().X(4).A(pad_to(name, 7)).X(w_).str();
        extrinsic_row(++c_, lead, name);
      }
    } else if (rec_.idep != 0) {
      param_row("scale1");
      param_row("scale2");
    } else {
      param_row("scale");
    }
  }

  void param_row(std::string_view name) { extrinsic_row(++c_, variate_lead(name), name); }

  void correlation_rows() {
    if (rec_.iuni != 0 || rec_.icorr == 0) return;
    if (rec_.itri == 0) {
      param_row("corr");
      return;
    }
    for (std::string_view name : {"corr12", "corr13", "corr23"}) param_row(name);
  }

  void endpoint_rows() {
    wrtlin(Line().X(61).A("PROBABILITY").str());
    wrtlin(Line().X(61).A(std::string(11, '_')).str());
    const bool left = rec_.endtyp == "l" || rec_.endtyp == "b";
    const bool right = rec_.endtyp == "r" || rec_.endtyp == "b";
    const int e0 = left ? c_ + 1 : 0;
    const int e1 = right ? c_ + (left ? 2 : 1) : 0;
    if (left) endpoint_row(e0, "endpoint 0 ", rec_.iendpt(1), e0, e1);
    if (right) endpoint_row(e1, "endpoint 1 ", rec_.iendpt(2), e0, e1);
    c_ += (left ? 1 : 0) + (right ? 1 : 0);
  }

  void endpoint_row(int k, std::string_view name, int free, int e0, int e1) {
    Param p;
    if (!param(k, p)) return;
    std::string lead = Line().X(4).A(name).X(8).str();
    if (free == 0 || p.alias != 0) {
      put(Line().A(lead).F(11, 5, p.est).X(10).A(free == 0 ? fixed_label : aliased_extrinsic).X(2).F(11, 5, 0.0));
      estimates_append(name, p.est, 0.0);
      return;
    }
    double prob = p.est / (p.est + 1.0);
    Param p0, p1;
    if (e0 != 0 && e1 != 0 && param(e0, p0) && param(e1, p1)) prob = p.est / (1.0 + p0.est + p1.est);
    put(Line().A(lead).G(15, 5, p.est).X(2).G(15, 5, p.se).X(2).G(15, 5, prob));
    estimates_append(name, p.est, p.se);
  }

  const FitRecord& rec_;
  const int w_;
  int c_ = 0;  // parameters passed so far
};

int name_width(const FitRecord& rec) {
  int w = 0;
  for (const Name50& term : rec.terms) w = std::max(w, term.length());
  return std::clamp(w, 12, 20);
}

}  // namespace

void disest(const RunState& rs, const RunArrays&) {
  estimates_allocate(data_space.maxpar);
  estimatesmod.estimate_count = 0;

  const FitRecord& rec = rs.fitrec;
  const int w = name_width(rec);
  if (rs.ifit == -1 || rec.kept == 0) {
    wrtlin("    *** WARNING *** THE CURRENT MODEL IS INVALID");
    return;
  }
  newlin();
  const bool robust = rec.ifit == 1 && rec.robust != 0;
  wrtlin(Line()
             .A("    Parameter ")
             .X(w)
             .A(" Estimate")
             .A(robust ? "         Rob. S.E.        Z-score" : "         Std. Err.        Z-score")
             .str());
  wrtlin(Line().A("    ").A(std::string(static_cast<std::size_t>(w + 56), '_')).str());
  EstimatesTable(rec, w).write();
}

}  // namespace tovik
