// Torpedoes, phasers, spatial-force beams and the sprite animation they use.
#include <gtest/gtest.h>

#include <set>

#include "client/ecs/game/faction_colors.hpp"
#include "engine/log/log.hpp"
#include "world_fixture.hpp"

namespace {

using namespace client::testing;
namespace game = client::ecs::game;
using client::ecs::animation::Animation;
using client::ecs::animation::animate_sprite;
using model::torpedo::Torpedo;
using model::torpedo::TorpedoStatus;
using SpatialForceKind = packets::server_packets::SpatialForceKind;

// --- sprite animation -------------------------------------------------------------------------

struct AnimationCase {
    const char* name;
    Animation start;
    std::vector<int> frame_ms;                  // frame lengths, one update each
    // Expected for the sprite's atlas index and for Animation::current_frame alike, so a step that
    // moves one without the other fails. Without an atlas it is compared with current_frame alone.
    std::vector<std::size_t> indices;           // the atlas index after each update
    // nullopt means the lifetime must be absent after every update. Once inserted it must also
    // stay, as the check uses >= and not ==.
    std::optional<std::size_t> ends_after;      // update (1-based) that inserts the zero lifetime
    bool atlas = true;
};

// One tile lasts 50 ms. Three updates of 20 ms add up to 60 ms, so the third one completes a
// period and the frames read 5, 5, 6.
engine::Timer tile() { return engine::Timer::repeating(engine::Duration::from_millis(50)); }

// A step is taken per update in which the timer completes, not per period: 200 ms covers four
// periods yet moves frame 5 to 6. A one-shot gets its zero lifetime in the same update that
// reaches the last frame (29 in update 9). One that starts on its last frame still waits for a
// completed period: 10 ms is too short, the next 50 ms end it.
TEST(AnimateSprite, StepsOneFramePerCompletedPeriod) {
    const AnimationCase cases[] = {
        {"one-shot explosion 20..29", {tile(), 20, 29, 20, false}, std::vector<int>(10, 50),
         {21, 22, 23, 24, 25, 26, 27, 28, 29, 29}, 9},
        {"looping restarts at the first frame", {tile(), 0, 19, 19, true}, {50, 50}, {0, 1}, std::nullopt},
        {"a hitch advances one frame, not four", {tile(), 0, 19, 5, true}, {200, 10}, {6, 6}, std::nullopt},
        {"no period completed", {tile(), 0, 19, 5, true}, {20, 20, 20}, {5, 5, 6}, std::nullopt},
        {"one-shot already on its last frame", {tile(), 0, 3, 3, false}, {10, 50}, {3, 3}, 2},
        {"without atlas: never stepped, never ends", {tile(), 0, 5, 0, false}, {50, 50, 50}, {0, 0, 0}, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = engine::testing::headless_app();
        app.add_systems(engine::Update, animate_sprite);
        render::Sprite sprite;
        // The atlas starts on the animation's own frame, because the cases without a completed
        // period compare the index before any step was taken.
        if (c.atlas) sprite.texture_atlas = render::TextureAtlas{{}, c.start.current_frame};
        engine::Entity e = app.world().spawn(sprite, c.start);
        for (std::size_t i = 0; i < c.frame_ms.size(); ++i) {
            app.update(engine::Duration::from_millis(std::uint64_t(c.frame_ms[i])));
            const auto* s = app.world().get<render::Sprite>(e);
            if (c.atlas) {
                EXPECT_EQ(s->texture_atlas->index, c.indices[i]) << "update " << i + 1;
            }
            EXPECT_EQ(app.world().get<Animation>(e)->current_frame, c.indices[i]) << "update " << i + 1;
            // The entity has to outlast its zero lifetime here: the first case ends in update 9
            // and is read again in update 10. The test adds no system that removes it.
            const bool ended = app.world().has<model::RemainingLifetime>(e);
            EXPECT_EQ(ended, c.ends_after && i + 1 >= *c.ends_after) << "update " << i + 1;
        }
    }
}

// --- torpedoes --------------------------------------------------------------------------------

engine::Entity spawn_torpedo(engine::World& w, std::uint32_t id, Position at, TorpedoStatus status,
                             Faction faction = Faction::Team2) {
    // Owner 1 is the network id of the own ship in World. No sprite or animation is given, so the
    // game's systems must add them in the next update. The 10 s lifetime is far longer than a test
    // runs, so a torpedo that disappears was ended by its explosion.
    return w.spawn(game::GameElement{}, engine::Name{"Torpedo " + std::to_string(id)},
                   model::RemainingLifetime::from_millis(10000), faction, model::torpedo::TorpedoOwnerNetworkEntityId{1},
                   at, Direction{0}, model::moving::Velocity{1}, Torpedo{status}, model::NetworkEntityId{id});
}

// The game screen with the own ship as network id 1. The updates in the constructor let the
// systems run once on the empty world and once on the new ship, before a test adds its objects.
// The ship's 60 s lifetime keeps it from expiring in the middle of a test.
struct World {
    engine::App app = world_app();
    engine::Entity user, own;
    World() {
        app.update();
        user = spawn_user(app.world(), 3);
        own = spawn_ship(app.world(), {.id = 1, .user = user, .own = true, .lifetime_ms = 60000});
        app.update();
    }
    engine::World& w() { return app.world(); }
};

TEST(Torpedoes, FlyInTheFactionColourAndSoundOnlyWhenArmedAndNear) {
    struct Case {
        float distance;
        TorpedoStatus status;
        std::optional<float> volume;
    };
    // The volumes fit 10^(-d / 12000): 1 at distance 0 and 10^-0.5 = 0.316 at 6000. At exactly
    // 12000 the sound is dropped, not played at 0.1. The exploded torpedo at distance 10 is well
    // within range, so its status alone silences it.
    const Case cases[] = {{0, TorpedoStatus::Armed, 1.0F},
                          {6000, TorpedoStatus::Armed, 0.31622776F},
                          {12000, TorpedoStatus::Armed, std::nullopt},
                          {10, TorpedoStatus::Exploded, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        // A new world per case keeps the sounds of one case out of the count of the next.
        World world;
        auto& w = world.w();
        engine::Entity t = spawn_torpedo(w, 40, {c.distance, 0}, c.status);
        world.app.update();
        const auto& sprite = *w.get<render::Sprite>(t);
        EXPECT_EQ(sprite.color, game::faction_color(w.resource<client::assets::theme::Theme>(), Faction::Team2));
        ASSERT_TRUE(sprite.texture_atlas);
        // Depth sets the kinds apart: torpedoes at -50, phaser lines at -200, beams at -300 and
        // the planets just above -500.
        EXPECT_EQ(w.get<render::Transform>(t)->translation.z, -50.0F);
        EXPECT_EQ(w.get<render::Transform>(t)->scale, glm::vec3(2, 2, 1));
        const auto& a = *w.get<Animation>(t);
        EXPECT_TRUE(a.looping);
        // Flight loops over tiles 0 to 19; the explosion uses 20 to 29 of the same index range.
        EXPECT_EQ(a.first_frame, 0U);
        EXPECT_EQ(a.last_frame, 19U);
        const auto sounds = sounds_of(world.app, audio_of(world.app).laser_ricochet);
        if (c.volume) {
            ASSERT_EQ(sounds.size(), 1U);
            EXPECT_NEAR(sounds[0], *c.volume, 1e-5F);
        } else {
            EXPECT_TRUE(sounds.empty());
        }
    }
}

// The start frame varies between torpedoes, so the test looks at the set of values from a large
// group. If the 19 frames are equally likely, the chance that 400 torpedoes miss one of them is
// about 8 in a billion.
TEST(Torpedoes, StartFramesAreNeverTheLastFlightFrame) {
    World world;
    auto& w = world.w();
    std::vector<engine::Entity> torpedoes;
    for (std::uint32_t i = 0; i < 400; ++i) torpedoes.push_back(spawn_torpedo(w, 100 + i, {0, 0}, TorpedoStatus::Armed));
    // No time may pass: a completed period would step the animations, and the frames read below
    // would no longer be the start frames.
    world.app.update(engine::Duration::zero());
    std::set<std::size_t> starts;
    for (engine::Entity t : torpedoes) starts.insert(w.get<Animation>(t)->current_frame);
    // 19 different unsigned values with 18 as the largest can be nothing but 0 to 18, so the two
    // checks together prove that the whole range occurs.
    EXPECT_EQ(starts.size(), 19U);
    EXPECT_EQ(*starts.rbegin(), 18U);
}

TEST(Torpedoes, ExplodeThroughTheLastTilesThenGo) {
    World world;
    auto& w = world.w();
    // One unit apart on either side of the sound range. Both must explode and disappear, but the
    // one at 12000 does so silently.
    engine::Entity near = spawn_torpedo(w, 41, {11999, 0}, TorpedoStatus::Armed);
    engine::Entity far = spawn_torpedo(w, 42, {12000, 0}, TorpedoStatus::Armed);
    engine::Entity early = spawn_torpedo(w, 43, {0, 0}, TorpedoStatus::Armed);
    w.insert(early, client::components::Destroyed{});  // before its sprite: no explosion
    world.app.update();
    // The torpedoes have had an update and own a sprite by now, which is what sets them apart from
    // the early one.
    for (engine::Entity t : {near, far}) {
        w.insert(t, client::components::Destroyed{});
        w.insert(t, Torpedo{TorpedoStatus::Exploded});
    }
    world.app.update();
    EXPECT_EQ(w.get<render::Sprite>(near)->texture_atlas->index, 20U);
    EXPECT_FALSE(w.get<Animation>(near)->looping);
    EXPECT_EQ(w.get<Animation>(near)->last_frame, 29U);
    EXPECT_TRUE(w.get<Animation>(early)->looping);
    // One sound for three destroyed torpedoes: the far one is out of range and the early one had
    // no sprite to explode. The volume is that of the near one, 10^(-11999 / 12000) = 0.10002.
    const auto sounds = sounds_of(world.app, audio_of(world.app).explosion);
    ASSERT_EQ(sounds.size(), 1U);
    EXPECT_NEAR(sounds[0], 0.10001919F, 1e-5F);
    // Nine steps of 50 ms lead from tile 20 to 29, so 450 ms reach the end and the rest leaves
    // time for the removal. This needs many short updates, since a single long one would advance
    // the animation by one tile.
    world.app.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(w.alive(near));
    EXPECT_FALSE(w.alive(far));
    EXPECT_TRUE(w.alive(early));
}

TEST(Torpedoes, AMissingSheetWarnsAndTheTorpedoKeepsFlying) {
    World world;
    auto& w = world.w();
    engine::Entity t = spawn_torpedo(w, 44, {0, 0}, TorpedoStatus::Armed);
    world.app.update();
    // Cleared after the first update, so the torpedo already flies with a valid sprite and the
    // explosion alone finds the layout missing.
    w.resource_mut<client::assets::TextureAssets>().torpedo_layout = {};
    w.insert(t, client::components::Destroyed{});
    engine::log::Capture capture;
    world.app.update();
    EXPECT_TRUE(capture.contains("Failed to find torpedo explosion texture atlas layout"));
    EXPECT_TRUE(w.get<Animation>(t)->looping);
}

// --- phasers ----------------------------------------------------------------------------------

engine::Entity spawn_phaser(engine::World& w, std::uint32_t id, Position target, std::uint32_t owner) {
    // The owner is a network id, not an entity, so a phaser can arrive before its shooter is
    // known.
    return w.spawn(game::GameElement{}, engine::Name{"Phaser " + std::to_string(id)},
                   model::RemainingLifetime::from_millis(1000), client::components::Phaser{target, owner},
                   model::NetworkEntityId{id});
}

TEST(Phasers, ALineFromTheShooterToTheTargetInItsFactionMaterial) {
    struct Case {
        const char* name;
        Faction faction;
        Position shooter;
        Position target;
        float length;
        float heading;
        std::optional<float> volume;
    };
    // Headings run clockwise from +y: 0 is up, 90 right, 180 down, 270 left. The volume depends on
    // the shooter's distance, not the target's: 9999 gives 10^(-9999 / 10000) = 0.10002 although
    // the target lies at 10999. At exactly 10000 the shot is silent.
    const Case cases[] = {
        {"straight up, own ship", Faction::Team1, {0, 0}, {0, 500}, 500, 0, 1.0F},
        {"to the right, near", Faction::Team3, {9999, 0}, {10999, 0}, 1000, 90, 0.10002303F},
        {"neutral, out of range", Faction::Neutral, {10000, 0}, {10000, -300}, 300, 180, std::nullopt},
        {"unknown shooter colour", Faction::Unknown, {-20000, 0}, {-20300, 0}, 300, 270, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        auto& w = world.w();
        // The case at the origin uses the own ship, id 1; the others spawn a separate shooter with
        // id 7.
        engine::Entity shooter = world.own;
        if (c.shooter.x != 0 || c.shooter.y != 0)
            shooter = spawn_ship(w, {.id = 7, .faction = c.faction, .position = c.shooter, .user = world.user});
        // A user and a planet with the same network id are not shooters.
        spawn_user(w, 7);
        engine::Entity shot = spawn_phaser(w, 90, c.target, shooter == world.own ? 1 : 7);
        world.app.update();
        world.app.update();
        const auto& handles = w.resource<client::assets::AssetHandles>();
        // The mesh is shared between shots, so length and direction must come from the transform:
        // it sits at the shooter, and scale.y equals the length in world units.
        EXPECT_EQ(w.get<render::Mesh2d>(shot)->mesh.id(), handles.phaser_mesh.id());
        EXPECT_EQ(w.get<render::MeshMaterial2d>(shot)->material.id(), game::faction_material(handles, c.faction).id());
        const auto& t = *w.get<render::Transform>(shot);
        EXPECT_EQ(t.translation, glm::vec3(c.shooter.x, c.shooter.y, -200));
        EXPECT_NEAR(t.scale.y, c.length, 1e-2F);
        // Turning the +y axis and comparing the result avoids comparing quaternions, where q and
        // -q are the same rotation.
        const glm::vec3 along = t.rotation * glm::vec3(0, 1, 0);
        EXPECT_NEAR(along.x, std::sin(glm::radians(c.heading)), 1e-4F);
        EXPECT_NEAR(along.y, std::cos(glm::radians(c.heading)), 1e-4F);
        const auto sounds = sounds_of(world.app, audio_of(world.app).laser_shot);
        if (c.volume) {
            ASSERT_EQ(sounds.size(), 1U);
            EXPECT_NEAR(sounds[0], *c.volume, 1e-5F);
        } else {
            EXPECT_TRUE(sounds.empty());
        }
    }
}

TEST(Phasers, FollowTheMovingShooterWaitForAnUnknownOneAndAreZeroLengthForAHiddenOne) {
    World world;
    auto& w = world.w();
    engine::Entity shot = spawn_phaser(w, 91, {0, 1000}, 8);
    world.app.update();
    EXPECT_FALSE(w.has<render::Mesh2d>(shot));  // no shooter yet: nothing, silently
    engine::Entity shooter = spawn_ship(w, {.id = 8, .position = {0, 0}, .user = world.user});
    world.app.update();
    *w.get_mut<Position>(shooter) = {0, 500};
    world.app.update();
    world.app.update();
    EXPECT_EQ(w.get<render::Transform>(shot)->translation, glm::vec3(0, 500, -200));
    EXPECT_NEAR(w.get<render::Transform>(shot)->scale.y, 500, 1e-3F);
    // A ship without a Position is hidden. The line shrinks to nothing instead of keeping its last
    // length of 500.
    w.remove<Position>(shooter);
    world.app.update();
    const auto& t = *w.get<render::Transform>(shot);
    EXPECT_EQ(t.scale.y, 0.0F);
    EXPECT_EQ(t.rotation, glm::quat(1, 0, 0, 0));  // a zero-length line is not turned by NaN
}

// --- spatial-force beams ----------------------------------------------------------------------

engine::Entity spawn_beam(engine::World& w, std::uint32_t id, Position point, std::uint32_t owner,
                          SpatialForceKind kind) {
    return w.spawn(game::GameElement{}, engine::Name{"Spatial force beam " + std::to_string(id)},
                   model::RemainingLifetime::from_millis(1000),
                   client::components::SpatialForceBeam{point, owner, kind}, model::NetworkEntityId{id});
}

TEST(BeamShades, PressureAndTractorPulseInOppositePhase) {
    struct Case {
        float t;
        bool pressure;
        float far_end, ship_end;
    };
    // The two shades sum to 0.5 in each case and swap ends between t = 0 and t = 1. The tractor
    // cases mirror the pressure ones, and 2.5 matches 0.5, as a pulse that repeats after 2 would.
    // The shape of the curve between these points is left open.
    const Case cases[] = {{0.0F, true, 0.0F, 0.5F},  {1.0F, true, 0.5F, 0.0F},  {0.5F, true, 0.25F, 0.25F},
                          {0.0F, false, 0.5F, 0.0F}, {1.0F, false, 0.0F, 0.5F}, {2.5F, false, 0.25F, 0.25F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const auto s = game::spatial_force::beam_shades(c.t, c.pressure);
        EXPECT_NEAR(s.far_end, c.far_end, 1e-6F);
        EXPECT_NEAR(s.ship_end, c.ship_end, 1e-6F);
    }
}

TEST(Beams, DrawnWhileTheShipProjectsEachWithItsOwnPulse) {
    World world;
    auto& w = world.w();
    // A beam is drawn while its owner has this bit. The assignment replaces the whole status, so
    // no other bit is set.
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::SPATIAL_FORCE;
    engine::Entity up = spawn_beam(w, 60, {0, 3000}, 1, SpatialForceKind::Tractor);
    engine::Entity right = spawn_beam(w, 61, {6000, 0}, 1, SpatialForceKind::Pressure);
    world.app.update();
    const auto& t = *w.get<render::Transform>(up);
    EXPECT_EQ(t.translation, glm::vec3(0, 0, -300));
    // Unlike a phaser, whose scale is its length, a beam is scaled by distance / 6000: the point
    // 3000 away gives 0.5.
    EXPECT_NEAR(t.scale.y, 0.5F, 1e-6F);
    EXPECT_EQ(t.rotation, glm::quat(1, 0, 0, 0));
    const glm::vec3 along = w.get<render::Transform>(right)->rotation * glm::vec3(0, 1, 0);
    EXPECT_NEAR(along.x, 1.0F, 1e-5F);
    EXPECT_EQ(w.get<render::MeshMaterial2d>(up)->material.id(),
              w.resource<client::assets::AssetHandles>().team1_material.id());

    world.app.update();
    const auto& meshes = w.resource<engine::Assets<render::Mesh>>();
    const auto* tractor = meshes.get(w.get<render::Mesh2d>(up)->mesh.id());
    const auto* pressure = meshes.get(w.get<render::Mesh2d>(right)->mesh.id());
    // The pulse is stored in the vertex colours, so two beams sharing one mesh could not show
    // different phases.
    ASSERT_NE(tractor, pressure);
    ASSERT_EQ(tractor->colors.size(), 3U);
    ASSERT_EQ(pressure->colors.size(), 3U);
    // Opposite phase: one beam's far end is the other's ship end.
    EXPECT_EQ(tractor->colors[0], pressure->colors[1]);
    EXPECT_EQ(tractor->colors[1], pressure->colors[0]);
    EXPECT_EQ(tractor->colors[0], tractor->colors[2]);
    // Vertices 0 and 2 lie at one end and vertex 1 at the other. This check needs a moment away
    // from the crossing: at t = 0.5 both shades are 0.25 and the colours would match.
    EXPECT_NE(tractor->colors[0], tractor->colors[1]);

    // Destroyed while projecting: ended in the same frame.
    w.get_mut<ShipStatusSet>(world.own)->bits = ShipStatusSet::SPATIAL_FORCE | ShipStatusSet::DESTROYED;
    world.app.update();
    EXPECT_FALSE(w.alive(up));
    EXPECT_FALSE(w.alive(right));
}

TEST(Beams, AnUnknownOwnerLeavesTheBeamToItsServerLifetime) {
    World world;
    auto& w = world.w();
    engine::Entity beam = spawn_beam(w, 62, {0, 100}, 99, SpatialForceKind::Tractor);
    world.app.update();
    EXPECT_FALSE(w.has<render::Transform>(beam));
    EXPECT_TRUE(w.alive(beam));
    // The same beam now gets a known owner that is not projecting. That ends it at once, long
    // before its 1 s lifetime, whereas the unknown owner 99 left it alive.
    w.get_mut<ShipStatusSet>(world.own)->bits = 0;
    w.get_mut<client::components::SpatialForceBeam>(beam)->owner_id = 1;  // projecting bit clear
    world.app.update();
    EXPECT_FALSE(w.alive(beam));
}

}  // namespace
