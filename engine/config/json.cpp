#include "engine/config/json.hpp"

namespace engine::config {

namespace {

// The library's message without the text it last read: a body may carry secrets (a token), and
// the error text is logged.
std::string without_body_text(std::string message) {
    const auto start = message.find("; last read: ");
    if (start == std::string::npos) return message;
    const auto expected = message.rfind("; expected");
    std::string tail = expected != std::string::npos && expected > start ? message.substr(expected) : "";
    return message.substr(0, start) + tail;
}

// Builds the document like nlohmann's own DOM parser, but refuses a repeated member.
class StrictBuilder final : public nlohmann::json_sax<Json> {
public:
    StrictBuilder(Json& root, std::string_view root_record, const NestedRecords& nested)
        : root_(root), root_record_(root_record), nested_(nested) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t&) override { return fail_with("unexpected binary value"); }

    bool start_object(std::size_t) override {
        std::string member = pending_key_;
        Json* o = place(Json::object());
        stack_.push_back({o, std::move(member)});
        return true;
    }
    bool key(string_t& k) override {
        Json& top = *stack_.back().value;
        if (top.contains(k)) return fail_with("duplicate field `" + k + "`");
        pending_key_ = k;
        slot_ = &top[k];
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        std::string member = pending_key_;
        Json* a = place(Json::array());
        stack_.push_back({a, std::move(member)});
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (error_.empty()) error_ = std::string(root_record_) + ": " + without_body_text(ex.what());
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Frame {
        Json* value;
        std::string member;  // the member this container is the value of ("" for the root or an element)
    };

    bool put(Json v) {
        place(std::move(v));
        return true;
    }
    // Stores a value where the grammar expects it; returns where it now lives.
    Json* place(Json v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& top = *stack_.back().value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            pending_key_.clear();
            return &top.back();
        }
        *slot_ = std::move(v);
        pending_key_.clear();
        return slot_;
    }
    bool fail_with(const std::string& what) {
        std::string_view record = root_record_;
        for (const Frame& f : stack_)
            for (const auto& [member, name] : nested_)
                if (f.member == member) record = name;
        error_ = std::string(record) + ": " + what;
        return false;
    }

    Json& root_;
    std::string_view root_record_;
    const NestedRecords& nested_;
    std::vector<Frame> stack_;
    std::string pending_key_;
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

ParsedJson parse_strict(std::string_view body, std::string_view root, const NestedRecords& nested) {
    ParsedJson out;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {  // the library would skip a byte-order mark
        out.error = std::string(root) + ": unexpected byte-order mark";
        return out;
    }
    StrictBuilder builder(out.value, root, nested);
    bool ok = false;
    try {
        ok = Json::sax_parse(body.begin(), body.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const nlohmann::json::exception& e) {
        out.error = std::string(root) + ": " + without_body_text(e.what());
    }
    if (!ok && out.error.empty()) out.error = builder.error().empty() ? std::string(root) + ": invalid JSON" : builder.error();
    if (!out.ok()) out.value = Json();
    return out;
}

ObjectReader::ObjectReader(const Json& value, std::string_view record) : object_(value), record_(record) {
    if (!value.is_object()) fail(std::string("invalid type: expected ") + std::string(record));
}

const Json* ObjectReader::find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

void ObjectReader::fail(const std::string& what) const { throw RecordError(std::string(record_) + ": " + what); }

void ObjectReader::wrong_type(std::string_view key, std::string_view expected) const {
    fail("invalid type for `" + std::string(key) + "`: expected " + std::string(expected));
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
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
