/*
 * Implements the parts of the encoding that branch on the data: variable-length integers, texts,
 * variant indexes, the UTF-8 check and the wording of errors. Texts and indexes both start with an
 * integer read by `Reader::var`. A failure goes through `Reader::fail`, which keeps the first
 * error and moves to the end of the input, so callers test `failed()` before using a zero result.
 */
#include "packets/wire.hpp"

#include <string>

namespace packets {

std::string WireDecodeError::message() const {
    switch (kind) {
        case WireErrorKind::Truncated:
            return "truncated payload: " + std::to_string(needed) + " more byte(s) needed";
        case WireErrorKind::BadIntegerMarker:
            // Zero stands for the marker 255, which announces no width. Otherwise the text names
            // both widths, such as 32 bits announced for a 16-bit field.
            return "bad integer marker for a " + std::to_string(declared_bits) + "-bit field: announces " +
                   (marker_bits == 0 ? std::string("no valid width") : std::to_string(marker_bits) + " bits");
        case WireErrorKind::BadBool:
            return "bad boolean byte " + std::to_string(byte);
        case WireErrorKind::BadUtf8:
            return "text is not valid UTF-8";
        case WireErrorKind::BadVariant:
            return "variant index " + std::to_string(index) + " out of range for " + std::to_string(variants) +
                   " variants";
    }
    return "unknown decode error";
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // C0 and C1 are left out because they could only begin overlong forms. A stray
        // continuation byte, 80 to BF, matches no branch and is rejected.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;       // no overlong forms
            if (b == 0xED) hi = 0x9F;       // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;       // no overlong forms
            if (b == 0xF4) hi = 0x8F;       // nothing past U+10FFFF
        } else {
            return false;
        }
        // Must come before the reads of p[1] and beyond, which would otherwise run past the end on
        // a cut character.
        if (static_cast<std::size_t>(end - p) < len) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t i = 2; i < len; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += len;
    }
    return true;
}

void Writer::var(u128 v) {
    // Values up to 250 are their own byte, and 251 to 254 are markers. So 250 is FA, 251 is FB FB
    // 00, and 65536 is FC 00 00 01 00.
    if (v <= 250) {
        out_.push_back(static_cast<std::uint8_t>(v));
    } else if (v <= 0xFFFF) {
        out_.push_back(251);
        raw(v, 2);
    } else if (v <= 0xFFFF'FFFFu) {
        out_.push_back(252);
        raw(v, 4);
    } else if (v <= ~std::uint64_t{0}) {
        out_.push_back(253);
        raw(v, 8);
    } else {
        out_.push_back(254);
        raw(v, 16);
    }
}

void Writer::text(std::string_view v) {
    // The length counts bytes, not characters. The text is not checked here, so callers must pass
    // valid UTF-8 or `Reader::text` will refuse it.
    var(v.size());
    out_.insert(out_.end(), v.begin(), v.end());
}

u128 Reader::var(int bits) {
    if (!need(1)) return 0;
    const std::uint8_t marker = *pos_++;
    if (marker <= 250) return marker;
    int width = 0;  // bits announced by the marker; 0 for 255
    switch (marker) {
        case 251: width = 16; break;
        case 252: width = 32; break;
        case 253: width = 64; break;
        case 254: width = 128; break;
        default: width = 0; break;
    }
    // A form longer than necessary is accepted while it fits the field, so FB 05 00 reads as 5. A
    // wider one is refused even if its value is small, which keeps the caller's narrowing cast
    // lossless.
    if (width == 0 || width > bits) {
        fail(WireDecodeError::bad_integer_marker(static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(width)));
        return 0;
    }
    return fixed(width / 8);
}

std::string Reader::text() {
    const auto length = static_cast<std::uint64_t>(var(64));
    if (failed()) return {};
    // Checked before reserving anything, so a huge declared length costs nothing.
    if (length > remaining()) {
        fail(WireDecodeError::truncated(length - remaining()));
        return {};
    }
    const std::span<const std::uint8_t> bytes(pos_, static_cast<std::size_t>(length));
    if (!is_valid_utf8(bytes)) {
        fail(WireDecodeError::bad_utf8());
        return {};
    }
    pos_ += length;
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::uint32_t Reader::variant_index(std::uint32_t variants) {
    const auto index = static_cast<std::uint32_t>(var(32));
    // The zero returned on failure would pass as a valid index, so the error has to be tested
    // first.
    if (failed()) return 0;
    if (index >= variants) {
        fail(WireDecodeError::bad_variant(index, variants));
        return 0;
    }
    return index;
}

}  // namespace packets
