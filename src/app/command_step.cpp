/*
 * Carries out a script's commands: each call of tovikm reads a line, comind turns its first six
 * characters into a slot number, and dispatch calls the handler of that slot. The settings live in
 * one static run record that outlives the call, so a command acts on later ones, the fits above
 * all, through the flags it leaves there. The first call also fills the command table and sets the
 * defaults, and mark_start_of_run makes the next call do so again. The work arrays, in contrast,
 * belong to a single call. After a READ the same call may go on to further lines.
 */
#include "app/command_step.hpp"

#include <memory>
#include <new>

#include "data/data_commands.hpp"
#include "fit/model.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/command_reader.hpp"
#include "frame/file_commands.hpp"
#include "frame/model_commands.hpp"
#include "frame/settings_commands.hpp"
#include "frame/writers.hpp"
#include "reports/display.hpp"

namespace tovik {
namespace {

RunState the_run_state;
CommandTable the_command_table;
bool first_step = true;

// The step's own work arrays; their contents are never read before written,
// so they are allocated without being touched.
struct StepArrays {
  // y has room for four values per observation, the others for one; allocate and work must agree
  // on these lengths.
  std::unique_ptr<double[]> y, feest, fese;
  std::unique_ptr<std::int32_t[]> risk;

  // Reports failure by its result instead of letting the exception out, because tovikm has to
  // compare the outcome with the other processes before anyone gives up.
  bool allocate() {
    try {
      const std::int64_t maxobs = data_space.maxobs;
      y = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(4 * maxobs));
      risk = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(maxobs));
      feest = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(maxobs));
      fese = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(maxobs));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The spans only borrow the arrays, so they hold good while this StepArrays lives, and only
  // after allocate has returned true. The lengths are read again from data_space, so maxobs must
  // not change in between.
  StepWork work() const {
    const std::int64_t maxobs = data_space.maxobs;
    return StepWork{Span1<double>(y.get(), 4 * maxobs), Span1<std::int32_t>(risk.get(), maxobs),
                    Span1<double>(feest.get(), maxobs), Span1<double>(fese.get(), maxobs)};
  }
};

void set_up(RunState& rs) {
  begin();
  scrset(0);
  filini();
  comlst(the_command_table);
  defalt(rs);
  if (chans.terse == 0) {
    newlns();
    wrtscr("                         Welcome to TOVIK (version 6.0)");
    newlns();
  }
  chans.trcflag = 0;
  chans.resflag = 0;
  chans.timflag = 0;
}

// The FIT, LFIT and FEFIT pre-steps.
void pre_fit(RunState& rs) {
  // The kind of the previous fit is kept before it is overwritten. ifit is 0 for FIT, 1 or 2 for
  // LFIT, 3 for FEFIT, and -1 after defalt while there has been none.
  rs.ifitp = rs.ifit;
  rs.ifit = 0;
  // With true, a scale the user has given (scag not 0) is left alone.
  poisson_rule(rs, true);
}
void pre_lfit(RunState& rs) {
  rs.ifitp = rs.ifit;
  bool offsets = rs.ioff(1) == 1 || rs.ioff(2) == 1 || rs.ioff(3) == 1;
  // An ordered model or an offset on any of the three responses gives 2, everything else 1.
  rs.ifit = (rs.iord == 1 || offsets) ? 2 : 1;
}
void pre_fefit(RunState& rs) {
  rs.ifitp = rs.ifit;
  // A fixed-effects fit is univariate; a bivariate or trivariate flag left
  // from MODEL must not survive beside iuni.
  rs.iuni = 1;
  rs.ibiv = 0;
  rs.itri = 0;
  rs.ifit = 3;
}

// FACTOR and TRANSFORM end the run when the variable table is full; the
// handler has listed the error, which stops the run.
bool ends_for_lack_of_slots(std::int32_t full) {
  if (full == 1) end_run_on_error("    *** ERROR *** TOO MANY VARIABLES");
  return full == 1;
}

// The views of the run record and the run's arrays that the data commands
// work through.
DataStore data_store(RunState& rs, const RunArrays& a) {
  return DataStore{a.x, a.name, a.ipos, a.ilev, rs.nvars, rs.nobs, rs.ncol, rs.maxcol, rs.iread};
}
ModelRoles model_roles(RunState& rs) {
  return ModelRoles{rs.yname,  rs.ygiven, rs.rname, rs.rgiven, rs.casnam,
                    rs.cgiven, rs.ncasev, rs.iuni,  rs.ibiv,  rs.itri};
}

