/*
 * Loads NAME=value lines from the nearest .env file into the process environment. load_env_file
 * climbs from the start directory towards the root and stops at the first such file;
 * parse_env_file turns its text into a list in file order. Variables that are already set win over
 * the file, and for a name listed twice the first entry wins, because setenv is told not to
 * overwrite.
 */
#include "client/env_file.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace client {

namespace {

constexpr std::string_view blanks = " \t";

// The result is a view into the same characters, not a copy. parse_env_file relies on this when it
// computes a value's offset in the full text from its data pointer.
std::string_view trim(std::string_view s) {
    auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Digits and dots are allowed after the first character only: "a.b1" is a name, "1a" is not.
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// A quoted value runs to its closing quote, which may lie on a later line; `pos` is just after
// the opening quote and is left after the closing one.
std::optional<std::string> read_quoted(std::string_view text, std::size_t& pos, char quote) {
    std::string value;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == quote) return value;
        // Escapes work in double quotes only; in single quotes a backslash is an ordinary
        // character.
        if (quote == '"' && c == '\\' && pos < text.size()) {
            char e = text[pos++];
            switch (e) {
                case 'n': value += '\n'; break;
                case 't': value += '\t'; break;
                case 'r': value += '\r'; break;
                case '"':
                case '\\':
                case '$':
                case '\'': value += e; break;
                // An unknown escape keeps its backslash, so \q stays two characters.
                default: value += '\\'; value += e; break;
            }
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

// For a last line without a newline this is the text's size; the caller's eol + 1 then lies past
// the end and stops its loop.
std::size_t end_of_line(std::string_view text, std::size_t pos) {
    auto nl = text.find('\n', pos);
    return nl == std::string_view::npos ? text.size() : nl;
}

}  // namespace

EnvEntries parse_env_file(std::string_view text) {
    EnvEntries entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = end_of_line(text, pos);
        std::string_view line = trim(text.substr(pos, eol - pos));
        // The carriage return of a CRLF line is not among the blanks, so it is cut off here and
        // the blanks before it are trimmed after that.
        if (!line.empty() && line.back() == '\r') line = trim(line.substr(0, line.size() - 1));
        // Moved on before the checks, so a skipped line cannot be read again.
        pos = eol + 1;
        if (line.empty() || line.front() == '#') continue;

        if (line.starts_with("export ")) line = trim(line.substr(7));
        std::size_t name_end = 0;
        if (line.empty() || !is_name_start(line[0])) continue;
        while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
        std::string name{line.substr(0, name_end)};
        std::string_view rest = trim(line.substr(name_end));
        // Blanks around "=" are accepted: "A = b" gives A the value "b".
        if (rest.empty() || rest.front() != '=') continue;
        rest = trim(rest.substr(1));

        if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
            // Re-read from the raw text, as the value may span lines.
            std::size_t after = static_cast<std::size_t>(rest.data() - text.data()) + 1;
            auto value = read_quoted(text, after, rest.front());
            if (!value) break;  // unterminated quote: the rest of the file is its value; skip it
            std::size_t tail_end = end_of_line(text, after);
            std::string_view tail = trim(text.substr(after, tail_end - after));
            if (!tail.empty() && tail.back() == '\r') tail = trim(tail.substr(0, tail.size() - 1));
            // Replaces the position set above, as the closing quote may lie lines further down.
            pos = tail_end + 1;
            // Other text after the closing quote drops the entry: A="x" y is skipped, while A="x"
            // # y gives "x".
            if (!tail.empty() && tail.front() != '#') continue;
            entries.emplace_back(std::move(name), std::move(*value));
            continue;
        }

        // A bare value ends at a comment that follows white space.
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // "a#b" stays whole, but "a #b" is cut to "a".
            if (rest[i] == '#' && i > 0 && (rest[i - 1] == ' ' || rest[i - 1] == '\t')) {
                rest = trim(rest.substr(0, i));
                break;
            }
        }
        // An empty value is kept: "A=" yields A with an empty string.
        entries.emplace_back(std::move(name), std::string{rest});
    }
    return entries;
}

void load_env_file(const std::filesystem::path& start) {
    std::error_code ec;
    for (auto dir = start; !dir.empty(); dir = dir.parent_path()) {
        auto file = dir / ".env";
        // With the error code overload a failed check does not throw; it counts as no file and the
        // search moves up.
        if (std::filesystem::is_regular_file(file, ec)) {
            std::ifstream in{file, std::ios::binary};
            if (!in) return;
            std::ostringstream content;
            content << in.rdbuf();
            if (!in && !in.eof()) return;
            for (const auto& [name, value] : parse_env_file(content.str())) {
                ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
            }
            return;
        }
        // A root directory is its own parent, so without this the loop would not end. A relative
        // start such as "a/b" goes to "a" and then to an empty path, which ends the loop
        // condition.
        if (dir == dir.parent_path()) break;
    }
}

}  // namespace client
