// The game cameras, the minimap and the background for a table of window sizes; resizes,
// minimising, re-entering the game; transforms from positions and the zoom camera's follow.
#include <gtest/gtest.h>

#include "engine/window/plugin.hpp"
#include "world_fixture.hpp"

namespace {

using namespace client::testing;
using client::game_state::GameState;
namespace game = client::ecs::game;

// One window and everything derived from it. Width, height and side are physical pixels;
// sprite_size and translation are logical ones, with the translation measured from the window
// centre to the sprite's centre. The minimap's side is a fifth of the width, rounded down, as in
// 1281 / 5 = 256.
struct WindowCase {
    const char* name;
    std::uint32_t width, height;
    float factor;
    float view_height;  // world units; the view is always 30000 wide
    std::uint32_t side;
    float sprite_size;
    glm::vec2 translation;
};

// Tests below pick rows 0 and 4 by index, so new rows belong at the end. In the ultra-wide row the
// side is 4000 / 5 = 800 and the centre lies at 2000 - 400 = 1600 and 350 - 400 = -50, so the
// minimap reaches past the bottom edge.
const WindowCase window_cases[] = {
    {"default window", 1280, 720, 1.0F, 16875.0F, 256, 256.0F, {512, 232}},
    {"same window at factor 2", 2560, 1440, 2.0F, 16875.0F, 512, 256.0F, {512, 232}},
    {"width truncated", 1281, 720, 1.0F, 720.0F * 30000.0F / 1281.0F, 256, 256.0F, {512, 232}},
    {"odd sizes floor in whole pixels", 1001, 601, 1.0F, 601.0F * 30000.0F / 1001.0F, 200, 200.0F, {400, 200}},
    {"ultra-wide: minimap taller than the window", 4000, 700, 1.0F, 5250.0F, 800, 800.0F, {1600, -50}},
    {"factor 1.5", 1920, 1080, 1.5F, 16875.0F, 384, 256.0F, {(960 - 192) / 1.5F, (540 - 192) / 1.5F}},
};

// Checks the whole chain for one window: the zoom camera's view, the image the minimap camera
// draws into, and the sprite that shows this image. It expects exactly one entity of each kind.
void expect_fits(engine::App& app, const WindowCase& c) {
    auto& w = app.world();
    engine::Entity zoom = only<game::ZoomCameraComponent>(w);
    const auto& projection = *w.get<render::OrthographicProjection>(zoom);
    const auto& fixed = std::get<render::ScalingFixed>(projection.scaling_mode);
    EXPECT_NEAR(fixed.width, 30000.0F, 0.01F);
    // The view height keeps the window's proportions: 30000 * 720 / 1280 = 16875.
    EXPECT_NEAR(fixed.height, c.view_height, 0.01F);
    EXPECT_EQ(projection.near, 0.0F);
    // The zoom camera sits at z 100 and the background at z -1000. That is a distance of 1100,
    // which has to lie within 0 to 1500 for the background to be drawn.
    EXPECT_EQ(projection.far, 1500.0F);
    const auto& viewport = *w.get<render::Camera>(zoom)->viewport;
    EXPECT_EQ(viewport.physical_position, glm::uvec2(0, 0));
    EXPECT_EQ(viewport.physical_size, glm::uvec2(c.width, c.height));

    engine::Entity minimap_camera = only<game::MiniMapCameraComponent>(w);
    const auto& target = std::get<render::ImageTarget>(w.get<render::Camera>(minimap_camera)->target);
    const render::Image* image = w.resource<engine::Assets<render::Image>>().get(target.image.id());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.side);
    EXPECT_EQ(image->height, c.side);
    EXPECT_TRUE(image->render_target);
    EXPECT_TRUE(image->srgb);

    engine::Entity minimap = only<game::MiniMapComponent>(w);
    const auto& sprite = *w.get<render::Sprite>(minimap);
    // Camera and sprite must name the same image. If a refit made a new image for only one of
    // them, the minimap would go on showing an old picture.
    EXPECT_EQ(sprite.image.id(), target.image.id());
    ASSERT_TRUE(sprite.custom_size);
    EXPECT_NEAR(sprite.custom_size->x, c.sprite_size, 1e-3F);
    EXPECT_NEAR(sprite.custom_size->y, c.sprite_size, 1e-3F);
    const glm::vec3 t = w.get<render::Transform>(minimap)->translation;
    EXPECT_NEAR(t.x, c.translation.x, 1e-3F);
    EXPECT_NEAR(t.y, c.translation.y, 1e-3F);
    EXPECT_EQ(t.z, -800.0F);
    // The sprite's top-right corner is the window's (in logical pixels from the centre).
    const float logical_w = float(c.width) / c.factor, logical_h = float(c.height) / c.factor;
    // The tolerance of one pixel is for odd sizes, where halves are rounded down: at a width of
    // 1001 the sprite's edge is at 400 + 100 = 500, while the window's is at 500.5.
    EXPECT_NEAR(t.x + c.sprite_size / 2, logical_w / 2, 1.0F);
    EXPECT_NEAR(t.y + c.sprite_size / 2, logical_h / 2, 1.0F);
}

