/*
 * Walks a single cursor, pos_, over the caller's bytes to read JSON, and appends compact JSON text
 * on the writing side. A typed read calls peek first, which passes white space and leaves the
 * cursor on the value's first byte, and then consumes from there. Every error goes through fail,
 * which throws with the name in record_ at that moment, so the nested record being read is the one
 * named. Strings come back as views, either into the body or into a scratch buffer that the next
 * escaped string overwrites. The writer needs only one flag, need_comma_, to place its commas at
 * any nesting.
 */
#include "engine/config/json.hpp"

#include <array>
#include <cstring>

namespace engine::config {

namespace {

// Bytes that a string's plain run (no escape, quote, control or non-ASCII byte) may hold.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    // 0x7F counts as plain, because JSON forbids only the controls below 0x20.
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// Exactly the four bytes JSON allows between tokens; std::isspace would also let vertical tab and
// form feed through.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or above), or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char b = p[0];
    // Each index is checked against `end`, so a sequence cut off by the end of the body fails
    // without a read past it. The narrowed second-byte ranges carry the strictness: E0 needs A0 or
    // more, since less would encode below U+0800; ED stops at 9F, since A0 begins the surrogates;
    // F4 stops at 8F, since 90 would be U+110000.
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    // C0 and C1 fall through to 0, because they could only start overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

}  // namespace

// Neither text is copied: the body and the record name must outlive the reader, as must views
// taken from the body.
JsonReader::JsonReader(std::string_view body, std::string_view record)
    : begin_(body.data()), pos_(body.data()), end_(body.data() + body.size()), record_(record) {}

void JsonReader::fail(const std::string& what) const { throw RecordError(std::string(record_) + ": " + what); }

// array() leaves key_ alone, so a wrong element is reported under the member that holds the array.
void JsonReader::wrong_type(std::string_view expected) const {
    if (key_.empty()) fail("invalid type: expected " + std::string(expected));
    fail("invalid type for `" + std::string(key_) + "`: expected " + std::string(expected));
}

// The offset is counted from 0 at pos_, so a caller that scans with its own pointer must move pos_
// to the offending byte before calling this.
void JsonReader::syntax(const char* what) const {
    if (pos_ >= end_) fail(std::string("syntax error: unexpected end of input; ") + what);
    fail("syntax error at byte " + std::to_string(pos_ - begin_) + ": " + what);
}

void JsonReader::skip_space() {
    while (pos_ < end_ && is_space(*pos_)) ++pos_;
}

// A NUL byte in the body looks the same as the end here. Both are refused by peek and by the loops
// over members and elements, as no token starts with NUL.
char JsonReader::next_byte() {
    skip_space();
    return pos_ < end_ ? *pos_ : '\0';
}

void JsonReader::expect(char c) {
    if (next_byte() != c || pos_ >= end_) {
        const char what[] = {'e', 'x', 'p', 'e', 'c', 't', 'e', 'd', ' ', '\'', c, '\'', '\0'};
        syntax(what);
    }
    ++pos_;
}

void JsonReader::enter() {
    // The 128th open container passes and the 129th throws. No leave() runs when an error unwinds,
    // so the depth is not restored and the reader must not be used after one.
    if (++depth_ > kMaxDepth) fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
}

// Decides by the first byte alone, so "tru" counts as Boolean here and fails later in
// skip_literal.
JsonReader::Type JsonReader::peek() {
    switch (next_byte()) {
        case '{': return Type::Object;
        case '[': return Type::Array;
        case '"': return Type::String;
        case 't':
        case 'f': return Type::Boolean;
        case 'n': return Type::Null;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Type::Number;
        default: syntax("expected a value");
    }
}

void JsonReader::skip_literal(std::string_view word) {
    // The length is compared first, so memcmp stays inside the body. The byte after the word is
    // not looked at: in "nullx" the x is refused by the enclosing container or by finish.
    if (static_cast<std::size_t>(end_ - pos_) < word.size() || std::memcmp(pos_, word.data(), word.size()) != 0)
        syntax("expected a value");
    pos_ += word.size();
}

bool JsonReader::null() {
    if (peek() != Type::Null) return false;
    skip_literal("null");
    return true;
}

bool JsonReader::boolean() {
    if (peek() != Type::Boolean) wrong_type("a boolean");
    if (*pos_ == 't') {
        skip_literal("true");
        return true;
    }
    skip_literal("false");
    return false;
}

// The cursor must already be past the opening quote, and ends past the closing one. A view into
// `scratch` holds until the same buffer is used again, so callers copy or parse it at once.
std::string_view JsonReader::read_string_body(std::string& scratch) {
    const char* start = pos_;
    // The plain run: printable ASCII without quote or backslash stays a view into the body.
    const char* p = pos_;
    while (p < end_ && kPlain[static_cast<unsigned char>(*p)]) ++p;
    // If the run stopped at anything but a quote, the loop below goes on from p; `start` stays
    // put, so that the whole text can still be returned as a view or copied.
    if (p < end_ && *p == '"') {
        pos_ = p + 1;
        return {start, static_cast<std::size_t>(p - start)};
    }
    bool escaped = false;  // from the first escape on, the text is decoded into scratch
    while (true) {
        if (p >= end_) {
            pos_ = p;
            syntax("unterminated string");
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            pos_ = p + 1;
            if (!escaped) return {start, static_cast<std::size_t>(p - start)};
            return scratch;
        }
        if (c < 0x20) {
            pos_ = p;
            syntax("control character in a string");
        }
        if (c >= 0x80) {
            const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                                reinterpret_cast<const unsigned char*>(end_));
            if (n == 0) {
                pos_ = p;
                syntax("invalid UTF-8 in a string");
            }
            if (escaped) scratch.append(p, n);
            p += n;
            continue;
        }
        if (c != '\\') {
            if (escaped) scratch.push_back(static_cast<char>(c));
            ++p;
            continue;
        }
        // assign rather than append, because scratch still holds the last escaped string. In
        // `ab\n` the "ab" is copied here, and from then on each piece is added as it is read.
        if (!escaped) scratch.assign(start, p);
        escaped = true;
        if (p + 1 >= end_) {
            pos_ = p + 1;
            syntax("unterminated string");
        }
        const char e = p[1];
        p += 2;
        switch (e) {
            case '"': scratch.push_back('"'); break;
            case '\\': scratch.push_back('\\'); break;
            case '/': scratch.push_back('/'); break;
            case 'b': scratch.push_back('\b'); break;
            case 'f': scratch.push_back('\f'); break;
            case 'n': scratch.push_back('\n'); break;
            case 'r': scratch.push_back('\r'); break;
            case 't': scratch.push_back('\t'); break;
            case 'u': {
                // Gives -1 both for fewer than four bytes left and for a byte that is no hex
                // digit; real results stay within 0 to 0xFFFF.
                auto hex4 = [&](const char* q) -> long {
                    if (end_ - q < 4) return -1;
                    long v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hex_value(q[i]);
                        if (h < 0) return -1;
                        v = v * 16 + h;
                    }
                    return v;
                };
                long cp = hex4(p);
                if (cp < 0) {
                    pos_ = p;
                    syntax("expected four hexadecimal digits after \\u");
                }
                p += 4;
                if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    pos_ = p;
                    syntax("a low surrogate escape without a high one");
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    const long low = end_ - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : -1;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        pos_ = p;
                        syntax("a high surrogate escape without a low one");
                    }
                    p += 6;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(scratch, static_cast<std::uint32_t>(cp));
                break;
            }
            default:
                // p is already past the escape letter, so one step back makes the error point at
                // it.
                pos_ = p - 1;
                syntax("invalid escape in a string");
        }
    }
}

