/*
 * Exercises UUID parsing, the strict JSON reader, the compact writer and the Unicode helpers
 * through their public functions, mostly with tables of inputs. The reader tests go through
 * read_strict, so success shows as an empty text and failure as the error to compare. Where the
 * shape of the body doesn't matter, read_any walks it, switching the record name at objects under
 * "s" so that a test can tell which record an error blames. Failed checks stream the input, which
 * identifies the table row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "engine/config/json.hpp"
#include "engine/config/unicode.hpp"
#include "engine/config/uuid.hpp"

using namespace engine::config;

namespace {

// The form to_string writes, lower case with hyphens, whichever accepted form was parsed.
constexpr const char* kCanonical = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

TEST(Uuid, AcceptsTheFourFormsInEitherCase) {
    for (const char* text : {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "0F1E2D3C4B5A69788796A5B4C3D2E1F0",
                             "{0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0}", "urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}) {
        auto id = Uuid::parse(text);
        // ASSERT rather than EXPECT, because the next line dereferences the result.
        ASSERT_TRUE(id) << text;
        EXPECT_EQ(id->to_string(), kCanonical) << text;
    }
}

// Near misses: a digit too few, a trailing hyphen, a misplaced one, a letter past f, a leading
// space. Braces are refused around the form without hyphens, and the urn prefix in upper case,
// although the digits themselves may have either case.
TEST(Uuid, RejectsOtherTexts) {
    for (const char* text : {"", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0-",
                             "0f1e2d3c4b5a-6978-8796-a5b4c3d2e1f0aa", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg",
                             "{0f1e2d3c4b5a69788796a5b4c3d2e1f0}", "URN:UUID:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                             "(0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0)", " 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                             "0f1e2d3c-4b5a-6978-8796+a5b4c3d2e1f0"})
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, NilIsTheDefaultAndWritesAsZeros) {
    EXPECT_TRUE(Uuid{}.is_nil());
    EXPECT_EQ(Uuid{}.to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(Uuid::parse(kCanonical)->is_nil());
}

// Reads any value; the members named "s" are read as the record "struct S".
void read_any(JsonReader& in) {
    // Every branch must consume the value completely, or the enclosing object() or array() would
    // find it where it expects a comma or a closing bracket.
    if (in.peek() == JsonReader::Type::Array) {
        in.array([&] { read_any(in); });
        return;
    }
    if (in.peek() != JsonReader::Type::Object) {
        in.skip();
        return;
    }
    // Reusing in.record() keeps the name unchanged for ordinary nested objects: a repeated "k"
    // under "x" is still blamed on "struct X".
    in.object(in.record(), [&](std::string_view key) {
        // The type is checked first, so an "s" that holds something other than an object is read
        // like any other member.
        if (key == "s" && in.peek() == JsonReader::Type::Object) {
            in.object("struct S", [&](std::string_view) { read_any(in); });
        } else {
            read_any(in);
        }
    });
}

std::string read_x(std::string_view body) { return read_strict(body, "struct X", read_any); }

// The two bodies that repeat "a" in separate or nested objects guard the scope of the duplicate
// check: only members of the same object may clash. The last body has an empty name and a name
// that is just a quote, both valid.
TEST(StrictJson, AcceptsOneValueWithTrailingWhiteSpace) {
    for (const char* body : {"{}", " {\"a\":1} \n\t", "[]", "[{\"a\":{\"b\":[1,2]}},{\"a\":{\"b\":[1,2]}}]",
                             "\"text\"", "{\"a\":\"\\u00e9\\\"\"}", "{\"a\":1,\"b\":{\"a\":1}}", "-0.5e-3", "0",
                             "[true,false,null]", "\"\\ud83d\\ude80 \xf0\x9f\x9a\x80 \\u0000 \\/\"",
                             "{\"\":1,\"\\\"\":2}"}) {
        EXPECT_EQ(read_x(body), "") << body;
    }
}

TEST(StrictJson, RejectsAndNamesTheRecord) {
    struct Case {
        std::string body;
        const char* in_error;
    };
    // 40 members take the object past the 16 that are searched in place. Repeating m3 tests a key
    // that was carried over into the set, and m39 one that was inserted after the set existed.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const Case cases[] = {
        {"{\"a\":1,\"a\":2}", "struct X: duplicate field `a`"},
        {"{\"a\":1,\"\\u0061\":2}", "struct X: duplicate field `a`"},
        {many + "\"m3\":0}", "struct X: duplicate field `m3`"},
        {many + "\"m39\":0}", "struct X: duplicate field `m39`"},
        {"{\"s\":{\"b\":1,\"b\":1}}", "struct S: duplicate field `b`"},
        {"[{\"s\":{}},{\"s\":{\"c\":[],\"c\":[]}}]", "struct S: duplicate field `c`"},
        {"{\"x\":{\"k\":1,\"k\":1}}", "struct X: duplicate field `k`"},
        {"{\"s\":{}, \"z\":[{\"k\":1,\"k\":1}]}", "struct X: duplicate field `k`"},
        {"{} {}", "struct X"},
        {"{}x", "struct X"},
        {"", "struct X"},
        {" \n", "struct X"},
        {"{\"a\":1,}", "struct X"},
        {"[1,]", "struct X"},
        {"[1 2]", "struct X"},
        {"{\"a\" 1}", "struct X"},
        {"{a:1}", "struct X"},
        {"{\"a\":\"\xff\"}", "struct X"},
        {"{\"a\":\"\xc3\"}", "struct X"},
        {"{\"a\":\"\xc0\x80\"}", "struct X"},
        {"{\"a\":\"\xed\xa0\x80\"}", "struct X"},
        {"{\"a\":\"\xf4\x90\x80\x80\"}", "struct X"},
        {"{\"a\":\"\\ud83d\"}", "struct X"},
        {"{\"a\":\"\\ude80\"}", "struct X"},
        {"{\"a\":\"\\u12\"}", "struct X"},
        {"{\"a\":\"\\x\"}", "struct X"},
        {"{\"a\":\"tab\there\"}", "struct X"},
        {"{\"a\":\"open", "struct X"},
        {"\xef\xbb\xbf{}", "struct X"},
        {"01", "struct X"},
        {"1.", "struct X"},
        {"1e", "struct X"},
        {"-", "struct X"},
        {"+1", "struct X"},
        {"nul", "struct X"},
        {"tru", "struct X"},
        {std::string(200, '[') + std::string(200, ']'), "struct X: nesting deeper than"},
    };
    for (const Case& c : cases) {
        const std::string error = read_x(c.body);
        ASSERT_FALSE(error.empty()) << c.body;
        // A substring search, since syntax errors also carry a byte offset and a reason that the
        // table leaves out.
        EXPECT_NE(error.find(c.in_error), std::string::npos) << c.body << " -> " << error;
    }
}

// Each body fails only after the first "s3cret" has been read, when the reader could have quoted
// it. A member's name may appear: the second body is refused for repeating `token`.
TEST(StrictJson, ErrorsNeverQuoteTheBodysValues) {
    for (const char* body : {"{\"token\":\"s3cret\" x}", "{\"token\":\"s3cret\",\"token\":\"s3cret\"}x",
                             "[\"s3cret\"", "\"s3cret\" \"s3cret\""}) {
        const std::string error = read_x(body);
        ASSERT_FALSE(error.empty()) << body;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

TEST(StrictJson, ReadsIntegersOnlyWhenUnsignedWholeAndInRange) {
    struct Case {
        const char* body;
        bool ok;
        std::uint8_t value;
    };
    // 2.0 and 1e1 are whole numbers but refused for how they are written, and -0 for its sign.
    // 18446744073709551616 is 2^64, which wraps to 0 in 64 bits and would then fit a uint8_t, so
    // this row depends on the overflow flag. 00 fails as a leading zero, a syntax error rather
    // than a wrong type.
    const Case cases[] = {{"{\"n\":0}", true, 0},      {"{\"n\":255}", true, 255}, {"{\"n\":256}", false, 0},
                          {"{\"n\":-1}", false, 0},    {"{\"n\":2.0}", false, 0},  {"{\"n\":1e1}", false, 0},
                          {"{\"n\":\"1\"}", false, 0}, {"{\"n\":null}", false, 0}, {"{\"n\":true}", false, 0},
                          {"{\"n\":-0}", false, 0},    {"{\"n\":18446744073709551616}", false, 0},
                          {"{\"n\":00}", false, 0},    {"{\"n\": 7 }", true, 7}};
    for (const Case& c : cases) {
        std::uint8_t got = 0;
        const std::string error = read_strict(c.body, "struct N", [&](JsonReader& in) {
            in.object("struct N", [&](std::string_view) { got = in.unsigned_integer<std::uint8_t>(); });
        });
        EXPECT_EQ(error.empty(), c.ok) << c.body << " -> " << error;
        if (c.ok) {
            EXPECT_EQ(got, c.value) << c.body;
        } else {
            EXPECT_NE(error.find("struct N"), std::string::npos) << error;
        }
    }
    // The largest 64-bit value, read without an object around it; one more would overflow.
    std::uint64_t wide = 0;
    EXPECT_EQ(read_strict("18446744073709551615", "struct N",
                          [&](JsonReader& in) { wide = in.unsigned_integer<std::uint64_t>(); }),
              "");
    EXPECT_EQ(wide, 18446744073709551615ULL);
}

TEST(StrictJson, WrongTypesNameTheRecordAndTheMember) {
    struct Case {
        const char* body;
        const char* error;
    };
    const auto read_string = [](JsonReader& in) { (void)in.string(); };
    const auto read_bool = [](JsonReader& in) { (void)in.boolean(); };
    const auto read_uuid = [](JsonReader& in) { (void)in.uuid(); };
    const Case cases[] = {
        {"{\"s\":1}", "struct R: invalid type for `s`: expected a string"},
        {"{\"s\":\"x\"}", "struct R: invalid type for `s`: expected a boolean"},
        {"{\"s\":\"x\"}", "struct R: invalid value for `s`: expected a formatted UUID string"},
        {"{\"s\":[]}", "struct R: invalid type for `s`: expected a formatted UUID string"},
    };
    // Paired with `cases` by index, so a row added to one table needs its reader here. The third
    // row passes the type check and fails in parsing, hence "invalid value"; the fourth is no
    // string at all, hence "invalid type".
    const std::function<void(JsonReader&)> readers[] = {read_string, read_bool, read_uuid, read_uuid};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string error = read_strict(cases[i].body, "struct R", [&](JsonReader& in) {
            in.object("struct R", [&](std::string_view) { readers[i](in); });
        });
        EXPECT_EQ(error, cases[i].error) << cases[i].body;
    }
    // object() describes a mismatch by the record it was asked for, not by the member's key.
    EXPECT_EQ(read_strict("[]", "struct R", [](JsonReader& in) { in.object("struct R", [](std::string_view) {}); }),
              "struct R: invalid type: expected struct R");
    // The inner record is already the one named when its value turns out to be null, so the error
    // starts with "struct S" although its members were never reached.
    EXPECT_EQ(read_strict("{\"s\":null}", "struct R",
                          [](JsonReader& in) {
                              in.object("struct R", [&](std::string_view) {
                                  in.object("struct S", [](std::string_view) {});
                              });
                          }),
              "struct S: invalid type: expected struct S");
}

TEST(StrictJson, MembersArriveInOrderWithDecodedKeysAndStrings) {
    std::vector<std::string> seen;
    const std::string error = read_strict("{\"a\\u00e9\":\"x\\ny\",\"b\":[\"\xc3\xa9\",\"\\\\\"],\"c\":{}}", "struct M",
                                          [&](JsonReader& in) {
                                              in.object("struct M", [&](std::string_view key) {
                                                  // Copied into a std::string, so the list doesn't
                                                  // depend on the reader's storage after it is gone.
                                                  seen.emplace_back(key);
                                                  if (in.peek() == JsonReader::Type::String) seen.push_back(in.string());
                                                  else if (in.peek() == JsonReader::Type::Array)
                                                      in.array([&] { seen.push_back(in.string()); });
                                                  else in.skip();
                                              });
                                          });
    EXPECT_EQ(error, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"a\xc3\xa9", "x\ny", "b", "\xc3\xa9", "\\", "c"}));
}

TEST(CompactWriter, WritesMembersInOrderWithStandardEscapes) {
    CompactWriter w;
    w.begin_object().key("b").string("q\"\\\n\t\x01 é").key("a").unsigned_integer(65535).key("c").boolean(false);
    // Goes on with the same writer, so the comma before "o" depends on the state that boolean()
    // left behind; none may appear inside the empty object or before the closing braces.
    w.key("o").begin_object().end_object().end_object();
    EXPECT_EQ(w.text(), "{\"b\":\"q\\\"\\\\\\n\\t\\u0001 é\",\"a\":65535,\"c\":false,\"o\":{}}");
}

TEST(Unicode, CountsAndDropsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string after_pop;
    };
    // Counts are in code points: the four bytes F0 9F 9A 80 are one character, and dropping it
    // must take all four. The empty text is the only row where pop_last_char returns false.
    const Case cases[] = {{"", 0, ""}, {"abc", 3, "ab"}, {"né", 2, "n"}, {"a\xf0\x9f\x9a\x80", 2, "a"},
                          {"\xe2\x82\xac", 1, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(char_count(c.text), c.count) << c.text;
        std::string t = c.text;
        EXPECT_EQ(pop_last_char(t), !c.text.empty());
        EXPECT_EQ(t, c.after_pop);
    }
}

TEST(Unicode, ClassesAndSingleCharacters) {
    EXPECT_EQ(single_char("é"), U'é');
    EXPECT_FALSE(single_char("ab"));
    EXPECT_FALSE(single_char(""));
    // Covers both control ranges: up to 0x1F, and 0x7F to 0x9F. 0xA0, just above, is not a
    // control.
    for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\x9f', U'\n'}) EXPECT_TRUE(is_control(c));
    for (char32_t c : {U' ', U'a', U'\xa0', U'é'}) EXPECT_FALSE(is_control(c));
    // Letters and digits of other scripts count as well, while the underscore does not, unlike in
    // \w of regular expressions.
    for (char32_t c : {U'a', U'Z', U'é', U'Ж', U'中', U'1', U'٣'}) EXPECT_TRUE(is_alphanumeric(c)) << std::uint32_t(c);
    for (char32_t c : {U' ', U'-', U'_', U'!', U'€', U'\x7f'}) EXPECT_FALSE(is_alphanumeric(c)) << std::uint32_t(c);
    EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
    // The bytes C2 A0 are a no-break space, so trimming goes beyond ASCII, and a text of nothing
    // but white space becomes empty. Inner spaces are kept, as the line above shows.
    EXPECT_EQ(trim_white_space(" \xc2\xa0 "), "");
    EXPECT_EQ(trim_white_space("x"), "x");
}

}  // namespace
