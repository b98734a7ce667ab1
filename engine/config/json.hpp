// engine::config: a strict JSON reader for records, and a compact writer.
//
//   auto doc = parse_strict(body, {{"settings", "struct LobbySettings"}}, "struct Lobby");
//   if (!doc.ok()) return doc.error;                     // names the record
//   ObjectReader obj(doc.value, "struct Lobby");         // throws RecordError, caught by the caller
//   auto id = obj.required<Uuid>("lobby_id");  auto s = obj.optional<std::string>("name");
//   CompactWriter w; w.begin_object().key("name").string(n).end_object(); w.text();
// Rejected: a repeated member anywhere, anything but one value followed by white space, invalid
// UTF-8; in a record: a missing required member, a wrong type, a negative, fractional or too wide
// integer. Unknown members are skipped.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/config/uuid.hpp"

namespace engine::config {

using Json = nlohmann::json;

// A record that cannot be read; the text names the record.
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParsedJson {
    Json value;
    std::string error;  // empty when the body was read
    bool ok() const { return error.empty(); }
};

// Which record a member's value is, for naming repeated members inside nested records.
using NestedRecords = std::vector<std::pair<std::string_view, std::string_view>>;

// Reads exactly one JSON value followed by nothing but white space, rejecting repeated members.
// `root` names the record of the whole body; a repeated member inside a member listed in `nested`
// names that member's record.
ParsedJson parse_strict(std::string_view body, std::string_view root, const NestedRecords& nested = {});

// The members of one JSON object, read as one record.
class ObjectReader {
public:
    ObjectReader(const Json& value, std::string_view record);

    const Json* find(std::string_view key) const;
    template <class T>
    T required(std::string_view key) const {
        const Json* v = find(key);
        if (!v) fail("missing field `" + std::string(key) + "`");
        return read<T>(*v, key);
    }
    // The default when absent; a "null" value is a wrong type unless `null_is_absent`.
    template <class T>
    T optional(std::string_view key, T fallback, bool null_is_absent = false) const {
        const Json* v = find(key);
        if (!v || (null_is_absent && v->is_null())) return fallback;
        return read<T>(*v, key);
    }

    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void wrong_type(std::string_view key, std::string_view expected) const;
    std::string_view record() const { return record_; }

    template <class T>
    T read(const Json& v, std::string_view key) const;

private:
    const Json& object_;
    std::string_view record_;
};

template <>
inline std::string ObjectReader::read<std::string>(const Json& v, std::string_view key) const {
    if (!v.is_string()) wrong_type(key, "a string");
    return v.get_ref<const std::string&>();
}
template <>
inline bool ObjectReader::read<bool>(const Json& v, std::string_view key) const {
    if (!v.is_boolean()) wrong_type(key, "a boolean");
    return v.get<bool>();
}
template <>
inline Uuid ObjectReader::read<Uuid>(const Json& v, std::string_view key) const {
    if (!v.is_string()) wrong_type(key, "a formatted UUID string");
    auto id = Uuid::parse(v.get_ref<const std::string&>());
    if (!id) fail("invalid value for `" + std::string(key) + "`: expected a formatted UUID string");
    return *id;
}

// An unsigned integer of exactly the given width: no sign, fraction or exponent.
template <class U>
U read_unsigned(const ObjectReader& reader, const Json& v, std::string_view key) {
    static_assert(std::numeric_limits<U>::is_integer && !std::numeric_limits<U>::is_signed);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<U>::max())
        reader.wrong_type(key, "u" + std::to_string(std::numeric_limits<U>::digits));
    return static_cast<U>(v.get<std::uint64_t>());
}
template <>
inline std::uint8_t ObjectReader::read<std::uint8_t>(const Json& v, std::string_view key) const {
    return read_unsigned<std::uint8_t>(*this, v, key);
}
template <>
inline std::uint16_t ObjectReader::read<std::uint16_t>(const Json& v, std::string_view key) const {
    return read_unsigned<std::uint16_t>(*this, v, key);
}
template <>
inline std::uint32_t ObjectReader::read<std::uint32_t>(const Json& v, std::string_view key) const {
    return read_unsigned<std::uint32_t>(*this, v, key);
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
