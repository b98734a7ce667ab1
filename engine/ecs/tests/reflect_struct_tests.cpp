/*
 * Exercises struct reflection on two demo structs, one nested in the other, that are described to
 * the engine by StructInfo specialisations. The first test reads the static description, and the
 * others push values through to_dynamic, from_dynamic and apply_dynamic. Failures come back as a
 * ReflectError value, so the tests inspect a variant or an optional instead of catching
 * exceptions. Most cases start from sample() and alter a copy of its dynamic form.
 */
#include "engine/ecs/reflect_struct.hpp"

#include <gtest/gtest.h>

namespace demo {
enum class Mode { Calm, Storm };
// The names listed here are the strings that stand for the values in dynamic form: Mode::Storm
// turns into "Storm", and an unlisted "Fog" is refused.
ENGINE_REFLECT_ENUM(Mode, Calm, Storm)

struct Inner {
    std::uint8_t level = 0;
    std::optional<std::string> label;
};
struct Outer {
    bool on = false;
    float gain = 0.0F;
    Mode mode = Mode::Calm;
    Inner inner;
    std::vector<std::int32_t> steps;
    std::array<std::uint32_t, 2> size{};
};
}  // namespace demo

template <>
struct engine::StructInfo<demo::Inner> {
    static constexpr std::string_view type_path = "demo::Inner";
    static constexpr auto fields = std::make_tuple(field("level", &demo::Inner::level),
                                                   field("label", &demo::Inner::label, "What it is called."));
};
template <>
struct engine::StructInfo<demo::Outer> {
    using T = demo::Outer;
    static constexpr std::string_view type_path = "demo::Outer";
    // The order of this tuple fixes the field indices. The tests rely on mode being at 2 and inner
    // at 3, so a field inserted earlier shifts both.
    static constexpr auto fields = std::make_tuple(field("on", &T::on), field("gain", &T::gain), field("mode", &T::mode),
                                                   field("inner", &T::inner), field("steps", &T::steps),
                                                   field("size", &T::size));
};

namespace {

using engine::DynamicValue;

// Aggregate initialisation goes by position, so it must follow the member order of Outer and
// Inner. 0.5F is exact in binary, which keeps the printed gain at 0.5.
demo::Outer sample() { return {true, 0.5F, demo::Mode::Storm, {3, "top"}, {-1, 2}, {640, 480}}; }

TEST(StructReflection, TypePathFieldsAndDocs) {
    EXPECT_EQ(engine::short_type_name<demo::Outer>(), "Outer");
    auto fields = engine::fields_of<demo::Inner>();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].index, 1u);
    EXPECT_EQ(fields[1].name, "label");
    EXPECT_EQ(fields[1].type_path, "Option<String>");
    EXPECT_EQ(fields[1].docs, "What it is called.");
    EXPECT_EQ(engine::fields_of<demo::Outer>()[2].type_path, "Mode");
}

TEST(StructReflection, ValuesRoundTripThroughTheDynamicForm) {
    const demo::Outer value = sample();
    DynamicValue dynamic = engine::to_dynamic(value);
    EXPECT_EQ(dynamic.type_path, "demo::Outer");
    ASSERT_NE(dynamic.field("mode"), nullptr);
    EXPECT_EQ(std::get<std::string>(dynamic.field("mode")->data), "Storm");
    auto built = engine::from_dynamic<demo::Outer>(dynamic);
    // The streamed std::get is evaluated only if the assertion fails, when the variant does hold
    // the error.
    ASSERT_TRUE(std::holds_alternative<demo::Outer>(built)) << std::get<engine::ReflectError>(built).message;
    // Outer has no operator==, so equality is checked on the dynamic forms.
    EXPECT_EQ(engine::to_dynamic(std::get<demo::Outer>(built)), dynamic);
    EXPECT_EQ(engine::debug_string(value),
              "Outer { on: true, gain: 0.5, mode: Storm, inner: Inner { level: 3, label: Some(\"top\") }, steps: [-1, 2], "
              "size: [640, 480] }");
}

TEST(StructReflection, ValuesOfAnotherShapeAreRefusedNamingTheTypeAndField) {
    // Both helpers take the value by copy, so `good` stays intact for the next case.
    auto without = [](DynamicValue v, std::string_view name) {
        auto& fields = std::get<engine::DynamicFields>(v.data);
        std::erase_if(fields, [&](const auto& f) { return f.first == name; });
        return v;
    };
    auto with = [](DynamicValue v, std::string_view name, DynamicValue replacement) {
        for (auto& [n, f] : std::get<engine::DynamicFields>(v.data))
            if (n == name) f = std::move(replacement);
        return v;
    };
    const DynamicValue good = engine::to_dynamic(sample());
    DynamicValue bad_inner = good;
    // Index 3 is inner's place in the field tuple. Only the nested value loses a field, so the
    // error must name demo::Inner rather than demo::Outer.
    std::get<engine::DynamicFields>(bad_inner.data)[3].second = without(*good.field("inner"), "level");
    const struct {
        const char* what;
        DynamicValue value;
        std::string message;
    } cases[] = {
        {"missing field", without(good, "gain"), "demo::Outer: missing field `gain`"},
        {"field of another type", with(good, "on", engine::to_dynamic(std::string("yes"))),
         "demo::Outer field `on` has type String, expected bool"},
        {"unknown variant", with(good, "mode", DynamicValue{"Mode", std::string("Fog")}),
         "demo::Outer field `mode`: Mode has no variant `Fog`"},
        {"nested missing field", bad_inner, "demo::Inner: missing field `level`"},
        {"another type", engine::to_dynamic(demo::Inner{}), "demo::Outer has type demo::Inner, expected demo::Outer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto built = engine::from_dynamic<demo::Outer>(c.value);
        ASSERT_TRUE(std::holds_alternative<engine::ReflectError>(built));
        EXPECT_EQ(std::get<engine::ReflectError>(built).message, c.message);
    }
}

TEST(StructReflection, ApplyUpdatesTheNamedFieldsOnlyAndNothingOnAnError) {
    demo::Outer target = sample();
    DynamicValue partial{"demo::Outer", engine::DynamicFields{{"gain", engine::to_dynamic(2.0F)}}};
    EXPECT_FALSE(engine::apply_dynamic(target, partial).has_value());
    EXPECT_EQ(target.gain, 2.0F);
    EXPECT_EQ(target.inner.label, std::optional<std::string>("top"));
    // The valid gain comes before the refused on. Writing fields as they are checked would leave
    // gain at 1.0, so the whole value has to be checked before the first write.
    DynamicValue wrong{"demo::Outer", engine::DynamicFields{{"gain", engine::to_dynamic(1.0F)}, {"on", engine::to_dynamic(3u)}}};
    EXPECT_TRUE(engine::apply_dynamic(target, wrong).has_value());
    EXPECT_EQ(target.gain, 2.0F) << "no field changes when one is refused";
}

}  // namespace
