#include "fit/fit_record.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/beta_regions.hpp"
#include "frame/blocks.hpp"
#include "frame/run_state.hpp"

namespace tovik {
namespace {

// Columns of each term, from the term's variable: the first of the table
// with the term's name, as the driver found it when it arranged x. Going by
// name rather than by column keeps this right wherever the driver stands
// with its moves of aliased columns.
std::vector<std::int32_t> term_levels(const RunState& rs, const RunArrays& a, std::int64_t nterm) {
  std::vector<std::int32_t> levels;
  levels.reserve(static_cast<std::size_t>(nterm));
  const std::int64_t nvars = std::min<std::int64_t>({rs.nvars, a.ilev.size(), a.name.size()});
  for (std::int64_t t = 1; t <= nterm; ++t) {
    std::int32_t level = 1;
    for (std::int64_t i = 1; i <= nvars; ++i) {
      if (a.name(i) == a.mnames(t)) {
        level = std::max<std::int32_t>(a.ilev(i), 1);
        break;
      }
    }
    levels.push_back(level);
  }
  return levels;
}

}  // namespace

void keep_fit_record(RunState& rs, const RunArrays& a, const ParameterLayout& layout) {
  FitRecord rec;
  const std::int64_t maxpar = data_space.maxpar;
  const std::int64_t nterm = std::clamp<std::int64_t>(rs.nterm, 0, a.mnames.size());
  rec.npar = static_cast<std::int32_t>(std::clamp<std::int64_t>(rs.npar, 0, maxpar));
  // The regions of beta lie maxpar apart; a beta too small for them keeps no
  // parameters rather than reading past its end.
  if (a.beta.size() < maxpar * (maxpar + 5)) rec.npar = 0;

  rec.ifit = rs.ifit;
  rec.terms.assign(a.mnames.begin(), a.mnames.begin() + nterm);
  rec.levels = term_levels(rs, a, nterm);
  rec.layout = layout;
  rec.robust = rs.robust;
  rec.iendpt = rs.iendpt;
  rec.sighat = rs.sighat;

  if (rec.npar > 0) {
    const BetaRegions r = BetaRegions::of(a.beta, data_space.maxpar);
    for (std::int64_t k = 1; k <= rec.npar; ++k) {
      rec.est.push_back(r.est(k));
      rec.alias.push_back(r.alias(k));
      rec.se.push_back(std::sqrt(r.cov(k * (k + 1) / 2)));
    }
  }
  rec.kept = 1;
  rs.fitrec = std::make_shared<const FitRecord>(std::move(rec));
}

}  // namespace tovik
