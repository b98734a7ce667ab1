// Planets (picture rules, texts, markers, minimap labels, colours) and the docking sync.
#include <gtest/gtest.h>

#include "client/ecs/game/faction_colors.hpp"
#include "world_fixture.hpp"

namespace {

using namespace client::testing;
namespace game = client::ecs::game;
namespace planet = client::ecs::game::planet;
namespace dock = client::ecs::game::dock;
using model::universe::Planet;

// Creates just the planet's data. Picture, texts, markers and minimap label are added by the
// game's systems, so a test must run an update before it looks for them.
engine::Entity spawn_planet(engine::World& w, std::uint32_t id, std::string name, std::uint8_t flags,
                            Position at = {}, Faction faction = Faction::Team1, std::uint8_t armies = 0) {
    return w.spawn(Planet{std::move(name), flags}, at, faction, model::Armies{armies}, model::NetworkEntityId{id},
                   game::GameElement{}, engine::Name{"Planet"});
}

TEST(PlanetImage, TheWholeNameWinsOverTheFlags) {
    using T = client::assets::TextureAssets;
    struct Case {
        const char* name;
        std::uint8_t flags;
        // A pointer to member, so the table can name a picture before the app that holds the
        // handles exists.
        engine::Handle<client::assets::ImageAsset> T::*picture;
    };
    // Names match in any letter case but must match whole: "Earth2" falls through to the flags.
    // For the flags, 0x20 and 0x10 decide with or without 0x01. Below them 0x01 changes the order:
    // with it 0x08 beats 0x04 (0x0D is ice), without it 0x04 beats 0x08 (0x0C is gas). Flags that
    // match no rule, such as 0x42, give the toxic picture.
    const Case cases[] = {
        {"Gliese", 0x18, &T::planet_gliese}, {"EARTH", 0x00, &T::planet_earth}, {"wasp", 0x20, &T::planet_wasp},
        {"Trappist", 0x01, &T::planet_trappist}, {"Earth2", 0x00, &T::planet_toxic},
        {"Trappist-1", 0x10, &T::planet_jungle}, {"a", 0x11, &T::planet_jungle}, {"a", 0x09, &T::planet_ice},
        {"a", 0x05, &T::planet_desert}, {"a", 0x0D, &T::planet_ice}, {"a", 0x04, &T::planet_gas},
        {"a", 0x0C, &T::planet_gas}, {"a", 0x08, &T::planet_lava}, {"a", 0x20, &T::planet_rock},
        {"a", 0x21, &T::planet_rock}, {"a", 0x00, &T::planet_toxic}, {"a", 0x01, &T::planet_toxic},
        {"a", 0x42, &T::planet_toxic},
    };
    // The picture rule needs nothing but the texture handles, so the game screen is not entered
    // and no update runs.
    auto app = world_app({.enter_game = false});
    const auto& textures = app.world().resource<T>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        EXPECT_EQ(planet::planet_image(Planet{c.name, c.flags}, textures).id(), (textures.*c.picture).id());
    }
}

TEST(PlanetLabelText, TheFirstThreeBytesWithoutSplittingACharacter) {
    struct Case {
        std::string name, label;
    };
    // The cut is at three bytes and moves back to the start of a character it would split. "Ünter"
    // keeps 2 + 1 bytes. In "a€" the euro sign covers bytes 2 to 4, so just "a" remains. The
    // rocket alone takes four bytes, which leaves an empty label.
    const Case cases[] = {{"Trappist-1", "Tra"}, {"Ab", "Ab"}, {"", ""}, {"Ünter", "Ün"},  // Ü is two bytes
                          {"€uro", "€"},                                                   // € is three
                          {"a€", "a"}, {"ab€", "ab"}, {"🚀x", ""}, {"abc", "abc"}};
    for (const Case& c : cases) EXPECT_EQ(planet::planet_label_text(c.name), c.label) << c.name;
}

