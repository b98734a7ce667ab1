#pragma once
// The compact binary encoding: variable-length unsigned integers, raw little-endian floats,
// length-prefixed UTF-8 texts, enums as variant index plus fields. No field names, tags or
// record lengths: the reader knows the type it decodes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ecs/reflect.hpp"
#include "model/moving.hpp"

namespace packets {

using u128 = unsigned __int128;

enum class WireErrorKind : std::uint8_t { Truncated, BadIntegerMarker, BadBool, BadUtf8, BadVariant };

// Why a payload did not decode. Only the fields of its kind are meaningful.
struct WireDecodeError {
    WireErrorKind kind = WireErrorKind::Truncated;
    std::uint64_t needed = 0;           // Truncated: how many more bytes the read needed
    std::uint8_t declared_bits = 0;     // BadIntegerMarker: width of the field
    std::uint8_t marker_bits = 0;       // BadIntegerMarker: width the marker announced, 0 for 0xFF
    std::uint8_t byte = 0;              // BadBool: the byte read
    std::uint32_t index = 0;            // BadVariant: the index read
    std::uint32_t variants = 0;         // BadVariant: how many variants the enum has

    static constexpr WireDecodeError truncated(std::uint64_t needed) {
        return {.kind = WireErrorKind::Truncated, .needed = needed};
    }
    static constexpr WireDecodeError bad_integer_marker(std::uint8_t declared_bits, std::uint8_t marker_bits) {
        return {.kind = WireErrorKind::BadIntegerMarker, .declared_bits = declared_bits, .marker_bits = marker_bits};
    }
    static constexpr WireDecodeError bad_bool(std::uint8_t byte) {
        return {.kind = WireErrorKind::BadBool, .byte = byte};
    }
    static constexpr WireDecodeError bad_utf8() { return {.kind = WireErrorKind::BadUtf8}; }
    static constexpr WireDecodeError bad_variant(std::uint32_t index, std::uint32_t variants) {
        return {.kind = WireErrorKind::BadVariant, .index = index, .variants = variants};
    }

    std::string message() const;
    bool operator==(const WireDecodeError&) const = default;
};

// Either a decoded value or the error that stopped the decoding.
template <class T>
class DecodeResult {
public:
    DecodeResult(T value) : value_(std::move(value)) {}
    DecodeResult(WireDecodeError error) : error_(error) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }
    const WireDecodeError& error() const { return error_; }

private:
    std::optional<T> value_;
    WireDecodeError error_{};
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Appends encoded values to a growable byte buffer; cannot fail.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void boolean(bool v) { out_.push_back(v ? 1 : 0); }
    // The shortest form of the value.
    void var(u128 v);
    void f32(float v) { raw(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { raw(std::bit_cast<std::uint64_t>(v), 8); }
    void text(std::string_view v);

private:
    void raw(u128 v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Reads values one after the other from a byte span. The first failure is kept and every
// later read yields a zero value without touching the input, so a caller may read a whole
// record and check `failed()` once.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool failed() const { return error_.has_value(); }
    const WireDecodeError& error() const { return *error_; }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }

    std::uint8_t u8() {
        if (!need(1)) return 0;
        return *pos_++;
    }
    bool boolean() {
        const std::uint8_t b = u8();
        if (b > 1) fail(WireDecodeError::bad_bool(b));
        return b == 1;
    }
    float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(fixed(4))); }
    double f64() { return std::bit_cast<double>(static_cast<std::uint64_t>(fixed(8))); }
    // An unsigned integer of `bits` width (16, 32, 64 or 128) in its variable-length form.
    u128 var(int bits);
    std::string text();
    // An enum's variant index, checked against its variant count.
    std::uint32_t variant_index(std::uint32_t variants);

