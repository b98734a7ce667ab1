/*
 * Sets up the game view on entering Game and refits it when the window resizes. Three cameras are
 * spawned: the zoom view, one that renders the universe into an image, and the HUD on top; a
 * sprite shows that image and a background sprite serves both world views. The sizes come from the
 * small helper functions, which spawning and resizing share, so both give the same layout for the
 * same window. Leaving Game despawns everything by marker component.
 */
#include "client/ecs/game/camera.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/game_state.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::camera {

namespace render = engine::render;
using engine::render::OrthographicProjection;
using engine::render::ScalingFixed;

namespace {

// Depths have to fit together: looking down -z, the zoom camera at 100 sees z from 100 to -1400
// and the minimap camera at 0 sees 0 to -1500, so the background at -1000 is inside both.
constexpr float near_plane = 0.0f;
constexpr float far_plane = 1500.0f;
constexpr float zoom_camera_z = 100.0f;
constexpr float minimap_z = -800.0f;
constexpr float background_z = -1000.0f;
constexpr float missing_nebula_side = 4096.0f;

OrthographicProjection fixed_projection(float width, float height) {
    OrthographicProjection p;
    p.scaling_mode = ScalingFixed{width, height};
    p.near = near_plane;
    p.far = far_plane;
    p.scale = 1.0f;
    p.viewport_origin = {0.5f, 0.5f};
    return p;
}

render::Viewport whole_window(std::uint32_t width, std::uint32_t height) {
    return render::Viewport{{0, 0}, {width, height}, {0.0f, 1.0f}};
}

}  // namespace