std::string JsonReader::string() {
    if (peek() != Type::String) wrong_type("a string");
    ++pos_;
    const std::string_view text = read_string_body(scratch_);
    // Copied because the view may lie in scratch_, which the next string reuses.
    return std::string(text);
}

Uuid JsonReader::uuid() {
    if (peek() != Type::String) wrong_type("a formatted UUID string");
    ++pos_;
    const auto id = Uuid::parse(read_string_body(scratch_));
    if (!id) fail("invalid value for `" + std::string(key_) + "`: expected a formatted UUID string");
    return *id;
}

std::string_view JsonReader::member_key() {
    const std::string_view key = read_string_body(key_scratch_);
    // keys_ and key_ keep views of the key while its object is open, so a decoded key can't stay
    // in the scratch buffer. It moves into a deque, where adding at the end leaves the earlier
    // strings, and the views of them, in place.
    if (key.data() != key_scratch_.data()) return key;  // a view into the body
    return decoded_keys_.emplace_back(std::move(key_scratch_));
}

void JsonReader::note_member(std::size_t base, std::unique_ptr<std::unordered_set<std::string_view>>& many,
                             std::string_view key) {
    // Small objects are searched in place; a large one gets a set, so that a body of many
    // members is not read in quadratic time.
    constexpr std::size_t kSearched = 16;
    // `base` is where this object's keys start in keys_; a nested object adds its own behind them
    // and cuts them off when it closes, so equal names in different objects don't clash.
    bool repeated = false;
    if (many) {
        repeated = !many->insert(key).second;
    } else {
        for (std::size_t i = base; i < keys_.size() && !repeated; ++i) repeated = keys_[i] == key;
        // Reached on the 17th distinct key: the 16 already in keys_ fill the set, and the new one
        // is inserted just below.
        if (!repeated && keys_.size() - base >= kSearched)
            many = std::make_unique<std::unordered_set<std::string_view>>(keys_.begin() + static_cast<std::ptrdiff_t>(base),
                                                                           keys_.end());
        if (many) many->insert(key);
    }
    if (repeated) fail("duplicate field `" + std::string(key) + "`");
    // Pushed even when the set does the searching, because key views are compared by content and
    // object() trims the list back to `base` at the end.
    keys_.push_back(key);
}