TEST(GameCameras, FitTheWindowAtSpawn) {
    for (const auto& c : window_cases) {
        SCOPED_TRACE(c.name);
        auto app = world_app({.width = c.width, .height = c.height, .scale_factor = c.factor});
        app.update();
        expect_fits(app, c);
    }
}

TEST(GameCameras, RefitOnEveryResize) {
    for (const auto& c : window_cases) {
        SCOPED_TRACE(c.name);
        auto app = world_app();
        app.update();
        auto& w = app.world();
        engine::Entity window = only<engine::window::PrimaryWindow>(w);
        // Written first because the simulated resize carries only the physical size; the refit
        // then reads both values together.
        w.get_mut<engine::window::Window>(window)->resolution.scale_factor = c.factor;
        engine::window::simulate_resize(w, {c.width, c.height});
        app.update();
        expect_fits(app, c);
    }
}

TEST(GameCameras, MinimisingChangesNothingAndRestoringRefits) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    // A minimised window reports a size of zero. Refitting to it would divide by a width of 0 and
    // shrink the minimap image to nothing, so the last good values must stay.
    engine::window::simulate_resize(w, {0, 0});
    app.update();
    expect_fits(app, window_cases[0]);  // still the 1280 x 720 numbers
    engine::window::simulate_resize(w, {4000, 700});
    app.update();
    expect_fits(app, window_cases[4]);
}

TEST(GameCameras, AZeroSizedWindowAtSpawnWaitsForTheFirstResize) {
    auto app = world_app({.width = 0, .height = 0});
    app.update();
    auto& w = app.world();
    engine::Entity zoom = only<game::ZoomCameraComponent>(w);
    const auto& fixed = std::get<render::ScalingFixed>(w.get<render::OrthographicProjection>(zoom)->scaling_mode);
    // Zero divided by zero is NaN in floating point, and a NaN in the projection would spread to
    // whatever is computed from it. Until a real size arrives, the view must hold ordinary
    // numbers.
    EXPECT_TRUE(std::isfinite(fixed.width) && std::isfinite(fixed.height));
    engine::window::simulate_resize(w, {1280, 720});
    app.update();
    expect_fits(app, window_cases[0]);
}

TEST(GameCameras, CamerasHaveTheirOrdersLayersAndPasses) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    struct Row {
        const char* name;
        int order;
        render::RenderLayers layers;
        bool hdr;
        bool game_element;
    };
    // The zoom camera is the only one without GameElement, yet it also has to go when the game is
    // left. Its removal therefore cannot rely on that tag, as the test for leaving and re-entering
    // confirms.
    const Row rows[] = {{"Zoom Camera", 0, render::RenderLayers::layer(0), false, false},
                        {"Minimap Camera", 1, render::RenderLayers::layer(1), false, true},
                        {"Hud Camera", 3, render::RenderLayers::layer(3), true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine::Entity found;
        w.for_each_entity([&](engine::Entity e) {
            if (const auto* n = w.get<engine::Name>(e); n && n->value == row.name) found = e;
        });
        ASSERT_FALSE(found.is_null());
        const auto& camera = *w.get<render::Camera>(found);
        EXPECT_EQ(camera.order, row.order);
        EXPECT_EQ(camera.msaa_samples, 4U);
        EXPECT_TRUE(camera.is_active);
        EXPECT_EQ(camera.hdr, row.hdr);
        EXPECT_EQ(*w.get<render::RenderLayers>(found), row.layers);
        EXPECT_EQ(w.has<game::GameElement>(found), row.game_element);
        EXPECT_TRUE(w.has<render::Camera2d>(found));
    }
    engine::Entity zoom = only<game::ZoomCameraComponent>(w);
    EXPECT_EQ(w.get<render::Transform>(zoom)->translation, glm::vec3(0, 0, 100));
    // The HUD: a transparent HDR target, bloom as configured.
    engine::Entity hud;
    // Found by its order, 3, which the rows above tie to the HUD camera.
    w.for_each_entity([&](engine::Entity e) {
        if (const auto* c = w.get<render::Camera>(e); c && c->order == 3) hud = e;
    });
    const auto& camera = *w.get<render::Camera>(hud);
    EXPECT_EQ(std::get<render::LinearRgba>(camera.clear_color), render::LinearRgba::transparent());
    ASSERT_TRUE(camera.bloom);
    EXPECT_EQ(camera.bloom->intensity, 0.6F);
    EXPECT_EQ(camera.bloom->low_frequency_boost, 0.0F);
    EXPECT_EQ(camera.bloom->low_frequency_boost_curvature, 0.0F);
    EXPECT_EQ(camera.bloom->high_pass_frequency, 0.25F);
    EXPECT_EQ(camera.bloom->threshold, 1.0F);
    EXPECT_EQ(camera.bloom->threshold_softness, 0.2F);
    EXPECT_EQ(camera.bloom->composite_mode, render::BloomCompositeMode::Additive);
    EXPECT_EQ(camera.bloom->max_mip_dimension, 256U);
    EXPECT_EQ(camera.bloom->scale, glm::vec2(1, 1));
}