// DATA after data were read starts a new analysis.
void data_command(RunState& rs, const RunArrays& a) {
  // defalt puts iread back to 0, so a second DATA directly after this one does not reset the
  // settings again.
  if (rs.iread == 1) {
    wrtlin("    --- new analysis begins");
    defalt(rs);
  }
  data(rs.comlin, a.name, rs.nvars, rs.idatag, rs.connam);
}

// FAMILY o for the first response makes the model ordered, and a bivariate
// one takes first derivatives.
void family_command(RunState& rs) {
  familyf(rs.comlin, rs.family, response_labels(), 3);
  if (rs.family(1) == Family::ordered) {
    rs.iord = 1;
    // This looks at ibiv as it stands now, so der1 is set here only if the model was already
    // bivariate when FAMILY came.
    if (rs.ibiv == 1) rs.der1 = 1;
  }
}

void nvar_command(RunState& rs) {
  // A pair of its own: the variable capacity may be below two.
  Array1<std::int32_t, 2> terms{{rs.nx1, rs.nx2}};
  numlp(rs.comlin, terms, response_labels(), 2);
  rs.nx1 = terms(1);
  rs.nx2 = terms(2);
}

// The model letter gives the flags of the number of responses (the settings
// derive that number from them, model_kind.hpp).
void model_command(RunState& rs) {
  modelf(rs.comlin, rs.modlet);
  // At most one of the three flags ends up as 1, which also clears those of an earlier MODEL.
  rs.iuni = rs.modlet == ModelLetter::univariate ? 1 : 0;
  rs.ibiv = rs.modlet == ModelLetter::bivariate ? 1 : 0;
  rs.itri = rs.modlet == ModelLetter::trivariate ? 1 : 0;
}

void constant_command(RunState& rs, const RunArrays& a) {
  std::int32_t count = 0;  // the number of names is not wanted here
  multi_var(rs.comlin, rs.connam, response_labels(), 3, a.name, rs.nvars, rs.iread, count);
}