std::uint64_t JsonReader::digits_only(int bits) {
    const auto wrong = [&] { wrong_type("u" + std::to_string(bits)); };
    if (peek() != Type::Number) wrong();
    const char* start = pos_;
    if (*pos_ == '-') {
        // The syntax is checked before the type is refused, so a lone "-" is a syntax error while
        // "-0" is a wrong type.
        skip_number();
        wrong();
    }
    std::uint64_t v = 0;
    bool wide = false;
    const char* p = pos_;
    while (p < end_ && *p >= '0' && *p <= '9') {
        const auto d = static_cast<std::uint64_t>(*p - '0');
        // Tests before multiplying whether v * 10 + d would pass 64 bits. With v at
        // 1844674407370955161, a 5 still fits and a 6 sets wide. Later digits may wrap v, but wide
        // stays set.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) wide = true;
        v = v * 10 + d;
        ++p;
    }
    pos_ = start;
    skip_number();  // the grammar (leading zeros, fraction, exponent) is checked there
    // A fraction or exponent makes skip_number end beyond the plain digits, so 2.0 is refused
    // here. For 8 bits, 255 >> 8 is 0 and passes, while 256 >> 8 is 1. The `bits < 64` test comes
    // first because shifting a 64-bit value by 64 is undefined.
    if (pos_ != p || wide || (bits < 64 && v >> bits != 0)) wrong();
    return v;
}

void JsonReader::skip_number() {
    const char* p = pos_;
    auto digits = [&] {
        const char* from = p;
        while (p < end_ && *p >= '0' && *p <= '9') ++p;
        return p - from;
    };
    if (p < end_ && *p == '-') ++p;
    // A leading 0 is the whole integer part. In "01" the 1 is left over and caught by the last
    // check, which gives a clearer error than the caller could.
    if (p < end_ && *p == '0') {
        ++p;
    } else if (digits() == 0) {
        pos_ = p;
        syntax("expected a digit");
    }
    if (p < end_ && *p == '.') {
        ++p;
        if (digits() == 0) {
            pos_ = p;
            syntax("expected a digit after '.'");
        }
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end_ && (*p == '+' || *p == '-')) ++p;
        if (digits() == 0) {
            pos_ = p;
            syntax("expected a digit in the exponent");
        }
    }
    if (p < end_ && *p >= '0' && *p <= '9') {  // "01": a leading zero
        pos_ = p;
        syntax("a number with a leading zero");
    }
    pos_ = p;
}

void JsonReader::skip() {
    switch (peek()) {
        // Passing record_ on keeps the current record's name in errors from inside the skipped
        // value. The recursion is bounded by enter().
        case Type::Object: object(record_, [&](std::string_view) { skip(); }); return;
        case Type::Array: array([&] { skip(); }); return;
        case Type::String: {
            ++pos_;
            (void)read_string_body(scratch_);
            return;
        }
        case Type::Number: skip_number(); return;
        case Type::Boolean: (void)boolean(); return;
        case Type::Null: skip_literal("null"); return;
    }
}

void JsonReader::finish() {
    skip_space();
    if (pos_ != end_) syntax("trailing characters after the value");
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        // char may be signed, and then bytes of 0x80 and above would be negative and pass for
        // controls; as unsigned they are copied unchanged.
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[u >> 4]);
                    out.push_back(hex[u & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// The comma goes before an item, not after it, so a closing brace never follows one. The flag is
// set after a value and cleared after '{' and after a key's colon. The order of calls is not
// checked: each key must be followed by one value.
void CompactWriter::separate() {
    if (need_comma_) out_.push_back(',');
}
CompactWriter& CompactWriter::begin_object() {
    separate();
    out_.push_back('{');
    need_comma_ = false;
    return *this;
}
CompactWriter& CompactWriter::end_object() {
    out_.push_back('}');
    // The closed object is itself a value of the one around it, so whatever comes next needs a
    // comma, even after an empty object.
    need_comma_ = true;
    return *this;
}
CompactWriter& CompactWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_.push_back(':');
    need_comma_ = false;
    return *this;
}
CompactWriter& CompactWriter::string(std::string_view text) {
    separate();
    append_json_string(out_, text);
    need_comma_ = true;
    return *this;
}
CompactWriter& CompactWriter::unsigned_integer(std::uint64_t value) {
    separate();
    out_ += std::to_string(value);
    need_comma_ = true;
    return *this;
}
CompactWriter& CompactWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    need_comma_ = true;
    return *this;
}

}  // namespace engine::config
