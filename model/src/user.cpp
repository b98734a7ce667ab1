/*
 * Builds the debug text of a user name in one pass over its bytes, escaping what would break or
 * blur the quoted form.
 */
#include "model/user.hpp"

#include <cstdio>

namespace model::user {

std::string debug_string(const Username& name) {
    std::string out = "Username(\"";
    for (char c : name.value) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the
        // control-character test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += "\")";
    return out;
}

}  // namespace model::user
