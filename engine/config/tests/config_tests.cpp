#include <gtest/gtest.h>

#include "engine/config/json.hpp"
#include "engine/config/unicode.hpp"
#include "engine/config/uuid.hpp"

using namespace engine::config;

namespace {

constexpr const char* kCanonical = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

TEST(Uuid, AcceptsTheFourFormsInEitherCase) {
    for (const char* text : {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "0F1E2D3C4B5A69788796A5B4C3D2E1F0",
                             "{0F1E2D3C-4b5a-6978-8796-A5B4C3D2E1F0}", "urn:uuid:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}) {
        auto id = Uuid::parse(text);
        ASSERT_TRUE(id) << text;
        EXPECT_EQ(id->to_string(), kCanonical) << text;
    }
}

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

TEST(StrictJson, AcceptsOneValueWithTrailingWhiteSpace) {
    for (const char* body : {"{}", " {\"a\":1} \n\t", "[]", "[{\"a\":{\"b\":[1,2]}},{\"a\":{\"b\":[1,2]}}]",
                             "\"text\"", "{\"a\":\"\\u00e9\\\"\"}"}) {
        EXPECT_TRUE(parse_strict(body, "struct X").ok()) << body;
    }
}

TEST(StrictJson, RejectsAndNamesTheRecord) {
    struct Case {
        const char* body;
        const char* in_error;
    };
    const Case cases[] = {
        {"{\"a\":1,\"a\":2}", "struct X: duplicate field `a`"},
        {"{\"s\":{\"b\":1,\"b\":1}}", "struct S: duplicate field `b`"},
        {"[{\"s\":{}},{\"s\":{\"c\":[],\"c\":[]}}]", "struct S: duplicate field `c`"},
        {"{\"x\":{\"k\":1,\"k\":1}}", "struct X: duplicate field `k`"},
        {"{} {}", "struct X"},
        {"{}x", "struct X"},
        {"", "struct X"},
        {"{\"a\":1,}", "struct X"},
        {"{\"a\":\"\xff\"}", "struct X"},
        {"{\"a\":\"\xc3\"}", "struct X"},
        {"\xef\xbb\xbf{}", "struct X"},
    };
    for (const Case& c : cases) {
        auto doc = parse_strict(c.body, "struct X", {{"s", "struct S"}});
        ASSERT_FALSE(doc.ok()) << c.body;
        EXPECT_NE(doc.error.find(c.in_error), std::string::npos) << c.body << " -> " << doc.error;
    }
}

TEST(ObjectReader, ReadsIntegersOnlyWhenUnsignedWholeAndInRange) {
    struct Case {
        const char* body;
        bool ok;
    };
    const Case cases[] = {{"{\"n\":0}", true},     {"{\"n\":255}", true},   {"{\"n\":256}", false},
                          {"{\"n\":-1}", false},   {"{\"n\":2.0}", false},  {"{\"n\":1e1}", false},
                          {"{\"n\":\"1\"}", false}, {"{\"n\":null}", false}, {"{\"n\":true}", false},
                          {"{\"n\":-0}", false},   {"{\"n\":18446744073709551616}", false}};
    for (const Case& c : cases) {
        auto doc = parse_strict(c.body, "struct N");
        ASSERT_TRUE(doc.ok()) << c.body;
        ObjectReader r(doc.value, "struct N");
        bool ok = true;
        try {
            (void)r.required<std::uint8_t>("n");
        } catch (const RecordError& e) {
            ok = false;
            EXPECT_NE(std::string(e.what()).find("struct N"), std::string::npos);
        }
        EXPECT_EQ(ok, c.ok) << c.body;
    }
}

TEST(ObjectReader, MissingRequiredAndWrongTypesName) {
    auto doc = parse_strict("{\"s\":1,\"b\":\"x\"}", "struct R");
    ObjectReader r(doc.value, "struct R");
    EXPECT_THROW((void)r.required<std::string>("missing"), RecordError);
    EXPECT_THROW((void)r.required<std::string>("s"), RecordError);
    EXPECT_THROW((void)r.required<bool>("b"), RecordError);
    EXPECT_EQ(r.optional<bool>("absent", true), true);
    auto arr = parse_strict("[]", "struct R");
    EXPECT_THROW(ObjectReader(arr.value, "struct R"), RecordError);
}

TEST(CompactWriter, WritesMembersInOrderWithStandardEscapes) {
    CompactWriter w;
    w.begin_object().key("b").string("q\"\\\n\t\x01 é").key("a").unsigned_integer(65535).key("c").boolean(false);
    w.key("o").begin_object().end_object().end_object();
    EXPECT_EQ(w.text(), "{\"b\":\"q\\\"\\\\\\n\\t\\u0001 é\",\"a\":65535,\"c\":false,\"o\":{}}");
}

TEST(Unicode, CountsAndDropsCharactersNotBytes) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string after_pop;
    };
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
    for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\x9f', U'\n'}) EXPECT_TRUE(is_control(c));
    for (char32_t c : {U' ', U'a', U'\xa0', U'é'}) EXPECT_FALSE(is_control(c));
    for (char32_t c : {U'a', U'Z', U'é', U'Ж', U'中', U'1', U'٣'}) EXPECT_TRUE(is_alphanumeric(c)) << std::uint32_t(c);
    for (char32_t c : {U' ', U'-', U'_', U'!', U'€', U'\x7f'}) EXPECT_FALSE(is_alphanumeric(c)) << std::uint32_t(c);
    EXPECT_EQ(trim_white_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_white_space(" \xc2\xa0 "), "");
    EXPECT_EQ(trim_white_space("x"), "x");
}

}  // namespace