TEST(SpawnPlanets, PictureTextsMarkersAndLabelInTheirPlaces) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    const auto& fonts = w.resource<client::assets::FontAssets>();
    engine::Entity gliese = spawn_planet(w, 1, "Gliese", 0x18, {1000, 2000}, Faction::Team2, 7);
    engine::Entity medium = spawn_planet(w, 2, "Vega", 0x11, {50000, -50000});
    engine::Entity repair = spawn_planet(w, 3, "Rho", 0x04);
    app.update();
    app.update();
    // A planet is 1600 world units wide whatever its picture, here 512 pixels, so the scale is
    // 3.125. Children inherit it: the name's local offset of -400 becomes -1250 in the world.
    const float k = 1600.0F / 512.0F;
    // Depth rises by one per planet, -499, -498, -497, so overlapping planets never share a depth.
    // Spawn order and network id order are the same here.
    EXPECT_EQ(w.get<render::Transform>(gliese)->translation, glm::vec3(1000, 2000, -499));
    EXPECT_EQ(w.get<render::Transform>(medium)->translation.z, -498.0F);
    EXPECT_EQ(w.get<render::Transform>(repair)->translation.z, -497.0F);
    EXPECT_FLOAT_EQ(w.get<render::Transform>(gliese)->scale.x, k);
    // The planet is on layers 0 and 1, while its minimap label further down is a separate entity
    // on layer 2.
    EXPECT_EQ(*w.get<render::RenderLayers>(gliese), render::RenderLayers::of({0, 1}));

    // Markers follow the flags: 0x18 brings the fuel marker without the repair one, and 0x04
    // brings the repair marker.
    EXPECT_FALSE(child_named(w, gliese, "Fuelstation").is_null());
    EXPECT_TRUE(child_named(w, gliese, "Repair").is_null());
    EXPECT_FALSE(child_named(w, repair, "Repair").is_null());
    engine::Entity name = child_named(w, gliese, "Zoommap Text");
    EXPECT_EQ(w.get<render::Text2d>(name)->text, "Gliese");
    EXPECT_EQ(w.get<render::TextFont>(name)->font_size, 200.0F);
    EXPECT_EQ(w.get<render::Transform>(name)->translation, glm::vec3(0, -400, 0));
    // In the world: 1250 units below the centre, 625 units high.
    EXPECT_FLOAT_EQ(w.get<render::GlobalTransform>(name)->translation().y, 2000.0F - 1250.0F);
    EXPECT_EQ(w.get<render::TextColor>(name)->color,
              game::faction_color(w.resource<client::assets::theme::Theme>(), Faction::Team2));
    engine::Entity armies = child_named(w, gliese, "Armies");
    engine::Entity count = child_named(w, armies, "Armies Text");
    EXPECT_EQ(w.get<render::Text2d>(count)->text, "7");
    // The count is a grandchild of the planet, so its place is checked in world units. The two
    // local offsets together must be (-400, -200), which times 3.125 gives (-1250, -625).
    const glm::vec3 at = w.get<render::GlobalTransform>(count)->translation();
    EXPECT_FLOAT_EQ(at.x, 1000.0F - 1250.0F);
    EXPECT_FLOAT_EQ(at.y, 2000.0F - 625.0F);

    struct Label {
        engine::Entity planet;
        std::string text;
        float size;
        glm::vec3 translation;
        bool medium;
    };
    // The world origin lies at (512, 222) on the minimap, and 50000 units are 128 pixels. Gliese
    // at (1000, 2000) is therefore 2.56 and 5.12 pixels away, rounded to 3 and 5: (515, 227). Vega
    // is the one planet here with flag 0x01 and gets the larger, medium font.
    const Label labels[] = {{gliese, "Gli", 12.0F, {515, 227, -799}, false},
                            {medium, "Veg", 13.0F, {640, 94, -799}, true},
                            {repair, "Rho", 12.0F, {512, 222, -799}, false}};
    for (const Label& l : labels) {
        SCOPED_TRACE(l.text);
        engine::Entity found;
        // Labels are searched through the whole world by the planet they refer to, not among the
        // planet's children.
        for (engine::Entity e : all_with<planet::MinimapLabel>(w))
            if (w.get<planet::MinimapLabel>(e)->planet == l.planet) found = e;
        // Stops before a null entity is used in the lookups below.
        ASSERT_FALSE(found.is_null());
        EXPECT_EQ(w.get<render::Text2d>(found)->text, l.text);
        EXPECT_EQ(w.get<render::TextFont>(found)->font_size, l.size);
        EXPECT_EQ(w.get<client::ui::ScaledText>(found)->size, l.size);
        EXPECT_EQ(w.get<render::TextFont>(found)->font.id(), (l.medium ? fonts.roboto_medium : fonts.roboto_light).id());
        EXPECT_EQ(w.get<render::Transform>(found)->translation, l.translation);
        EXPECT_EQ(*w.get<render::RenderLayers>(found), render::RenderLayers::layer(2));
    }
}

