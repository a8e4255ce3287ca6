#pragma once
// The channel layer: numbered text channels over the platform's files, the
// per-channel line writers, the command-line and data readers, and three
// character routines. Every channel routine acts on process 0 only.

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

// ---- open and close ----
enum class OpenStatus { old, unknown };
// ierr: 0 opened; 1 the open failed (missing file, a directory, no access);
// 2 refused because the file is the one commands or data are being read from.
void opnfil(int unit, std::string_view name, OpenStatus status, int& ierr);
void clsfil(int unit);
bool channel_open(int unit);
// Hands what a channel holds to the platform (a no-op on a channel that is
// not open).
void flush_channel(int unit);
// Binds a channel to the process's standard input (the console program
// without a command file).
void bind_stdin(int unit);
// Closes every channel: the end of a run leaves nothing open for the next.
void close_all_channels();

// ---- readers ----
// One record into a fixed-length line, blank-padded or cut; eof = 1 at the
// end of the file with an all-blank line. The line is broadcast afterwards.
void readln(int unit, char* line, int n, int& eof);
// One record as it stands (without its line end and a CR before it); false
// at the end of the file. For readers that scan whole records themselves.
bool read_record(int unit, std::string& record);

}  // namespace tovik
