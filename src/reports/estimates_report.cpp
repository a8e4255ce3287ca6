#include "reports/estimates_report.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/beta_regions.hpp"
#include "fit/fit_record.hpp"
#include "frame/blocks.hpp"
#include "frame/fixed_text.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"
#include "reports/estimatesmod.hpp"

namespace tovik {
namespace {

constexpr std::string_view aliased_intrinsic = "ALIASED [I]";
constexpr std::string_view aliased_extrinsic = "ALIASED [E]";
constexpr std::string_view fixed_label = "FIXED      ";

void put(const Line& line) { wrtlin(pad_to(line.str(), 80)); }

// Walks the ranges of the recorded fit's parameter layout in their order and
// writes one row for each parameter, copying it into the exported table as
// it goes.
class EstimatesTable {
 public:
  EstimatesTable(const FitRecord& rec, int w) : rec_(rec), w_(w) {}

  void write() {
    coefficient_rows();
    cut_point_rows();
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
    endpoint_rows();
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
    // A scale that the fit held at its bound of zero has neither variance
    // nor covariances.
    const bool held = estimated && p.est == 0.0 && p.se == 0.0;
    row(lead, p, held ? std::string_view("FIXED") : estimated ? std::string_view{} : aliased_extrinsic);
    estimates_append(exported, p.est, estimated ? p.se : 0.0);
  }

  std::string variate_lead(std::string_view name) const { return Line().X(4).A(name_field(name)).X(7).str(); }

  void coefficient_rows() {
    int c = lay_.all_coefficients().first - 1;  // columns passed so far
    for (std::size_t t = 0; t < rec_.terms.size() && t < rec_.levels.size(); ++t) {
      const int levels = rec_.levels[t];
      const std::string_view term = rec_.terms[t].view();
      c += levels;
      // A factor's first column is its highest level, its last column level 1.
      for (int j = 1; j <= levels; ++j) {
        Param p;
        if (!param(c + 1 - j, p)) continue;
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

  void cut_points_of(std::string_view label, const ParamRange& cuts, int gap) {
    for (int i = 1; i <= cuts.count; ++i) {
      Param p;
      if (!param(cuts.at(i), p)) continue;
      std::string lead = Line().X(4).A(label).I(1, i).X(w_).X(gap).str();
      row(lead, p, p.alias == 0 ? std::string_view{} : aliased_extrinsic);
      std::string exported(label);
      exported += cut_character(i);
      estimates_append(exported, p.est, p.se);
    }
  }

  void cut_point_rows() {
    if (responses(lay_.kind) == 1) {
      cut_points_of("cut", lay_.cuts(1), 3);
      return;
    }
    cut_points_of("cut1_", lay_.cuts(1), 1);
    cut_points_of("cut2_", lay_.cuts(2), 1);
  }

  // The name of the i-th sigma row: one response's is plain, those of a
  // multivariate model carry their response's number.
  std::string sigma_name(int i) const {
    if (responses(lay_.kind) == 1) return "sigma";
    return "sigma" + std::to_string(lay_.sigma_of(i));
  }

  // After a homogeneous or fixed-effects fit the residual standard deviation
  // is a by-product, not a parameter: shown, but not exported.
  void homogeneous_sigma_rows() const {
    for (int i = 1; i <= lay_.sigmas.count; ++i) {
      put(Line().A(variate_lead(sigma_name(i))).G(15, 5, rec_.sighat(lay_.sigma_of(i))));
    }
  }

  void sigma_rows() {
    for (int i = 1; i <= lay_.sigmas.count; ++i) {
      const std::string name = sigma_name(i);
      extrinsic_row(lay_.sigmas.at(i), variate_lead(name), name);
    }
  }

  void scale_rows() {
    const ParamRange& scales = lay_.scales;
    if (lay_.kind == ModelKind::three_level) {
      const std::string_view names[] = {"scale2", "scale3"};
      for (int i = 1; i <= scales.count && i <= 2; ++i) {
        std::string lead = Line().X(4).A(pad_to(names[i - 1], 7)).X(w_).str();
        extrinsic_row(scales.at(i), lead, names[i - 1]);
      }
      return;
    }
    if (scales.count == 1) {
      param_row(scales.at(1), "scale");
      return;
    }
    for (int i = 1; i <= scales.count; ++i) param_row(scales.at(i), "scale" + std::to_string(i));
  }

  void correlation_rows() {
    const ParamRange& corr = lay_.correlations;
    if (corr.count == 1) {
      param_row(corr.at(1), "corr");
      return;
    }
    const std::string_view names[] = {"corr12", "corr13", "corr23"};
    for (int i = 1; i <= corr.count && i <= 3; ++i) param_row(corr.at(i), names[i - 1]);
  }

  void endpoint_rows() {
    if (lay_.endpoints.count == 0) return;
    wrtlin(Line().X(61).A("PROBABILITY").str());
    wrtlin(Line().X(61).A(std::string(11, '_')).str());
    const int e0 = lay_.left_endpoint(), e1 = lay_.right_endpoint();
    if (e0 != 0) endpoint_row(e0, "endpoint 0 ", rec_.iendpt(1), e0, e1);
    if (e1 != 0) endpoint_row(e1, "endpoint 1 ", rec_.iendpt(2), e0, e1);
  }

  void param_row(int k, std::string_view name) { extrinsic_row(k, variate_lead(name), name); }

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
  const ParameterLayout& lay_ = rec_.layout;
  const int w_;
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

  const FitRecord empty;
  const FitRecord& rec = rs.fitrec != nullptr ? *rs.fitrec : empty;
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
