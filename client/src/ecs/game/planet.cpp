/*
 * Gives planets their pictures, texts and markers, and keeps those up to date. A planet without
 * Visibility is taken as new: it gets a sprite with child entities for name, armies and services,
 * plus a separate minimap label that refers back to it. The update systems then find these texts
 * through the child hierarchy or the label's stored entity, and copy in the current armies count
 * and faction colour. The labels are also placed anew from the minimap sprite's position and size.
 */
#include "client/ecs/game/planet.hpp"

#include <cmath>
#include <vector>

#include "client/ecs/game/faction_colors.hpp"
#include "client/game_state.hpp"
#include "client/ui/mod.hpp"

namespace client::ecs::game::planet {

namespace render = engine::render;
using model::universe::Planet;

namespace {

// Stands in for the earth picture's width while that image is not available.
constexpr float reference_picture_width = 512.0f;
constexpr unsigned label_layer = 2;

// Scales x and y alike and leaves z at 1, so a sprite keeps its proportions and its depth.
render::Transform placed(float x, float y, float z, float scale) {
    render::Transform t = render::Transform::from_xyz(x, y, z);
    t.scale = {scale, scale, 1.0f};
    return t;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

// The order of the tests decides between flags that are set together. The four names win over any
// flag, and jungle wins over fuel and repair. With both fuel and repair set, a planet with the
// medium flag gets the ice picture, since fuel is tested first there, but one without it gets the
// gas picture, since repair is tested first. Rock counts only when neither service is present, and
// toxic is what remains.
const engine::Handle<assets::ImageAsset>& planet_image(const Planet& planet, const assets::TextureAssets& t) {
    // Only ASCII letters lower-case into these names, so an ASCII lower case is enough.
    const std::string name = ascii_lower(planet.name);
    if (name == "wasp") return t.planet_wasp;
    if (name == "earth") return t.planet_earth;
    if (name == "gliese") return t.planet_gliese;
    if (name == "trappist") return t.planet_trappist;
    const std::uint8_t f = planet.flags;
    const bool medium = (f & flag_medium_font) != 0;
    if ((f & flag_jungle) != 0) return t.planet_jungle;
    if (medium && (f & Planet::FUEL) != 0) return t.planet_ice;
    if (medium && (f & Planet::REPAIR) != 0) return t.planet_desert;
    if (!medium && (f & Planet::REPAIR) != 0) return t.planet_gas;
    if (!medium && (f & Planet::FUEL) != 0) return t.planet_lava;
    if ((f & flag_rock) != 0) return t.planet_rock;
    return t.planet_toxic;
}

// For "Zoë", four bytes in UTF-8, the cut at 3 would fall inside the last letter: byte 3 is a
// continuation byte, so n drops to 2 and the label is "Zo". Names of up to three bytes are kept
// whole, and the size check stops the loop from reading past their end. A name that starts with a
// four-byte character gives an empty label.
std::string planet_label_text(std::string_view name) {
    std::size_t n = std::min<std::size_t>(name.size(), 3);
    // Back up to the start of a character: continuation bytes are 10xxxxxx.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return std::string(name.substr(0, n));
}

// The Without<Visibility> filter makes this a one-time step per planet: the insert below adds
// Visibility, so the planet no longer matches once the commands are applied. Planets that arrive
// later are picked up in the same way.
void spawn_planets(
    engine::Commands commands,
    engine::Query<engine::Entity, const model::moving::Position, const model::faction::Faction, const Planet,
                  const model::Armies, engine::Without<render::Visibility>>
        planets,
    engine::Res<assets::FontAssets> fonts, engine::Res<assets::TextureAssets> textures,
    engine::Res<engine::Assets<render::Image>> images, engine::Res<assets::theme::Theme> theme) {
    if (planets.empty()) return;
    float reference = reference_picture_width;
    // The image may not be loaded yet, and a width of 0 would lead to a division by zero below.
    if (const render::Image* earth = images->get(textures->planet_earth.id()); earth && earth->width > 0)
        reference = float(earth->width);
    // One factor for all planets: a reference width of 512 gives 1600 / 512 = 3.125, one of 1024
    // gives 1.5625. It stays with the planet, as no system here rescales it afterwards.
    const float k = planet_width / reference;

    struct Label {
        engine::Entity planet;
        model::moving::Position position;
        render::LinearRgba color;
        bool medium;
        std::string text;
    };
    std::vector<Label> labels;
    // Gives the planets of one pass different depths, -499, -498 and so on, so that overlapping
    // pictures have a fixed order. The count starts again with each pass.
    int n = 0;
    for (auto [entity, position, faction, planet, armies] : planets) {
        ++n;
        const render::LinearRgba color = faction_color(*theme, faction);
        const bool medium = (planet.flags & flag_medium_font) != 0;
        const engine::Handle<assets::FontAsset>& name_font = medium ? fonts->roboto_medium : fonts->roboto_light;
        commands.entity(entity).insert(render::Sprite{planet_image(planet, *textures)}, render::Visibility::Visible,
                                       placed(position.x, position.y, -500.0f + float(n), k),
                                       render::RenderLayers::of({zoom_layer, minimap_layer}), GameElement{});
        // Read only here: the service markers are made once and not touched by the update systems
        // below.
        const bool fuel = (planet.flags & Planet::FUEL) != 0, repair = (planet.flags & Planet::REPAIR) != 0;
        const std::string name = planet.name;
        const std::uint8_t count = armies.value;
        commands.entity(entity).with_children([&](engine::ChildBuilder& b) {
            b.spawn(render::Text2d{name}, render::TextFont{name_font, 200.0f}, render::TextColor{color},
                    render::Transform::from_xyz(0, -400, 0), render::RenderLayers::layer(zoom_layer), PlanetText{},
                    engine::Name{"Zoommap Text"});
            const engine::Entity icon =
                b.spawn(render::Sprite{textures->armies}, placed(-400, 0, 0, 0.5f), render::Visibility::Inherited,
                        render::RenderLayers::layer(zoom_layer), engine::Name{"Armies"});
            // The count hangs under the icon, not directly under the planet. update_armies_state
            // relies on this depth when it searches for the text.
            commands.entity(icon).with_children([&](engine::ChildBuilder& icon_children) {
                icon_children.spawn(render::Text2d{std::to_string(count)},
                                    render::TextFont{fonts->roboto_light, 100.0f}, render::TextColor{color},
                                    placed(0, -400, 0, 2.0f), render::RenderLayers::layer(zoom_layer), ArmiesText{},
                                    engine::Name{"Armies Text"});
            });
            if (fuel)
                b.spawn(render::Sprite{textures->fuelstation}, placed(400, 0, 0, 0.5f), render::Visibility::Inherited,
                        render::RenderLayers::layer(zoom_layer), engine::Name{"Fuelstation"});
            if (repair)
                b.spawn(render::Sprite{textures->repair}, placed(0, 400, 0, 0.3f), render::Visibility::Inherited,
                        render::RenderLayers::layer(zoom_layer), engine::Name{"Repair"});
        });
        labels.push_back({entity, position, color, medium, planet_label_text(planet.name)});
    }
    // Labels are entities of their own rather than children of the planet, because they are placed
    // in the minimap's coordinates and not in the world's. They therefore need their own
    // GameElement to go when the game ends. They start at (0, 0), and
    // update_minimap_label_positions moves them into place.
    for (const Label& l : labels) {
        const float size = l.medium ? 13.0f : 12.0f;
        commands.spawn(render::Text2d{l.text}, render::TextFont{l.medium ? fonts->roboto_medium : fonts->roboto_light, size},
                       ui::ScaledText{size}, render::TextColor{l.color}, render::Transform::from_xyz(0, 0, -799.0f),
                       render::RenderLayers::layer(label_layer), MinimapLabel{l.planet, l.position}, GameElement{},
                       engine::Name{"Minimap Label"});
    }
}

// Walks two levels down, from planet to icon to count text. Children without children of their
// own, such as the name text, are passed over, and so are grandchildren without ArmiesText. Count
// and colour are written on each run, changed or not.
void update_armies_state(
    engine::Query<const model::Armies, const model::faction::Faction, const engine::Children, engine::With<Planet>>
        planets,
    engine::Query<const engine::Children> children,
    engine::Query<engine::Mut<render::Text2d>, engine::Mut<render::TextColor>, engine::With<ArmiesText>> texts,
    engine::Res<assets::theme::Theme> theme) {
    for (auto [armies, faction, planet_children] : planets) {
        const render::LinearRgba color = faction_color(*theme, faction);
        for (engine::Entity child : planet_children) {
            auto grandchildren = children.get(child);
            if (!grandchildren) continue;
            for (engine::Entity grandchild : std::get<0>(*grandchildren)) {
                auto text = texts.get(grandchild);
                if (!text) continue;
                auto& [content, text_color] = *text;
                content.set(render::Text2d{std::to_string(armies.value)});
                text_color.set(render::TextColor{color});
            }
        }
    }
}

// The name text is a direct child, so one level is enough. The colour is written only when it
// differs, which leaves an unchanged text unmarked.
void update_faction_state(
    engine::Query<const model::faction::Faction, const engine::Children, engine::With<Planet>> planets,
    engine::Query<engine::Mut<render::TextColor>, engine::With<PlanetText>> texts,
    engine::Res<assets::theme::Theme> theme) {
    for (auto [faction, planet_children] : planets) {
        const render::TextColor color{faction_color(*theme, faction)};
        for (engine::Entity child : planet_children)
            if (auto text = texts.get(child)) std::get<0>(*text).set_if_neq(color);
    }
}

// Goes from label to planet through the stored entity, as the two share no hierarchy. If the
// planet is no longer found, the label keeps its last colour.
void update_minimap_label_colors(engine::Query<const model::faction::Faction, engine::With<Planet>> planets,
                                 engine::Query<const MinimapLabel, engine::Mut<render::TextColor>> labels,
                                 engine::Res<assets::theme::Theme> theme) {
    for (auto [label, color] : labels)
        if (auto planet = planets.get(label.planet))
            color.set(render::TextColor{faction_color(*theme, std::get<0>(*planet))});
}

// Maps world to minimap by the share of the universe's side: on a minimap 300 wide, x = 25000 lies
// 300 * 0.25 = 75 right of its centre, and x = 50000 on its edge at 150. The width serves both
// axes, so the minimap is taken to be square. Results are rounded to whole units, with the text 10
// below the planet's point. Without a single minimap, or without a custom size, the labels stay
// where they are.
void update_minimap_label_positions(
    engine::Query<const render::Transform, const render::Sprite, engine::With<MiniMapComponent>> minimaps,
    engine::Query<const MinimapLabel, engine::Mut<render::Transform>, engine::Without<MiniMapComponent>> labels) {
    auto minimap = minimaps.single();
    if (!minimap) return;
    auto [minimap_transform, sprite] = *minimap;
    if (!sprite.custom_size) return;
    const float m = sprite.custom_size->x;
    const glm::vec3 c = minimap_transform.translation;
    for (auto [label, transform] : labels)
        transform.get_mut().translation = {std::round(c.x + m * (label.position.x / universe_size)),
                                           std::round(c.y + m * (label.position.y / universe_size) - 10.0f), -799.0f};
}

void PlanetPlugin::build(engine::App& app) const {
    // Grouped rather than chained: the systems need no fixed order, since what one of them misses
    // in a frame is put right in the next.
    app.add_systems(engine::Update,
                    engine::group(spawn_planets, update_armies_state, update_faction_state,
                                  update_minimap_label_positions, update_minimap_label_colors)
                        .run_if(engine::in_state(game_state::GameState::Game)));
}

}  // namespace client::ecs::game::planet