TEST(SpawnPlanets, ArmiesAndFactionColoursFollowTheServerThePictureDoesNot) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    engine::Entity p = spawn_planet(w, 1, "Earth", 0x00, {}, Faction::Team1, 0);
    app.update();
    app.update();
    // Kept for the comparison after the change. The new name "Wasp" would choose another picture
    // if the rule ran again.
    const auto picture = w.get<render::Sprite>(p)->image.id();
    *w.get_mut<model::Armies>(p) = {255};
    *w.get_mut<Faction>(p) = Faction::Team2;
    *w.get_mut<Planet>(p) = Planet{"Wasp", 0x10};
    app.update();
    const auto theme = w.resource<client::assets::theme::Theme>();
    const auto team2 = game::faction_color(theme, Faction::Team2);
    engine::Entity count = child_named(w, child_named(w, p, "Armies"), "Armies Text");
    // 255 is the largest value of the 8-bit count, and it must appear as a number, not as a
    // character.
    EXPECT_EQ(w.get<render::Text2d>(count)->text, "255");
    EXPECT_EQ(w.get<render::TextColor>(count)->color, team2);
    EXPECT_EQ(w.get<render::TextColor>(child_named(w, p, "Zoommap Text"))->color, team2);
    EXPECT_EQ(w.get<render::TextColor>(only<planet::MinimapLabel>(w))->color, team2);
    EXPECT_EQ(w.get<render::Sprite>(p)->image.id(), picture);
    EXPECT_EQ(w.get<render::Text2d>(child_named(w, p, "Zoommap Text"))->text, "Earth");
    // A label whose planet is gone keeps its colour and place.
    w.despawn(p);
    // The label still refers to the removed planet, so this update has to cope with an entity that
    // no longer exists. The label itself must remain, or the check for exactly one below fails.
    app.update();
    EXPECT_EQ(w.get<render::TextColor>(only<planet::MinimapLabel>(w))->color, team2);
}

TEST(SpawnPlanets, ScaleFollowsTheReferencePicture) {
    auto app = world_app({.planet_reference_width = 1024});
    app.update();
    engine::Entity p = spawn_planet(app.world(), 1, "X", 0);
    app.update();
    // 1600 / 1024 = 1.5625: a reference picture twice as wide halves the scale, and the planet
    // keeps its size in the world.
    EXPECT_FLOAT_EQ(app.world().get<render::Transform>(p)->scale.x, 1.5625F);
}

// --- docking ----------------------------------------------------------------------------------

TEST(DockingSlot, RelativeBearingsRoundToTheNearestQuarter) {
    struct Case {
        const char* name;
        Position ship;
        float heading;
        std::uint8_t slot;
    };
    const Position c{0, 0};
    const float r = 600.0F;
    // Bearings run clockwise from +y, hence sine for x and cosine for y: 90 degrees is (600, 0).
    auto at = [&](float degrees) {
        const float a = glm::radians(degrees);
        return Position{r * std::sin(a), r * std::cos(a)};
    };
    // The slot is (bearing - heading) / 90, rounded and wrapped to 0..3. 315 degrees gives 3.5,
    // rounds to 4 and wraps to 0. North of a carrier heading 90 is -90, which is 270 and slot 3.
    // Headings outside 0..360 work the same way: 450 counts as 90.
    const Case cases[] = {{"straight ahead", at(0), 0, 0},     {"44 degrees", at(44), 0, 0},
                          {"exactly 45 rounds up", at(45), 0, 1}, {"right", at(90), 0, 1},
                          {"behind", at(180), 0, 2},           {"left", at(270), 0, 3},
                          {"315 wraps to 0", at(315), 0, 0},   {"north of a carrier heading 90", at(0), 90, 3},
                          {"heading 450", at(90), 450, 0},     {"negative heading", at(0), -90, 1}};
    for (const Case& k : cases) EXPECT_EQ(dock::docking_slot(k.ship, c, k.heading), k.slot) << k.name;
}

// A game screen with a user but no ships, so a test decides which carriers exist and in which
// order they are spawned.
struct DockWorld {
    engine::App app = world_app();
    engine::Entity user;
    DockWorld() {
        app.update();
        user = spawn_user(app.world(), 3);
    }
    engine::World& w() { return app.world(); }
    engine::Entity starbase(std::uint32_t id, Position at, float heading = 0, std::uint16_t status = 0) {
        return spawn_ship(w(), {.id = id, .type = ShipType::Starbase, .position = at, .direction = heading,
                                .status = status, .user = user, .lifetime_ms = 60000});
    }
    // The status says that the ship is docked but not where. Finding the carrier and the slot is
    // the work of the sync under test.
    engine::Entity docked(std::uint32_t id, Position at) {
        return spawn_ship(w(), {.id = id, .position = at, .status = ShipStatusSet::DOCKED, .user = user,
                                .lifetime_ms = 60000});
    }
};

