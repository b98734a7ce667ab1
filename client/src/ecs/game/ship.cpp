/*
 * Gives ships their pictures, labels, effects and sounds while a game is running.
 * `spawn_ship_sprite` picks up ships that have no sprite yet and adds one, together with child
 * entities for the shield, repair and range displays and two free-standing labels; the sprite then
 * admits the ship to most of the other systems. Those run repeatedly and copy status, position and
 * key state into visibility, colour and transforms. Hiding an exploding ship also hides its
 * labels, and a label whose ship is gone despawns itself.
 */
#include "client/ecs/game/ship.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "client/ecs/animation.hpp"
#include "client/ecs/audio.hpp"
#include "client/ecs/game/faction_colors.hpp"
#include "client/game_state.hpp"
#include "client/ui/mod.hpp"
#include "engine/log/log.hpp"

namespace client::ecs::game::ship {

namespace render = engine::render;
using components::OwnShipEntity;
using model::faction::Faction;
using model::moving::Position;
using model::shipstatus::ShipStatusSet;
using render::Visibility;

namespace {

constexpr const char* log_target = "client::ecs::game::ship";
// Picture width in pixels assumed while the real picture is not available.
constexpr float reference_picture_width = 512.0f;
constexpr unsigned label_layer = 2;

float distance(Position a, Position b) { return std::hypot(a.x - b.x, a.y - b.y); }

// `Unknown`, like a value outside the enumeration, ends up at the question mark.
char faction_letter(Faction f) {
    switch (f) {
        case Faction::Team1: return 'H';
        case Faction::Team2: return 'G';
        case Faction::Team3: return 'T';
        case Faction::Team4: return 'W';
        case Faction::Neutral: return 'N';
        case Faction::Unknown: break;
    }
    return '?';
}

// The z scale stays 1, so a child's small z offset, such as 0.1 or 0.3, is not stretched by its
// parent and the drawing order holds.
render::Transform scaled(glm::vec3 at, float sx, float sy) {
    render::Transform t = render::Transform::from_xyz(at.x, at.y, at.z);
    t.scale = {sx, sy, 1.0f};
    return t;
}

// The position of the single own ship, if exactly one exists.
std::optional<Position> own_position(const OwnShipPositions& own_ship) {
    auto own = own_ship.single();
    if (!own) return std::nullopt;
    return std::get<0>(*own);
}

}  // namespace

std::string label_text(Faction faction, const model::NetworkEntityId* user) {
    if (!user) return fmt::format("{}??", faction_letter(faction));
    return fmt::format("{}{}", faction_letter(faction), user->value);
}

// One step of the fade. A step may overshoot the end value, but the next call then returns the end
// value exactly: with a step of 0.1, 0.95 goes to 1.05 and then to 1.0. `update_cloak_state`
// relies on these exact end values.
float cloak_fade_step(float alpha, bool cloaked) {
    if (cloaked) return alpha > cloaked_alpha ? alpha - cloak_step : cloaked_alpha;
    return alpha < 1.0f ? alpha + cloak_step : 1.0f;
}

// Falls tenfold over the range: 1 at distance 0, about 0.32 at half the range and 0.1 at the range
// itself. It does not reach zero, so callers cut off at the range themselves.
float distance_volume(float d, float range) { return std::pow(10.0f, -d / range); }

// Converts a viewport point, with its origin at the top left and y pointing down, to label
// coordinates centred in the window with y pointing up, shifted by 22 to the right and up. In an
// 800 × 600 window (500, 100) becomes (122, 222). Points outside the window give nothing; those
// exactly on the edge still count as inside.
std::optional<glm::vec3> zoom_label_translation(glm::vec2 v, glm::vec2 window) {
    if (v.x < 0.0f || v.x > window.x || v.y < 0.0f || v.y > window.y) return std::nullopt;
    return glm::vec3(std::round(v.x - window.x / 2.0f + 22.0f), std::round(window.y / 2.0f - v.y + 22.0f), -801.0f);
}

// Counts the steps from the first tile to the last, one fewer than there are tiles: 10 tiles last
// 9 tile times. The check for zero keeps the unsigned subtraction from wrapping round to a huge
// value.
engine::Duration explosion_lifetime(std::size_t tiles) {
    return engine::Duration::from_millis(std::uint64_t(tiles > 0 ? tiles - 1 : 0) * explosion_tile_millis);
}

// The same tile time as in `explosion_lifetime`, in seconds, plus the pause before the game state
// changes. Change both together, or the pause will no longer start when the ship's lifetime ends.
float explosion_return_delay_secs(std::size_t tiles) {
    return float(std::uint64_t(tiles > 0 ? tiles - 1 : 0) * explosion_tile_millis) / 1000.0f + return_delay_secs;
}

// Handles each ship once, since inserting the sprite takes it out of the `Without<Sprite>` query.
// The labels are collected first and spawned after the loop.
void spawn_ship_sprite(
    engine::Commands commands,
    engine::Query<engine::Entity, const Faction, const Position, const model::moving::Direction,
                  const model::ship::ShipType, const model::Link, engine::Opt<const model::ship::Scanner>,
                  engine::Opt<const model::ship::CloakScanner>, engine::Opt<const OwnShipEntity>,
                  engine::Without<render::Sprite>>
        ships,
    engine::Query<const model::NetworkEntityId, engine::With<model::user::Username>> users,
    engine::Res<assets::TextureAssets> textures, engine::Res<assets::theme::Theme> theme,
    engine::Res<assets::AssetHandles> handles, engine::Res<engine::Assets<render::Image>> images) {
    if (ships.empty()) return;
    float reference = reference_picture_width;
    // One picture sets the scale for all ships, so pictures of other sizes keep their size
    // relative to it. A width of zero is refused because it is divided by below.
    if (const render::Image* picture = images->get(textures->human_sc.id()); picture && picture->width > 0)
        reference = float(picture->width);
    const float s = ship_width / reference;

    struct Label {
        engine::Entity ship;
        render::LinearRgba color;
        std::string text;
    };
    std::vector<Label> labels;
    for (auto [ship, faction, position, direction, type, link, scanner, cloak_scanner, own] : ships) {
        render::Transform transform = scaled({position.x, position.y, -100.0f}, s, s);
        // Degrees to radians with the sign turned: direction 90 becomes about -1.571, a quarter
        // turn clockwise.
        transform.rotation = rotation_z(direction.value * -0.017453292f);
        commands.entity(ship).insert(render::Sprite{assets::ship_image(type, faction, *textures)},
                                     Visibility::Visible, transform, render::RenderLayers::layer(zoom_layer));

        const Faction team = faction;
        const bool is_own = own != nullptr;
        // Range circles belong to the own ship alone; scanner components on other ships are
        // ignored.
        const bool has_scan = scanner && is_own, has_cloak_scan = cloak_scanner && is_own;
        const float scan = has_scan ? float(scanner->value) : 0.0f;
        const float cloak_scan = has_cloak_scan ? float(cloak_scanner->value) : 0.0f;
        commands.entity(ship).with_children([&](engine::ChildBuilder& b) {
            // Children inherit the ship's scale `s`, so dividing by `s` cancels it and leaves a
            // scale of 1.7 in the world, whatever the picture's width. It starts hidden until
            // `update_detonate_area_state` shows it.
            b.spawn(render::Mesh2d{handles->circle_mesh}, render::MeshMaterial2d{handles->detonate_area_material},
                    scaled({0, 0, 0.3f}, 1.7f / s, 1.7f / s), Visibility::Hidden,
                    render::RenderLayers::layer(zoom_layer), DetonateAreaDisplay{}, engine::Name{"Detonate Area"});
            if (has_scan) {
                // Scanner values are thousandths of a world unit: 3000 gives a scale of 3 once the
                // ship's own scale is applied.
                const float r = scan / 1000.0f / s;
                // This circle goes to the minimap layer, while the cloak scanner's goes to the
                // zoom layer. Both follow the visibility of the ship.
                b.spawn(render::Mesh2d{handles->circle_mesh}, render::MeshMaterial2d{handles->scanner_material},
                        scaled({0, 0, 0}, r, r), Visibility::Inherited, render::RenderLayers::layer(minimap_layer),
                        engine::Name{"Scanner"});
            }
            if (has_cloak_scan) {
                const float c = cloak_scan / 1000.0f / s;
                b.spawn(render::Mesh2d{handles->circle_mesh}, render::MeshMaterial2d{handles->scanner_material},
                        scaled({0, 0, 0.2f}, c, c), Visibility::Inherited, render::RenderLayers::layer(zoom_layer),
                        engine::Name{"Cloak Scanner"});
            }
            // Unlike the circles, the shield and the repair picture are not divided by `s`, so
            // they grow and shrink with the ship's picture. All shields of a faction start out
            // with the same material.
            b.spawn(render::Mesh2d{handles->shield_mesh}, render::MeshMaterial2d{faction_material(*handles, team)},
                    render::Transform::from_xyz(0, 0, 0.1f), Visibility::Hidden,
                    render::RenderLayers::layer(zoom_layer), ShieldDisplay{}, engine::Name{"Shield"});
            b.spawn(render::Sprite{textures->repair}, scaled({0, 0, 0}, 1.3f, 1.3f), Visibility::Hidden,
                    render::RenderLayers::layer(zoom_layer), RepairDisplay{});
        });

        // Stays null if the linked entity is not a user with a network id, and `label_text` then
        // falls back to question marks.
        const model::NetworkEntityId* user = nullptr;
        if (auto row = users.get(link.user)) user = &std::get<0>(*row);
        labels.push_back({ship, is_own ? render::LinearRgba::white() : faction_color(*theme, team),
                          label_text(team, user)});
    }
    for (const Label& l : labels) {
        // Labels are not children of the ship, so its rotation and scale do not affect them; they
        // find it through the stored entity instead. They stay hidden until the position systems
        // have placed them.
        commands.spawn(render::Text2d{l.text}, render::TextFont{{}, 10.0f}, ui::ScaledText{10.0f},
                       render::TextColor{l.color}, render::Transform::from_xyz(0, 0, -799.0f), Visibility::Hidden,
                       ShipMinimapLabel{l.ship}, render::RenderLayers::layer(label_layer), GameElement{},
                       engine::Name{"Ship Minimap Label"});
        commands.spawn(render::Text2d{l.text}, render::TextFont{{}, 12.0f}, ui::ScaledText{12.0f},
                       render::TextColor{l.color}, render::Transform::from_xyz(0, 0, -801.0f), Visibility::Hidden,
                       ShipZoomLabel{l.ship}, render::RenderLayers::layer(label_layer), GameElement{},
                       engine::Name{"Ship Zoom Label"});
    }
}

void update_cloak_state(engine::Commands commands,
                        engine::Query<const ShipStatusSet, const Position, engine::Mut<render::Sprite>> ships,
                        OwnShipPositions own_ship, engine::Res<assets::AudioAssets> audio) {
    // Without an own ship there is no listener: the fades still run, but silently.
    const std::optional<Position> own = own_position(own_ship);
    for (auto [status, position, sprite] : ships) {
        float& alpha = sprite.get_mut().color.a;
        const bool cloaked = status.contains(ShipStatusSet::CLOAKED);
        // The sounds mark a fade starting from either end state, never a reversal mid-fade.
        if (own) {
            const float d = distance(position, *own);
            // This has to see the alpha before the step below changes it. Comparing floats with
            // `==` works because `cloak_fade_step` settles on exactly these two values.
            if (d < cloak_sound_range && alpha == (cloaked ? 1.0f : cloaked_alpha))
                audio::play_sound(commands, cloaked ? audio->cloak_on : audio->cloak_off,
                                  distance_volume(d, cloak_sound_range));
        }
        alpha = cloak_fade_step(alpha, cloaked);
    }
}

void update_repair_state(engine::Query<const ShipStatusSet, engine::With<render::Sprite>> ships,
                         engine::Query<const engine::Parent, engine::Mut<Visibility>, engine::Mut<render::Transform>,
                                       engine::With<RepairDisplay>>
                             displays) {
    // A tenth of a degree per run, so a full turn takes 3600 runs; the speed depends on how often
    // the system runs, not on elapsed time.
    static const glm::quat turn = rotation_z(3.14159265358979f / 1800.0f);
    for (auto [parent, visibility, transform] : displays) {
        auto ship = ships.get(parent.entity);
        if (!ship) continue;
        const ShipStatusSet& status = std::get<0>(*ship);
        visibility.set_if_neq(status.shows_repair() ? Visibility::Inherited : Visibility::Hidden);
        render::Transform& t = transform.get_mut();
        // Turned even while hidden, so the picture reappears at whatever angle it has reached.
        t.rotation = turn * t.rotation;
    }
}

// Shows or hides each shield from its ship's status and lets its opacity follow the shield
// percentage. The visibility doubles as the memory of the previous state, which is how the sounds
// are limited to the moments when the shield goes up or down.
void update_shield_state(
    engine::Commands commands,
    engine::Query<const ShipStatusSet, engine::Opt<const components::ShieldPercent>, engine::Opt<const OwnShipEntity>,
                  engine::With<render::Sprite>>
        ships,
    engine::Query<const engine::Parent, engine::Mut<Visibility>, engine::Mut<render::MeshMaterial2d>,
                  engine::With<ShieldDisplay>>
        shields,
    engine::ResMut<engine::Assets<render::ColorMaterial>> materials, engine::Res<assets::AudioAssets> audio) {
    for (auto [parent, visibility, material] : shields) {
        auto ship = ships.get(parent.entity);
        if (!ship) continue;
        auto [status, percent, own] = *ship;
        if (status.shows_shield()) {
            // Ships without a percentage keep the opacity of the faction's material.
            if (percent) {
                render::ColorMaterial base;
                if (const render::ColorMaterial* current = materials->get(material->material.id())) {
                    base = *current;
                } else {
                    engine::log::warn(log_target, "Failed to find shield color material");
                }
                // 60 percent gives an alpha of 0.6. The same percentage yields the same float
                // again, so a new material is added when the value changes, not on each run.
                const float t = float(percent->value) / 100.0f;
                if (base.color.a != t) {  // also when the alpha is NaN
                    // The faction's shared material stays as it is: this shield gets its own.
                    base.color.a = t;
                    material.set(render::MeshMaterial2d{materials.get_mut().add(base)});
                }
            }
            // Must come before the visibility is set, or the change could no longer be seen.
            // Shields are spawned hidden, so the first raising is heard too.
            if (own && *visibility != Visibility::Inherited) audio::play_sound(commands, audio->shield_up, 1.0f);
            visibility.set_if_neq(Visibility::Inherited);
        } else {
            // Already down: leaving here keeps the sound from repeating on each run.
            if (*visibility == Visibility::Hidden) continue;
            if (own) audio::play_sound(commands, audio->shield_down, 1.0f);
            visibility.set(Visibility::Hidden);
        }
    }
}

// Shows the circle around the own ship for as long as the space bar is held. Nothing happens
// unless there is exactly one own ship with a sprite.
void update_detonate_area_state(
    engine::Query<engine::Entity, engine::With<OwnShipEntity>, engine::With<render::Sprite>> own_ship,
    engine::Query<const engine::Parent, engine::Mut<Visibility>, engine::With<DetonateAreaDisplay>> areas,
    engine::Res<engine::input::ButtonInput<engine::input::KeyCode>> keys) {
    auto own = own_ship.single();
    if (!own) return;
    const engine::Entity ship = std::get<0>(*own);
    const bool held = keys->pressed(engine::input::KeyCode::Space);
    for (auto [parent, visibility] : areas) {
        if (parent.entity != ship) continue;
        if (held) {
            visibility.set_if_neq(Visibility::Inherited);
            // `spawn_ship_sprite` gives a ship one such circle, so there is no other to look for.
            return;
        }
        visibility.set_if_neq(Visibility::Hidden);
    }
}

// Places the zoom labels by projecting each ship's world position through the zoom camera. It
// needs exactly one primary window and one zoom camera; otherwise the labels stay as they are.
void update_ship_zoom_label_positions(
    engine::Commands commands,
    engine::Query<const engine::window::Window, engine::With<engine::window::PrimaryWindow>> windows,
    engine::Query<const render::Camera, const render::OrthographicProjection, const render::GlobalTransform,
                  engine::With<ZoomCameraComponent>>
        cameras,
    engine::Query<engine::Entity, const ShipZoomLabel, engine::Mut<render::Transform>, engine::Mut<Visibility>> labels,
    engine::Query<const render::GlobalTransform, engine::Opt<const Visibility>, engine::With<render::Sprite>> ships) {
    auto window = windows.single();
    auto camera = cameras.single();
    if (!window || !camera) return;
    const engine::window::Window& w = std::get<0>(*window);
    auto [settings, projection, camera_transform] = *camera;
    // The viewport is worked out from the physical size and the scale factor, whereas the label
    // coordinates below use the window's logical size.
    const render::LogicalViewport viewport =
        render::logical_viewport(settings, w.physical_size(), w.resolution.factor());
    const glm::vec2 size = w.size();
    for (auto [label, zoom_label, transform, visibility] : labels) {
        auto ship = ships.get(zoom_label.ship);
        // The ship's entity or its sprite is gone, and since the label is no child of it, it has
        // to be removed here.
        if (!ship) {
            commands.entity(label).despawn();
            continue;
        }
        auto [ship_transform, ship_visibility] = *ship;
        if (ship_visibility && *ship_visibility == Visibility::Hidden) {
            visibility.set_if_neq(Visibility::Hidden);
            continue;
        }
        const auto point = render::world_to_viewport(projection, camera_transform, viewport, ship_transform.translation());
        // The projection may return something other than a point; the label is then hidden, just
        // as for a point outside the window.
        const glm::vec2* v = std::get_if<glm::vec2>(&point);
        const std::optional<glm::vec3> at = v ? zoom_label_translation(*v, size) : std::nullopt;
        if (!at) {
            visibility.set_if_neq(Visibility::Hidden);
            continue;
        }
        transform.get_mut().translation = *at;
        visibility.set_if_neq(Visibility::Visible);
    }
}

// Places the minimap labels from the ships' positions, without a camera. The `Without` filter
// keeps the minimap's own transform out of the query that writes the label transforms.
void update_ship_minimap_label_positions(
    engine::Commands commands,
    engine::Query<const render::Transform, const render::Sprite, engine::With<MiniMapComponent>> minimaps,
    engine::Query<engine::Entity, const ShipMinimapLabel, engine::Mut<render::Transform>, engine::Mut<Visibility>,
                  engine::Without<MiniMapComponent>>
        labels,
    engine::Query<engine::Opt<const Position>, const Visibility> ships) {
    auto minimap = minimaps.single();
    if (!minimap) return;
    auto [minimap_transform, minimap_sprite] = *minimap;
    if (!minimap_sprite.custom_size) return;
    // The width serves for both axes, so the minimap is taken to be square.
    const float m = minimap_sprite.custom_size->x;
    const glm::vec3 c = minimap_transform.translation;
    for (auto [label, minimap_label, transform, visibility] : labels) {
        auto ship = ships.get(minimap_label.ship);
        if (!ship) {
            commands.entity(label).despawn();
            continue;
        }
        auto [position, ship_visibility] = *ship;
        if (!position || ship_visibility == Visibility::Hidden) {
            visibility.set_if_neq(Visibility::Hidden);
            continue;
        }
        // The world origin falls on the minimap's centre. With a universe size of 10, a minimap
        // 200 wide and centred at x = 300, a ship at x = 5 gets its label at 5 / 10 × 200 + 300 =
        // 400.
        transform.get_mut().translation = {std::round(position->x / universe_size * m + c.x),
                                           std::round(position->y / universe_size * m + c.y), -799.0f};
        visibility.set_if_neq(Visibility::Visible);
    }
}

// Reacts to ships newly marked `Destroyed`: hides the ship, attaches an explosion to it and plays
// the sound by distance. If it is the own ship, the return to ship selection is scheduled as well.
void spawn_explosion_animations(
    engine::Commands commands,
    engine::Query<engine::Entity, const Position, engine::Mut<Visibility>, engine::Added<components::Destroyed>,
                  engine::With<render::Sprite>, engine::With<model::ship::ShipType>>
        destroyed,
    engine::Query<engine::Entity, const Position, engine::With<OwnShipEntity>> own_ship,
    engine::Res<assets::TextureAssets> textures, engine::Res<assets::AudioAssets> audio,
    engine::Res<engine::Assets<render::TextureAtlasLayout>> layouts) {
    auto own = own_ship.single();
    const render::TextureAtlasLayout* layout = layouts->get(textures->ship_explosion_layout.id());
    if (!layout) {
        engine::log::warn(log_target, "Failed to find ship explosion texture atlas layout");
        return;
    }
    const std::size_t tiles = layout->len();
    for (auto [ship, position, visibility] : destroyed) {
        // Hides the ship's picture and the children that inherit from it; the label systems also
        // check this value.
        visibility.set_if_neq(Visibility::Hidden);
        render::Sprite sheet{textures->ship_explosion_sheet};
        sheet.texture_atlas = render::TextureAtlas{textures->ship_explosion_layout, 0};
        animation::Animation frames{engine::Timer::repeating(engine::Duration::from_millis(explosion_tile_millis)), 0,
                                    tiles > 0 ? tiles - 1 : 0, 0, false};
        commands.entity(ship).with_children([&](engine::ChildBuilder& b) {
            // `Visible` rather than `Inherited`, because the parent has just been hidden and would
            // hide the explosion too.
            b.spawn(sheet, frames, Visibility::Visible, scaled({0, 0, 0}, 4.0f, 4.0f),
                    render::RenderLayers::layer(zoom_layer), engine::Name{"Explosion"});
        });
        // Replaces the lifetime the ship had, so that it lasts as long as its explosion, which is
        // its child.
        commands.entity(ship).insert(model::RemainingLifetime{explosion_lifetime(tiles)});
        // Sound and state change both need the own ship; the explosion itself does not.
        if (!own) continue;
        auto [own_entity, own_at] = *own;
        const float d = distance(position, own_at);
        if (d < explosion_sound_range)
            audio::play_sound(commands, audio->space_ship_explosion, distance_volume(d, explosion_sound_range));
        // The own ship is at distance 0 from itself, so its explosion has already been played at
        // full volume.
        if (ship == own_entity)
            commands.insert_resource(resources::SwitchGameStateTimer{
                engine::Timer::once(engine::Duration::from_secs_f32(explosion_return_delay_secs(tiles))),
                game_state::GameState::ShipSelection});
    }
}

// Sprites, children and labels are created through commands, so the update systems have to cope
// with ships that do not have them yet; their queries simply pass such ships over. Outside the
// `Game` state none of these systems runs, which also stops fades and label cleanup.
void ShipPlugin::build(engine::App& app) const {
    app.add_systems(engine::Update,
                    engine::group(spawn_ship_sprite, spawn_explosion_animations, update_shield_state,
                                  update_repair_state, update_detonate_area_state, update_cloak_state,
                                  update_ship_minimap_label_positions, update_ship_zoom_label_positions)
                        .run_if(engine::in_state(game_state::GameState::Game)));
}

}  // namespace client::ecs::game::ship
