#pragma once
// A user's name; its presence marks a user entity.
#include <string>

namespace model::user {

struct Username {
    std::string value;
    bool operator==(const Username&) const = default;
};

// Debug text: Username("name"), with quotes and backslashes escaped.
std::string debug_string(const Username& name);

}  // namespace model::user
