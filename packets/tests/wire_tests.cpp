// The encoding's primitives: variable-length integers, floats, texts and booleans.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hex.hpp"
#include "packets/wire.hpp"

using namespace packets;

namespace {

// Returns the encoding as upper-case hex pairs split by spaces, in the order the bytes were
// written, so an expected string reads from the marker onwards.
std::string encode_var(u128 v) {
    std::vector<std::uint8_t> out;
    Writer(out).var(v);
    return to_hex(out);
}

// One row of the decoding table. The same bytes may appear with several widths, since bits is the
// field width handed to Reader::var. A row must set value or error: the loop dereferences error
// whenever value is empty.
struct VarCase {
    const char* bytes;
    int bits;
    std::optional<u128> value;           // decoded value, or
    std::optional<WireDecodeError> error;  // the error
};

}  // namespace

// Values up to 250 are a single byte. Above that a marker tells the size of the little-endian
// number after it: FB two bytes, FC four, FD eight, FE sixteen. The inputs sit on both sides of
// each step. In "FB FB 00" the first FB is the marker and the second is the low byte of 251.
TEST(VarInt, WritesTheShortestForm) {
    // The cast comes before the shift because shifting a plain int by 64 is undefined.
    const u128 two64 = static_cast<u128>(1) << 64;
    EXPECT_EQ(encode_var(0), "00");
    EXPECT_EQ(encode_var(250), "FA");
    EXPECT_EQ(encode_var(251), "FB FB 00");
    EXPECT_EQ(encode_var(65535), "FB FF FF");
    EXPECT_EQ(encode_var(65536), "FC 00 00 01 00");
    EXPECT_EQ(encode_var(0xFFFF'FFFFu), "FC FF FF FF FF");
    EXPECT_EQ(encode_var(0x1'0000'0000u), "FD 00 00 00 00 01 00 00 00");
    EXPECT_EQ(encode_var(~std::uint64_t{0}), "FD FF FF FF FF FF FF FF FF");
    EXPECT_EQ(encode_var(two64), "FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00");
    EXPECT_EQ(encode_var(~u128{0}), "FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
}

// A longer form than needed is accepted as long as its marker is no wider than the field, so "FB
// 05 00" gives 5 at all four widths. A wider marker fails even when the number would fit, as with
// FD and eight zero bytes in a 16-bit field. The marker is judged before the payload length: a
// lone FE is a bad marker at 64 bits but truncated by 16 bytes at 128.
TEST(VarInt, DecodesAcceptedFormsAndRejectsWiderMarkers) {
    // The second argument of bad_integer_marker is the announced width, 0 for FF, which announces
    // none. The argument of truncated is the number of bytes still missing: "FC 01 02" has two of
    // its four, so 2, and empty input lacks the marker itself, so 1.
    const std::vector<VarCase> cases = {
        {"00", 16, 0, {}},
        {"FA", 16, 250, {}},
        {"FB FB 00", 16, 251, {}},
        {"FB FF FF", 16, 65535, {}},
        {"FB 05 00", 16, 5, {}},
        {"FB 05 00", 32, 5, {}},
        {"FB 05 00", 64, 5, {}},
        {"FB 05 00", 128, 5, {}},
        {"FC 05 00 00 00", 32, 5, {}},
        {"FC 00 00 01 00", 64, 65536, {}},
        {"FD 05 00 00 00 00 00 00 00", 64, 5, {}},
        {"FD 00 00 00 00 01 00 00 00", 64, 0x1'0000'0000u, {}},
        {"FE 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", 128, 5, {}},
        {"FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF", 128, ~u128{0}, {}},
        {"FC 00 00 01 00", 16, {}, WireDecodeError::bad_integer_marker(16, 32)},
        {"FD 00 00 00 00 00 00 00 00", 16, {}, WireDecodeError::bad_integer_marker(16, 64)},
        {"FE", 16, {}, WireDecodeError::bad_integer_marker(16, 128)},
        {"FF", 16, {}, WireDecodeError::bad_integer_marker(16, 0)},
        {"FD 00 00 00 00 00 00 00 00", 32, {}, WireDecodeError::bad_integer_marker(32, 64)},
        {"FE", 32, {}, WireDecodeError::bad_integer_marker(32, 128)},
        {"FF", 32, {}, WireDecodeError::bad_integer_marker(32, 0)},
        {"FE", 64, {}, WireDecodeError::bad_integer_marker(64, 128)},
        {"FF", 64, {}, WireDecodeError::bad_integer_marker(64, 0)},
        {"FF", 128, {}, WireDecodeError::bad_integer_marker(128, 0)},
        {"", 32, {}, WireDecodeError::truncated(1)},
        {"FB", 16, {}, WireDecodeError::truncated(2)},
        {"FB 01", 16, {}, WireDecodeError::truncated(1)},
        {"FC 01 02", 32, {}, WireDecodeError::truncated(2)},
        {"FD 01", 64, {}, WireDecodeError::truncated(7)},
        {"FE", 128, {}, WireDecodeError::truncated(16)},
    };
    for (const auto& c : cases) {
        const auto bytes = hex(c.bytes);
        Reader r(bytes);
        const u128 v = r.var(c.bits);
        SCOPED_TRACE(std::string(c.bytes) + " as " + std::to_string(c.bits) + "-bit");
        if (c.value) {
            ASSERT_FALSE(r.failed()) << r.error().message();
            EXPECT_TRUE(v == *c.value);
            // Shows that the marker, not the field width, decides how much is consumed: "FB 05 00"
            // read as 128-bit uses up exactly three bytes.
            EXPECT_EQ(r.remaining(), 0u);
        } else {
            // Stops the test here if decoding succeeded, since the next line reads an error that
            // would not be there.
            ASSERT_TRUE(r.failed());
            EXPECT_EQ(r.error(), *c.error) << r.error().message();
        }
    }
}

TEST(VarInt, EveryShortestFormReadsBack) {
    // Holds the last value of each form and the first of the next, such as 250 and 251. They are
    // read back as 128-bit because narrower fields refuse the FE marker that the two largest need.
    const u128 boundaries[] = {0, 1, 250, 251, 252, 0xFFFF, 0x1'0000, 0xFFFF'FFFFu, 0x1'0000'0000u,
                               ~std::uint64_t{0}, static_cast<u128>(1) << 64, ~u128{0}};
    for (u128 v : boundaries) {
        std::vector<std::uint8_t> out;
        Writer(out).var(v);
        Reader r(out);
        EXPECT_TRUE(r.var(128) == v);
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(r.remaining(), 0u);
    }
}

// Floats carry no marker or length, just four or eight bytes with the low byte first: 1.0f is
// 0x3F800000 and appears as 00 00 80 3F.
TEST(Floats, AreRawLittleEndianAndKeepEveryBit) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.f32(1.0f);
    w.f64(1.5);
    w.f32(-0.0f);
    w.f32(std::numeric_limits<float>::quiet_NaN());
    w.f64(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(to_hex(out), "00 00 80 3F 00 00 00 00 00 00 F8 3F 00 00 00 80 00 00 C0 7F 00 00 00 00 00 00 F0 FF");

    Reader r(out);
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_EQ(r.f64(), 1.5);
    const float negative_zero = r.f32();
    // Negative zero equals positive zero, so the comparison alone would miss a lost sign; signbit
    // catches it.
    EXPECT_TRUE(std::signbit(negative_zero) && negative_zero == 0.0f);
    // A NaN is unequal even to itself, so its bit pattern is compared instead.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.f32()), 0x7FC00000u);
    EXPECT_EQ(r.f64(), -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(r.failed());

    // A signalling NaN payload passes through unchanged.
    const auto payload = hex("01 00 A0 7F");
    Reader nan_reader(payload);
    std::vector<std::uint8_t> again;
    // The payload is 0x7FA00001, whose quiet bit is clear. Any step that quietened the NaN would
    // set that bit and turn the third byte from A0 into E0.
    Writer(again).f32(nan_reader.f32());
    EXPECT_EQ(again, payload);
}

// The count is what is missing from the whole value: 4 - 3 = 1 for f32 and 8 - 5 = 3 for f64.
TEST(Floats, ShortInputIsTruncatedWithTheMissingCount) {
    const auto three = hex("00 00 80");
    Reader r32(three);
    r32.f32();
    // Checked for failure first: without it GCC 12 at -O3 falsely warns (-Wmaybe-uninitialized)
    // that the error may be unset.
    ASSERT_TRUE(r32.failed());
    EXPECT_EQ(r32.error(), WireDecodeError::truncated(1));

    const auto five = hex("00 00 00 00 00");
    Reader r64(five);
    r64.f64();
    ASSERT_TRUE(r64.failed());
    EXPECT_EQ(r64.error(), WireDecodeError::truncated(3));
}

// The prefix counts bytes, not characters: the last text has 7 characters but 3 + 2 + 1 + 1 + 4 =
// 11 bytes, hence 0B.
TEST(Texts, AreLengthPrefixedUtf8) {
    std::vector<std::uint8_t> out;
    Writer w(out);
    w.text("");
    w.text("abc");
    w.text("Sch\xC3\xB6n \xF0\x9F\x9A\x80");  // "Schön 🚀"
    EXPECT_EQ(to_hex(out), "00 03 61 62 63 0B 53 63 68 C3 B6 6E 20 F0 9F 9A 80");
    Reader r(out);
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.text(), "abc");
    EXPECT_EQ(r.text(), "Sch\xC3\xB6n \xF0\x9F\x9A\x80");
    EXPECT_FALSE(r.failed());

    // The length is a variable-length integer too. 300 is above 250, so it takes three bytes, FB
    // 2C 01 (0x012C), and the total is 3 + 300 = 303.
    std::string long_text(300, 'x');
    out.clear();
    Writer(out).text(long_text);
    EXPECT_EQ(out.size(), 303u);
    EXPECT_EQ(to_hex({out.begin(), out.begin() + 3}), "FB 2C 01");
}

// The length is read as a 64-bit integer, so its marker errors name 64 bits. UTF-8 is checked on
// exactly the declared bytes: "02 E2 82" has both of them and therefore fails as bad UTF-8, not as
// truncated. A failed read returns an empty text, so only failed() tells it from a real one.
TEST(Texts, RejectsBadLengthsAndBadUtf8) {
    const std::vector<std::pair<const char*, WireDecodeError>> cases = {
        {"", WireDecodeError::truncated(1)},
        {"03 61 62", WireDecodeError::truncated(1)},
        {"FA", WireDecodeError::truncated(250)},
        // However large the declared length, nothing is reserved and the shortfall is reported.
        {"FD FF FF FF FF FF FF FF FF 61", WireDecodeError::truncated(~std::uint64_t{0} - 1)},
        {"FE 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", WireDecodeError::bad_integer_marker(64, 128)},
        {"FF", WireDecodeError::bad_integer_marker(64, 0)},
        {"01 80", WireDecodeError::bad_utf8()},               // lone continuation byte
        {"02 C3 28", WireDecodeError::bad_utf8()},            // bad continuation
        {"02 C0 80", WireDecodeError::bad_utf8()},            // overlong NUL
        {"03 E0 80 80", WireDecodeError::bad_utf8()},         // overlong three-byte form
        {"03 ED A0 80", WireDecodeError::bad_utf8()},         // surrogate U+D800
        {"04 F4 90 80 80", WireDecodeError::bad_utf8()},      // past U+10FFFF
        {"01 FF", WireDecodeError::bad_utf8()},
        {"02 E2 82", WireDecodeError::bad_utf8()},            // sequence cut by the length
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(bytes);
        const auto input = hex(bytes);
        Reader r(input);
        EXPECT_EQ(r.text(), "");
        ASSERT_TRUE(r.failed());
        EXPECT_EQ(r.error(), error) << r.error().message();
    }
}

// These are the first and last code points of the one- to four-byte forms and of the gap around
// the surrogates: ED 9F BF is U+D7FF and EE 80 80 is U+E000. The rejection test above covers the
// neighbours ED A0 80 and F4 90 80 80.
TEST(Utf8, AcceptsTheBoundariesOfEachForm) {
    for (const char* ok : {"7F", "C2 80", "DF BF", "E0 A0 80", "ED 9F BF", "EE 80 80", "EF BF BF", "F0 90 80 80",
                           "F4 8F BF BF"}) {
        EXPECT_TRUE(is_valid_utf8(hex(ok))) << ok;
    }
}

TEST(Booleans, AreZeroOrOne) {
    const auto bytes = hex("00 01 02");
    Reader r(bytes);
    EXPECT_FALSE(r.boolean());
    EXPECT_TRUE(r.boolean());
    EXPECT_FALSE(r.failed());
    // A 2 is an error rather than another way to write true, and the error carries the offending
    // byte.
    r.boolean();
    EXPECT_EQ(r.error(), WireDecodeError::bad_bool(2));
}

// After the first failure, later reads return zero or empty values and leave the error alone. Here
// u8 gives 0 although 01 comes next. remaining() also drops to 0 with bytes unread, so it proves
// complete decoding only together with failed().
TEST(Reader, KeepsTheFirstErrorAndStopsReading) {
    const auto bytes = hex("FF 01 02 03");
    Reader r(bytes);
    r.var(32);
    EXPECT_EQ(r.u8(), 0);
    r.text();
    EXPECT_EQ(r.error(), WireDecodeError::bad_integer_marker(32, 0));
    EXPECT_EQ(r.remaining(), 0u);
}

// The texts are compared whole, so rewording a message breaks this test. Indices count from zero,
// which makes 12 the last valid one of 13 variants.
TEST(WireDecodeError, MessagesNameTheFault) {
    EXPECT_EQ(WireDecodeError::truncated(2).message(), "truncated payload: 2 more byte(s) needed");
    EXPECT_EQ(WireDecodeError::bad_integer_marker(32, 64).message(),
              "bad integer marker for a 32-bit field: announces 64 bits");
    EXPECT_EQ(WireDecodeError::bad_variant(13, 13).message(), "variant index 13 out of range for 13 variants");
}