std::uint32_t minimap_side(std::uint32_t physical_width) {
    // 1920 gives 384, and 1366 gives 273.2, cut to 273. Widths below 5 give 0, which callers raise
    // to 1 where they need an image.
    const float s = float(physical_width) * 20.0f / 100.0f;
    if (!(s > 0.0f)) return 0;
    // Converting a float of 2^32 or more to a 32-bit integer is undefined, so the cast needs this
    // bound.
    if (s >= float(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(s);
}

OrthographicProjection zoom_projection(std::uint32_t physical_width, std::uint32_t physical_height) {
    // A minimised window has no aspect ratio: keep the 16:9 view until it is restored.
    if (physical_width == 0 || physical_height == 0) return fixed_projection(zoom_view_width, zoom_view_width * 9 / 16);
    const float w = float(physical_width), h = float(physical_height);
    // World units per pixel, from the width alone. At 1920 x 1080, k is 100000 / 1920 * 0.3 =
    // 15.625, which gives a view of 30000 x 16875; a taller window shows more of the world instead
    // of stretching it.
    const float k = (universe_size / w) * 0.3f;
    return fixed_projection(w * k, h * k);
}

OrthographicProjection minimap_projection() { return fixed_projection(universe_size, universe_size); }

MinimapPlacement minimap_placement(const engine::window::WindowResolution& window) {
    const std::uint32_t s = minimap_side(window.physical_width);
    const float f = window.factor();
    // Signed, because the minimap can be taller than the window: at 3840 x 600 its side is 768, so
    // y is 300 - 384 = -84, where unsigned arithmetic would wrap around.
    const auto half = [](std::uint32_t v) { return std::int64_t(v / 2); };
    // The origin is the window's centre. At 1920 x 1080 and factor 1 the side is 384, so the
    // sprite's centre is at (768, 348) and its right edge at 768 + 192 = 960. Factor 2 halves
    // position and size alike.
    const float x = float(half(window.physical_width) - half(s)) / f;
    const float y = float(half(window.physical_height) - half(s)) / f;
    return {{float(s) / f, float(s) / f}, {x, y, minimap_z}};
}

render::Bloom hud_bloom() {
    render::Bloom b;
    b.intensity = 0.6f;
    b.low_frequency_boost = 0.0f;
    b.low_frequency_boost_curvature = 0.0f;
    b.high_pass_frequency = 0.25f;
    // Depends on the HDR target that spawn_game_camera turns on for the HUD: in an ordinary 8-bit
    // target colours stop at 1.
    b.threshold = 1.0f;
    b.threshold_softness = 0.2f;
    b.composite_mode = render::BloomCompositeMode::Additive;
    b.max_mip_dimension = 256;
    b.scale = {1.0f, 1.0f};
    return b;
}

void spawn_game_camera(engine::Commands commands, PrimaryWindowQuery windows,
                       engine::ResMut<engine::Assets<render::Image>> images,
                       engine::Res<assets::TextureAssets> textures) {
    engine::log::info("client::ecs::game::camera", "Spawning game camera");
    auto window = windows.single();
    if (!window) return;
    const engine::window::WindowResolution& resolution = std::get<0>(*window).resolution;
    const std::uint32_t w = resolution.physical_width, h = resolution.physical_height;

    // An image of side 0 cannot be a render target; a minimised window gets a 1-pixel one until
    // the first resize.
    const std::uint32_t side = std::max<std::uint32_t>(minimap_side(w), 1);
    // Checked before anything is spawned, so an oversized window (a width of 81925 gives 16385)
    // leaves no half-built set of cameras.
    if (side > 16384) {
        engine::log::warn("client::ecs::game::camera", "Failed to create minimap image");
        return;
    }
    render::Image image = render::Image::target(side, side);
    image.srgb = true;
    // The minimap camera draws into this image and the minimap sprite shows it; both hold the same
    // handle, so no pixels are copied between them.
    engine::Handle<render::Image> minimap_image = images.get_mut().add(std::move(image));

    render::Camera zoom;
    zoom.order = 0;
    zoom.msaa_samples = 4;
    // With a zero side the viewport stays unset; resize_zoom fills it in once the window has a
    // size.
    if (w != 0 && h != 0) zoom.viewport = whole_window(w, h);
    commands.spawn(render::Camera2d{}, zoom, zoom_projection(w, h), render::Transform::from_xyz(0, 0, zoom_camera_z),
                   render::GlobalTransform{}, render::RenderLayers::layer(zoom_layer), ZoomCameraComponent{},
                   engine::Name{"Zoom Camera"});

    render::Camera minimap;
    // Draws the image before the UI camera, order 2, shows it through the layer 2 sprite.
    minimap.order = 1;
    minimap.msaa_samples = 4;
    minimap.target = render::ImageTarget{minimap_image};
    commands.spawn(render::Camera2d{}, minimap, minimap_projection(), render::Transform{}, render::GlobalTransform{},
                   render::RenderLayers::layer(minimap_layer), MiniMapCameraComponent{}, GameElement{},
                   engine::Name{"Minimap Camera"});

    const MinimapPlacement placement = minimap_placement(resolution);
    render::Sprite minimap_sprite;
    minimap_sprite.image = minimap_image;
    minimap_sprite.custom_size = placement.size;
    commands.spawn(minimap_sprite, render::Transform{placement.translation}, render::GlobalTransform{},
                   render::RenderLayers::layer(2), MiniMapComponent{}, GameElement{}, engine::Name{"Minimap"});

    render::Camera hud;
    hud.order = 3;
    hud.msaa_samples = 4;
    hud.hdr = true;
    // The HUD comes last over the whole window, so an opaque clear colour would hide the views
    // drawn before it.
    hud.clear_color = render::LinearRgba::transparent();
    hud.bloom = hud_bloom();
    commands.spawn(render::Camera2d{}, hud, OrthographicProjection{}, render::Transform{}, render::GlobalTransform{},
                   render::RenderLayers::layer(hud_layer), GameElement{}, engine::Name{"Hud Camera"});

    // Stands in for the picture's size while the picture is not available, so the scale below
    // never divides by zero.
    glm::vec2 nebula{missing_nebula_side};
    if (const render::Image* picture = images->get(textures->nebula.id()))
        if (picture->width > 0 && picture->height > 0) nebula = picture->size();
    render::Transform background = render::Transform::from_xyz(0, 0, background_z);
    // Stretches the picture over the whole universe square whatever its shape: 2048 x 1024 is
    // scaled by about 48.8 and 97.7.
    background.scale = {universe_size / nebula.x, universe_size / nebula.y, 1.0f};
    commands.spawn(render::Sprite{textures->nebula}, render::Visibility::Visible, background, render::GlobalTransform{},
                   render::RenderLayers::of({zoom_layer, minimap_layer}), GameElement{}, engine::Name{"Background"});
}

// The zoom camera is spawned without GameElement, so the filter has to name its own marker or it
// would survive leaving Game.
void despawn_game_camera(
    engine::Commands commands,
    engine::Query<engine::Entity, engine::Or<engine::With<GameElement>, engine::With<ZoomCameraComponent>,
                                             engine::With<MiniMapCameraComponent>>>
        entities) {
    for (auto [entity] : entities) commands.entity(entity).despawn();
}

void resize_zoom(PrimaryWindowQuery windows,
                 engine::Query<engine::Mut<render::Camera>, engine::Mut<OrthographicProjection>,
                               engine::With<ZoomCameraComponent>>
                     cameras) {
    auto window = windows.single();
    if (!window) return;
    const auto& resolution = std::get<0>(*window).resolution;
    const std::uint32_t w = resolution.physical_width, h = resolution.physical_height;
    // A minimised window keeps its last view; a zero side would give an empty viewport.
    if (w == 0 || h == 0) return;
    auto camera = cameras.single();
    if (!camera) return;
    auto& [settings, projection] = *camera;
    // Projection and viewport change together, since a view fitted to one aspect ratio looks
    // stretched in a viewport of another.
    projection.set(zoom_projection(w, h));
    settings.get_mut().viewport = whole_window(w, h);
}

void resize_minimap(PrimaryWindowQuery windows,
                    engine::Query<engine::Mut<OrthographicProjection>, const render::Camera,
                                  engine::With<MiniMapCameraComponent>>
                        cameras,
                    engine::Query<engine::Mut<render::Sprite>, engine::Mut<render::Transform>,
                                  engine::With<MiniMapComponent>>
                        minimaps,
                    engine::ResMut<engine::Assets<render::Image>> images) {
    auto window = windows.single();
    if (!window) return;
    const auto& resolution = std::get<0>(*window).resolution;
    if (resolution.physical_width == 0 || resolution.physical_height == 0) return;
    const std::uint32_t side = std::max<std::uint32_t>(minimap_side(resolution.physical_width), 1);
    if (auto camera = cameras.single()) {
        auto& [projection, settings] = *camera;
        projection.set(minimap_projection());
        // The image is resized in place under its existing id, so the camera's target and the
        // sprite's handle both stay valid. The side follows the same rule as at spawn, including
        // the minimum of 1.
        if (const auto* target = std::get_if<render::ImageTarget>(&settings.target))
            if (render::Image* image = images.get_mut().get_mut(target->image.id())) image->resize(side, side);
    }
    if (auto minimap = minimaps.single()) {
        auto& [sprite, transform] = *minimap;
        const MinimapPlacement placement = minimap_placement(resolution);
        sprite.get_mut().custom_size = placement.size;
        transform.get_mut().translation = placement.translation;
    }
}

void GameCameraPlugin::build(engine::App& app) const {
    using game_state::GameState;
    // The windowing plugin registers the resize messages; a headless app may not have it.
    app.add_message<engine::window::WindowResized>()
        .add_systems(engine::OnEnter{GameState::Game}, spawn_game_camera)
        .add_systems(engine::OnExit{GameState::Game}, despawn_game_camera)
        .add_systems(engine::Update,
                     engine::group(resize_zoom, resize_minimap)
                         .run_if(engine::on_message<engine::window::WindowResized>));
}

}  // namespace client::ecs::game::camera
