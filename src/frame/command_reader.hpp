#pragma once
// Reading the command language at the level of lines and tokens, and the
// hand-made number readers the commands use.

#include <cstdint>
#include <string_view>

#include "frame/fixed_text.hpp"

namespace tovik {

// One command line from the current command channel, with prompt, echo,
// listing copy, length check and lower-casing.
void getlin(CommandLine& line, int cont, int noread, int& err, int& eof);

// The end of the run at a record of the command input that has no line end
// within any bound (an endless stream): the input is read no further.
void command_input_without_end();

// The next blank-separated token from column ipos on; reads continuation
// lines at "&". found = 0 and istart = iend = 0 when there is none.
void next(int& istart, int& iend, int ipos, CommandLine& line, int& found);

// Reads the continuation lines that a command has left unread: a command
// that stops short of a token beginning with "&" still owns the lines it
// announces, so they are listed and never carried out as commands.
void finish_command_line(CommandLine& line);

// A token as a double / a 32-bit integer; err = 1 when it is not one.
void charel(double& value, std::string_view text, int& err);
void chaint(std::string_view text, std::int32_t& value, int& err);

// The single argument of the simple settings commands.
void argrel(CommandLine& line, double& value);
void argint(CommandLine& line, std::int32_t& value, std::int32_t& old);
void argcar(CommandLine& line, std::int32_t& sw);

// Columns istart..iend of a line (the text of a token).
inline std::string_view token_text(const CommandLine& line, int istart, int iend) {
  return line.cols(istart, iend);
}

}  // namespace tovik
