#pragma once
// The client's command line: an optional `-c`/`--config PATH` and the help option.

#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace client {

struct CommandLine {
    std::optional<std::string> config;
};

// The parsed options, or the exit status when the program ends here: 0 after printing the
// help on `out`, 2 after printing a usage error and the usage on `err`.
std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv,
                                                  std::ostream& out, std::ostream& err);

}  // namespace client
