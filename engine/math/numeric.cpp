#include "engine/math/numeric.hpp"

#include <algorithm>

namespace engine {

std::string to_decimal(u128 value) {
    char digits[40];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::string out(digits, digits + n);
    std::reverse(out.begin(), out.end());
    return out;
}

std::string to_decimal(i128 value) {
    if (value >= 0) return to_decimal(static_cast<u128>(value));
    // The magnitude of the minimum does not fit i128; negate in unsigned arithmetic.
    // Appended, not `"-" + ...`: GCC 12 at -O3 falsely warns (-Wrestrict) about that form.
    std::string out = "-";
    out += to_decimal(static_cast<u128>(0) - static_cast<u128>(value));
    return out;
}

}  // namespace engine
