#include "app/tovik_main.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/command_step.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/run_state.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

// The run's arrays. Their contents are undefined until the data commands and
// the fits write them, so none of them is initialised: a run that never
// reads data never touches the (large) data array.
struct RunStorage {
  std::unique_ptr<Name50[]> mnames, name;
  std::unique_ptr<double[]> x, beta;
  std::unique_ptr<std::int32_t[]> ilev, ipos;

  RunArrays views() const {
    const std::int64_t maxvar = data_space.maxvar;
    const std::int64_t maxpar = data_space.maxpar;
    return RunArrays{Span1<double>(x.get(), data_space.maxdat), Span1<double>(beta.get(), maxpar * (maxpar + 5)),
                     Span1<Name50>(name.get(), maxvar),         Span1<Name50>(mnames.get(), maxvar),
                     Span1<std::int32_t>(ilev.get(), maxvar),   Span1<std::int32_t>(ipos.get(), maxvar)};
  }
};

template <class T>
bool allocate(std::unique_ptr<T[]>& p, std::int64_t n) {
  try {
    p = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void write_stamps(const Stamp& start, const Stamp& finish) {
  const std::string start_line = pad_to(stamp_line("Start:  ", start), 80);
  const std::string finish_line = pad_to(stamp_line("Finish: ", finish), 80);
  const bool screen = chans.terse == 0;
  const bool timefile = chans.timflag == 1;
  if (screen) {
    newlns();
    wrtscr(start_line);
  }
  if (timefile) wrtflq(start_line);
  if (screen) wrtscr(finish_line);
  if (timefile) wrtflq(finish_line);
  if (screen) {
    newlns();
    wrtscr(finish_line);
  }
  if (timefile) {
    newlnq();
    wrtflq(finish_line);
  }
}

// Out of memory at the start: the screen gets the message, and standard
// error as well when it is another place (a terse run, the host).
void start_failure(const char* text) {
  wrtscr(text);
  if (!screen_is_standard_error()) wrterr(text);
}

// A failure of the message-passing layer ends the run: its line goes to the
// listing and to standard error as every error that stops a run does, and
// another process than 0 says it on its own standard error.
void mpi_failure(const char* what, int ierror) {
  const std::string text = Line().A(what).I(9, ierror).str();
  wrtend(text);
  wrterr_off_root(text);
}

// A command that ended in an exception on this process leaves the others
// waiting for it in their next collective operation: with several
// processes the run ends on all of them here.
void end_every_process() {
  if (mpi_info.nprocs <= 1) return;
  int ierror = 0;
  mpi_abort(mpi_comm_world, 1, ierror);
}

// The run itself; returns 1 when it could not start.
int carry_out_run(std::int32_t& done, std::int32_t dat, std::int32_t obs, std::int32_t var, std::int32_t par,
                  std::int32_t version, std::int32_t terse, std::int32_t input, std::string_view file) {
  chans.terse = 0;
  data_space.maxdat = dat;
  data_space.maxobs = obs;
  data_space.maxvar = var;
  data_space.maxpar = par;

  if (version != 0) {
    begin();
    wrtscr("Tovik version 6.0");
    done = 1;
    return 0;
  }
  if (terse != 0) chans.terse = 1;

  begin();
  if (input != 0) {
    int ierr = 0;
    std::string name(trim_text(file));
    opnfil(chans.priunit, name, OpenStatus::old, ierr);
    if (ierr != 0) {
      wrtscr("Error in attempting to open input file:");
      wrtscr(name);
      done = 1;
      return 1;
    }
  } else {
    bind_stdin(chans.priunit);
  }

  // The arrays may be had on one process and not on another: the processes
  // learn their ranks first and then agree on what failed, so that all of
  // them end the run together.
  RunStorage run;
  const std::int64_t maxvar = data_space.maxvar;
  const std::int64_t maxpar = data_space.maxpar;
  bool tables = allocate(run.mnames, maxvar) && allocate(run.name, maxvar);
  bool data = true;
  if (tables) {
    data = allocate(run.x, data_space.maxdat);
    tables = !data || (allocate(run.beta, maxpar * (maxpar + 5)) && allocate(run.ilev, maxvar) &&
                       allocate(run.ipos, maxvar));
  }
  constexpr const char* no_data = " Failed to allocate space for X";
  constexpr const char* no_tables = " Failed to allocate space for the variable table or the results";

  int ierror = 0;
  mpi_comm_size(mpi_comm_world, mpi_info.nprocs, ierror);
  if (ierror != 0) {
    mpi_failure(" Error in mpi_comm_size, ierror = ", ierror);
    done = 1;
    return 1;
  }
  mpi_comm_rank(mpi_comm_world, mpi_info.myrank, ierror);
  if (ierror != 0) {
    mpi_failure(" Error in mpi_comm_rank, ierror = ", ierror);
    done = 1;
    return 1;
  }
  const Agreement all_data = agree(data);
  const Agreement all_tables = all_data.everywhere ? agree(tables) : Agreement{};
  if (!all_data.everywhere || !all_tables.everywhere) {
    start_failure(!all_data.everywhere ? no_data : no_tables);
    failure_off_root(data, all_data, no_data);
    failure_off_root(tables, all_tables, no_tables);
    done = 1;
    return 1;
  }
  Stamp start{};
  if (mpi_info.myrank == 0) start = local_stamp();

  RunArrays arrays = run.views();
  mark_start_of_run();
  done = 0;
  try {
    while (done == 0) tovikm(arrays, done);
  } catch (const std::bad_alloc&) {
    const std::string text = "    *** ERROR *** OUT OF MEMORY: THE RUN ENDS HERE";
    wrtend(text);
    wrterr_off_root(text);
    end_every_process();
  } catch (const std::exception& e) {
    const std::string text = std::string("    *** ERROR *** INTERNAL ERROR: ") + e.what();
    wrtend(text);
    wrterr_off_root(text);
    end_every_process();
  }
  done = 1;

  mpi_finalize(ierror);
  if (ierror != 0) {
    mpi_failure(" Error in mpi_finalize, ierror = ", ierror);
    return 1;
  }
  if (mpi_info.myrank == 0) write_stamps(start, local_stamp());
  return 0;
}

}  // namespace

int tovik_main(std::int32_t& done, std::int32_t dat, std::int32_t obs, std::int32_t var, std::int32_t par,
               std::int32_t version, std::int32_t terse, std::int32_t input, std::string_view file) {
  clear_run_status();
  const int started = carry_out_run(done, dat, obs, var, par, version, terse, input, file);
  // Every channel the run opened (the command file, INPUT and data files
  // included) is closed however it ended, so the next run starts clean; the
  // last writes to them count in the run's status.
  close_all_channels();
  if (started != 0) return 1;
  // A launcher of several processes ends them all as soon as one ends with
  // a failure status, and process 0 may then be cut off in the middle of
  // its listing: the run's status is process 0's to tell, after it.
  return mpi_info.myrank == 0 ? run_status() : 0;
}

}  // namespace tovik
