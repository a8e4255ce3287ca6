// READ: fills the data array from a data file or from the inline lines that
// follow the command, then packs it column by column.
//
// While reading, x has h = maxdat / (k + 1) rows, k the declared variables:
// value v of observation i lies at element i + v*h, column 1 being left for
// the constant. Packing moves every column down to leading dimension nobs in
// place; nobs < h makes the forward move safe, so no second copy of the data
// is ever made.
#include <algorithm>
#include <cstring>
#include <string>

#include "data/data_commands.hpp"
#include "data/readob.hpp"
#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/command_reader.hpp"
#include "frame/format.hpp"
#include "frame/mpi_stubs.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

constexpr int max_file_name = 120;
// Columns a data line may use; 131 and 132 would be cut off unseen.
constexpr int usable_columns = CommandLine::size() - 2;

void broadcast_int(std::int32_t& value) {
  int ierror = 0;
  mpi_bcast(&value, 1, mpi_integer, 0, mpi_comm_world, ierror);
}

void too_many_observations(std::int32_t k, std::int64_t h) {
  wrtlin("    *** ERROR *** TOO MANY OBSERVATIONS IN DATA FILE");
  wrtlin(Line().A("    With ").I(3, k).A(" variables, the maximum number of observations is ").I(7, h));
}

// The data channel is closed however the reading of a file ends.
struct DataFileGuard {
  ~DataFileGuard() { clsfil(chans.datunit); }
};

// Reads the observations of a data file; false after the message of a
// failure. nobs counts the complete observations.
bool read_file(std::string_view file, std::int32_t k, std::int64_t h, Span1<double> x, std::int64_t& nobs) {
  std::int32_t ierr = 0;
  {
    int open_err = 0;
    opnfil(chans.datunit, file, OpenStatus::old, open_err);
    ierr = open_err;
  }
  broadcast_int(ierr);  // only process 0 knows whether the open worked
  if (ierr != 0) {
    wrtlin("    *** ERROR *** CANNOT OPEN FILE");
    return false;
  }
  DataFileGuard close_on_exit;
  if (h <= 0) {
    too_many_observations(k, h);
    return false;
  }
  ObservationBuffer buffer;
  std::int32_t eof = 0, err = 0;
  std::int64_t i = 1;
  if (mpi_info.myrank == 0) {
    for (; i <= h; ++i) {
      int e = 0, r = 0;
      readob(x, h, i, k, chans.datunit, e, r, buffer);
      eof = e;
      err = r;
      if (eof == 1 || err == 1) break;
    }
  }
  broadcast_int(err);
  broadcast_int(eof);
  if (err == 1) {
    wrtlin("    *** ERROR *** ERROR READING DATA");
    wrtlin(Line().A("    Data element in column ").I(2, buffer.failed_value).A(" of row ").I(7, i).A(" is invalid"));
    return false;
  }
  if (eof == 0) {
    too_many_observations(k, h);
    return false;
  }
  nobs = i - 1;
  return true;
}

// A token as the listing can show it: a NUL would end the line there.
std::string shown(std::string_view token) {
  std::string text;
  for (char c : token) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text += c;
    }
  }
  return text;
}

// readln (eof 1 at the end of the input, 2 at a record without end), and
// whether the record went beyond the usable columns: a longer record would
// otherwise be cut to the line without a word.
void read_data_line(CommandLine& line, int& eof, std::int32_t& too_long) {
  eof = 0;
  too_long = 0;
  if (mpi_info.myrank == 0) {
    std::string record;
    const Record got = read_record(chans.comunit, record);
    if (got == Record::read) {
      too_long = text_length(record) > usable_columns ? 1 : 0;
      line = record;
    } else {
      eof = got == Record::unbounded ? 2 : 1;
      line = CommandLine();
    }
  }
  int ierror = 0;
  mpi_bcast(line.data(), CommandLine::size(), mpi_character, 0, mpi_comm_world, ierror);
  mpi_bcast(&eof, 1, mpi_integer, 0, mpi_comm_world, ierror);
  mpi_bcast(&too_long, 1, mpi_integer, 0, mpi_comm_world, ierror);
}

