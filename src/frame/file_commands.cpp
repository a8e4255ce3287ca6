#include "frame/file_commands.hpp"

#include <cstdint>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/command_reader.hpp"
#include "frame/writers.hpp"

namespace tovik {
namespace {

constexpr int max_file_name = 120;

// The first argument as a file name of at most 120 characters: the first
// token after the command word, on the command's own line or on a
// continuation line. Returns false (after the message) when it is too long;
// `name` is empty when there is no argument.
bool file_argument(CommandLine& comlin, std::string& name) {
  int istart = 0, iend = 0, found = 0;
  next(istart, iend, 4, comlin, found);
  name.clear();
  if (found == 0) return true;
  if (iend - istart + 1 > max_file_name) {
    wrtlin("    *** ERROR *** FILE NAME CANNOT BE MORE THAN 120 CHARACTERS");
    return false;
  }
  name = std::string(token_text(comlin, istart, iend));
  return true;
}

// A file that one channel writes, opened on a second one, would be written
// from two offsets at once (or, for INPUT, read as it grows): refused.
void report_written_elsewhere(const FileHolder& holder, const std::string& name) {
  wrtlin("    *** ERROR *** FILE IS BEING WRITTEN AS " + channel_role(holder.unit) + ": " + name);
}

// Opens a listing file; a file that cannot be written, the very file
// commands are read from, or a file another channel writes, is reported
// instead of silently doing nothing or destroying what is there.
void open_listing_file(CommandLine& comlin, int unit, const char* default_name, std::int32_t* flag) {
  std::string name;
  if (!file_argument(comlin, name)) return;
  if (name.empty()) name = default_name;
  const FileHolder holder = file_holder(unit, pad_to(name, max_file_name));
  int ierr = 0;
  opnfil(unit, pad_to(name, max_file_name), OpenStatus::unknown, ierr);
  if (flag != nullptr) *flag = 1;
  if (ierr == 2 && holder.writing) {
    report_written_elsewhere(holder, name);
  } else if (ierr == 2) {
    wrtlin("    *** ERROR *** FILE IS BEING READ AND CANNOT BE WRITTEN: " + name);
  } else if (ierr != 0) {
    wrtlin("    *** ERROR *** FILE CANNOT BE OPENED: " + name);
  }
}

}  // namespace

void input(CommandLine& comlin) {
  std::string name;
  const bool named = file_argument(comlin, name);
  // The line is finished in the input it came from.
  finish_command_line(comlin);
  if (!named) return;
  if (name.empty()) {
    wrtlin("    *** ERROR *** NO FILE NAME GIVEN");
    return;
  }
  const std::string padded = pad_to(name, max_file_name);
  const FileHolder holder = file_holder(chans.inpunit, padded);
  if (holder.writing) {
    report_written_elsewhere(holder, name);
    return;
  }
  int ierr = 0;
  // A failed open must leave the current command file connected, so the new
  // file goes on the INPUT channel only when it is not that channel's file.
  opnfil(chans.inpunit, padded, OpenStatus::old, ierr);
  if (ierr != 0) {
    wrtlin("    *** ERROR *** FILE DOES NOT EXIST");
    return;
  }
  chans.comunit = chans.inpunit;
}

void output(CommandLine& comlin) { open_listing_file(comlin, chans.outunit, "tovik.log", nullptr); }
void trace(CommandLine& comlin) { open_listing_file(comlin, chans.trcunit, "tovik.trace", &chans.trcflag); }
void resid(CommandLine& comlin) { open_listing_file(comlin, chans.resunit, "tovik.res", &chans.resflag); }
void timer(CommandLine& comlin) { open_listing_file(comlin, chans.timunit, "tovik.time", &chans.timflag); }

void help(int& k) {
  wrtscr("    The on-line help is no longer available");
  wrtscr("    See the User Manual at docs/commands.md");
  k = 0;
}

}  // namespace tovik