TEST(SyncDocks, DocksWithinRangeAtTheNearestStarbaseOnly) {
    struct Case {
        const char* name;
        float distance;
        bool docks;
    };
    // The range includes its limit: 700 docks, 700.1 does not, although the status bit is set in
    // both cases.
    for (const Case c : {Case{"at 700", 700.0F, true}, Case{"at 700.1", 700.1F, false}}) {
        SCOPED_TRACE(c.name);
        DockWorld d;
        engine::Entity base = d.starbase(1, {0, 0});
        engine::Entity ship = d.docked(2, {0, c.distance});
        d.app.update();
        EXPECT_EQ(d.w().has<model::ship::Docked>(ship), c.docks);
        if (c.docks) {
            EXPECT_EQ(*d.w().get<model::ship::Docked>(ship), (model::ship::Docked{base, 0}));
            const auto& bay = *d.w().get<model::ship::DockingBay>(base);
            // Slots and positions run in parallel: entry i of one is the ship, entry i of the
            // other its quarter. The ship is due north of a carrier heading 0, so the quarter is
            // 0.
            EXPECT_EQ(bay.slots, (std::vector<std::optional<engine::Entity>>{ship}));
            EXPECT_EQ(bay.positions, (std::vector<std::uint8_t>{0}));
        }
    }
}

TEST(SyncDocks, EqualDistancesPickTheEarlierStarbaseAndAStarbaseNeverDocksAtItself) {
    DockWorld d;
    engine::Entity first = d.starbase(1, {-500, 0}, 0, ShipStatusSet::DOCKED);
    engine::Entity second = d.starbase(2, {500, 0});
    engine::Entity ship = d.docked(3, {0, 0});
    d.app.update();
    EXPECT_EQ(d.w().get<model::ship::Docked>(ship)->carrier, first);
    EXPECT_EQ(d.w().get<model::ship::Docked>(ship)->slot, 1);  // due east of the first one
    // The first starbase, reported docked, is 1000 from the second: too far, and never itself.
    EXPECT_FALSE(d.w().has<model::ship::Docked>(first));
    // A starbase that no ship has docked at has no bay component at all, unlike one that was
    // emptied, which keeps a bay with empty lists.
    EXPECT_FALSE(d.w().has<model::ship::DockingBay>(second));
}

TEST(SyncDocks, TheSlotStaysAndUndockingEmptiesTheBay) {
    DockWorld d;
    engine::Entity base = d.starbase(1, {0, 0});
    engine::Entity a = d.docked(2, {0, 600});
    engine::Entity b = d.docked(3, {-600, 0});
    d.app.update();
    // North is quarter 0 and west is quarter 3. The list holds the taken quarters in the order of
    // the ships, not four fixed places.
    EXPECT_EQ(d.w().get<model::ship::DockingBay>(base)->positions, (std::vector<std::uint8_t>{0, 3}));
    // The carrier turns and the ships move with it: the slots are not recomputed.
    *d.w().get_mut<Direction>(base) = {90};
    *d.w().get_mut<Position>(a) = {600, 0};
    d.app.update();
    EXPECT_EQ(d.w().get<model::ship::Docked>(a)->slot, 0);
    d.w().get_mut<ShipStatusSet>(a)->bits = 0;
    d.w().get_mut<ShipStatusSet>(b)->bits = 0;
    d.app.update();
    EXPECT_FALSE(d.w().has<model::ship::Docked>(a));
    EXPECT_FALSE(d.w().has<model::ship::Docked>(b));
    const auto& bay = *d.w().get<model::ship::DockingBay>(base);
    // Both lists have to be cleared together, or their entries would no longer match.
    EXPECT_TRUE(bay.slots.empty());
    EXPECT_TRUE(bay.positions.empty());
}

TEST(SyncDocks, AVanishedCarrierIsReplacedByTheNearestRule) {
    DockWorld d;
    // The ship is 600 from either base, so the tie goes to the earlier one at first.
    engine::Entity old_base = d.starbase(1, {0, 0});
    engine::Entity new_base = d.starbase(2, {0, 1200});
    engine::Entity ship = d.docked(3, {0, 600});
    d.app.update();
    ASSERT_EQ(d.w().get<model::ship::Docked>(ship)->carrier, old_base);
    d.w().despawn(old_base);
    d.app.update();
    // A new carrier means a new slot: the ship was north of the old base, slot 0, and is south of
    // the new one, a bearing of 180 and slot 2.
    EXPECT_EQ(*d.w().get<model::ship::Docked>(ship), (model::ship::Docked{new_base, 2}));
}

}  // namespace