// Reads the inline data lines; false after the message of a failure. The
// line that ends the data stays in comlin with inext = 1.
bool read_inline(CommandLine& comlin, std::int32_t k, std::int64_t h, Span1<double> x, std::int32_t& inext,
                 std::int64_t& nobs) {
  wrtscr(chans.comunit == chans.priunit ? "   --- please type data items separated by spaces" : "   --- data follows");
  if (h <= 0) {
    too_many_observations(k, h);
    return false;
  }
  std::int64_t i = 1;
  std::int32_t v = 1;
  for (;;) {
    int eof = 0;
    std::int32_t too_long = 0;
    read_data_line(comlin, eof, too_long);
    if (eof == 2) {
      command_input_without_end();  // what came before it is no whole data set
      return false;
    }
    if (eof == 1) break;
    if (calpha(comlin.cols(1, 1))) {
      inext = 1;
      break;
    }
    wrtfil(comlin.view());
    if (too_long == 1) {
      wrtlin("    *** ERROR *** DATA LINE TOO LONG");
      wrtlin("    Use the continuation symbol [&] at the end of the line to be continued.");
      return false;
    }
    int istart = 0, iend = 0, found = 0;
    for (int from = 1;; from = iend + 1) {
      next(istart, iend, from, comlin, found);
      if (found == 0) break;
      std::string_view token = token_text(comlin, istart, iend);
      double value = 0.0;
      int err = 0;
      charel(value, token, err);
      // The number reader stops at a NUL as at the end of a text; in data
      // it is no character of a number.
      if (err == 1 || token.find('\0') != std::string_view::npos) {
        wrtlin("    *** ERROR *** ERROR READING DATA");
        wrtlin(Line().A("    Non-numeric characters found [").A(shown(token)).A("] while reading measurement ").I(6, i));
        return false;
      }
      x(i + v * h) = value;
      if (++v <= k) continue;
      if (i == h) {
        too_many_observations(k, h);
        return false;
      }
      ++i;
      v = 1;
      break;  // the rest of the line after a complete observation is dropped
    }
  }
  nobs = i - 1;
  return true;
}

// From the reading layout to leading dimension nobs, the constant in front.
void pack(Span1<double> x, std::int64_t h, std::int64_t nobs, std::int64_t ncol) {
  std::fill(x.data(), x.data() + nobs, 1.0);
  for (std::int64_t c = 2; c <= ncol; ++c) {
    std::memmove(&x((c - 1) * nobs + 1), &x((c - 1) * h + 1), static_cast<std::size_t>(nobs) * sizeof(double));
  }
}

void broadcast_data(Span1<double> x, std::int64_t total) {
  if (mpi_info.nprocs <= 1) return;
  // Pieces whose counts fit the 32-bit count of a broadcast.
  constexpr std::int64_t piece = 50'000'000;
  int ierror = 0;
  std::int64_t whole = total / piece;
  for (std::int64_t p = 0; p < whole; ++p) {
    mpi_bcast(&x(p * piece + 1), static_cast<int>(piece), mpi_double_precision, 0, mpi_comm_world, ierror);
  }
  std::int64_t rest = total - whole * piece;
  if (rest != 0) {
    mpi_bcast(&x(whole * piece + 1), static_cast<int>(rest), mpi_double_precision, 0, mpi_comm_world, ierror);
  }
}

}  // namespace

void read(CommandLine& comlin, std::int32_t& nobs, std::int32_t& nvars, std::int32_t& ncol, std::int32_t& idatag,
          std::int32_t& iread, std::int32_t& maxcol, Span1<std::int32_t> ipos, Span1<double> x,
          Span1<std::int32_t> ilev, std::int32_t& inext) {
  std::int32_t t = 0;
  if (chans.timflag == 1) clock("READ", t, 1);
  inext = 0;
  const std::int32_t k = nvars;
  // The file name and the rest of its line first, as a continuation line
  // belongs to READ even when READ is refused. Without a file name nothing
  // is left on the line, and the inline data follow.
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, comlin, found);
  const std::string file = found == 1 ? std::string(token_text(comlin, istart, iend)) : std::string();
  if (found == 1) finish_command_line(comlin);
  if (idatag == 0) {
    wrtlin("    *** ERROR *** DATA COMMAND MUST BE GIVEN FIRST");
    return;
  }
  if (found == 1 && file.size() > static_cast<std::size_t>(max_file_name)) {
    wrtlin("    *** ERROR *** FILE NAME CANNOT BE MORE THAN 120 CHARACTERS");
    return;
  }
  const std::int64_t h = data_space.maxdat / (static_cast<std::int64_t>(k) + 1);
  std::int64_t count = 0;
  bool ok = found == 1 ? read_file(file, k, h, x, count) : read_inline(comlin, k, h, x, inext, count);
  std::int32_t observations = static_cast<std::int32_t>(count);
  broadcast_int(observations);
  if (ok && observations == 0) {
    // Nothing to pack, and no capacity of derived columns to work out.
    wrtlin("    *** ERROR *** NO OBSERVATIONS IN DATA");
    ok = false;
  }
  if (!ok) {
    iread = 0;
    nvars = k;
    return;
  }
  nobs = observations;
  newlin();
  wrtlin(Line().A("    ").I(7, nobs).A(" observations in dataset"));
  newlin();
  nvars = k + 1;
  ncol = nvars;
  pack(x, h, nobs, ncol);
  broadcast_data(x, static_cast<std::int64_t>(nobs) * ncol);
  for (std::int32_t i = 1; i <= nvars; ++i) {
    ipos(i) = i;
    ilev(i) = 1;
  }
  iread = 1;
  idatag = 0;
  maxcol = static_cast<std::int32_t>(data_space.maxdat / nobs - 1);
  if (chans.timflag == 1) clock("", t, 2);
}

}  // namespace tovik
