#include "frame/channels.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "frame/blocks.hpp"
#include "frame/fixed_text.hpp"
#include "frame/mpi_stubs.hpp"

namespace tovik {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

struct Channel {
  std::unique_ptr<std::FILE, FileCloser> owned;
  std::FILE* fp = nullptr;  // owned.get(), or a standard stream
  bool reading = false;
  bool regular = false;  // a regular file (not a terminal or a device)
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;             // as opened, for the report of a failed write
  bool write_reported = false;  // a failed write has been reported
  bool input_ended = false;     // a record without end was met: nothing more is read
};

// The run-time library's table of connected channels. Unit 0 is the standard
// error stream and the screen unit the standard output; both are always open.
std::map<int, Channel>& table() {
  static std::map<int, Channel> channels;
  return channels;
}

// What the run lost: the screen is no channel of the table, so its report
// is kept here, and whether any write failed at all.
struct LostOutput {
  bool any = false;
  bool screen_reported = false;
};
LostOutput& lost() {
  static LostOutput state;
  return state;
}

std::FILE* stream_of(int unit) {
  if (unit == 0) return stderr;
  if (unit == chans.scrunit && chans.scrunit != 0) return stdout;
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second.fp;
}

bool on_root() { return mpi_info.myrank == 0; }

bool same_file(int fd_a, int fd_b) {
  struct stat a {}, b {};
  return ::fstat(fd_a, &a) == 0 && ::fstat(fd_b, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string what_failed(int unit) {
  if (unit == chans.scrunit) return channel_role(unit) + " (STANDARD OUTPUT)";
  auto it = table().find(unit);
  return it == table().end() ? channel_role(unit) : channel_role(unit) + " " + it->second.name;
}

void write_line(int unit, std::string_view text);

// The first failed write of a channel is told on standard error and, unless
// the screen is the channel that failed or is that same stream, on the
// screen; later failures of the channel add nothing.
void report_failed_write(int unit, int error) {
  if (unit == 0) return;  // nowhere left to tell it
  lost().any = true;
  bool* reported = &lost().screen_reported;
  if (unit != chans.scrunit) {
    auto it = table().find(unit);
    if (it == table().end()) return;
    reported = &it->second.write_reported;
  }
  if (*reported) return;
  *reported = true;
  const std::string message =
      "    *** ERROR *** CANNOT WRITE " + what_failed(unit) + ": " + std::strerror(error);
  wrterr(message);
  if (unit != chans.scrunit && !screen_is_standard_error()) write_line(chans.scrunit, message);
}

void write_text(int unit, std::string_view text, bool end_line, bool flush) {
  if (!on_root()) return;
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return;
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (ok && end_line) ok = std::fputc('\n', f) != EOF;
  if (ok && flush) ok = std::fflush(f) == 0;
  if (!ok) report_failed_write(unit, errno != 0 ? errno : EIO);
}

void write_line(int unit, std::string_view text) { write_text(unit, text, true, true); }

// The channel other than `unit` that holds the file with this status.
FileHolder holder_of(int unit, const struct stat& st) {
  for (const auto& [u, ch] : table()) {
    if (u == unit || ch.dev != st.st_dev || ch.ino != st.st_ino) continue;
    if (ch.reading) return FileHolder{u, false};
    if (ch.regular) return FileHolder{u, true};
  }
  struct stat out {};
  if (unit != chans.scrunit && S_ISREG(st.st_mode) && ::fstat(fileno(stdout), &out) == 0 &&
      out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
    return FileHolder{chans.scrunit, true};
  }
  return FileHolder{};
}

// Closes a channel's file, telling a failure of the last write as a failed
// write of that channel.
void close_channel(int unit, Channel& ch) {
  std::FILE* f = ch.owned.release();
  if (f == nullptr) return;
  errno = 0;
  if (std::fclose(f) != 0 && !ch.reading) report_failed_write(unit, errno != 0 ? errno : EIO);
}

}  // namespace

bool calpha(std::string_view c) {
  if (c.empty()) return false;
  char ch = c[0];
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '$';
}

void lower(char* text, int n) {
  int len = text_length(std::string_view(text, static_cast<std::size_t>(n)));
  int out = 0;
  for (int i = 0; i < len; ++i) {
    char ch = text[i];
    if (ch == '$') continue;
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    text[out++] = ch;
  }
  for (int i = out; i < len; ++i) text[i] = ' ';
}

void lcase(char* text, int n) {
  int len = text_length(std::string_view(text, static_cast<std::size_t>(n)));
  for (int i = 0; i < len; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
}

void scrset(int /*mode*/) {}

void wrtscr(std::string_view text) { write_line(chans.scrunit, text); }
void wrtfln(std::string_view text) { write_line(chans.outunit, text); }
void wrtflt(std::string_view text) { write_line(chans.trcunit, text); }
void wrtflr(std::string_view text) { write_line(chans.resunit, text); }
void wrtflq(std::string_view text) { write_line(chans.timunit, text); }
void wrtfaq(std::string_view text) { write_text(chans.timunit, text, false, true); }
void newlns() { write_line(chans.scrunit, " "); }
void newlnf() { write_line(chans.outunit, " "); }
void newlnt() { write_line(chans.trcunit, " "); }
void newlnr() { write_line(chans.resunit, " "); }
void newlnq() { write_line(chans.timunit, " "); }

void prompt(std::string_view text) {
  if (chans.terse == 1) return;
  write_text(chans.scrunit, text, false, false);
}

void wrterr(std::string_view text) {
  if (!on_root()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void wrterr_off_root(std::string_view text) {
  if (on_root()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

Agreement agree(bool ok) {
  if (mpi_info.nprocs <= 1) return Agreement{ok, ok};
  std::int32_t failed[2] = {ok ? 0 : 1, ok || !on_root() ? 0 : 1};
  int ierror = 0;
  mpi_allreduce(failed, failed, 2, mpi_integer, mpi_sum, mpi_comm_world, ierror);
  return Agreement{failed[0] == 0, failed[1] == 0};
}

void failure_off_root(bool ok, const Agreement& all, std::string_view text) {
  if (!ok && all.on_root) wrterr_off_root(text);
}

std::string channel_role(int unit) {
  if (unit == chans.outunit) return "THE OUTPUT FILE";
  if (unit == chans.trcunit) return "THE TRACE FILE";
  if (unit == chans.resunit) return "THE RESIDUAL FILE";
  if (unit == chans.timunit) return "THE TIME FILE";
  if (unit == chans.scrunit) return "THE SCREEN";
  return "THE FILE";
}

bool screen_is_standard_error() { return same_file(fileno(stdout), fileno(stderr)); }

bool channel_open(int unit) { return stream_of(unit) != nullptr; }

void flush_channel(int unit) {
  if (!on_root()) return;
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return;
  errno = 0;
  if (std::fflush(f) != 0) report_failed_write(unit, errno != 0 ? errno : EIO);
}

FileHolder file_holder(int unit, std::string_view name) {
  std::string path(trim_text(name));
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileHolder{};
  return holder_of(unit, st);
}

void opnfil(int unit, std::string_view name, OpenStatus status, int& ierr) {
  if (!on_root()) return;
  ierr = 0;
  std::string path(trim_text(name));
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (path.empty() || (exists && S_ISDIR(st.st_mode)) || (status == OpenStatus::old && !exists)) {
    ierr = 1;
    return;
  }
  auto& channels = table();
  auto current = channels.find(unit);
  if (exists && current != channels.end() && current->second.dev == st.st_dev && current->second.ino == st.st_ino) {
    return;  // already connected to this very file
  }
  // Writing a file from its beginning would destroy what another channel
  // reads from it or has written to it.
  if (status == OpenStatus::unknown && exists && holder_of(unit, st).unit != 0) {
    ierr = 2;
    return;
  }
  std::FILE* f = std::fopen(path.c_str(), status == OpenStatus::old ? "r" : "w");
  if (f == nullptr) {
    ierr = 1;
    return;
  }
  Channel ch;
  ch.owned.reset(f);
  ch.fp = f;
  ch.reading = status == OpenStatus::old;
  ch.name = path;
  if (::fstat(fileno(f), &st) == 0) {
    ch.dev = st.st_dev;
    ch.ino = st.st_ino;
    ch.regular = S_ISREG(st.st_mode);
  }
  if (current != channels.end()) close_channel(unit, current->second);
  channels[unit] = std::move(ch);
}

void bind_stdin(int unit) {
  Channel ch;
  ch.fp = stdin;
  ch.reading = true;
  struct stat st {};
  if (::fstat(fileno(stdin), &st) == 0) {
    ch.dev = st.st_dev;
    ch.ino = st.st_ino;
    ch.regular = S_ISREG(st.st_mode);
  }
  table()[unit] = std::move(ch);
}

void clsfil(int unit) {
  if (!on_root()) return;
  auto it = table().find(unit);
  if (it == table().end()) return;
  close_channel(unit, it->second);
  table().erase(it);
}

void close_all_channels() {
  for (auto& [unit, ch] : table()) close_channel(unit, ch);
  table().clear();
  errno = 0;
  if (std::fflush(stdout) != 0) report_failed_write(chans.scrunit, errno != 0 ? errno : EIO);
}

bool output_lost() { return lost().any; }

void clear_output_lost() { lost() = LostOutput{}; }

Record read_record(int unit, std::string& record, std::size_t keep) {
  record.clear();
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return Record::end_of_file;
  auto it = table().find(unit);
  if (it != table().end() && it->second.input_ended) return Record::end_of_file;
  // A piece at a time, as READ of a large data file spends its time here.
  // fgets stops at a line end but not at a NUL, so the length of a piece is
  // not its strlen: the piece is filled with line ends first, and the first
  // one found is either the record's own (the terminating NUL right after
  // it) or one left standing after fgets' terminating NUL (at the end of the
  // file). No line end at all: a full piece, and the record goes on.
  char piece[512];
  std::size_t length = 0;
  bool any = false;
  bool ended = false;
  while (!ended) {
    std::memset(piece, '\n', sizeof piece);
    if (std::fgets(piece, sizeof piece, f) == nullptr) break;
    any = true;
    const char* found = static_cast<const char*>(std::memchr(piece, '\n', sizeof piece));
    std::size_t n = sizeof piece - 1;
    if (found != nullptr) {
      auto at = static_cast<std::size_t>(found - piece);
      ended = at + 1 < sizeof piece && piece[at + 1] == '\0';
      n = ended ? at : at - 1;
    }
    if (record.size() < keep) record.append(piece, std::min(n, keep - record.size()));
    length += n;
    if (!ended && length > max_record_bytes) {
      if (it != table().end()) it->second.input_ended = true;
      record.clear();
      return Record::unbounded;
    }
  }
  if (!any) return Record::end_of_file;
  if (length == record.size() && !record.empty() && record.back() == '\r') record.pop_back();
  return Record::read;
}

void readln(int unit, char* line, int n, int& eof) {
  if (on_root()) {
    eof = 0;
    std::string record;
    Record got = read_record(unit, record, static_cast<std::size_t>(n));
    if (got == Record::read) {
      std::string padded = pad_to(record, static_cast<std::size_t>(n));
      std::copy(padded.begin(), padded.end(), line);
    } else {
      eof = got == Record::unbounded ? 2 : 1;
      std::fill(line, line + n, ' ');
    }
  }
  int ierror = 0;
  mpi_bcast(line, n, mpi_character, 0, mpi_comm_world, ierror);
  mpi_bcast(&eof, 1, mpi_integer, 0, mpi_comm_world, ierror);
}

}  // namespace tovik
