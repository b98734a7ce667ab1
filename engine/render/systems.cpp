/*
 * Turns the entity world into the data a frame is drawn from. Propagation walks the hierarchy down
 * from its roots and stores global transforms and resolved visibility; extraction later reads
 * those stored results, so propagation has to run first or the frame shows old positions.
 * Preparing a frame extracts the input, turns it into batches with the shared text engine, then
 * lets extra passes append to the result. Gizmo lines are read but not removed by extraction, so
 * they pile up from frame to frame unless they are cleared in between.
 */
#include "engine/render/systems.hpp"

#include "engine/ecs/query.hpp"
#include "engine/render/components.hpp"
#include "engine/render/gizmos.hpp"
#include "engine/window/window.hpp"

namespace engine::render {

namespace {

// Reads through the const accessor first and takes mutable access only when the value differs, so
// an entity whose result stayed the same is not written at all. T needs an equality operator.
template <class T>
void write_if_changed(World& world, Entity e, const T& value) {
    if (const T* current = world.get<T>(e)) {
        if (!(*current == value)) *world.get_mut<T>(e) = value;
    } else {
        // Adding a component can move storage, so callers must not hold component pointers across
        // this call.
        world.insert(e, value);
    }
}

// Depth-first: stores this entity's result, then hands each child its parent's global times its
// own local transform. With plain translations, a root at x = 10 and a child at x = 5 give the
// child 15. The local pointer is used up while forming the argument, before the recursion can
// insert components.
void propagate_transform(World& world, Entity e, const GlobalTransform& global) {
    write_if_changed(world, e, global);
    // The descent stops at a child without a Transform; anything below it that has one is picked
    // up as a root of its own by propagate_transforms.
    for (Entity child : world.children(e))
        if (const Transform* local = world.get<Transform>(child)) propagate_transform(world, child, global.mul(*local));
}

// Unlike transforms, visibility passes through entities that have neither component: they get no
// stored result, but their children still receive the value resolved for them. Hiding a plain
// grouping entity's parent therefore still reaches what lies below the group.
void propagate_visible(World& world, Entity e, bool parent_visible) {
    const Visibility* own = world.get<Visibility>(e);
    const bool visible = resolve_visibility(own ? *own : Visibility::Inherited, parent_visible);
    if (own || world.has<Transform>(e)) write_if_changed(world, e, InheritedVisibility{visible});
    for (Entity child : world.children(e)) propagate_visible(world, child, visible);
}

// An entity without a stored result counts as visible, for example one given a GlobalTransform
// before visibility has been propagated to it.
bool is_visible(const World& world, Entity e) {
    const InheritedVisibility* v = world.get<InheritedVisibility>(e);
    return !v || v->visible;
}

// Null when the query yields no single primary window. The pointer refers to the stored component,
// so use it before the world changes.
const window::Window* primary_window(World& world) {
    Query<const window::Window, With<window::PrimaryWindow>> windows(world, {});
    auto single = windows.single();
    if (!single) return nullptr;
    return &std::get<0>(*single);
}

}  // namespace

// Roots are gathered before any propagation because propagating can insert GlobalTransform
// components, which must not happen while the entities are being iterated.
void propagate_transforms(World& world) {
    std::vector<Entity> roots;
    world.for_each_entity([&](Entity e) {
        if (!world.has<Transform>(e)) return;
        Entity parent = world.parent(e);
        if (parent.is_null() || !world.has<Transform>(parent)) roots.push_back(e);
    });
    // A root has no parent transform to apply, so its global transform is just its own matrix.
    for (Entity root : roots) propagate_transform(world, root, GlobalTransform{world.get<Transform>(root)->matrix()});
}

void propagate_visibility(World& world) {
    std::vector<Entity> roots;
    world.for_each_entity([&](Entity e) {
        // An entity whose parent is dead starts its own walk; otherwise no walk would reach it and
        // its stored visibility would go stale.
        if (world.parent(e).is_null() || !world.alive(world.parent(e))) roots.push_back(e);
    });
    // Starting from true makes a root with inherited or absent Visibility visible.
    for (Entity root : roots) propagate_visible(world, root, true);
}

// A missing store and an unknown id both give null. The store is looked up on every call, so no
// pointer to it is kept between calls.
const Image* WorldAssetSource::image(ImageId id) const {
    const auto* store = world_.get_resource<Assets<Image>>();
    return store ? store->get(id) : nullptr;
}
const Mesh* WorldAssetSource::mesh(MeshId id) const {
    const auto* store = world_.get_resource<Assets<Mesh>>();
    return store ? store->get(id) : nullptr;
}
const TextureAtlasLayout* WorldAssetSource::atlas_layout(AtlasLayoutId id) const {
    const auto* store = world_.get_resource<Assets<TextureAtlasLayout>>();
    return store ? store->get(id) : nullptr;
}

// The output is reused from frame to frame: lists are emptied and the window values reset, so a
// world without a primary window yields a 0 x 0 size instead of the last one. The clear colour is
// overwritten only when the ClearColor resource exists.
void extract_frame(World& world, FrameInput& out) {
    out.cameras.clear();
    out.drawables.clear();
    out.window_physical_size = {0, 0};
    out.window_scale_factor = 1.0f;
    if (const window::Window* w = primary_window(world)) {
        out.window_physical_size = w->physical_size();
        out.window_scale_factor = w->resolution.factor();
    }
    if (const auto* clear = world.get_resource<ClearColor>()) out.clear_color = clear->color;

    // Cameras are taken whatever their visibility, but one without a GlobalTransform is left out.
    // Missing projections and layers take their defaults.
    Query<const Camera, const GlobalTransform, Opt<const OrthographicProjection>, Opt<const RenderLayers>> cameras(world, {});
    for (auto [camera, global, projection, layers] : cameras)
        out.cameras.push_back({camera, projection ? *projection : OrthographicProjection{}, global,
                               layers ? *layers : RenderLayers{}});

    Query<Entity, const Sprite, const GlobalTransform, Opt<const RenderLayers>> sprites(world, {});
    for (auto [e, sprite, global, layers] : sprites)
        if (is_visible(world, e)) out.drawables.push_back({global, layers ? *layers : RenderLayers{}, SpriteDraw{sprite}});

    const auto* materials = world.get_resource<Assets<ColorMaterial>>();
    Query<Entity, const Mesh2d, const GlobalTransform, Opt<const MeshMaterial2d>, Opt<const RenderLayers>> meshes(world, {});
    for (auto [e, mesh, global, material, layers] : meshes) {
        if (!is_visible(world, e)) continue;
        LinearRgba color = LinearRgba::white();
        // No material component means plain white, while a material that cannot be resolved skips
        // the mesh, so it does not flash white while loading.
        if (material) {
            const ColorMaterial* m = materials ? materials->get(material->material) : nullptr;
            if (!m) continue;  // not loaded (or gone): nothing to draw with
            color = m->color;
        }
        out.drawables.push_back({global, layers ? *layers : RenderLayers{}, MeshDraw{mesh.mesh.id(), color}});
    }

    const auto* fonts = world.get_resource<Assets<text::Font>>();
    const auto* default_font = world.get_resource<DefaultFont>();
    Query<Entity, const Text2d, const GlobalTransform, Opt<const TextFont>, Opt<const TextColor>, Opt<const TextJustify>,
          Opt<const RenderLayers>>
        texts(world, {});
    for (auto [e, text, global, font, color, justify, layers] : texts) {
        if (!is_visible(world, e) || !fonts) continue;
        // The entity's own font handle wins, then the default font, then an empty id. The choice
        // looks at whether the handle is set, not at whether its font is loaded: text with a set
        // but unloaded font is skipped, not drawn in the default font.
        AssetId<text::Font> id = font && font->font ? font->font.id()
                                 : default_font     ? default_font->font.id()
                                                    : AssetId<text::Font>{};
        const text::Font* f = fonts->get(id);
        if (!f) continue;
        // The size comes from TextFont even when its handle is empty, so a TextFont holding only
        // size 30 draws the default font at 30.
        out.drawables.push_back({global, layers ? *layers : RenderLayers{},
                                 TextDraw{f, text.text, font ? font->font_size : TextFont{}.font_size,
                                          color ? color->color : LinearRgba::white(),
                                          justify ? justify->justify : text::Justify::Center}});
    }

    if (auto* groups = world.get_resource_mut_unmarked<GizmoGroups>())
        for (auto& group : groups->groups) {
            const GizmoConfig& config = group.config(world);
            if (!config.enabled) continue;
            // Lines are already in world space, hence the identity transform; their layers come
            // from the group's config, not from an entity.
            for (const GizmoLine& line : *group.lines(world))
                out.drawables.push_back({GlobalTransform{}, config.render_layers, LineDraw{line}});
        }
}

void prepare_render_frame(World& world) {
    // The atlas moves to its new frame before prepare_frame uses the text engine. This also
    // creates the engine before the reference to RenderFrame is taken, so the later init_resource
    // call finds it in place.
    world.init_resource<text::TextEngine>().atlas().next_frame();
    auto& frame = world.init_resource<RenderFrame>();
    extract_frame(world, frame.input);
    prepare_frame(frame.input, WorldAssetSource(world), world.init_resource<text::TextEngine>(), frame.prepared);
    // Passes run in list order on a frame that is already prepared, so each sees what earlier ones
    // appended. A pass must not add to or remove from this list, since it is being iterated.
    if (const auto* extra = world.get_resource<ExtraRenderPasses>())
        for (const auto& pass : extra->passes) pass(world, frame);
}

// Empties every group, including disabled ones, whose lines extraction skips but does not drop.
void clear_gizmos(World& world) {
    if (auto* groups = world.get_resource_mut_unmarked<GizmoGroups>())
        for (auto& group : groups->groups) group.lines(world)->clear();
}

std::optional<LogicalViewport> camera_viewport(const World& world, Entity e) {
    const Camera* camera = world.get<Camera>(e);
    if (!camera) return std::nullopt;
    if (const auto* image_target = std::get_if<ImageTarget>(&camera->target)) {
        const auto* images = world.get_resource<Assets<Image>>();
        const Image* image = images ? images->get(image_target->image) : nullptr;
        if (!image) return std::nullopt;
        // An image has no display scaling, so the factor of 1 makes one logical unit equal one
        // pixel.
        return logical_viewport(*camera, {image->width, image->height}, 1.0f);
    }
    // The query needs a mutable world, but it asks for const access to the window alone, so the
    // cast leads to no write here.
    const window::Window* w = primary_window(const_cast<World&>(world));
    if (!w) return std::nullopt;
    return logical_viewport(*camera, w->physical_size(), w->resolution.factor());
}

}  // namespace engine::render
