#include "frame/channels.hpp"

#include <sys/stat.h>

#include <cstdio>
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
  dev_t dev = 0;
  ino_t ino = 0;
};

// The run-time library's table of connected channels. Unit 0 is the standard
// error stream and the screen unit the standard output; both are always open.
std::map<int, Channel>& table() {
  static std::map<int, Channel> channels;
  return channels;
}

std::FILE* stream_of(int unit) {
  if (unit == 0) return stderr;
  if (unit == chans.scrunit && chans.scrunit != 0) return stdout;
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second.fp;
}

bool on_root() { return mpi_info.myrank == 0; }

void write_line(int unit, std::string_view text) {
  if (!on_root()) return;
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

void write_part(int unit, std::string_view text, bool flush) {
  if (!on_root()) return;
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  if (flush) std::fflush(f);
}

bool same_file_open_for_reading(const struct stat& st) {
  for (const auto& [unit, ch] : table()) {
    if (ch.reading && ch.dev == st.st_dev && ch.ino == st.st_ino) return true;
  }
  return false;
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
void wrtfaq(std::string_view text) { write_part(chans.timunit, text, true); }
void newlns() { write_line(chans.scrunit, " "); }
void newlnf() { write_line(chans.outunit, " "); }
void newlnt() { write_line(chans.trcunit, " "); }
void newlnr() { write_line(chans.resunit, " "); }
void newlnq() { write_line(chans.timunit, " "); }

void prompt(std::string_view text) {
  if (chans.terse == 1) return;
  write_part(chans.scrunit, text, false);
}

bool channel_open(int unit) { return stream_of(unit) != nullptr; }

void flush_channel(int unit) {
  if (!on_root()) return;
  if (std::FILE* f = stream_of(unit)) std::fflush(f);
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
  if (status == OpenStatus::unknown && exists && same_file_open_for_reading(st)) {
    ierr = 2;  // writing it from its beginning would destroy what is being read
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
  if (::fstat(fileno(f), &st) == 0) {
    ch.dev = st.st_dev;
    ch.ino = st.st_ino;
  }
  channels[unit] = std::move(ch);  // closes the file the channel held before
}

void bind_stdin(int unit) {
  Channel ch;
  ch.fp = stdin;
  ch.reading = true;
  struct stat st {};
  if (::fstat(fileno(stdin), &st) == 0) {
    ch.dev = st.st_dev;
    ch.ino = st.st_ino;
  }
  table()[unit] = std::move(ch);
}

void clsfil(int unit) {
  if (!on_root()) return;
  table().erase(unit);
}

void close_all_channels() {
  table().clear();
  std::fflush(stdout);
}

bool read_record(int unit, std::string& record) {
  record.clear();
  std::FILE* f = stream_of(unit);
  if (f == nullptr) return false;
  // Whole records at a time: READ of a large data file spends its time here.
  char chunk[4096];
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, f) != nullptr) {
    any = true;
    std::size_t n = std::strlen(chunk);
    if (n > 0 && chunk[n - 1] == '\n') {
      record.append(chunk, n - 1);
      break;
    }
    record.append(chunk, n);
  }
  if (!any) return false;
  if (!record.empty() && record.back() == '\r') record.pop_back();
  return true;
}

void readln(int unit, char* line, int n, int& eof) {
  if (on_root()) {
    eof = 0;
    std::string record;
    if (read_record(unit, record)) {
      std::string padded = pad_to(record, static_cast<std::size_t>(n));
      std::copy(padded.begin(), padded.end(), line);
    } else {
      eof = 1;
      std::fill(line, line + n, ' ');
    }
  }
  int ierror = 0;
  mpi_bcast(line, n, mpi_character, 0, mpi_comm_world, ierror);
  mpi_bcast(&eof, 1, mpi_integer, 0, mpi_comm_world, ierror);
}

}  // namespace tovik