// Carries out the slot's command; returns true when the run ends.
bool dispatch(Slot slot, RunState& rs, RunArrays& a, StepArrays& step) {
  const Labels& labels = response_labels();
  CommandLine& c = rs.comlin;
  DataStore store = data_store(rs, a);
  ModelRoles roles = model_roles(rs);
  StepWork work = step.work();
  std::int32_t full = 0;  // FACTOR and TRANSFORM: out of variable slots
  switch (slot) {
    case Slot::alpha: argrel(c, rs.alpha); break;
    case Slot::approx: meil(c, rs.approx, rs.maxit); break;
    case Slot::arithmetic: arithm(c, rs.arith); break;
    case Slot::case_: case_command(c, rs.casnam, rs.cgiven, rs.iread, a.name, rs.nvars, labels, 2, rs.ncasev); break;
    case Slot::convergence: argrel(c, rs.conver); break;
    case Slot::data: data_command(rs, a); break;
    case Slot::delete_: delete_command(c, store, roles); break;
    case Slot::display: disp(rs, a); break;
    case Slot::endpoints: endpts(c, rs.endtyp, rs.endpt0, rs.endpt1, rs.family); break;
    case Slot::factor:
      factor(c, store, full);
      return ends_for_lack_of_slots(full);
    case Slot::fit:
      pre_fit(rs);
      model(rs, a, work);
      break;
    case Slot::help: {
      int k = static_cast<int>(slot);
      help(k);
      break;
    }
    case Slot::histogram: hist(c, store); break;
    case Slot::initial:
      inits(c, rs.initv);
      // Marks initv as given; defalt and defini withdraw the values by clearing this flag, not the
      // values themselves.
      rs.iinit = 1;
      break;
    case Slot::input: input(c); break;
    case Slot::lfit:
      pre_lfit(rs);
      model(rs, a, work);
      break;
    case Slot::look: look(c, store, roles); break;
    case Slot::mass: mass(c, rs.nmass, labels, 3); break;
    case Slot::maximum: iter(c, rs.maxit); break;
    case Slot::offset: offset(c, rs.offnam, rs.ioff, rs.iread, a.name, rs.nvars, labels, 3); break;
    case Slot::output: output(c); break;
    case Slot::family: family_command(rs); break;
    case Slot::read:
      read(c, rs.nobs, rs.nvars, rs.ncol, rs.idatag, rs.iread, rs.maxcol, a.ipos, a.x, a.ilev, rs.inext);
      break;
    case Slot::scale: multi_scale(c, rs.scale, labels, 3, rs.scag); break;
    case Slot::stop:
      scrset(1);
      return true;
    case Slot::tolerance: argrel(c, rs.tol); break;
    case Slot::transform:
      trans(c, store, roles, full);
      return ends_for_lack_of_slots(full);
    case Slot::yvariate: yvar(c, rs.yname, a.name, rs.nvars, rs.idatag, rs.iread, rs.ygiven); break;
    case Slot::link: linkf(c, rs.link, labels, 3); break;
    case Slot::rvariate: rvar(c, rs.rname, a.name, rs.nvars, rs.idatag, rs.iread, rs.rgiven); break;
    case Slot::correlated: argcar(c, rs.icorr); break;
    case Slot::rho: multi_rho(c, rs.rho, labels, 3, rs.rhog); break;
    case Slot::trace: trace(c); break;
    case Slot::robust: argcar(c, rs.robust); break;
    case Slot::ordered: argcar(c, rs.iord); break;
    case Slot::cutpoints:
      inits(c, rs.cutv);
      // The same kind of mark for the cut points, but only defalt clears it: RESTART goes through
      // defini, which leaves icutg as it is.
      rs.icutg = 1;
      break;
    case Slot::sigma: multi_sigma(c, rs.sigma, labels, 3, rs.sigg); break;
    case Slot::nvar: nvar_command(rs); break;
    case Slot::model: model_command(rs); break;
    case Slot::constant: constant_command(rs, a); break;
    case Slot::default_: defalt(rs); break;
    case Slot::residuals: resid(c); break;
    case Slot::dependent: argcar(c, rs.idep); break;
    case Slot::eqscale: argcar(c, rs.ieqs); break;
    case Slot::der1: argcar(c, rs.der1); break;
    case Slot::fefit:
      pre_fefit(rs);
      model(rs, a, work);
      break;
    case Slot::timer: timer(c); break;
    case Slot::quadrature: quads(c, rs.cquad); break;
    case Slot::restart: defini(rs); break;
    case Slot::none:
    case Slot::comment: break;
  }
  return false;
}

}  // namespace

// The run record and first_step are static, so a second run in the same process would otherwise
// start from the settings the first one left.
void mark_start_of_run() { first_step = true; }

// Handlers take the number of labels to use as a separate argument: CASE and NVAR pass 2, the
// others 3. The array is a local static, so the reference stays valid.
const Array1<Name50, 3>& response_labels() {
  static const Array1<Name50, 3> labels{{Name50("first"), Name50("second"), Name50("third")}};
  return labels;
}

// Serves the start of a run, DEFAULT, and DATA after data were read. Names, starting values and
// cut points are not wiped; the flags that say they were given (ygiven, rgiven, cgiven, ioff,
// iinit, icutg) go to 0 instead.
void defalt(RunState& rs) {
  rs.alpha = 0.01;
  rs.approx = 5;
  rs.arith = Arithmetic::fast;
  rs.cgiven.fill(0);
  rs.ncase.fill(0);
  rs.conver = 5.0e-5;
  rs.idatag = 0;
  rs.endtyp = Endpoints::none;
  rs.endpt0 = 0.0;
  rs.endpt1 = 0.0;
  rs.ifit = -1;
  rs.nmass.fill(12);
  rs.maxit = 100;
  rs.iread = 0;
  rs.scale.fill(1.0);
  rs.tol = 1.0e-6;
  rs.ygiven = 0;
  rs.ibiv = 0;
  rs.ioff.fill(0);
  rs.iinit = 0;
  rs.link.fill(Link::logit);
  rs.icorr = 1;
  rs.robust = 0;
  rs.iord = 0;
  rs.icutg = 0;
  rs.sigma.fill(1.0);
  rs.sigg.fill(0);
  rs.nx1 = 0;
  rs.family.fill(Family::binary);
  rs.itri = 0;
  rs.rgiven = 0;
  rs.nx2 = 0;
  rs.iuni = 1;
  rs.rho.fill(0.0);
  rs.idep = 0;
  rs.ieqs = 0;
  rs.scag.fill(0);
  rs.rhog.fill(0);
  rs.der1 = 0;
  rs.cquad = QuadratureRule::gaussian;
}

