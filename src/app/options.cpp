/*
 * Turns the program's arguments into the sizes and switches of one run and starts it. The
 * arguments are read from left to right, and an option's value may use up the arguments behind it,
 * so the loop index is shared by reference with the routine that fetches values. The
 * message-passing layer is started before the options are read, and an invalid option ends the
 * program with status 1 before the run begins.
 */
#include "app/options.hpp"

#include <cstdio>
#include <string_view>

#include "app/tovik_main.hpp"
#include "frame/command_reader.hpp"
#include "frame/mpi_stubs.hpp"

namespace tovik {
namespace {

void error_line(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
}

// The part before the first "=" is lower-cased, the rest keeps its case.
std::string normalise_argument(std::string arg) {
  for (char& c : arg) {
    if (c == '=') break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return arg;
}

// An argument matches when it begins with the word, bare or behind "-" or "/". What follows the
// word is not looked at, so "data=5" selects "dat" too.
bool matches(std::string_view arg, std::string_view word) {
  auto starts = [&](std::string_view prefix) { return arg.substr(0, prefix.size()) == prefix; };
  return starts(word) || starts("-" + std::string(word)) || starts("/" + std::string(word));
}

// The value of the option at args[i]: in the same argument after "=", or in
// the next one (after a lone "=", or behind a leading "="). Values are kept
// whole: a file name is never cut to another name.
bool get_arg_value(std::size_t& i, const std::vector<std::string>& args, const std::string& arg, std::string& value) {
  // Moves the caller's index on, so that the option loop does not take the value for another
  // option.
  auto next_argument = [&](std::string& out) {
    if (i + 1 >= args.size()) {
      error_line("No value give for argument " + arg);
      return false;
    }
    out = args[++i];
    return true;
  };
  std::size_t eq = arg.find('=');
  if (!arg.empty() && arg.back() == '=') return next_argument(value);
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
    return true;
  }
  if (!next_argument(value)) return false;
  // "dat = 500" comes as three arguments and needs this second fetch; "dat =500" comes as two and
  // loses its "=" below.
  if (value == "=") return next_argument(value);
  if (!value.empty() && value[0] == '=') value = value.substr(1);
  return true;
}

bool capacity(const std::string& value, const char* upper, std::int32_t& out) {
  std::int32_t v = 0;
  int err = 0;
  std::string_view text(value);
  // Trailing blanks are cut first. For a value of blanks only, npos + 1 wraps to 0 and the text is
  // empty.
  chaint(text.substr(0, text.find_last_not_of(' ') + 1), v, err);
  if (err != 0) {
    error_line(std::string("Invalid value given for ") + upper);
    return false;
  }
  if (v <= 0) {
    error_line(std::string(upper) + " value must be greater than zero");
    return false;
  }
  // Stored only after both tests, so a rejected value leaves the target as it was.
  out = v;
  return true;
}

}  // namespace

bool read_options(const std::vector<std::string>& args, ConsoleOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string arg = normalise_argument(args[i]);
    std::string value;
    if (matches(arg, "version")) {
      o.version = 1;
    } else if (matches(arg, "terse")) {
      o.terse = 1;
    } else if (matches(arg, "input")) {
      o.input = 1;
      if (!get_arg_value(i, args, arg, value)) return false;
      o.file = value;
    } else {
      struct Capacity {
        const char* word;
        const char* upper;
        std::int32_t* target;
      };
      const Capacity capacities[] = {{"dat", "DAT", &o.dat}, {"obs", "OBS", &o.obs}, {"var", "VAR", &o.var},
                                     {"par", "PAR", &o.par}};
      // The first matching word takes the argument; one that matches none is passed over without a
      // message. A repeated option overwrites the earlier value.
      for (const Capacity& c : capacities) {
        if (!matches(arg, c.word)) continue;
        if (!get_arg_value(i, args, arg, value) || !capacity(value, c.upper, *c.target)) return false;
        break;
      }
    }
  }
  return true;
}

int main_program(const std::vector<std::string>& args) {
  int ierror = 0;
  mpi_init(ierror);
  if (ierror != 0) {
    std::fprintf(stderr, " Error in mpi_init, ierror = %9d\n", ierror);
    return 1;
  }
  ConsoleOptions o;
  if (!read_options(args, o)) return 1;
  std::int32_t done = 0;
  return tovik_main(done, o.dat, o.obs, o.var, o.par, o.version, o.terse, o.input, o.file);
}

}  // namespace tovik
