// engine::config: a strict JSON reader for records, and a compact writer.
//
//   std::string error = read_strict(body, "struct Lobby", [&](JsonReader& in) {
//       in.object("struct Lobby", [&](std::string_view key) {
//           if (key == "name") lobby.name = in.string();
//           else if (key == "lobby_id") lobby.lobby_id = in.uuid();
//           else in.skip();                              // unknown members are skipped
//       });
//   });                                                  // "" when read, else the error text
//   CompactWriter w; w.begin_object().key("name").string(n).end_object(); w.text();
// The reader reads the body's bytes in place, straight into the caller's records (no document
// tree). Rejected, with an error naming the record being read: a repeated member in any object
// (skipped ones included), anything but one value followed by white space, invalid UTF-8 or
// escapes, a value of the wrong type, a negative, fractional or too wide integer; the record
// code rejects missing members with `fail`. Error texts never quote the body's values.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/config/uuid.hpp"

namespace engine::config {

// A body or record that cannot be read; the text names the record.
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads one JSON value from a body, front to back, without building a document.
class JsonReader {
public:
    enum class Type : std::uint8_t { Object, Array, String, Number, Boolean, Null };

    // Containers nested deeper than this are refused: the reader recurses on the stack, and no
    // record of the lobby service nests more than four levels.
    static constexpr std::size_t kMaxDepth = 128;

    JsonReader(std::string_view body, std::string_view record);

    // The type of the next value (white space skipped); a byte that starts no value is an error.
    Type peek();
    // Consumes a "null" and returns true, or leaves any other value and returns false.
    bool null();
    std::string string();
    bool boolean();
    // An unsigned integer of exactly the width of U: no sign, fraction or exponent.
    template <class U>
    U unsigned_integer();
    // A string holding a UUID in one of the forms Uuid::parse accepts.
    Uuid uuid();
    // Any value, checked as strictly as the others (repeated members, UTF-8, number syntax).
    void skip();

    // Reads an object as the record `record` (named in its errors): `member(key)` is called once
    // per member, in order, and must read or skip its value. A repeated member is an error.
    template <class F>
    void object(std::string_view record, F&& member);
    // Reads an array: `element()` is called once per element and must read or skip it.
    template <class F>
    void array(F&& element);

    // After the value: nothing but white space may follow.
    void finish();

    [[noreturn]] void fail(const std::string& what) const;
    // "invalid type for `key`: expected ..." (the member being read), or without a key.
    [[noreturn]] void wrong_type(std::string_view expected) const;
    std::string_view record() const { return record_; }

private:
    void skip_space();
    char next_byte();  // white space skipped; '\0' at the end
    void expect(char c);
    [[noreturn]] void syntax(const char* what) const;
    // The number as an unsigned integer of `bits` bits, or wrong_type.
    std::uint64_t digits_only(int bits);
    void skip_number();
    void skip_literal(std::string_view word);
    // The string at the cursor (after its opening quote): a view into the body when it has no
    // escapes, else decoded into `scratch`.
    std::string_view read_string_body(std::string& scratch);
    std::string_view member_key();
    void note_member(std::size_t base, std::unique_ptr<std::unordered_set<std::string_view>>& many,
                     std::string_view key);
    void enter();
    void leave() { --depth_; }

    const char* begin_;
    const char* pos_;
    const char* end_;
    std::string_view record_;
    std::string_view key_;                 // the member whose value is being read ("" for none)
    std::vector<std::string_view> keys_;   // the members seen so far, per open object
    std::deque<std::string> decoded_keys_;  // stable storage of keys that held escapes
    std::string scratch_;
    std::string key_scratch_;
    std::size_t depth_ = 0;
};

template <class U>
U JsonReader::unsigned_integer() {
    static_assert(std::numeric_limits<U>::is_integer && !std::numeric_limits<U>::is_signed);
    return static_cast<U>(digits_only(std::numeric_limits<U>::digits));
}

template <class F>
void JsonReader::object(std::string_view record, F&& member) {
    const std::string_view outer_record = record_;
    const std::string_view outer_key = key_;
    if (peek() != Type::Object) {
        record_ = record;
        fail("invalid type: expected " + std::string(record));
    }
    record_ = record;
    enter();
    ++pos_;  // '{'
    const std::size_t base = keys_.size();
    std::unique_ptr<std::unordered_set<std::string_view>> many;
    if (next_byte() == '}') {
        ++pos_;
    } else {
        while (true) {
            if (next_byte() != '"') syntax("expected a member name");
            ++pos_;
            const std::string_view key = member_key();
            note_member(base, many, key);
            expect(':');
            key_ = key;
            member(key);
            const char c = next_byte();
            ++pos_;
            if (c == ',') continue;
            if (c == '}') break;
            --pos_;
            syntax("expected ',' or '}' after a member");
        }
    }
    keys_.resize(base);
    leave();
    record_ = outer_record;
    key_ = outer_key;
}

template <class F>
void JsonReader::array(F&& element) {
    if (peek() != Type::Array) wrong_type("a sequence");
    enter();
    ++pos_;  // '['
    if (next_byte() == ']') {
        ++pos_;
    } else {
        while (true) {
            element();
            const char c = next_byte();
            ++pos_;
            if (c == ',') continue;
            if (c == ']') break;
            --pos_;
            syntax("expected ',' or ']' after an element");
        }
    }
    leave();
}

// Reads `body` as one value with `read(reader)` and checks that only white space follows.
// Returns the empty text, or the error text (which names `record` or the inner record).
template <class F>
std::string read_strict(std::string_view body, std::string_view record, F&& read) {
    try {
        JsonReader reader(body, record);
        read(reader);
        reader.finish();
        return {};
    } catch (const RecordError& e) {
        return e.what();
    }
}

// Compact JSON text: no white space between tokens, standard string escapes, UTF-8 kept as is.
class CompactWriter {
public:
    CompactWriter& begin_object();
    CompactWriter& end_object();
    CompactWriter& key(std::string_view name);
    CompactWriter& string(std::string_view text);
    CompactWriter& unsigned_integer(std::uint64_t value);
    CompactWriter& boolean(bool value);
    const std::string& text() const { return out_; }

private:
    void separate();
    std::string out_;
    bool need_comma_ = false;
};

// Appends `text` as a JSON string (quotes, \" \\ \b \f \n \r \t, other controls as \u00XX).
void append_json_string(std::string& out, std::string_view text);

}  // namespace engine::config
