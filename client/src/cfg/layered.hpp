#pragma once
// A layered configuration: YAML documents and environment variables merged key by key.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace client::cfg {

// One node of the merged tree: a table of named children, a scalar (kept as its text), or
// something no look-up reads as a value (null, list).
struct ConfigNode {
    enum class Kind { Table, Scalar, Null, List };
    Kind kind = Kind::Table;
    std::string text;
    std::map<std::string, ConfigNode> children;
};

// Sources merged in the order they are added; a later source overrides an earlier one key by key.
// Adding fails with the reader's error text when a document is not valid YAML.
class LayeredConfig {
public:
    [[nodiscard]] std::optional<std::string> add_yaml_text(std::string_view text);
    // A required file that cannot be read is an error; a file that is not required is then skipped.
    [[nodiscard]] std::optional<std::string> add_yaml_file(const std::filesystem::path& file,
                                                           bool required);
    // Variables named PREFIX + separator + key levels joined by separator; the prefix is matched
    // without regard to case, the name is lower-cased, the values are texts.
    void add_environment(const std::vector<std::pair<std::string, std::string>>& variables,
                         std::string_view prefix, char separator);

    // `key` is dotted ("audio.music"). A number comes from a numeric scalar or text; any scalar
    // reads as text. Missing keys and values of the wrong kind give none.
    std::optional<double> get_number(std::string_view key) const;
    std::optional<std::string> get_text(std::string_view key) const;

private:
    const ConfigNode* find(std::string_view key) const;
    ConfigNode root_;
};

// Reads a scalar's text as a number: decimal notation, "inf"/"nan" in the usual spellings
// (also YAML's ".inf"/".nan"), and the words true/on/yes (1) and false/off/no (0).
std::optional<double> parse_number(std::string_view text);

// Every variable of the process environment.
std::vector<std::pair<std::string, std::string>> process_environment();

}  // namespace client::cfg
