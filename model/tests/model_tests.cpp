// Text forms, variant tables and the small rules of the model's types.
#include <gtest/gtest.h>

#include <limits>

#include "model/combat.hpp"
#include "model/faction.hpp"
#include "model/model.hpp"
#include "model/shipstatus.hpp"
#include "model/ship.hpp"
#include "model/torpedo.hpp"
#include "model/user.hpp"

using namespace model;
using faction::Faction;
using ship::ShipType;
using torpedo::TorpedoStatus;

// Walks the variants by index and checks both text forms against one table, so a reordered enum or
// name array shows up as a mismatch.
TEST(Faction, TextFormsAndTeamNamesFollowTheVariantOrder) {
    const std::pair<const char*, const char*> expected[] = {{"Team1", "Humans"},     {"Team2", "Gliesenians"},
                                                            {"Team3", "Trappists"}, {"Team4", "Waspians"},
                                                            {"Neutral", "Neutral"}, {"Unknown", "Unknown"}};
    // Ties the loop bound and the table to the enum: a seventh faction fails here instead of going
    // unchecked.
    ASSERT_EQ(variant_count<Faction>, 6u);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto f = engine::variant_from_index<Faction>(i);
        ASSERT_TRUE(f);
        EXPECT_EQ(faction::to_string(*f), expected[i].first);
        EXPECT_EQ(faction::team_name(*f), expected[i].second);
    }
    // Both sides of the upper bound: 5 is the last valid index, 6 gives an empty optional.
    EXPECT_EQ(engine::variant_from_index<Faction>(5), Faction::Unknown);
    EXPECT_FALSE(engine::variant_from_index<Faction>(6));
    // The reflected text is a separate string from the enum's own doc comment, so the two have to
    // be edited together.
    EXPECT_EQ(EnumInfo<Faction>::doc, "ECS component for entities that have a faction.\n\nInner type is the faction.");
}

TEST(ShipType, NamesAndShortCodes) {
    const char* names[] = {"Scout", "Destroyer", "Assault", "Cruiser", "Battleship", "Starbase"};
    const char* codes[] = {"SC", "DS", "AS", "CS", "BS", "SB"};
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto t = *engine::variant_from_index<ShipType>(i);
        EXPECT_EQ(ship::to_string(t), names[i]);
        EXPECT_EQ(ship::short_code(t), codes[i]);
    }
    // Six classes take indices 0 to 5, so 6 is the first one rejected.
    EXPECT_FALSE(engine::variant_from_index<ShipType>(6));
    EXPECT_EQ(engine::variant_from_name<ShipType>("Cruiser"), ShipType::Cruiser);
    // An unknown name gives an empty result, not a default class.
    EXPECT_FALSE(engine::variant_from_name<ShipType>("Frigate"));
    EXPECT_EQ(EnumInfo<ShipType>::type_path, "model::ship::ShipType");
}

TEST(TorpedoStatus, VariantsCarryTheirDocumentation) {
    ASSERT_EQ(variant_count<TorpedoStatus>, 4u);
    EXPECT_EQ(engine::variant_name(TorpedoStatus::SelfDetonated), "SelfDetonated");
    // The texts are matched to variants by position alone; index 2 is Detonated.
    EXPECT_EQ(EnumInfo<TorpedoStatus>::variant_docs[2], "Torpedo is detonated by energy wave by enemy before hitting");
    EXPECT_FALSE(engine::variant_from_index<TorpedoStatus>(4));
}

