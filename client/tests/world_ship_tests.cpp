// Ship displays: sprite, children and labels at spawn; cloak fade and its sounds; shield
// materials and sounds; repair and detonate-area displays; label placement and hiding;
// explosions and the return to ship selection.
#include <gtest/gtest.h>

#include "client/ecs/game/faction_colors.hpp"
#include "engine/log/log.hpp"
#include "world_fixture.hpp"

namespace {

using namespace client::testing;
using client::game_state::GameState;
namespace game = client::ecs::game;
namespace ship = client::ecs::game::ship;
using render::Visibility;

// A world with one user (id 3) and its own ship at the origin, drawn.
struct OwnShipWorld {
    engine::App app;
    engine::Entity user, own;
    // Takes spec by value so that user and own can be overwritten here: whatever a caller puts in
    // those two fields is lost. The first update runs the startup stage before anything is
    // spawned, and the second gives the ship its sprite, children and labels. A test body
    // therefore starts one frame after the spawn.
    explicit OwnShipWorld(ShipSpec spec = {}, WorldOptions options = {}) : app(world_app(options)) {
        app.update();
        user = spawn_user(app.world(), 3);
        spec.user = user;
        spec.own = true;
        own = spawn_ship(app.world(), spec);
        app.update();
    }
    engine::World& w() { return app.world(); }
};

TEST(SpawnShipSprite, DressesAShipOnceWithItsChildrenAndLabels) {
    // Every value here reappears below: Team4 gives the W of the label and the shield material,
    // the cruiser type the wasp_cs picture, and the two scanner ranges the sizes of their discs.
    OwnShipWorld world({.faction = Faction::Team4, .type = ShipType::Cruiser, .position = {100, 200},
                        .scanner = 5000, .cloak_scanner = 2000});
    auto& w = world.w();
    const auto& textures = w.resource<client::assets::TextureAssets>();
    const auto& handles = w.resource<client::assets::AssetHandles>();
    const engine::Entity s = world.own;
    EXPECT_EQ(w.get<render::Sprite>(s)->image.id(), textures.wasp_cs.id());
    EXPECT_EQ(w.get<render::Sprite>(s)->color, render::LinearRgba::white());
    const auto& t = *w.get<render::Transform>(s);
    EXPECT_EQ(t.translation, glm::vec3(100, 200, -100));
    // The sprite is scaled to 700 units over a 512-pixel reference picture, 1.3671875. The
    // children inherit this factor, which is why their own scales are multiplied by it below.
    EXPECT_FLOAT_EQ(t.scale.x, 700.0F / 512.0F);
    EXPECT_EQ(*w.get<Visibility>(s), Visibility::Visible);

    struct Child {
        const char* name;
        render::RenderLayers layers;
        Visibility visibility;
        float z;
        float world_radius;  // of the 1000-unit disc, 0 when not a range disc
    };
    const float scale = 700.0F / 512.0F;
    // Only the scanner sits on layer 1, the others share layer 0. The detonate area, shield and
    // repair display start Hidden and are switched on by later state, while the two scanner discs
    // inherit from the ship. The 1700 is the one radius that this test does not set in its spec.
    const Child children[] = {{"Detonate Area", render::RenderLayers::layer(0), Visibility::Hidden, 0.3F, 1700.0F},
                              {"Scanner", render::RenderLayers::layer(1), Visibility::Inherited, 0.0F, 5000.0F},
                              {"Cloak Scanner", render::RenderLayers::layer(0), Visibility::Inherited, 0.2F, 2000.0F},
                              {"Shield", render::RenderLayers::layer(0), Visibility::Hidden, 0.1F, 0.0F}};
    for (const Child& c : children) {
        SCOPED_TRACE(c.name);
        engine::Entity e = child_named(w, s, c.name);
        ASSERT_FALSE(e.is_null());
        EXPECT_EQ(*w.get<render::RenderLayers>(e), c.layers);
        EXPECT_EQ(*w.get<Visibility>(e), c.visibility);
        EXPECT_FLOAT_EQ(w.get<render::Transform>(e)->translation.z, c.z);
        if (c.world_radius > 0) {
            // A child's scale is local, so the size in the world is the child's scale times the
            // ship's scale times the 1000-unit disc. For the scanner that means a local scale of
            // 5000 / 1367.1875, about 3.657. A child that ignored the ship's scale would come out
            // about 1.37 times too large.
            EXPECT_NEAR(w.get<render::Transform>(e)->scale.x * scale * 1000.0F, c.world_radius, 0.01F);
        }
    }
    engine::Entity shield = child_named(w, s, "Shield");
    EXPECT_EQ(w.get<render::MeshMaterial2d>(shield)->material.id(), handles.team4_material.id());
    std::size_t repairs = 0;
    // The repair display is found by its component, since no name is relied on for it. Counting
    // instead of stopping at the first hit also catches a display that was spawned twice.
    for (engine::Entity c : w.children(s))
        if (w.has<ship::RepairDisplay>(c)) {
            ++repairs;
            EXPECT_EQ(w.get<render::Transform>(c)->scale, glm::vec3(1.3F, 1.3F, 1));
            EXPECT_EQ(*w.get<Visibility>(c), Visibility::Hidden);
        }
    EXPECT_EQ(repairs, 1U);

    struct Label {
        float z;
        float size;
    };
    // The minimap and zoom labels must agree in everything but depth and text size, so one loop
    // checks both. The text joins the faction letter and the network id of the user: Team4 and id
    // 3 give "W3".
    for (auto [entity, z, size] : {std::tuple{only<ship::ShipMinimapLabel>(w), -799.0F, 10.0F},
                                   std::tuple{only<ship::ShipZoomLabel>(w), -801.0F, 12.0F}}) {
        EXPECT_EQ(w.get<render::Text2d>(entity)->text, "W3");
        EXPECT_EQ(w.get<render::TextColor>(entity)->color, render::LinearRgba::white());  // own ship
        EXPECT_EQ(w.get<render::Transform>(entity)->translation.z, z);
        EXPECT_EQ(w.get<client::ui::ScaledText>(entity)->size, size);
        EXPECT_EQ(*w.get<render::RenderLayers>(entity), render::RenderLayers::layer(2));
        EXPECT_TRUE(w.has<game::GameElement>(entity));
        // A label is a root entity and not a child of the ship. It takes no scale or rotation from
        // the ship, but it also needs its own removal when the ship goes, and the GameElement mark
        // is checked on it separately.
        EXPECT_TRUE(w.parent(entity).is_null());
    }
    // Dressed once: more frames add nothing.
    world.app.update();
    EXPECT_EQ(w.children(s).size(), 5U);  // detonate area, scanner, cloak scanner, shield, repair
    EXPECT_EQ(all_with<ship::ShipZoomLabel>(w).size(), 1U);
}

TEST(SpawnShipSprite, LabelsByFactionAndUserAndOnlyTheOwnShipHasScanners) {
    struct Case {
        Faction faction;
        bool user_known;
        const char* text;
    };
    const Case cases[] = {{Faction::Team1, true, "H7"},   {Faction::Team2, true, "G7"},  {Faction::Team3, false, "T??"},
                          {Faction::Team4, false, "W??"}, {Faction::Neutral, true, "N7"}, {Faction::Unknown, true, "?7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto app = world_app();
        app.update();
        auto& w = app.world();
        engine::Entity user = c.user_known ? spawn_user(w, 7) : w.spawn(model::NetworkEntityId{7});  // no Username
        // Both scanner ranges are set but the ship is not marked as own, so the missing scanner
        // children checked below follow from ownership and not from a range of zero.
        engine::Entity s = spawn_ship(w, {.faction = c.faction, .user = user, .scanner = 900, .cloak_scanner = 900});
        app.update();
        engine::Entity label = only<ship::ShipZoomLabel>(w);
        EXPECT_EQ(w.get<render::Text2d>(label)->text, c.text);
        // A ship that is not the player's own takes the theme's colour for its faction, where the
        // own ship's label is white.
        EXPECT_EQ(w.get<render::TextColor>(label)->color,
                  game::faction_color(w.resource<client::assets::theme::Theme>(), c.faction));
        EXPECT_TRUE(child_named(w, s, "Scanner").is_null());
        EXPECT_TRUE(child_named(w, s, "Cloak Scanner").is_null());
        if (!c.user_known) {  // the text is never recomputed
            w.insert(user, model::user::Username{"late"});
            app.update();
            EXPECT_EQ(w.get<render::Text2d>(label)->text, c.text);
        }
    }
}

TEST(SpawnShipSprite, ScaleFollowsTheReferencePictureAndHiddenShipsWait) {
    auto app = world_app({.ship_reference_width = 1024});
    app.update();
    auto& w = app.world();
    engine::Entity user = spawn_user(w, 1);
    engine::Entity seen = spawn_ship(w, {.type = ShipType::Starbase, .user = user});
    engine::Entity hidden = spawn_ship(w, {.id = 2, .user = user});
    // Position is taken away before the first frame that could dress the ship, so this ship has
    // never been seen. It must stay without a sprite until a Position arrives, and then be dressed
    // in the next frame.
    w.remove<Position>(hidden);
    app.update();
    // This is 700 / 1024: doubling the reference width halves the scale of 700 / 512 seen with the
    // default options. A starbase is used here and a cruiser there, so the factor does not depend
    // on the ship type.
    EXPECT_FLOAT_EQ(w.get<render::Transform>(seen)->scale.x, 0.68359375F);
    EXPECT_FALSE(w.has<render::Sprite>(hidden));
    w.insert(hidden, Position{5, 5});
    app.update();
    EXPECT_TRUE(w.has<render::Sprite>(hidden));
}

TEST(CloakFade, ReachesEachEndStateOnTheEightySecondFrame) {
    struct Case {
        float from;
        bool cloaked;
        float to;
        int frames;
    };
    for (const Case c : {Case{1.0F, true, 0.2F, 82}, Case{0.2F, false, 1.0F, 82}}) {
        float a = c.from;
        int frames = 0;
        // The comparison is exact on purpose: the fade has to land on the end value itself and not
        // merely near it, because the sounds depend on the sprite being at an end state. The limit
        // of 1000 turns a fade that never lands there into a failed count instead of an endless
        // loop.
        while (a != c.to && frames < 1000) {
            a = ship::cloak_fade_step(a, c.cloaked);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.cloaked;
        // One more step from the end value must return the same value. Otherwise a ship resting at
        // 0.2 or 1.0 would drift, and every later frame could look like a new fade.
        EXPECT_EQ(ship::cloak_fade_step(a, c.cloaked), c.to);  // stays
    }
}

TEST(CloakFade, SoundsOnlyAtTheEndStatesWithinRange) {
    struct Case {
        const char* name;
        float distance;
        std::optional<float> volume;  // of the cloak-on sound
    };
    // The cloak sound reaches 10000 units, and the limit itself is already silent. Halfway there
    // the volume is 0.3162, which is 10 to the power of -0.5, so the falloff is not linear; a
    // linear one would give 0.5. An empty volume means that no sound is started at all, not a
    // sound of volume zero.
    const Case cases[] = {{"own ship", 0.0F, 1.0F},
                          {"half the range", 5000.0F, 0.31622776F},
                          {"at the range", 10000.0F, std::nullopt},
                          {"beyond", 20000.0F, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnShipWorld world;
        auto& w = world.w();
        engine::Entity target = world.own;
        if (c.distance > 0) {
            target = spawn_ship(w, {.id = 2, .position = {c.distance, 0}, .user = world.user});
            // This frame dresses the second ship while it is still uncloaked, so its sprite begins
            // at full alpha and the status change below starts a real fade.
            world.app.update();
        }
        w.get_mut<ShipStatusSet>(target)->bits = ShipStatusSet::CLOAKED;
        world.app.update();
        // The sound belongs to the frame in which the fade leaves its end state, so a single
        // update after the status change is enough to find it.
        const auto on = sounds_of(world.app, audio_of(world.app).cloak_on);
        if (c.volume) {
            ASSERT_EQ(on.size(), 1U);
            EXPECT_NEAR(on[0], *c.volume, 1e-5F);
        } else {
            EXPECT_TRUE(on.empty());
        }
        // A full fade takes 82 frames, so 100 are enough to reach 0.2 exactly and to spend some
        // frames resting there, where a repeated sound would show up.
        for (int i = 0; i < 100; ++i) world.app.update();
        EXPECT_EQ(w.get<render::Sprite>(target)->color.a, 0.2F);
        EXPECT_EQ(sounds_of(world.app, audio_of(world.app).cloak_on).size(), on.size());  // once only
        w.get_mut<ShipStatusSet>(target)->bits = 0;
        // Uncloaking starts from the other end state, exactly 0.2, and plays its own sound under
        // the same range rule as cloaking did.
        world.app.update();
        EXPECT_EQ(sounds_of(world.app, audio_of(world.app).cloak_off).size(), c.volume ? 1U : 0U);
    }
}

TEST(CloakFade, AReversalMidFadeIsSilent) {
    OwnShipWorld world;
    auto& w = world.w();
    for (int i = 0; i < 40; ++i) world.app.update();  // fading in from a fresh sprite does nothing
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::CLOAKED;
    // Each frame changes alpha by about 0.01, so 40 frames take it from 1.0 to about 0.6. This
    // fade starts from the end state and accounts for the single sound expected below.
    for (int i = 0; i < 40; ++i) world.app.update();
    w.get_mut<ShipStatusSet>(world.own)->bits = 0;  // back while at about 0.6
    for (int i = 0; i < 20; ++i) world.app.update();
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::CLOAKED;  // again from about 0.8
    world.app.update();
    EXPECT_EQ(sounds_of(world.app, audio_of(world.app).cloak_on).size(), 1U);
    EXPECT_TRUE(sounds_of(world.app, audio_of(world.app).cloak_off).empty());
    // The path is 1.0 down to 0.6, up to 0.8, then one step down to 0.79. Neither reversal starts
    // at 0.2 or 1.0, so neither adds a sound. The tolerance covers the rounding gathered over 61
    // small float steps.
    EXPECT_NEAR(w.get<render::Sprite>(world.own)->color.a, 0.79F, 1e-4F);
}

TEST(ShieldState, MaterialsAreSharedUntilTheStrengthDiffers) {
    struct Case {
        std::uint8_t percent;
        bool shared;
        float alpha;
    };
    // Alpha is the strength divided by 100. Only at 100 does it match the team material, which is
    // then used directly; 40 and 0 need a material of their own. At 0 the shield is fully
    // transparent, yet its entity still counts as shown.
    for (const Case c : {Case{100, true, 1.0F}, Case{40, false, 0.4F}, Case{0, false, 0.0F}}) {
        SCOPED_TRACE(int(c.percent));
        OwnShipWorld world({.status = ShipStatusSet::SHIELD, .shield = c.percent});
        auto& w = world.w();
        world.app.update();
        const auto& handles = w.resource<client::assets::AssetHandles>();
        const auto& materials = w.resource<engine::Assets<render::ColorMaterial>>();
        engine::Entity shield = child_named(w, world.own, "Shield");
        const auto& material = w.get<render::MeshMaterial2d>(shield)->material;
        EXPECT_EQ(material.id() == handles.team1_material.id(), c.shared);
        EXPECT_FLOAT_EQ(materials.get(material.id())->color.a, c.alpha);
        // The team material is shared through the asset handles. Writing the alpha into it would
        // fade each shield that still uses the handle, so a weakened shield has to get a separate
        // material.
        EXPECT_EQ(materials.get(handles.team1_material.id())->color.a, 1.0F);  // never modified
        EXPECT_EQ(*w.get<Visibility>(shield), Visibility::Inherited);
        // No new material while the strength stays.
        const auto id = material.id();
        world.app.update();
        // Comparing the id across a frame shows that the material is kept as long as the strength
        // is the same. Making one in each frame would keep adding assets to the store.
        EXPECT_EQ(w.get<render::MeshMaterial2d>(shield)->material.id(), id);
    }
}

TEST(ShieldState, OwnShieldSoundsOnEveryRealChange) {
    OwnShipWorld world;
    auto& w = world.w();
    auto& audio = audio_of(world.app);
    world.app.update();  // a shield that was never shown going "down": silent
    EXPECT_TRUE(sounds_of(world.app, audio.shield_down).empty());
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::SHIELD;
    world.app.update();
    // The second frame with an unchanged status must add nothing: the sound marks the change from
    // hidden to shown, not the shown state. The same pair of updates is used for the way down.
    world.app.update();
    EXPECT_EQ(sounds_of(world.app, audio.shield_up), std::vector<float>{1.0F});
    // The shield bit stays set here. DESTROYED alone has to bring the shield down and play the
    // sound, so the shield bit cannot be read by itself.
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::SHIELD | ShipStatusSet::DESTROYED;
    world.app.update();
    world.app.update();
    EXPECT_EQ(sounds_of(world.app, audio.shield_down), std::vector<float>{1.0F});
    // Other ships' shields are silent.
    engine::Entity other = spawn_ship(w, {.id = 2, .status = ShipStatusSet::SHIELD, .user = world.user});
    world.app.update();
    world.app.update();
    EXPECT_EQ(*w.get<Visibility>(child_named(w, other, "Shield")), Visibility::Inherited);
    // The count is still the one sound from the own ship. The visibility check before it shows
    // that the other shield did come up, so the silence is not caused by a shield that never
    // appeared.
    EXPECT_EQ(sounds_of(world.app, audio.shield_up).size(), 1U);
}

TEST(ShieldState, AMissingMaterialWarnsAndStartsFromWhite) {
    // The strength is set but the shield bit is not, so the shield stays hidden and its material
    // can be replaced before it is first shown.
    OwnShipWorld world({.shield = 50});
    auto& w = world.w();
    engine::Entity shield = child_named(w, world.own, "Shield");
    w.insert(shield, render::MeshMaterial2d{});  // a handle the store does not know
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::SHIELD;
    // The capture begins only after the setup, so the warning it finds comes from the update that
    // follows.
    engine::log::Capture capture;
    world.app.update();
    EXPECT_TRUE(capture.contains("Failed to find shield color material"));
    // The lookup goes through the handle the shield holds now, which proves that the unknown
    // handle was replaced by one the store can resolve.
    const auto* m = w.resource<engine::Assets<render::ColorMaterial>>().get(w.get<render::MeshMaterial2d>(shield)->material.id());
    ASSERT_NE(m, nullptr);
    // With no material to copy the colour from, white stands in for the faction colour, and the
    // alpha still follows the strength: 50 / 100 is 0.5.
    EXPECT_EQ(m->color, (render::LinearRgba{1, 1, 1, 0.5F}));
}

TEST(RepairState, ShownWhileRepairingAndNotDestroyedAndAlwaysTurning) {
    struct Case {
        std::uint16_t bits;
        Visibility expected;
    };
    for (const Case c : {Case{ShipStatusSet::REPAIRING, Visibility::Inherited}, Case{0, Visibility::Hidden},
                         Case{ShipStatusSet::REPAIRING | ShipStatusSet::DESTROYED, Visibility::Hidden}}) {
        SCOPED_TRACE(c.bits);
        // The ship has to outlive the test: 900 frames of 1/60 second are 15 seconds, well within
        // the 60 seconds of lifetime given here.
        OwnShipWorld world({.status = c.bits, .lifetime_ms = 60000});
        auto& w = world.w();
        engine::Entity repair;
        for (engine::Entity e : w.children(world.own))
            if (w.has<ship::RepairDisplay>(e)) repair = e;
        // The starting rotation is kept so that only the turn made since then is measured,
        // whatever angle the display was spawned with.
        const glm::quat before = w.get<render::Transform>(repair)->rotation;
        // The frames run in the hidden cases as well, and the same quarter turn is expected there:
        // the rotation does not wait for the display to be shown.
        for (int i = 0; i < 900; ++i) world.app.update();  // 90 degrees at 0.1 per frame
        EXPECT_EQ(*w.get<Visibility>(repair), c.expected);
        const glm::quat turned = w.get<render::Transform>(repair)->rotation * glm::inverse(before);
        const glm::vec3 x = turned * glm::vec3(1, 0, 0);
        // The tolerance of 0.002 is a little more than one frame's turn, since 0.1 degrees is
        // about 0.00175 radians. A single frame more or less passes, while a wrong direction gives
        // -1 for y and fails.
        EXPECT_NEAR(x.x, 0.0F, 2e-3F);  // counter-clockwise: +x turns to +y
        EXPECT_NEAR(x.y, 1.0F, 2e-3F);
    }
}

TEST(DetonateArea, FollowsTheHeldSpaceKeyOnTheOwnShipOnly) {
    OwnShipWorld world;
    auto& w = world.w();
    // This ship belongs to the same user but is not marked as own, so the test separates the
    // own-ship mark from the user.
    engine::Entity other = spawn_ship(w, {.id = 2, .user = world.user});
    world.app.update();
    auto& keys = w.resource_mut<Keys>();
    keys.press(KeyCode::Space);
    world.app.update();
    keys.clear();  // held, no longer just pressed
    world.app.update();
    EXPECT_EQ(*w.get<Visibility>(child_named(w, world.own, "Detonate Area")), Visibility::Inherited);
    EXPECT_EQ(*w.get<Visibility>(child_named(w, other, "Detonate Area")), Visibility::Hidden);
    // Releasing the key hides the area in the next frame, so the display follows the key's state
    // and is not toggled by a press.
    w.resource_mut<Keys>().release(KeyCode::Space);
    world.app.update();
    EXPECT_EQ(*w.get<Visibility>(child_named(w, world.own, "Detonate Area")), Visibility::Hidden);
}

TEST(ZoomLabelTranslation, TwentyTwoPixelsRightAndAboveInsideTheWindow) {
    struct Case {
        glm::vec2 point;
        // Empty when the point lies outside the window; such a label is hidden rather than placed.
        std::optional<glm::vec3> translation;
    };
    const glm::vec2 window{1280, 720};
    // Window points count from the top left with y down, while labels count from the centre with y
    // up. So x is point.x - 640 + 22 and y is 360 - point.y + 22; the origin gives (-618, 382).
    // Rounding comes after the 22 is added: 360.5 gives 21.5 and then 22, where rounding -0.5
    // first would give 21.
    const Case cases[] = {{{640, 360}, glm::vec3(22, 22, -801)},
                          {{0, 0}, glm::vec3(-618, 382, -801)},       // the border counts as inside
                          {{1280, 720}, glm::vec3(662, -338, -801)},
                          {{640.5F, 360.5F}, glm::vec3(23, 22, -801)},  // halves away from zero
                          {{-0.01F, 10}, std::nullopt},
                          {{10, 720.01F}, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(ship::zoom_label_translation(c.point, window), c.translation);
    }
}

TEST(ShipLabels, PlacedInBothViewsHiddenWhenNotSeenAndGoneWithTheShip) {
    OwnShipWorld world;
    auto& w = world.w();
    // In view, out of the zoom view (but on the minimap), hidden by the server, and placed last so
    // that the hidden ones before it do not stop the run.
    engine::Entity near = spawn_ship(w, {.id = 2, .position = {3000, 1500}, .user = world.user});
    engine::Entity far = spawn_ship(w, {.id = 3, .position = {50000, -50000}, .user = world.user});
    engine::Entity hidden = spawn_ship(w, {.id = 4, .position = {10, 10}, .user = world.user});
    engine::Entity last = spawn_ship(w, {.id = 5, .position = {-3000, 0}, .user = world.user});
    for (int i = 0; i < 3; ++i) world.app.update();
    // Both the visibility and the Position go, after the labels have already been placed. The
    // labels must therefore be hidden again and not just never shown.
    w.insert(hidden, Visibility::Hidden);
    w.remove<Position>(hidden);
    for (int i = 0; i < 2; ++i) world.app.update();

    // The empty marker argument only carries the label type, so one lambda serves both kinds of
    // label. The marker's ship field is the link back to the ship; without a match the result is a
    // null entity, which the checks after the despawn rely on.
    auto label_of = [&](auto marker_type, engine::Entity s) {
        using Marker = decltype(marker_type);
        for (engine::Entity e : all_with<Marker>(w))
            if (w.get<Marker>(e)->ship == s) return e;
        return engine::Entity{};
    };
    struct Case {
        const char* name;
        engine::Entity ship;
        std::optional<glm::vec2> zoom, minimap;
    };
    // In the zoom view 3000 units are 128 pixels, so near lies at 22 + 128 = 150 and 22 + 64 = 86.
    // On the minimap 50000 units are 128 pixels around (512, 232), so 3000 units are 7.68 pixels,
    // rounded to 8, which gives 520. The far ship ends up at (640, 104), exactly 128 pixels off on
    // both axes.
    const Case cases[] = {{"own", world.own, glm::vec2(22, 22), glm::vec2(512, 232)},
                          {"near", near, glm::vec2(150, 86), glm::vec2(520, 236)},
                          {"far", far, std::nullopt, glm::vec2(640, 104)},
                          {"hidden", hidden, std::nullopt, std::nullopt},
                          {"last", last, glm::vec2(-106, 22), glm::vec2(504, 232)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Entity zoom = label_of(ship::ShipZoomLabel{}, c.ship);
        engine::Entity minimap = label_of(ship::ShipMinimapLabel{}, c.ship);
        EXPECT_EQ(*w.get<Visibility>(zoom), c.zoom ? Visibility::Visible : Visibility::Hidden);
        EXPECT_EQ(*w.get<Visibility>(minimap), c.minimap ? Visibility::Visible : Visibility::Hidden);
        if (c.zoom) {
            EXPECT_EQ(w.get<render::Transform>(zoom)->translation, glm::vec3(*c.zoom, -801));
        }
        if (c.minimap) {
            EXPECT_EQ(w.get<render::Transform>(minimap)->translation, glm::vec3(*c.minimap, -799));
        }
    }
    // Labels are not children, so despawning the ship does not take them along through the
    // hierarchy. One update has to be enough to remove both, and the four labels of the remaining
    // ships must survive it.
    w.despawn(near);
    world.app.update();
    EXPECT_TRUE(label_of(ship::ShipZoomLabel{}, near).is_null());
    EXPECT_TRUE(label_of(ship::ShipMinimapLabel{}, near).is_null());
    EXPECT_EQ(all_with<ship::ShipZoomLabel>(w).size(), 4U);
}

TEST(ShipExplosion, HidesTheShipPlaysTheSheetAndReturnsToShipSelection) {
    OwnShipWorld world;
    auto& w = world.w();
    // The explosion sound is checked at three distances: 0 for the own ship, 7500 for a reduced
    // volume, and 15000 where nothing is heard.
    engine::Entity near = spawn_ship(w, {.id = 2, .position = {7500, 0}, .user = world.user});
    engine::Entity far = spawn_ship(w, {.id = 3, .position = {15000, 0}, .user = world.user});
    world.app.update();
    for (engine::Entity e : {world.own, near, far}) w.insert(e, client::components::Destroyed{});
    world.app.update();

    for (engine::Entity e : {world.own, near, far}) {
        EXPECT_EQ(*w.get<Visibility>(e), Visibility::Hidden);
        engine::Entity explosion = child_named(w, e, "Explosion");
        ASSERT_FALSE(explosion.is_null());
        const auto& a = *w.get<client::ecs::animation::Animation>(explosion);
        EXPECT_EQ(a.last_frame, 48U);
        EXPECT_FALSE(a.looping);
        // The explosion is a child of a ship that has just been hidden. It is set to Visible
        // because Inherited would take the ship's hidden state and the animation would not be
        // seen.
        EXPECT_EQ(*w.get<Visibility>(explosion), Visibility::Visible);
        EXPECT_EQ(w.get<render::Transform>(explosion)->scale, glm::vec3(4, 4, 1));
    }
    auto volumes = sounds_of(world.app, audio_of(world.app).space_ship_explosion);
    // The ships explode in the same frame and the order of their sounds is no part of the
    // contract, so the volumes are sorted before they are compared. Only two are expected, as the
    // far ship adds none.
    std::sort(volumes.begin(), volumes.end());
    ASSERT_EQ(volumes.size(), 2U);
    EXPECT_NEAR(volumes[0], 0.31622776F, 1e-5F);
    EXPECT_EQ(volumes[1], 1.0F);
    // The timer is a resource, so there is one for the whole world and not one per ship. Its 5.4
    // seconds are longer than the 2.4 seconds of the explosion, which therefore ends before the
    // switch.
    const auto* timer = w.get_resource<client::resources::SwitchGameStateTimer>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->target, GameState::ShipSelection);
    EXPECT_NEAR(timer->timer.duration().as_secs_f64(), 5.4, 1e-6);
    // The lifetime of the explosion less the frame that already counted it down.
    EXPECT_NEAR(w.get<model::RemainingLifetime>(near)->value.as_secs_f64(), 2.4 - 1.0 / 60, 1e-6);

    // Seen once: reported destroyed again, nothing restarts.
    w.insert(near, client::components::Destroyed{});
    world.app.update();
    EXPECT_EQ(sounds_of(world.app, audio_of(world.app).space_ship_explosion).size(), 2U);
    // 2500 milliseconds is just over the explosion's 2.4 seconds. It is the shortened lifetime
    // that removes the ships, including the player's own.
    world.app.advance(std::chrono::milliseconds(2500));
    EXPECT_FALSE(w.alive(near));
    EXPECT_FALSE(w.alive(world.own));
}

TEST(ShipExplosion, AHiddenShipDoesNotExplodeAndAMissingSheetWarns) {
    OwnShipWorld world;
    auto& w = world.w();
    engine::Entity hidden = spawn_ship(w, {.id = 2, .user = world.user});
    // Without a Position when it is destroyed, the ship counts as not seen. Giving it a Position
    // afterwards must not set off the explosion late, and two more frames are run to make sure.
    w.remove<Position>(hidden);
    w.insert(hidden, client::components::Destroyed{});
    world.app.update();
    w.insert(hidden, Position{1, 1});
    world.app.update();
    world.app.update();
    EXPECT_TRUE(child_named(w, hidden, "Explosion").is_null());

    // An empty handle stands for a sheet that was not loaded. The own ship is destroyed next
    // because it is the one whose explosion would start the timer.
    w.resource_mut<client::assets::TextureAssets>().ship_explosion_layout = {};
    engine::log::Capture capture;
    w.insert(world.own, client::components::Destroyed{});
    world.app.update();
    EXPECT_TRUE(capture.contains("Failed to find ship explosion texture atlas layout"));
    // Without the sheet there is only the warning: the switch to ship selection is set up along
    // with the explosion and is left out with it.
    EXPECT_EQ(w.get_resource<client::resources::SwitchGameStateTimer>(), nullptr);
}

}  // namespace
