/*
 * Turns YAML documents and environment variables into ConfigNode trees and merges each onto the
 * shared root_, so the order of the add calls decides which value wins. A YAML document is
 * converted completely before it is merged, so one that fails leaves root_ as it was. Look-ups
 * walk the merged tree by dotted key. Scalars stay text until then, and get_number parses them on
 * each call, so a value reads the same whether it came from a file or a variable.
 */
#include "client/cfg/layered.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

// POSIX leaves this declaration to the program; it has to stand outside the namespaces to name the
// C library's array.
extern char** environ;

namespace client::cfg {

namespace {

std::string lower(std::string_view s) {
    std::string out{s};
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A configuration holds a dozen keys. Aliases let a few hundred bytes of YAML name the same
// mapping over and over (each alias of an alias doubling it), and expanded that would take
// gigabytes: documents that expand to more nodes than this are refused.
constexpr std::size_t max_config_nodes = 10'000;
// A configuration or settings file is a few hundred bytes; a file above this is not one (and is
// not read into memory).
constexpr std::uintmax_t max_config_file_bytes = 1U << 20;

// Deriving from std::runtime_error lets add_yaml_text catch this and return its message like a
// parser error.
struct TooLarge : std::runtime_error {
    TooLarge()
        : std::runtime_error(fmt::format("the YAML document expands to more than {} values (aliases nested too deep)",
                                         max_config_nodes)) {}
};

// The budget is shared by reference through the whole recursion, so an aliased node is paid for
// each time it is reached, and nesting depth is bounded too. "audio: {music: 1.0}" costs three:
// the root, audio and the scalar. List items are neither visited nor counted.
ConfigNode convert(const YAML::Node& node, std::size_t& budget) {
    if (budget == 0) throw TooLarge{};
    --budget;
    ConfigNode out;
    switch (node.Type()) {
        case YAML::NodeType::Map:
            out.kind = ConfigNode::Kind::Table;
            for (const auto& entry : node) {
                if (!entry.first.IsScalar()) {
                    throw YAML::ParserException(entry.first.Mark(), "a key must be a scalar");
                }
                // Keys keep their letter case, so "Music" in a file is not found as "audio.music".
                // A repeated key replaces the earlier child whole, without merging.
                out.children[entry.first.Scalar()] = convert(entry.second, budget);
            }
            break;
        case YAML::NodeType::Sequence: out.kind = ConfigNode::Kind::List; break;
        case YAML::NodeType::Scalar:
            out.kind = ConfigNode::Kind::Scalar;
            out.text = node.Scalar();
            break;
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: out.kind = ConfigNode::Kind::Null; break;
    }
    return out;
}

// Only two tables combine; any other pairing replaces the old node, even with a null. Merging
// {music: 0.5} into {music: 1.0, effects: 1.0} changes music and keeps effects. A name not there
// yet starts as an empty table, which the child then fills or replaces.
void merge(ConfigNode& into, ConfigNode from) {
    if (into.kind == ConfigNode::Kind::Table && from.kind == ConfigNode::Kind::Table) {
        for (auto& [name, child] : from.children) merge(into.children[name], std::move(child));
        return;
    }
    into = std::move(from);
}

}  // namespace

std::optional<std::string> LayeredConfig::add_yaml_text(std::string_view text) {
    ConfigNode document;
    try {
        // Loading all documents lets a second one be reported.
        auto documents = YAML::LoadAll(std::string{text});
        if (documents.size() > 1) {
            return "expected one YAML document, found " + std::to_string(documents.size());
        }
        if (documents.empty()) return std::nullopt;
        std::size_t budget = max_config_nodes;
        document = convert(documents.front(), budget);
    } catch (const YAML::Exception& e) {
        return std::string{e.what()};
    } catch (const std::exception& e) {
        // the node bound above, or memory running out inside the YAML library
        return std::string{e.what()};
    }
    // A null document adds nothing; without this test the next line would refuse it as not a
    // mapping.
    if (document.kind == ConfigNode::Kind::Null) return std::nullopt;
    if (document.kind != ConfigNode::Kind::Table) return "the YAML document is not a mapping";
    merge(root_, std::move(document));
    return std::nullopt;
}

std::optional<std::string> LayeredConfig::add_yaml_file(const std::filesystem::path& file,
                                                        bool required) {
    std::error_code ec;
    // Read problems pass through here, so an optional file is skipped silently. YAML errors
    // further down do not, and are returned for optional files too.
    auto failure = [&](std::string why) -> std::optional<std::string> {
        if (!required) return std::nullopt;
        return file.string() + ": " + why;
    };
    // Only regular files are read: a device (/dev/zero) or a FIFO could be endless or block.
    const auto status = std::filesystem::status(file, ec);
    if (std::filesystem::is_directory(status)) return failure("is a directory");
    const bool found = !ec && std::filesystem::exists(status);
    if (found && !std::filesystem::is_regular_file(status)) return failure("is not a regular file");
    // A missing file counts as size 0 and goes on to the open, whose error text is then reported.
    // file_size returns the largest value on failure, hence the test of ec before the comparison.
    const auto size = found ? std::filesystem::file_size(file, ec) : 0;
    if (!ec && size > max_config_file_bytes) {
        return failure(fmt::format("is larger than {} bytes, too large for a configuration", max_config_file_bytes));
    }
    std::ifstream in{file, std::ios::binary};
    if (!in) return failure(std::strerror(errno));
    // One byte more than the bound shows a file that grew since its size was read.
    std::string text(static_cast<std::size_t>(max_config_file_bytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets the stream's fail bit, which is normal for a small file, so only
    // bad() counts as an error.
    if (in.bad()) return failure("read error");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_config_file_bytes) return failure("grew too large while it was read");
    if (auto error = add_yaml_text(text)) return file.string() + ": " + *error;
    return std::nullopt;
}

void LayeredConfig::add_environment(
    const std::vector<std::pair<std::string, std::string>>& variables, std::string_view prefix,
    char separator) {
    std::string head = lower(prefix) + separator;
    for (const auto& [name, value] : variables) {
        std::string key = lower(name);
        if (!key.starts_with(head)) continue;
        key.erase(0, head.size());
        std::vector<std::string> levels;
        std::size_t start = 0;
        while (true) {
            auto end = key.find(separator, start);
            // For the last level end is npos, and substr cuts the oversized length down to what is
            // left.
            levels.push_back(key.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // Names such as VORNA_ or VORNA__MUSIC have an empty level and are ignored.
        if (std::any_of(levels.begin(), levels.end(), [](const auto& l) { return l.empty(); })) {
            continue;
        }
        ConfigNode leaf;
        leaf.kind = ConfigNode::Kind::Scalar;
        leaf.text = value;
        // Wraps from the innermost level outwards: VORNA_AUDIO_MUSIC=0.5 becomes {music: 0.5},
        // then {audio: {music: 0.5}}, so the merge leaves audio.effects alone.
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            ConfigNode table;
            table.children.emplace(*level, std::move(leaf));
            leaf = std::move(table);
        }
        merge(root_, std::move(leaf));
    }
}

// The pointer leads into root_, so a later add call may invalidate it. A path that runs through a
// scalar, list or null gives nullptr.
const ConfigNode* LayeredConfig::find(std::string_view key) const {
    const ConfigNode* node = &root_;
    std::size_t start = 0;
    while (true) {
        auto end = key.find('.', start);
        std::string level{key.substr(start, end == std::string_view::npos ? end : end - start)};
        if (node->kind != ConfigNode::Kind::Table) return nullptr;
        auto child = node->children.find(level);
        if (child == node->children.end()) return nullptr;
        node = &child->second;
        if (end == std::string_view::npos) return node;
        start = end + 1;
    }
}

std::optional<double> LayeredConfig::get_number(std::string_view key) const {
    const ConfigNode* node = find(key);
    if (node == nullptr || node->kind != ConfigNode::Kind::Scalar) return std::nullopt;
    return parse_number(node->text);
}

std::optional<std::string> LayeredConfig::get_text(std::string_view key) const {
    const ConfigNode* node = find(key);
    if (node == nullptr || node->kind != ConfigNode::Kind::Scalar) return std::nullopt;
    return node->text;
}

std::optional<double> parse_number(std::string_view text) {
    std::string s = lower(text);
    if (s == "true" || s == "on" || s == "yes") return 1.0;
    if (s == "false" || s == "off" || s == "no") return 0.0;
    std::string_view body = s;
    bool negative = false;
    // The sign is taken off here and applied at the end, because from_chars does not accept a
    // plus.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.starts_with('.') && (body == ".inf" || body == ".nan")) body.remove_prefix(1);
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (body == "inf" || body == "infinity") return negative ? -inf : inf;
    if (body == "nan") return std::numeric_limits<double>::quiet_NaN();
    // Stops a second sign, as in "+-5", which from_chars would otherwise take as a minus.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                     std::chars_format::general);
    // from_chars leaves value untouched when out of range; strtod turns "1e400" into infinity.
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(std::string{body}.c_str(), nullptr);  // +-HUGE_VAL or 0
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    // Text left over makes the whole value invalid: "0.5x" and "0x10" give none.
    if (end != body.data() + body.size()) return std::nullopt;
    return negative ? -value : value;
}

std::vector<std::pair<std::string, std::string>> process_environment() {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view line{*entry};
        auto eq = line.find('=');
        // Splits at the first '=', so a value may contain more of them.
        if (eq == std::string_view::npos) continue;
        variables.emplace_back(std::string{line.substr(0, eq)}, std::string{line.substr(eq + 1)});
    }
    return variables;
}

}  // namespace client::cfg
