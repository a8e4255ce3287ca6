/*
 * Puts out the run's text lines, builds lines from pieces, and keeps the run's error status and
 * time stamps. Pieces collect in the shared fildat buffer until a finishing writer or a line ender
 * sends them to its channel and empties the buffer. That buffer is common to the channels, so a
 * piece goes out on whichever of them finishes a line first. The error flag stays set until
 * clear_run_status, which must come before each new run.
 */
#include "frame/writers.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "frame/blocks.hpp"
#include "frame/channels.hpp"
#include "frame/fixed_text.hpp"
#include "frame/format.hpp"

namespace tovik {
namespace {

// The finishing writers share one rule: a pending part goes in front, the
// joined line is cut to 80 characters, and the pending line is cleared.
template <class ChannelWriter>
void finish_line(std::string_view text, ChannelWriter write) {
  // With nothing pending the text is written trimmed but not cut; the limit of 80 applies to
  // joined lines.
  if (fildat.fillen == 0) {
    write(trim_text(text));
    return;
  }
  // The pending part is taken by its recorded length and not trimmed, so a piece such as "x = "
  // keeps the blank before the value that follows.
  std::string joined(fildat.filtxt.view().substr(0, static_cast<std::size_t>(fildat.fillen)));
  joined += text;
  std::string line = pad_to(joined, 80);
  write(trim_text(line));
  fildat.fillen = 0;
}

// Ends a started line if there is one and writes a blank line otherwise. Two calls in a row after
// a piece therefore give the piece and then one blank line.
template <class ChannelWriter, class BlankWriter>
void end_line(ChannelWriter write, BlankWriter blank) {
  if (fildat.fillen == 0) {
    blank();
  } else {
    write(fildat.filtxt.view().substr(0, static_cast<std::size_t>(fildat.fillen)));
    fildat.fillen = 0;
  }
}

bool run_ended_on_error = false;

}  // namespace

void wrtlin(std::string_view text) {
  std::string_view t = trim_text(text);
  // The screen gets this text alone, whereas the file line also carries any pending pieces in
  // front.
  if (chans.terse == 0) wrtscr(t);
  wrtfil(t);
}

void wterse(std::string_view text) {
  if (chans.terse == 1) wrtscr(trim_text(text));
}

void wrtfl2(std::string_view text) {
  if (fildat.fillen == 0) {
    fildat.filtxt = text;
    fildat.fillen = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 80));
    return;
  }
  // The old part is copied out first because its view points into filtxt, which is overwritten
  // below. Lengths stop at 80: 70 pending characters and 20 new ones leave fillen at 80.
  std::string joined(fildat.filtxt.view().substr(0, static_cast<std::size_t>(fildat.fillen)));
  joined += text;
  fildat.filtxt = joined;
  fildat.fillen = static_cast<std::int32_t>(std::min<std::size_t>(joined.size(), 80));
}

void wrtln2(std::string_view text) {
  prompt(text);
  wrtfl2(text);
}

void wrtfil(std::string_view text) { finish_line(text, wrtfln); }
void wrtfit(std::string_view text) { finish_line(text, wrtflt); }
void wrtfir(std::string_view text) { finish_line(text, wrtflr); }
void wrtlit(std::string_view text) { wrtfit(trim_text(text)); }
void wrtlir(std::string_view text) { wrtfir(trim_text(text)); }

void newlin() {
  if (chans.terse == 0) newlns();
  end_line(wrtfln, newlnf);
}
void newlit() { end_line(wrtflt, newlnt); }
void newlir() { end_line(wrtflr, newlnr); }
void newliq() { end_line(wrtflq, newlnq); }

// Drops a pending piece without writing it.
void filini() { fildat.fillen = 0; }

void wrtend(std::string_view text) {
  wrtlin(text);
  end_run_on_error(text);
}

void end_run_on_error(std::string_view text) {
  run_ended_on_error = true;
  // The screen has shown it unless terse; standard error then only gets it
  // when it is another place.
  if (chans.terse == 1 || !screen_is_standard_error()) wrterr(trim_text(text));
}

// Lost output is asked for at the time of the call, so a write that fails while channels are being
// closed counts only if this is called afterwards.
int run_status() { return run_ended_on_error || output_lost() ? 1 : 0; }

void clear_run_status() {
  run_ended_on_error = false;
  clear_output_lost();
}

Stamp local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return Stamp{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string stamp_line(std::string_view label, const Stamp& s) {
  auto two = [](int v) {
    std::string d = std::to_string(v);
    return d.size() < 2 ? "0" + d : d;
  };
  Line line;
  line.A(label)
      .A(2, two(s.hour))
      .A(":")
      .A(2, two(s.minute))
      .A(":")
      .A(2, two(s.second))
      .A(" on ")
      .A(2, two(s.day))
      .A("/")
      .A(2, two(s.month))
      .A("/")
      .A(4, std::to_string(s.year));
  return line.str();
}

namespace {
// The platform's millisecond counter: 32 bits wide, wrapping modulo 2^31.
constexpr std::int64_t counter_modulus = std::int64_t{1} << 31;
constexpr std::int32_t counter_rate = 1000;

// The steady clock has no meaningful zero, so only differences between two counts are of use. The
// remainder lies between 0 and 2^31 - 1 and fits the 32-bit result.
std::int32_t millisecond_counter() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<std::int32_t>(ms % counter_modulus);
}
}  // namespace

std::string elapsed_line(std::int64_t milliseconds) {
  // Single precision, as the stamps have always been computed.
  float seconds = static_cast<float>(milliseconds) / static_cast<float>(counter_rate);
  // Rounding to whole seconds comes before the split, so 59600 ms gives 1min 0sec and not 60sec;
  // 3725400 ms gives 1hr 2min 5sec.
  auto s = static_cast<std::int64_t>(std::lround(seconds));
  Line line;
  line.A("time = ").I(3, s / 3600).A("hr ").I(2, (s % 3600) / 60).A("min ").I(2, s % 60).A("sec");
  return line.str();
}

// The caller must keep t unchanged between the two calls, since mode 1 stores the start count
// there and any other mode subtracts it.
void clock(std::string_view label, std::int32_t& t, int mode) {
  std::int32_t end_count = 0;
  std::string_view stamp_label;
  if (mode == 1) {
    t = millisecond_counter();
    stamp_label = "begin: ";
  } else {
    end_count = millisecond_counter();
    stamp_label = "end:   ";
  }
  Stamp now = local_stamp();
  if (mode == 1) wrtflq(pad_to(label, 80));
  wrtflq(pad_to(stamp_line(stamp_label, now), 80));
  if (mode != 1) {
    // The counter wraps; a difference across the wrap is still the time that passed.
    std::int64_t diff = (static_cast<std::int64_t>(end_count) - t) % counter_modulus;
    // With a start of 2147483600 and an end of 352 the difference is -2147483248, and adding 2^31
    // gives the true 400 ms. This holds for steps shorter than 2^31 ms, a little under 25 days.
    if (diff < 0) diff += counter_modulus;
    wrtflq(pad_to(elapsed_line(diff), 80));
    newliq();
  }
}

}  // namespace tovik
