#pragma once
// The ".env" environment file: KEY=VALUE lines that preset environment variables.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace client {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

// The assignments of an environment file, in file order. Blank lines and "#" comments are
// skipped, an "export " before the name is allowed; values may be bare (trimmed, ending at
// " #"), in single quotes (literal) or in double quotes (with \n \t \r \" \\ \$ escapes).
// A line that is none of these is skipped.
EnvEntries parse_env_file(std::string_view text);

// Finds ".env" in `start` or the nearest parent that has one, and sets every variable it
// assigns that is not set yet. A missing or unreadable file changes nothing.
void load_env_file(const std::filesystem::path& start);

}  // namespace client