    void fail(const WireDecodeError& error) {
        if (!error_) error_ = error;
        pos_ = end_;
    }

private:
    bool need(std::size_t n) {
        if (remaining() >= n) return true;
        if (!error_) fail(WireDecodeError::truncated(n - remaining()));
        return false;
    }
    u128 fixed(int bytes) {
        if (!need(static_cast<std::size_t>(bytes))) return 0;
        u128 v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<u128>(pos_[i]) << (8 * i);
        pos_ += bytes;
        return v;
    }

    const std::uint8_t* pos_;
    const std::uint8_t* end_;
    std::optional<WireDecodeError> error_;
};

// Field coding by declared C++ type: uint8_t is a raw byte, bool a boolean byte, wider
// unsigned integers variable-length, float/double raw, std::string text, model enums their
// variant index, a Position its x then y. Records expose their fields in wire order through `fields(self, visit)`.
template <class T>
concept WireEnum = engine::ReflectedEnum<T>;

template <class T>
concept WireRecord = requires(T& t) { T::fields(t, [](auto&) {}); };

template <class T>
void write(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        w.u8(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, u128>) {
        w.var(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.f64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.text(v);
    } else if constexpr (WireEnum<T>) {
        w.var(static_cast<std::uint32_t>(v));
    } else if constexpr (std::is_same_v<T, model::moving::Position>) {
        w.f32(v.x);
        w.f32(v.y);
    } else {
        static_assert(WireRecord<T>, "no wire form for this type");
        T::fields(v, [&w](const auto& field) { write(w, field); });
    }
}

template <class T>
void read(Reader& r, T& v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
        v = r.u8();
    } else if constexpr (std::is_same_v<T, bool>) {
        v = r.boolean();
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, u128>) {
        v = static_cast<T>(r.var(static_cast<int>(sizeof(T) * 8)));
    } else if constexpr (std::is_same_v<T, float>) {
        v = r.f32();
    } else if constexpr (std::is_same_v<T, double>) {
        v = r.f64();
    } else if constexpr (std::is_same_v<T, std::string>) {
        v = r.text();
    } else if constexpr (WireEnum<T>) {
        v = static_cast<T>(r.variant_index(static_cast<std::uint32_t>(engine::variants<T>().size())));
    } else if constexpr (std::is_same_v<T, model::moving::Position>) {
        v.x = r.f32();
        v.y = r.f32();
    } else {
        static_assert(WireRecord<T>, "no wire form for this type");
        T::fields(v, [&r](auto& field) { read(r, field); });
    }
}

// Encodes a variant-based packet type P (a struct holding `std::variant<...> value`):
// the alternative's index, then its fields.
template <class P>
void write_packet(const P& packet, std::vector<std::uint8_t>& out) {
    Writer w(out);
    std::visit(
        [&](const auto& alternative) {
            w.var(static_cast<std::uint32_t>(packet.value.index()));
            write(w, alternative);
        },
        packet.value);
}

namespace detail {
template <class P, std::size_t... I>
DecodeResult<P> read_packet(Reader& r, std::uint32_t index, std::index_sequence<I...>) {
    using V = decltype(P::value);
    std::optional<P> result;
    // Reads the alternative whose position equals the index; exactly one term matches.
    ((index == I ? (void)[&] {
         std::variant_alternative_t<I, V> alternative{};
         read(r, alternative);
         if (!r.failed()) result.emplace(P{std::move(alternative)});
     }()
                 : (void)0),
     ...);
    if (!result) return r.error();
    return std::move(*result);
}
}  // namespace detail

// Decodes one packet of type P from the start of the bytes; bytes after it are ignored.
template <class P>
DecodeResult<P> read_packet(std::span<const std::uint8_t> bytes) {
    using V = decltype(P::value);
    constexpr auto count = static_cast<std::uint32_t>(std::variant_size_v<V>);
    Reader r(bytes);
    const std::uint32_t index = r.variant_index(count);
    if (r.failed()) return r.error();
    return detail::read_packet<P>(r, index, std::make_index_sequence<count>{});
}

}  // namespace packets