TEST(Background, CoversTheUniverseWhateverThePictureSize) {
    // The picture is stretched to 100000 units on each axis separately: 2048 * 48.828125 and 1024
    // * 97.65625 both give 100000. A picture of size zero cannot be divided by, so it gets the
    // scale of a 4096 px one.
    struct Case {
        glm::uvec2 nebula;
        glm::vec2 scale;
    };
    for (const Case c : {Case{{2048, 1024}, {48.828125F, 97.65625F}}, Case{{4096, 4096}, {24.4140625F, 24.4140625F}},
                         Case{{0, 0}, {24.4140625F, 24.4140625F}}}) {
        SCOPED_TRACE(c.nebula.x);
        auto app = world_app({.nebula = c.nebula});
        app.update();
        auto& w = app.world();
        engine::Entity background;
        w.for_each_entity([&](engine::Entity e) {
            if (const auto* n = w.get<engine::Name>(e); n && n->value == "Background") background = e;
        });
        ASSERT_FALSE(background.is_null());
        const auto& t = *w.get<render::Transform>(background);
        EXPECT_FLOAT_EQ(t.scale.x, c.scale.x);
        EXPECT_FLOAT_EQ(t.scale.y, c.scale.y);
        EXPECT_EQ(t.translation.z, -1000.0F);
        // Layers 0 and 1 are those of the zoom and minimap cameras, so both draw the background,
        // while the HUD camera on layer 3 does not.
        EXPECT_EQ(*w.get<render::RenderLayers>(background), render::RenderLayers::of({0, 1}));
    }
}

TEST(GameCameras, LeavingAndEnteringTheGameLeavesOneOfEachAndNoOldWorld) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    // Stands for an object left over from the first round. Its minimap label after the next update
    // shows that it was fully set up, so the cleanup has the derived entities to remove as well.
    w.spawn(model::universe::Planet{"Earth", 0}, Position{0, 0}, Faction::Team1, model::Armies{3},
            model::NetworkEntityId{9}, game::GameElement{});
    app.update();
    EXPECT_EQ(all_with<game::planet::MinimapLabel>(w).size(), 1U);
    app.world().resource_mut<engine::NextState<GameState>>().set(GameState::ShipSelection);
    app.update();
    EXPECT_TRUE(all_with<game::GameElement>(w).empty());
    EXPECT_TRUE(all_with<game::ZoomCameraComponent>(w).empty());
    app.world().resource_mut<engine::NextState<GameState>>().set(GameState::Game);
    app.update();
    for (auto count : {all_with<game::ZoomCameraComponent>(w).size(), all_with<game::MiniMapCameraComponent>(w).size(),
                       all_with<game::MiniMapComponent>(w).size()})
        EXPECT_EQ(count, 1U);
    // Zoom, minimap and HUD camera, once each. A camera that survived leaving the game would raise
    // this count.
    EXPECT_EQ(all_with<render::Camera>(w).size(), 3U);
    EXPECT_EQ(all_with<model::universe::Planet>(w).size(), 0U);
}