void defini(RunState& rs) {
  rs.iinit = 0;
  rs.sigma.fill(1.0);
  rs.sigg.fill(0);
  rs.scale.fill(1.0);
  rs.scag.fill(0);
  // Has to follow the fill of scale with 1.0, which would otherwise overwrite the 0.5 of a Poisson
  // response.
  poisson_rule(rs, false);
  rs.rho.fill(0.0);
  rs.rhog.fill(0);
  rs.nx1 = 0;
  rs.nx2 = 0;
}

// Sets the starting scale of Poisson responses to 0.5. With only_ungiven a scale whose scag is not
// 0 is kept: for Poisson responses 1 and 2 with only scag(2) set, scale(1) becomes 0.5 and
// scale(2) stays.
void poisson_rule(RunState& rs, bool only_ungiven) {
  auto start = [&](int k) {
    if (!only_ungiven || rs.scag(k) == 0) rs.scale(k) = 0.5;
  };
  for (int k = 1; k <= 3; ++k) {
    if (rs.family(k) == Family::poisson) start(k);
  }
  // With two case variables or a DEPENDENT model the second scale also follows the first
  // response's family, whatever family(2) says.
  if (rs.family(1) == Family::poisson && (rs.ncasev == 2 || rs.idep == 1)) start(2);
}

void comlst(CommandTable& t) {
  struct Entry {
    Slot slot;
    const char* word;
  };
  static constexpr Entry entries[] = {
      {Slot::alpha, "alpha"},       {Slot::approx, "approx"},     {Slot::arithmetic, "arithm"},
      {Slot::case_, "case"},        {Slot::comment, "commen"},    {Slot::convergence, "conver"},
      {Slot::data, "data"},         {Slot::delete_, "delete"},    {Slot::display, "displa"},
      {Slot::endpoints, "endpoi"},  {Slot::factor, "factor"},     {Slot::fit, "fit"},
      {Slot::help, "help"},         {Slot::histogram, "histog"},  {Slot::initial, "initia"},
      {Slot::input, "input"},       {Slot::lfit, "lfit"},         {Slot::look, "look"},
      {Slot::mass, "mass"},         {Slot::maximum, "maximu"},    {Slot::offset, "offset"},
      {Slot::output, "output"},     {Slot::family, "family"},     {Slot::read, "read"},
      {Slot::scale, "scale"},       {Slot::stop, "stop"},         {Slot::tolerance, "tolera"},
      {Slot::transform, "transf"},  {Slot::yvariate, "yvaria"},   {Slot::link, "link"},
      {Slot::rvariate, "rvaria"},   {Slot::correlated, "correl"}, {Slot::rho, "rho"},
      {Slot::trace, "trace"},       {Slot::ordered, "ordere"},    {Slot::cutpoints, "cutpoi"},
      {Slot::sigma, "sigma"},       {Slot::nvar, "nvar"},         {Slot::model, "model"},
      {Slot::constant, "consta"},   {Slot::default_, "defaul"},   {Slot::dependent, "depend"},
      {Slot::eqscale, "eqscal"},    {Slot::der1, "der1"},         {Slot::fefit, "fefit"},
      {Slot::quadrature, "quadra"}, {Slot::restart, "restar"}};
  // Slots without an entry stay blank, and comind passes over blank ones. Words are cut to six
  // characters because comind compares no more than that.
  t.fill(FixedText<6>());
  for (const Entry& e : entries) t(static_cast<int>(e.slot)) = e.word;
}