// The source's type path plays no part in a successful match; the variant name alone decides. The
// steps share one target, so each starts from the value the previous one left.
TEST(Reflection, AppliesAnotherEnumValueByVariantName) {
    ShipType type = ShipType::Scout;
    // A value of another reflected enum with the same variant name.
    const ReflectedValue cruiser{"some::other::Class", "Cruiser"};
    EXPECT_EQ(apply_reflected(type, cruiser), std::nullopt);
    EXPECT_EQ(type, ShipType::Cruiser);

    // The message names both the target type and the variant it lacks, and the failed call must
    // leave the earlier Cruiser in place.
    const auto missing = apply_reflected(type, ReflectedValue{"some::other::Class", "Frigate"});
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->message.find("model::ship::ShipType"), std::string::npos);
    EXPECT_NE(missing->message.find("Frigate"), std::string::npos);
    EXPECT_EQ(type, ShipType::Cruiser);

    // A value without a variant, such as a plain float, is refused before any name lookup.
    EXPECT_TRUE(apply_reflected(type, ReflectedValue{"f32", std::nullopt}));
    // Round trip: reflecting a value and rebuilding it from its name gives the same enumerator.
    EXPECT_EQ(std::get<Faction>(from_reflected<Faction>(reflect(Faction::Team2))), Faction::Team2);
    EXPECT_EQ(reflect(TorpedoStatus::Exploded).type_path, "model::torpedo::TorpedoStatus");
}

TEST(KillCount, ShowsTheShortestDecimal) {
    EXPECT_EQ(combat::to_string({3.0f}), "3");
    EXPECT_EQ(combat::to_string({2.5f}), "2.5");
    EXPECT_EQ(combat::to_string({0.5f}), "0.5");
    // 0.1f is stored as roughly 0.100000001, but "0.1" already reads back as the same float, so no
    // further digits appear.
    EXPECT_EQ(combat::to_string({0.1f}), "0.1");
    EXPECT_EQ(combat::to_string({0.0f}), "0");
    // Below 2^24, so the float holds this integer exactly.
    EXPECT_EQ(combat::to_string({1234567.0f}), "1234567");
    // Decimal texts, never an exponent form (which the shortest form would pick here).
    EXPECT_EQ(combat::to_string({1e10f}), "10000000000");
    EXPECT_EQ(combat::to_string({0.0001f}), "0.0001");
    EXPECT_EQ(combat::to_string({-2.5f}), "-2.5");
    // The smallest subnormal is about 1.4e-45 and prints as "0.", 44 zeros and a single 1: 2 + 44
    // + 1 = 47 characters, the longest case the buffer must hold.
    EXPECT_EQ(combat::to_string({std::numeric_limits<float>::denorm_min()}).size(), 47u);
}

TEST(Username, DebugTextQuotesTheName) {
    EXPECT_EQ(user::debug_string({"pilot"}), "Username(\"pilot\")");
    EXPECT_EQ(user::debug_string({"a\"b\\c"}), "Username(\"a\\\"b\\\\c\")");
    // The two bytes C3 BC are one UTF-8 letter and must pass through unescaped.
    EXPECT_EQ(user::debug_string({"J\xC3\xBCrgen"}), "Username(\"J\xC3\xBCrgen\")");
}

TEST(ShipStatusSet, DestroyedHidesRepairAndShield) {
    // 0x0105 is DESTROYED (0x0100) with SHIELD (0x0004) and REPAIRING (0x0001): both indicators
    // are set, yet hidden.
    const shipstatus::ShipStatusSet destroyed{0x0105};
    EXPECT_TRUE(destroyed.contains(shipstatus::ShipStatusSet::DESTROYED));
    EXPECT_FALSE(destroyed.shows_repair());
    EXPECT_FALSE(destroyed.shows_shield());
    // 0x0015 combines SPATIAL_FORCE (0x0010), SHIELD and REPAIRING without DESTROYED, so all three
    // show.
    const shipstatus::ShipStatusSet alive{0x0015};
    EXPECT_TRUE(alive.shows_repair());
    EXPECT_TRUE(alive.shows_shield());
    EXPECT_TRUE(alive.shows_spatial_force());
}

TEST(RemainingLifetime, FromMillisecondsSplitsSecondsAndNanoseconds) {
    EXPECT_EQ(RemainingLifetime::from_millis(1500).value, (engine::Duration{1, 500'000'000}));
    EXPECT_EQ(RemainingLifetime::from_millis(999).value, (engine::Duration{0, 999'000'000}));
    // The largest input, 18446744073709551615 ms, leaves a remainder of 615 ms. Scaling the whole
    // value to nanoseconds in 64 bits before splitting would overflow.
    EXPECT_EQ(RemainingLifetime::from_millis(~std::uint64_t{0}).value,
              (engine::Duration{~std::uint64_t{0} / 1000, 615'000'000}));
}