TEST(UpdateTransform, RotationsFollowTheHeadingConvention) {
    struct Case {
        float direction;
        glm::quat rotation;  // (w, x, y, z)
    };
    // A turn by -direction around z, so w = cos(d / 2) and z = -sin(d / 2): for 90 degrees that is
    // 0.7071 and -0.7071. The rows for -90 and 270 are the same turn with opposite signs, which
    // shows that the angle is used as given and not wrapped first.
    const Case cases[] = {{0.0F, {1, 0, 0, 0}},
                          {90.0F, {0.70710677F, 0, 0, -0.70710677F}},
                          {180.0F, {0, 0, 0, -1}},
                          {-90.0F, {0.70710677F, 0, 0, 0.70710677F}},
                          {270.0F, {-0.70710677F, 0, 0, -0.70710677F}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const glm::quat q = game::movement::heading_rotation(c.direction);
        EXPECT_NEAR(q.w, c.rotation.w, 1e-6F);
        EXPECT_NEAR(q.z, c.rotation.z, 1e-6F);
        EXPECT_EQ(q.x, 0.0F);
        EXPECT_EQ(q.y, 0.0F);
        // The picture's top (+y) points along the heading, clockwise from +y.
        const glm::vec3 top = q * glm::vec3(0, 1, 0);
        const float a = glm::radians(c.direction);
        EXPECT_NEAR(top.x, std::sin(a), 1e-5F);
        EXPECT_NEAR(top.y, std::cos(a), 1e-5F);
    }
}

TEST(UpdateTransform, MovesShipsKeepsDepthAndScaleAndTheCameraFollowsTheOwnShip) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    engine::Entity user = spawn_user(w, 3);
    engine::Entity own = spawn_ship(w, {.id = 1, .user = user, .own = true});
    engine::Entity planet = w.spawn(model::universe::Planet{"Rock", 0x20}, Position{10, 10}, Faction::Neutral,
                                    model::Armies{1}, model::NetworkEntityId{5}, game::GameElement{});
    app.update();
    // Taken once the ship has its sprite, to show later that movement changes the place and the
    // rotation but leaves the scale alone.
    const glm::vec3 scale = w.get<render::Transform>(own)->scale;
    *w.get_mut<Position>(own) = {300, -200};
    *w.get_mut<Direction>(own) = {90};
    *w.get_mut<Position>(planet) = {5000, 5000};
    // Several frames, so that the ship's transform has followed its position and the camera has
    // followed the ship, without the test relying on the order of the two steps.
    for (int i = 0; i < 3; ++i) app.update();
    const auto& t = *w.get<render::Transform>(own);
    // Only x and y come from the position; z stays at the ship's drawing depth. The camera
    // likewise keeps its own z of 100 while it follows.
    EXPECT_EQ(t.translation, glm::vec3(300, -200, -100));
    EXPECT_EQ(t.scale, scale);
    EXPECT_NEAR(t.rotation.z, -0.70710677F, 1e-6F);
    EXPECT_EQ(w.get<render::Transform>(only<game::ZoomCameraComponent>(w))->translation, glm::vec3(300, -200, 100));
    EXPECT_EQ(w.get<render::Transform>(planet)->translation.x, 10.0F);  // planets stay where they were drawn

    // Two own ships: the camera stays.
    engine::Entity other = spawn_ship(w, {.id = 2, .position = {900, 900}, .user = user, .own = true});
    app.update();
    app.update();
    EXPECT_TRUE(w.has<render::Sprite>(other));
    EXPECT_EQ(w.get<render::Transform>(only<game::ZoomCameraComponent>(w))->translation, glm::vec3(300, -200, 100));
}

}  // namespace

namespace {

// The sound exists only while the own ship moves, and its base volume is half the speed fraction:
// 100 percent gives 0.5, 50 gives 0.25 and 20 gives 0.1.
TEST(EngineSound, FollowsTheOwnShipsSpeed) {
    auto app = world_app();
    app.update();
    auto& w = app.world();
    engine::Entity user = spawn_user(w, 3);
    engine::Entity own = spawn_ship(w, {.user = user, .own = true, .lifetime_ms = 60000});
    auto engine_sounds = [&] { return all_with<game::movement::EngineSound>(w); };
    struct Step {
        std::optional<std::uint8_t> percent;  // none: no own ship
        std::optional<float> volume;          // none: no engine sound
    };
    // The steps build on each other: silence, start, a change while playing, stop, restart, and
    // finally the loss of the own ship while the sound is still playing.
    const Step steps[] = {{0, std::nullopt}, {100, 0.5F}, {50, 0.25F}, {0, std::nullopt}, {20, 0.1F},
                          {std::nullopt, std::nullopt}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.percent ? int(*s.percent) : -1);
        if (s.percent) {
            w.insert(own, client::components::VelocityPercent{*s.percent});
        } else {
            // The ship keeps its speed of 20 percent and only stops being the player's own, so the
            // sound must end for that reason alone.
            w.remove<client::components::OwnShipEntity>(own);
        }
        app.update();
        app.update();
        const auto sounds = engine_sounds();
        // An ASSERT, because sounds[0] is read below. The exact count also catches a second sound
        // started on top of the first when the speed changes.
        ASSERT_EQ(sounds.size(), s.volume ? 1U : 0U);
        if (s.volume) {
            EXPECT_FLOAT_EQ(w.get<client::ecs::audio::BaseVolume>(sounds[0])->value, *s.volume);
            EXPECT_EQ(w.get<client::ui::AudioPlayer>(sounds[0])->source.id(), audio_of(app).ship_engine.id());
            EXPECT_TRUE(w.has<game::GameElement>(sounds[0]));  // goes with the game screen
        }
    }
}

}  // namespace
