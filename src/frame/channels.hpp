#pragma once
// The channel layer: numbered text channels over the platform's files, the
// per-channel line writers, the command-line and data readers, and three
// character routines. Every channel routine acts on process 0 only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

// ---- character routines ----
bool calpha(std::string_view c);
// Deletes every "$" (the rest moves left, blanks fill the end) and lowers A-Z,
// within the text up to its length.
void lower(char* text, int n);
void lcase(char* text, int n);
void scrset(int mode);

// ---- writers: one line, a blank line, or a prompt without a line end ----
void wrtscr(std::string_view text);
void wrtfln(std::string_view text);
void wrtflt(std::string_view text);
void wrtflr(std::string_view text);
void wrtflq(std::string_view text);
void wrtfaq(std::string_view text);
void newlns();
void newlnf();
void newlnt();
void newlnr();
void newlnq();
void prompt(std::string_view text);

// The standard error stream, for what must be seen even in a terse run.
void wrterr(std::string_view text);
// True when the screen and the standard error stream are one file (a
// terminal, or both sent to the same place): a line shown on the screen
// need not be repeated on standard error.
bool screen_is_standard_error();

// A failure on this process that process 0 may not share (an allocation,
// which may fail on one process alone), on this process's own standard error
// stream; process 0's messages reach the screen and the listing instead.
void wrterr_off_root(std::string_view text);

// ---- agreement of the processes ----
// Where one process may fail alone (an allocation), the processes sum a
// failure flag before they go on, so that all of them take the same branch
// and none is left waiting for another in a collective operation. With one
// process no flag is summed.
struct Agreement {
  bool everywhere = true;  // ok held on every process
  bool on_root = true;     // ok held on process 0, whose messages are listed
};
Agreement agree(bool ok);
inline bool on_every_process(bool ok) { return agree(ok).everywhere; }
// After agree: the message of a process that failed where process 0 did not
// (process 0 lists the failure it shares), on its own standard error.
void failure_off_root(bool ok, const Agreement& all, std::string_view text);

// What a channel is to the user, for messages: "THE OUTPUT FILE",
// "THE TRACE FILE", "THE SCREEN", ...
std::string channel_role(int unit);

// ---- open and close ----
enum class OpenStatus { old, unknown };
// ierr: 0 opened; 1 the open failed (missing file, a directory, no access);
// 2 refused because another channel holds the file: the one commands or data
// are being read from, or a regular file that another channel (the screen
// included) is writing. The channel keeps the file it had.
void opnfil(int unit, std::string_view name, OpenStatus status, int& ierr);
void clsfil(int unit);
bool channel_open(int unit);
// The channel other than `unit` that holds the named file open, found as
// opnfil finds it (the same device and inode), and whether that channel
// writes it. unit 0 when none does. A file that is not a regular file (a
// terminal, /dev/null) counts as held only by channels reading it.
struct FileHolder {
  int unit = 0;
  bool writing = false;
};
FileHolder file_holder(int unit, std::string_view name);
// Hands what a channel holds to the platform (a no-op on a channel that is
// not open).
void flush_channel(int unit);
// Binds a channel to the process's standard input (the console program
// without a command file).
void bind_stdin(int unit);
// Closes every channel: the end of a run leaves nothing open for the next.
void close_all_channels();

// ---- failed writes ----
// A write or flush that fails is reported once per channel, on standard error
// and on the screen while that works, and the run is marked as having lost
// output. A new run starts with nothing lost.
bool output_lost();
void clear_output_lost();

// ---- readers ----
// A record longer than this without a line end is no text the system reads:
// an endless stream (/dev/zero) must not hold the run.
constexpr std::size_t max_record_bytes = std::size_t{1} << 24;

enum class Record { read, end_of_file, unbounded };
// One record up to its line end whatever bytes it holds (a NUL included),
// without the line end and a CR before it. At most `keep` bytes are kept;
// the rest of a longer record is read past. A record that runs beyond
// max_record_bytes is `unbounded`, and the channel reads as ended from then
// on. For readers that scan whole records themselves.
Record read_record(int unit, std::string& record, std::size_t keep = max_record_bytes);
// One record into a fixed-length line, blank-padded or cut; eof = 1 at the
// end of the file, 2 after a record without end (the input ends there), both
// with an all-blank line. The line and eof are broadcast afterwards.
void readln(int unit, char* line, int n, int& eof);

}  // namespace tovik
