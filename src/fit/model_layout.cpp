// The arrangement of the model's columns in x: the terms' columns to the
// front in fit-list order, each response's constant first, and the
// intrinsically aliased factor levels out of the way of the fit.
#include <algorithm>

#include "data/column_tools.hpp"
#include "fit/model_run.hpp"
#include "frame/blocks.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// Moves the block of columns of term t's variable so that it starts at
// column `to`.
void move_term(ModelRun& m, ColumnMoves& moves, std::int32_t t, std::int32_t to) {
  RunState& rs = m.rs;
  std::int32_t from = 0, width = 0;
  fndpos(rs.nvars, m.a.mnames(t), m.a.name, from, m.a.ipos);
  fndlev(rs.nvars, m.a.mnames(t), m.a.name, width, m.a.ilev);
  if (from < 1 || width < 1) return;
  moves.shuffl(from, to, m.a.ipos, width, rs.nvars);
}

// Term t becomes the term at position first (first < t); the terms in
// between move one place on. Its columns move to column `column`.
void bring_forward(ModelRun& m, ColumnMoves& moves, std::int32_t t, std::int32_t first, std::int32_t column) {
  Name50* names = m.a.mnames.data();
  std::rotate(names + first - 1, names + t - 1, names + t);
  move_term(m, moves, first, column);
}

void refresh_levels(ModelRun& m) {
  for (std::int32_t t = 1; t <= m.rs.nterm; ++t) {
    fndlev(m.rs.nvars, m.a.mnames(t), m.a.name, m.levels[static_cast<std::size_t>(t - 1)], m.a.ilev);
  }
}

}  // namespace

void arrange_columns(ModelRun& m) {
  RunState& rs = m.rs;
  std::int32_t timer = 0;
  if (chans.timflag == 1) clock("SHUFFLE", timer, 1);
  // The places are worked out move by move; the data move once, at the end.
  ColumnMoves moves(m.a.x, rs.ncol, rs.nobs);
  for (std::int32_t t = rs.nterm; t >= 1; --t) move_term(m, moves, t, 1);

  // Each response's constant goes first among its terms.
  const bool indexed = m.multivariate() || rs.idep == 1;
  for (std::int32_t t = 1; t <= rs.nterm; ++t) {
    // term is read afresh by each test: a move changes the name at t.
    const Name50& term = m.a.mnames(t);
    if (t > 1 && term == rs.connam(1)) bring_forward(m, moves, t, 1, 1);
    if (indexed && t > rs.nx1 + 1 && term == rs.connam(2)) bring_forward(m, moves, t, rs.nx1 + 1, m.n.m1 + 1);
    if (rs.itri == 1 && t > rs.nx1 + rs.nx2 + 1 && term == rs.connam(3)) {
      bring_forward(m, moves, t, rs.nx1 + rs.nx2 + 1, m.n.m1 + m.n.m2 + 1);
    }
  }
  moves.apply();
  if (chans.timflag == 1) clock("", timer, 2);
  refresh_levels(m);
}

void set_intrinsic_aliasing(ModelRun& m) {
  RunState& rs = m.rs;
  ModelCounts& n = m.n;
  BetaRegions& b = m.beta;
  const std::int64_t npk = static_cast<std::int64_t>(packed_length(n.npar));
  for (std::int32_t k = 1; k <= n.npar; ++k) b.est(k) = b.alias(k) = b.calias(k) = 0.0;
  std::fill(b.cov.begin(), b.cov.begin() + npk, 0.0);

  // A factor loses its last level when a constant or another factor before
  // it already spans that direction; the first factor of a model without a
  // constant keeps all its levels, except in an ordered model, whose cut
  // points play the constant's part.
  bool factor_before = false, constant_before = false;
  std::int32_t j = 1;
  for (std::int32_t t = 1; t <= rs.nterm; ++t) {
    const std::int32_t levels = m.levels[static_cast<std::size_t>(t - 1)];
    if (levels > 1) {
      if (factor_before || constant_before || rs.iord == 1) b.alias(j + levels - 1) = -1.0;
      factor_before = true;
    }
    if (m.a.mnames(t) == rs.connam(1)) constant_before = true;
    j += levels;
  }

  const bool indexed = m.multivariate() || rs.idep == 1;
  n.nalias = 0;
  n.fit_m1 = n.m1;
  n.fit_m2 = n.m2;
  for (std::int32_t k = n.nx; k >= 1; --k) {
    if (alias_code(b.alias(k)) != -1) continue;
    m.parked.park(k);
    ++n.nalias;
    if (!indexed) continue;
    if (k <= n.m1) {
      --n.fit_m1;
    } else if (k <= n.m1 + n.m2) {
      --n.fit_m2;
    }
  }
}

}  // namespace tovik
