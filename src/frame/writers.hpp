#pragma once
// The writers the rest of the system calls to put out a line: the message
// writer (screen and output file), its terse counterpart, the trace writer,
// the writers that build one output line from pieces, the line enders and the
// time stamps. The pending partial line lives in fildat.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

void wrtlin(std::string_view text);
void wterse(std::string_view text);
void wrtln2(std::string_view text);
void wrtfl2(std::string_view text);
void wrtfil(std::string_view text);
void wrtfit(std::string_view text);
void wrtfir(std::string_view text);
void wrtlit(std::string_view text);
void wrtlir(std::string_view text);
void newlin();
void newlit();
void newlir();
void newliq();
void filini();

// An error that ends the run: its message goes to the listing as every
// message does (wrtlin) and also to standard error, so that a terse run and
// the host show it, and the run's status becomes 1.
void wrtend(std::string_view text);
// The same for an error whose handler has written the listing's message.
void end_run_on_error(std::string_view text);
// 0 while the run goes in order; 1 once an error has ended it or a write has
// failed (the console program's exit status, and what the host can read).
int run_status();
void clear_run_status();

// Time stamps on the time file: mode 1 begins a timed step (t keeps the start
// count), mode 2 ends it with the elapsed time.
void clock(std::string_view label, std::int32_t& t, int mode);

// "time = ...hr ..min ..sec" for an elapsed count of milliseconds.
std::string elapsed_line(std::int64_t milliseconds);

// The local date and time as the stamps print them.
struct Stamp {
  int year, month, day, hour, minute, second;
};
Stamp local_stamp();
// "hh:mm:ss on dd/mm/yyyy" after a label, as one line.
std::string stamp_line(std::string_view label, const Stamp& s);

}  // namespace tovik