// Leaves k at 0 both for a blank line and for an unknown command, but only the latter prints an
// error.
void comind(int& k, const CommandTable& comtab, CommandLine& comlin) {
  k = 0;
  if (comlin.cols(1, 6) == "      ") return;
  // A lone c before a blank is a comment; the line itself is rewritten, so its columns 3 to 6 are
  // lost.
  if (comlin(1) == 'c' && comlin(2) == ' ') {
    for (int i = 1; i <= 6; ++i) comlin(i) = "commen"[i - 1];
  }
  FixedText<6> key(comlin.cols(1, 6));
  // Drops the start of an argument that falls within the six columns: "mass 12" gives "mass 1",
  // which becomes "mass".
  if (key(4) == ' ') {
    key(5) = ' ';
    key(6) = ' ';
  } else if (key(5) == ' ') {
    key(6) = ' ';
  }
  struct Abbreviation {
    const char* key;
    const char* word;
  };
  // Settles short forms before the table is searched: "tran" becomes "transf" and "con" becomes
  // "conver", so CONSTANT cannot be shortened to three letters.
  static const Abbreviation abbreviations[] = {
      {"mas", "mass"},    {"ord", "ordina"},   {"ordi", "ordina"},  {"ordin", "ordina"}, {"fam", "family"},
      {"fami", "family"}, {"famil", "family"}, {"sca", "scale"},    {"scal", "scale"},   {"lin", "link"},
      {"tra", "transf"},  {"tran", "transf"},  {"trans", "transf"}, {"sig", "sigma"},    {"sigm", "sigma"},
      {"nva", "nvar"},    {"con", "conver"},   {"conv", "conver"},  {"conve", "conver"}};
  for (const auto& a : abbreviations) {
    if (key == std::string_view(a.key)) {
      key = a.word;
      break;
    }
  }
  std::string_view first3 = comlin.cols(1, 3);
  // Three matching letters are normally enough, but "tra" fits both trace and transf, and "con"
  // both conver and consta, so these need the whole key.
  bool prefix_allowed = first3 != "ord" && first3 != "tra" && first3 != "con" && first3 != "fix" && first3 != "sca";
  for (int i = 1; i <= command_table_size; ++i) {
    const FixedText<6>& entry = comtab(i);
    if (entry.is_blank()) continue;
    // Both tests are made slot by slot, so an earlier slot sharing three letters wins over an
    // exact match further on. A new word that shares its first three letters with another needs
    // its prefix in the exclusions above.
    if (key == entry || (prefix_allowed && entry.cols(1, 3) == first3)) {
      k = i;
      return;
    }
  }
  wrtlin("    *** ERROR *** NO SUCH COMMAND");
}

// Sets done to 1 when the run is over; with 0 the caller can call again for the next command.
void tovikm(RunArrays& arrays, std::int32_t& done) {
  StepArrays step;
  done = 0;
  RunState& rs = the_run_state;
  if (first_step) {
    first_step = false;
    set_up(rs);
  }
  // The processes agree on the work arrays before any of them reads the
  // next command line, which all of them must then take part in reading.
  const bool allocated = step.allocate();
  const Agreement all = agree(allocated);
  // One process without memory ends the run for all of them, including those whose own allocation
  // succeeded.
  if (!all.everywhere) {
    constexpr std::string_view text = "    *** ERROR *** NOT ENOUGH MEMORY FOR THE WORK ARRAYS OF A COMMAND";
    wrtend(text);
    failure_off_root(allocated, all, text);
    done = 1;
    return;
  }
  rs.inext = 0;
  for (;;) {
    int err = 0;
    int eof = 0;
    getlin(rs.comlin, 0, rs.inext, err, eof);
    // A line that could not be read ends only this step, since done is still 0; the end of the
    // input ends the run.
    if (err == 1) return;
    if (eof == 1) {
      done = 1;
      return;
    }
    int k = 0;
    comind(k, the_command_table, rs.comlin);
    if (k == 0) return;
    const Slot slot = static_cast<Slot>(k);
    if (dispatch(slot, rs, arrays, step)) {
      done = 1;
      return;
    }
    // READ and INPUT finish their lines themselves, before the command
    // input goes on with inline data or another file.
    if (slot != Slot::read && slot != Slot::input) finish_command_line(rs.comlin);
    // After READ the step goes on: with the next line when the data were
    // read, and with the line that ended inline data even when READ failed.
    if (slot != Slot::read || (rs.iread != 1 && rs.inext != 1)) return;
  }
}

}  // namespace tovik
