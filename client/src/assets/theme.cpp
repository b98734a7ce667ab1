/*
 * Reads a colour theme from JSON and reports errors with their position in the text. The bytes go
 * through parse_theme, which feeds a SAX handler character by character; the handler checks the
 * structure as events arrive, turns strings into colours and stores them by index. The input may
 * be an object with named colours or an array of 16 strings in field order. Names and fields are
 * linked by index alone, so theme_keys and theme_color must list the colours in the same order.
 * The result is a Theme or an error message, and colours stay in sRGB until linear converts them.
 */
#include "client/assets/theme.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace client::assets::theme {

const std::array<std::string_view, theme_color_count> theme_keys{
    "perf_indicator_color",    "focus_color",          "background_color",
    "text_color",              "text_box_background_color", "button_pressed_color",
    "button_border_color",     "hover_background_color",    "choice_background_color",
    "team1_color",             "team2_color",          "team3_color",
    "team4_color",             "neutral_color",        "unknown_color",
    "error_color",
};

Srgba& theme_color(Theme& theme, std::size_t index) {
    // Fails to compile when Theme gains or loses a colour without a change of theme_color_count.
    // The pointer list below has to grow as well, since a short list would end in null pointers.
    static_assert(sizeof(Theme) == theme_color_count * sizeof(Srgba));
    std::array<Srgba*, theme_color_count> fields{
        &theme.perf_indicator_color,    &theme.focus_color,
        &theme.background_color,        &theme.text_color,
        &theme.text_box_background_color, &theme.button_pressed_color,
        &theme.button_border_color,     &theme.hover_background_color,
        &theme.choice_background_color, &theme.team1_color,
        &theme.team2_color,             &theme.team3_color,
        &theme.team4_color,             &theme.neutral_color,
        &theme.unknown_color,           &theme.error_color,
    };
    // at() throws std::out_of_range for an index of 16 or more.
    return *fields.at(index);
}

// Accepts 3, 4, 6 or 8 hex digits in either case, with an optional leading #. "#f80" gives digits
// 15, 8, 0, then bytes 255, 136, 0, and alpha 255.
std::variant<Srgba, std::string> parse_hex_color(std::string_view text) {
    // One # is removed at most: "##fff" passes the length check with 4 characters and is then
    // refused as an invalid digit.
    if (text.starts_with('#')) text.remove_prefix(1);
    std::size_t n = text.size();
    // Checking the length first also keeps i within the eight entries of digits.
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::string{"Unexpected length of hex string"};
    std::array<std::uint8_t, 8> digits{};
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') digits[i] = static_cast<std::uint8_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digits[i] = static_cast<std::uint8_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digits[i] = static_cast<std::uint8_t>(c - 'A' + 10);
        else return std::string{"Invalid hex string"};
    }
    // Alpha starts at 255, so the forms without an alpha part come out opaque.
    std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
    bool short_form = n <= 4;
    std::size_t channels = (n == 3 || n == 6) ? 3 : 4;
    for (std::size_t c = 0; c < channels; ++c) {
        // Multiplying by 17 doubles a digit, as 8 * 16 + 8 = 8 * 17 = 136. In the long form "80"
        // is 8 * 16 + 0 = 128.
        bytes[c] = short_form ? static_cast<std::uint8_t>(digits[c] * 17)
                              : static_cast<std::uint8_t>(digits[2 * c] * 16 + digits[2 * c + 1]);
    }
    auto unit = [](std::uint8_t b) { return static_cast<float>(b) / 255.0F; };
    return Srgba{unit(bytes[0]), unit(bytes[1]), unit(bytes[2]), unit(bytes[3])};
}

namespace {

// A character iterator that counts what the JSON reader consumed, for error positions.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points to a counter held outside the iterator, so copies made by the JSON library all
    // advance the same count.
    std::size_t* consumed = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        ++*consumed;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        // Goes through the prefix form, which keeps the count at one per character.
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// Handles the parser's events as a small state machine. Outside the root, depth_ is 0; inside it,
// values must be colour strings; below an unknown key, everything is passed over until its value
// ends. A callback that returns false stops the parse, with the reason left in error.
class ThemeReader : public nlohmann::json_sax<nlohmann::json> {
public:
    using json = nlohmann::json;

    std::optional<std::string> error;
    Theme theme;

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override {
        return scalar(fmt::format("boolean `{}`", value ? "true" : "false"));
    }
    bool number_integer(json::number_integer_t value) override {
        return scalar(fmt::format("integer `{}`", value));
    }
    bool number_unsigned(json::number_unsigned_t value) override {
        return scalar(fmt::format("integer `{}`", value));
    }
    bool number_float(json::number_float_t value, const std::string&) override {
        return scalar(fmt::format("floating point `{}`", value));
    }
    bool binary(json::binary_t&) override { return scalar("bytes"); }

    bool string(std::string& value) override {
        if (skipping()) return skip_scalar();
        if (depth_ == 0) return fail(fmt::format("invalid type: string \"{}\", expected struct Theme", value));
        if (form_ == Form::Array) {
            // Reached on a 17th string: the 16 slots are full, so the length is refused before
            // color could be given an index out of range.
            if (count_ == theme_color_count) {
                return fail(fmt::format("invalid length {}, expected struct Theme with 16 elements",
                                        count_ + 1));
            }
            return color(count_++, value);
        }
        // In object form a string that isn't skipped follows a known key, so pending_ holds that
        // key's index here.
        std::size_t index = *pending_;
        pending_.reset();
        return color(index, value);
    }

    bool start_object(std::size_t) override { return container("map", Form::Object); }
    bool start_array(std::size_t) override { return container("sequence", Form::Array); }

