/*
 * Writes the description of the last fit: a table of variable names, the kind of model, its
 * families and links, the counts, the degrees of freedom and the log likelihood. dismod runs the
 * sections in print order, and each section picks its lines from `ifit` and the model flags in
 * RunState. Some lines are built from pieces: wrtln2 adds words to the current line and newlin
 * ends it, so a section that uses wrtln2 must call newlin before the next one starts.
 */
#include "reports/model_report.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "frame/fixed_text.hpp"
#include "frame/format.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

bool is_fit(const RunState& rs) { return rs.ifit == 0; }
bool is_fefit(const RunState& rs) { return rs.ifit == 3; }
bool any_offset(const RunState& rs) { return rs.ioff(1) != 0 || rs.ioff(2) != 0 || rs.ioff(3) != 0; }

// A table row: names placed at fixed columns of an 80-character line.
class TableRow {
 public:
  TableRow() : text_(80, ' ') {}
  // `col` counts from 1 and must not be less, as col - 1 is the string index. Exactly `width`
  // characters are taken out, so the columns to the right stay in place only if the padded name
  // has that same length. A short name also blanks the rest of its field.
  void place(int col, std::string_view name, int width) {
    text_.replace(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width),
                  pad_to(name, static_cast<std::size_t>(width)));
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

constexpr int name_width = 12;
constexpr int offset_width = 20;
// The columns here and in variable_table must match the heading texts, where Case-var starts at
// column 41. They also fix the underline lengths, each being the last column of the rightmost
// field: 41 + 12 - 1 = 52 with a case variable and no offset.
constexpr int case_column = 41;

void variable_table(const RunState& rs, const RunArrays& a) {
  const bool fit = is_fit(rs);
  const bool offsets = any_offset(rs);
  std::string_view heading;
  int underline = 0;
  if (fit && offsets) {
    heading = "    X-vars            Y-var             Case-var          Offset";
    underline = 78;
  } else if (fit) {
    heading = "    X-vars            Y-var             Case-var";
    underline = 52;
  } else if (offsets) {
    heading = "    X-vars            Y-var             Offset";
    underline = 60;
  } else {
    heading = "    X-vars            Y-var";
    underline = 34;
  }
  newlin();
  wrtlin(heading);
  // `underline` counts the four leading blanks, so 52 means 48 underscores.
  wrtlin(Line().A("    ").A(std::string(static_cast<std::size_t>(underline - 4), '_')).str());

  // Without a case variable the offset takes over column 41. Its field is 20 wide, so it ends at
  // 59 + 20 - 1 = 78 or at 41 + 20 - 1 = 60, the two underline lengths used with offsets.
  const int offset_column = fit ? 59 : 41;
  // Keeps a.mnames(t) within the array: a negative nterm gives no rows, and one that is too large
  // stops at the last name.
  const auto nterm = static_cast<int>(std::clamp<std::int64_t>(rs.nterm, 0, a.mnames.size()));
  for (int t = 1; t <= nterm; ++t) {
    TableRow row;
    row.place(5, a.mnames(t).view(), name_width);
    if (t == 1) {
      row.place(23, rs.yname.view(), name_width);
      if (fit) row.place(case_column, rs.casnam(1).view(), name_width);
      if (offsets) row.place(offset_column, rs.offnam(1).view(), offset_width);
    } else if (t == 2) {
      if (rs.ioff(2) != 0) {
        row.place(offset_column, rs.offnam(2).view(), offset_width);
      } else if (fit && rs.ncasev == 2) {
        row.place(case_column, rs.casnam(2).view(), name_width);
      }
    } else if (t == 3 && rs.ioff(3) != 0) {
      row.place(offset_column, rs.offnam(3).view(), offset_width);
    }
    wrtlin(row.str());
  }
  newlin();
}

// The flags are tested in the order iuni, ibiv, itri, and with none set nothing is written. Only
// the bivariate and trivariate lines are followed by a blank line.
void kind_line(const RunState& rs) {
  if (rs.iuni != 0) {
    wrtlin("    Univariate model");
    return;
  }
  if (rs.ibiv != 0) {
    wrtlin(rs.icorr != 0 ? "    Correlated bivariate model" : "    Independent bivariate model");
  } else if (rs.itri != 0) {
    wrtlin(rs.icorr != 0 ? "    Correlated trivariate model" : "    Independent trivariate model");
  } else {
    return;
  }
  newlin();
}

// A binary response is described by its link alone, without a family word. Any link other than
// cloglog and probit reads as logit.
std::string_view binary_link_words(Link link, bool first) {
  if (link == Link::cloglog) return first ? " complementary log-log" : "/complementary log-log";
  if (link == Link::probit) return first ? " probit" : "/probit";
  return first ? " logit" : "/logit";
}

// The words of response r's family and link; the first response's words
// begin with a blank, the others' with a slash. An ordered response takes
// its link word from the first response, as all ordered responses share it.
void collect_response_words(const RunState& rs, int r, bool with_ordered) {
  const bool first = r == 1;
  const Family family = rs.family(r);
  if (family == Family::binary) {
    wrtln2(binary_link_words(rs.link(r), first));
  } else if (family == Family::poisson) {
    wrtln2(first ? " Poisson" : "/Poisson");
  } else if (family == Family::linear) {
    wrtln2(first ? " linear" : "/linear");
  } else if (with_ordered && family == Family::ordered) {
    wrtln2(first ? " ordered" : "/ordered");
    wrtln2(rs.link(1) == Link::probit ? " probit" : " logit");
  }
}

// Builds one line from the pieces, for example "    Standard probit/linear" for a binary probit
// response and a linear one. Two case variables take precedence over `idep`, so such a model reads
// Multilevel even if it is also dependent. A second line follows only when ifit is 0 or 3.
void structure_lines(const RunState& rs) {
  if (rs.ncasev == 2) {
    wrtln2("    Multilevel");
  } else if (rs.idep != 0) {
    wrtln2("    Dependent");
  } else {
    wrtln2("    Standard");
  }
  collect_response_words(rs, 1, true);
  if (rs.iuni == 0) collect_response_words(rs, 2, true);
  // With `false` an ordered third response adds no words to the line.
  if (rs.itri != 0) collect_response_words(rs, 3, false);
  newlin();

  if (is_fit(rs)) {
    wrtln2("    Gaussian random effects");
    if (rs.endtyp == Endpoints::both) {
      wrtln2(", with endpoints");
    } else if (rs.endtyp == Endpoints::left) {
      wrtln2(", with left endpoint");
    } else if (rs.endtyp == Endpoints::right) {
      wrtln2(", with right endpoint");
    }
    newlin();
  } else if (is_fefit(rs)) {
    wrtln2("    Fixed effects");
    newlin();
  }
}

void count_line(std::string_view label, std::int32_t value) { wrtlin(Line().A(label).I(7, value).str()); }
void df_line(std::string_view label, std::int32_t value) { wrtlin(Line().A(label).I(5, value).str()); }

void counts(const RunState& rs) {
  count_line("    Number of observations             = ", rs.nobs);
  // Other kinds of fit show the number of observations only.
  if (!is_fit(rs) && !is_fefit(rs)) return;
  if (rs.ncasev == 1) {
    count_line("    Number of cases                    = ", rs.ncase(1));
  } else {
    count_line("    Number of level 2 cases            = ", rs.ncase(1));
    count_line("    Number of level 3 cases            = ", rs.ncase(2));
  }
}

// A fixed-effects fit (ifit 3) gets no rows beyond the X-var and cutpoint ones, even with a linear
// response. Scale and endpoint rows belong to the random-effects fit alone, the latter only if the
// model has endpoints.
void degrees_of_freedom(const RunState& rs) {
  df_line("    X-var df           = ", rs.dfx);
  if (rs.iord != 0) df_line("    Cutpoint df        = ", rs.dfcut);
  const bool linear = rs.family(1) == Family::linear || rs.family(2) == Family::linear || rs.family(3) == Family::linear;
  if (rs.ifit == 1) {
    if (linear) df_line("    Sigma df           = ", rs.dfsig);
  } else if (is_fit(rs)) {
    if (linear) df_line("    Sigma df           = ", rs.dfsig);
    df_line("    Scale df           = ", rs.dfscale);
    if (rs.endtyp != Endpoints::none) df_line("    Endpoint df        = ", rs.dfend);
  }
}

}  // namespace

void dismod(const RunState& rs, const RunArrays& arrays) {
  // Must come first: after this test the sections print the fit's names and counts without
  // checking again that the model is valid.
  if (rs.ifit == -1) {
    wrtlin("    *** WARNING *** THE CURRENT MODEL IS INVALID");
    return;
  }
  variable_table(rs, arrays);
  kind_line(rs);
  structure_lines(rs);
  if (rs.ifit == 1 && rs.robust != 0) {
    wrtlin("    Robust standard errors");
    newlin();
  }
  newlin();
  counts(rs);
  newlin();
  degrees_of_freedom(rs);
  // The log likelihood and its residual degrees of freedom are left out after a fixed-effects fit.
  if (!is_fefit(rs)) {
    newlin();
    wrtlin(Line()
               .A("    Log likelihood = ")
               .G(18, 8, rs.loglik)
               .A(" on ")
               .I(7, rs.dfres)
               .A(" residual degrees of freedom")
               .str());
  }
  newlin();
}

}  // namespace tovik