    bool key(std::string& name) override {
        // Keys inside a skipped value don't count, so a nested "text_color" neither fills the
        // field nor clashes as a duplicate.
        if (skip_depth_ > 0) return true;
        for (std::size_t i = 0; i < theme_color_count; ++i) {
            if (theme_keys[i] == name) {
                if (seen_[i]) return fail(fmt::format("duplicate field `{}`", name));
                seen_[i] = true;
                pending_ = i;
                return true;
            }
        }
        // An unknown key is tolerated, and its value is dropped whatever its type.
        skip_next_ = true;
        return true;
    }

    bool end_object() override { return end(); }
    bool end_array() override { return end(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string text = e.what();
        // Cuts the library's "[json.exception...] " tag from the front and keeps the rest, without
        // adding a position as fail does.
        if (auto close = text.find("] "); text.starts_with("[json.exception") && close != std::string::npos) {
            text.erase(0, close + 2);
        }
        error = text;
        return false;
    }

    std::size_t consumed = 0;
    // Must be the same text the iterators walk, since fail takes the first consumed characters of
    // it to work out the position.
    std::string_view input;

private:
    enum class Form { None, Object, Array };

    bool skipping() const { return skip_depth_ > 0 || skip_next_; }
    bool skip_scalar() {
        skip_next_ = false;
        return true;
    }

    // A non-string scalar is acceptable just as the value of an unknown key or deeper within one.
    // The message depends on whether the root itself or a colour was expected.
    bool scalar(const std::string& what) {
        if (skipping()) return skip_scalar();
        if (depth_ == 0) return fail(fmt::format("invalid type: {}, expected struct Theme", what));
        return fail(fmt::format("invalid type: {}, expected a string", what));
    }

    bool container(const char* what, Form form) {
        // The first container under an unknown key swaps the flag for a depth of 1, and nested
        // ones add to it. For {"extra": {"a": [1]}} the depth goes 1, 2, 1, 0, after which normal
        // reading resumes.
        if (skip_depth_ > 0 || skip_next_) {
            skip_next_ = false;
            ++skip_depth_;
            return true;
        }
        // A container where a colour belongs is refused, so depth_ doesn't go beyond 1.
        if (depth_ > 0) return fail(fmt::format("invalid type: {}, expected a string", what));
        form_ = form;
        ++depth_;
        return true;
    }

    bool end() {
        // Closes a skipped container; the checks further down run just for the root.
        if (skip_depth_ > 0) {
            --skip_depth_;
            return true;
        }
        --depth_;
        if (form_ == Form::Array) {
            // Too many elements were already caught on arrival, so a short array is what remains
            // to check.
            if (count_ < theme_color_count) {
                return fail(fmt::format("invalid length {}, expected struct Theme with 16 elements",
                                        count_));
            }
            return true;
        }
        // Reports the first absent colour in theme_keys order, not in the order of the input.
        for (std::size_t i = 0; i < theme_color_count; ++i) {
            if (!seen_[i]) return fail(fmt::format("missing field `{}`", theme_keys[i]));
        }
        return true;
    }

    bool color(std::size_t index, const std::string& text) {
        auto parsed = parse_hex_color(text);
        if (auto* message = std::get_if<std::string>(&parsed)) return fail(*message);
        theme_color(theme, index) = std::get<Srgba>(parsed);
        return true;
    }

    bool fail(std::string message) {
        std::string_view read = input.substr(0, std::min(consumed, input.size()));
        std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
        auto last_newline = read.rfind('\n');
        std::size_t column = last_newline == std::string_view::npos ? read.size()
                                                                     : read.size() - last_newline - 1;
        error = fmt::format("{} at line {} column {}", message, line, column);
        return false;
    }

    Form form_ = Form::None;
    int depth_ = 0;
    int skip_depth_ = 0;
    bool skip_next_ = false;
    // Index of the known key whose value is due next; empty between a value and the following key.
    std::optional<std::size_t> pending_;
    std::array<bool, theme_color_count> seen_{};
    std::size_t count_ = 0;
};

}  // namespace

std::variant<Theme, std::string> parse_theme(std::string_view text) {
    // Only white space may stand before the value. The JSON library skips a UTF-8 byte-order mark
    // on its own, so it is refused here, like any other byte that cannot start a value.
    if (text.starts_with("\xEF\xBB\xBF")) return std::string("expected value at line 1 column 1");
    ThemeReader reader;
    reader.input = text;
    CountingIterator first{text.data(), &reader.consumed};
    CountingIterator last{text.data() + text.size(), &reader.consumed};
    // The parse is strict by default, so text after the root value is an error too.
    bool ok = nlohmann::json::sax_parse(first, last, &reader);
    if (!ok || reader.error) return reader.error.value_or("invalid theme");
    return reader.theme;
}

std::variant<Theme, std::string> parse_theme(std::span<const std::byte> bytes) {
    // Views the bytes in place without a copy; the returned theme or message owns its data and
    // doesn't depend on them.
    return parse_theme(std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The loader registered for json files in AssetLoadPlugin::build. It passes a byte span, which
// selects the overload above, and puts a prefix on the error text.
std::variant<Theme, std::string> load_theme(std::vector<std::uint8_t> bytes, std::string_view) {
    auto parsed = parse_theme(std::span<const std::byte>{reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    if (auto* error = std::get_if<std::string>(&parsed)) return "Failed to load theme: " + *error;
    return std::get<Theme>(parsed);
}

engine::render::LinearRgba linear(const Srgba& color) {
    return engine::render::LinearRgba::from_srgb(color.red, color.green, color.blue, color.alpha);
}

}  // namespace client::assets::theme
