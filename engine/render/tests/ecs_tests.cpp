// The render, window and input plugins in a headless app: propagation, extraction, window and
// input injection, asset lifetime and gizmos.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/app/testing.hpp"
#include "engine/input/plugin.hpp"
#include "engine/render/plugin.hpp"

using namespace engine;
using namespace engine::render;

namespace {

// Gives the app a primary window component of the wanted size without opening a real one. The
// tests treat this size as the physical size too.
App app_with_window(glm::uvec2 size = {800, 600}) {
    App app = engine::testing::headless_app();
    window::Window w;
    w.resolution = {size.x, size.y};
    app.add_plugins(HeadlessPlugins{w});
    return app;
}

// Turns counter-clockwise about z, the axis that faces the viewer, so 90 degrees takes +x to +y
// and +y to -x.
Transform turned(glm::vec3 at, float degrees, glm::vec3 scale = glm::vec3(1.0f)) {
    Transform t{at, glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1)), scale};
    return t;
}

}  // namespace

TEST(RenderEcs, GlobalTransformsPropagateAfterUpdate) {
    App app = app_with_window();
    World& w = app.world();
    // A z scale of 1 leaves depth offsets unscaled: the shield's 0.1 simply adds to -100 and gives
    // the -99.9 expected below.
    Entity ship = w.spawn(turned({100, 0, -100}, 90, {2, 2, 1}));
    Entity shield = w.spawn(Transform::from_xyz(0, 10, 0.1f));
    // An entity without a Transform in the middle of a hierarchy must be passed over, not given a
    // GlobalTransform of its own.
    Entity no_transform = w.spawn(Visibility::Visible);
    Entity grandchild = w.spawn(Transform::from_xyz(1, 0, 0));
    w.add_child(ship, shield);
    w.add_child(shield, grandchild);
    w.add_child(ship, no_transform);
    app.update();
    glm::vec3 s = w.get<GlobalTransform>(shield)->translation();
    EXPECT_NEAR(s.x, 100 - 20, 1e-3);  // (0, 10) scaled by 2, turned by 90 degrees
    EXPECT_NEAR(s.y, 0, 1e-3);
    EXPECT_NEAR(s.z, -99.9, 1e-3);
    // The grandchild's (1, 0) is measured in the shield's frame, which carries the ship's turn and
    // scale, so it becomes (0, 2) on top of the shield's y of 0. This shows that propagation goes
    // deeper than one level.
    EXPECT_NEAR(w.get<GlobalTransform>(grandchild)->translation().y, 2, 1e-3);
    EXPECT_FALSE(w.has<GlobalTransform>(no_transform));

    // Only the ship's local transform changes, yet the child has to move from x 80 to -20. An
    // update that looked only at entities with an edited Transform of their own would leave the
    // shield behind.
    w.get_mut<Transform>(ship)->translation.x = 0;  // a change shows after the next update
    app.update();
    EXPECT_NEAR(w.get<GlobalTransform>(shield)->translation().x, -20, 1e-3);
}

TEST(RenderEcs, VisibilityResolvesDownTheHierarchy) {
    App app = app_with_window();
    World& w = app.world();
    Entity ship = w.spawn(Transform{}, Visibility::Hidden);
    // Spawned with a Transform alone, and still an InheritedVisibility is read from it below, so
    // the component gets added without being asked for.
    Entity label = w.spawn(Transform{});                              // inherits hidden
    Entity explosion = w.spawn(Transform{}, Visibility::Visible);     // shows under a hidden parent
    Entity spark = w.spawn(Transform{}, Visibility::Inherited);       // under the explosion
    Entity root = w.spawn(Transform{});
    w.add_child(ship, label);
    w.add_child(ship, explosion);
    // The spark takes its answer from the explosion, its direct parent. The hidden ship two levels
    // up no longer counts once a visible entity stands in between.
    w.add_child(explosion, spark);
    app.update();
    EXPECT_FALSE(w.get<InheritedVisibility>(ship)->visible);
    EXPECT_FALSE(w.get<InheritedVisibility>(label)->visible);
    EXPECT_TRUE(w.get<InheritedVisibility>(explosion)->visible);
    EXPECT_TRUE(w.get<InheritedVisibility>(spark)->visible);
    EXPECT_TRUE(w.get<InheritedVisibility>(root)->visible);
    EXPECT_EQ(*w.get<Visibility>(ship), Visibility::Hidden);  // the own value stays readable

    *w.get_mut<Visibility>(ship) = Visibility::Inherited;
    app.update();
    EXPECT_TRUE(w.get<InheritedVisibility>(label)->visible);
}

// app.update() resolves transforms and visibility, then prepare_render_frame() collects them into
// the RenderFrame resource. Both steps are needed in this order, and neither touches a GPU here.
TEST(RenderEcs, FrameDataHoldsWhatEachCameraDrawsWithoutAGpu) {
    App app = app_with_window();
    World& w = app.world();
    auto& images = w.resource_mut<Assets<Image>>();
    Handle<Image> picture = images.add(Image::solid(8, 8, 255, 255, 255));
    Handle<Image> minimap = images.add(Image::target(128, 128));
    w.spawn(Camera{0}, Transform{}, RenderLayers::of({0}));
    Camera map_camera{1};
    map_camera.target = ImageTarget{minimap};
    w.spawn(map_camera, Transform{}, RenderLayers::of({1}), OrthographicProjection{ScalingFixed{100000, 100000}, 0, 1500});
    Entity hidden_parent = w.spawn(Transform{}, Visibility::Hidden);
    // With no layers given it falls on the default layer, which camera 0 draws, so only the hidden
    // parent keeps it out of that camera's count of 2.
    Entity hidden = w.spawn(Sprite{picture}, Transform::from_xyz(0, 0, 1));
    w.add_child(hidden_parent, hidden);
    // One sprite on two layers is counted once for each camera that shares a layer with it, so it
    // appears in both counts below.
    w.spawn(Sprite{picture}, Transform::from_xyz(0, 0, -2), RenderLayers::of({0, 1}));
    w.spawn(Sprite{minimap}, Transform::from_xyz(0, 0, 3));
    Handle<Mesh> mesh = w.resource_mut<Assets<Mesh>>().add(Mesh{Topology::TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    Handle<ColorMaterial> red = w.resource_mut<Assets<ColorMaterial>>().add(ColorMaterial{{1, 0, 0, 1}});
    w.spawn(Mesh2d{mesh}, MeshMaterial2d{red}, Transform{}, RenderLayers::of({1}));
    w.insert_resource(ClearColor{{0.5f, 0, 0, 1}});
    app.update();
    prepare_render_frame(w);
    const RenderFrame& frame = w.resource<RenderFrame>();
    EXPECT_EQ(frame.input.window_physical_size, glm::uvec2(800, 600));
    EXPECT_EQ(frame.input.clear_color, (LinearRgba{0.5f, 0, 0, 1}));
    ASSERT_EQ(frame.prepared.cameras.size(), 2u);
    EXPECT_EQ(frame.prepared.cameras[0].item_count, 2u);  // the shared sprite and the minimap sprite
    EXPECT_EQ(frame.prepared.cameras[1].item_count, 2u);  // the shared sprite and the mesh
    EXPECT_EQ(frame.prepared.cameras[1].target_size, glm::uvec2(128, 128));
    // Vertices are stored camera after camera, and back to front within each. Camera 1 comes last
    // and its mesh at z 0 lies in front of the sprite at z -2, so the final vertex belongs to the
    // red mesh.
    EXPECT_EQ(frame.prepared.vertices.back().color, glm::vec4(1, 0, 0, 1));

    // Resizing the image in place: the camera's target follows.
    w.resource_mut<Assets<Image>>().get_mut(minimap)->resize(64, 64);
    // No app.update() runs in between: the target size is read from the image asset each time a
    // frame is prepared, not stored when the camera was spawned.
    prepare_render_frame(w);
    EXPECT_EQ(w.resource<RenderFrame>().prepared.cameras[1].target_size, glm::uvec2(64, 64));
}

TEST(RenderEcs, AssetsAreFreedWhenTheirLastHandleGoes) {
    App app = app_with_window();
    World& w = app.world();
    Handle<Image> image = w.resource_mut<Assets<Image>>().add(Image::target(16, 16));
    Camera camera;
    camera.target = ImageTarget{image};
    Entity cam = w.spawn(std::move(camera), Transform{});
    Entity sprite = w.spawn(Sprite{image}, Transform{});
    // An id names the asset without keeping it alive, so it can be used to look for the asset
    // after the handles are gone.
    const AssetId<Image> id = image.id();
    // Drops the test's own handle. From here the entities' components hold the only references,
    // and each despawn below removes one of them.
    image = {};
    app.update();
    EXPECT_TRUE(w.resource<Assets<Image>>().contains(id));  // the camera and the sprite hold it
    w.despawn(sprite);
    app.update();
    EXPECT_TRUE(w.resource<Assets<Image>>().contains(id));
    w.despawn(cam);
    // Dropping the last handle does not remove the asset by itself in this test's view: the check
    // comes after an update, where the release is carried out.
    app.update();
    EXPECT_FALSE(w.resource<Assets<Image>>().contains(id));
}

TEST(RenderEcs, WindowResizeAndCloseAreObservable) {
    App app = app_with_window({1280, 720});
    World& w = app.world();
    Entity camera = w.spawn(Camera{}, Transform{});
    std::vector<std::pair<float, float>> sizes;
    app.add_systems(Update, [&sizes](MessageReader<window::WindowResized> resized) {
        for (const auto& r : resized.read()) sizes.emplace_back(r.width, r.height);
    });
    app.update();
    // Without a viewport of its own the camera covers the whole window. This first update sends no
    // resize message either, since the list compared below holds just the two simulated sizes.
    EXPECT_EQ(camera_viewport(w, camera)->size, glm::vec2(1280, 720));
    window::simulate_resize(w, {640, 480});
    app.update();
    // A size of zero is passed on like any other, so readers of WindowResized must be prepared for
    // (0, 0) before dividing by it.
    window::simulate_resize(w, {0, 0});  // minimised
    app.update();
    EXPECT_EQ(sizes, (std::vector<std::pair<float, float>>{{640, 480}, {0, 0}}));
    auto viewport = camera_viewport(w, camera);
    // A zero-sized window still yields a viewport, one whose size is zero. The failure shows up
    // only in the conversion, as an error value and not as NaN or infinite coordinates.
    ASSERT_TRUE(viewport);
    auto world_point = viewport_to_world_2d(OrthographicProjection{}, GlobalTransform{}, *viewport, {1, 1});
    EXPECT_EQ(to_string(std::get<ViewportConversionError>(world_point)), "NoViewportSize");

    EXPECT_FALSE(app.exit_requested());
    // The request becomes an exit only through the next update; a normal close counts as success.
    window::simulate_close_request(w);
    app.update();
    ASSERT_TRUE(app.exit_requested());
    EXPECT_TRUE(app.exit_requested()->is_success());
}

TEST(RenderEcs, InjectedInputFeedsStateMessagesAndCursor) {
    using namespace engine::input;
    App app = app_with_window();
    World& w = app.world();
    int changed_frames = 0;
    std::vector<KeyboardInput> keys;
    app.add_systems(Update, [&](Res<ButtonInput<KeyCode>> state, MessageReader<KeyboardInput> messages) {
        // Counts the frames in which the system sees the key state as changed, which is what other
        // systems would use to skip idle frames.
        if (state.is_changed()) ++changed_frames;
        for (const auto& k : messages.read()) keys.push_back(k);
    });
    app.update();
    // The first update runs the system before any input. Starting again from zero leaves out what
    // it may have counted, so the 1 expected below stands for the key press alone.
    changed_frames = 0;
    auto& input = w.resource_mut<InputCollector>();
    input.key_down(KeyCode::KeyA);
    // The text arrives separately from the key but must end up in the same message: keys is
    // expected to hold one entry with both KeyA and "a".
    input.text_input("a");
    input.cursor_moved({20, 40});
    app.update();
    EXPECT_TRUE(w.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::KeyA));
    EXPECT_EQ(keys, (std::vector<KeyboardInput>{{KeyCode::KeyA, ButtonState::Pressed, "a"}}));
    Query<const window::Window> windows(w, {});
    EXPECT_EQ(std::get<0>(*windows.single()).cursor_position(), glm::vec2(20, 40));
    // just_pressed has to be cleared in these idle frames while pressed stays set, and that
    // clearing must not mark the resource as changed, or changed_frames would go past 1.
    app.update();  // nothing went down or up
    app.update();
    EXPECT_EQ(changed_frames, 1);
    EXPECT_FALSE(w.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::KeyA));
    EXPECT_TRUE(w.resource<ButtonInput<KeyCode>>().pressed(KeyCode::KeyA));
    w.resource_mut<InputCollector>().cursor_left();
    app.update();
    // After the cursor leaves, the position is empty rather than the last known one, so a stale
    // (20, 40) cannot be taken for a hover.
    EXPECT_EQ(std::get<0>(*Query<const window::Window>(w, {}).single()).cursor_position(), std::nullopt);
}

namespace {
// An empty tag type. It selects a separate GizmoStore with its own configuration and is never
// instantiated for data.
struct CurveGizmos {};
}  // namespace

TEST(RenderEcs, GizmoLinesDrawOnTheirGroupsLayersForOneFrame) {
    App app = app_with_window();
    World& w = app.world();
    app.add_plugins(GizmoGroupPlugin<CurveGizmos>{});
    // Set in Startup so that the layers are in place before the first Update draws. Layers 0 and 1
    // overlap with the first camera's layer 1 but not with the second camera's layer 2.
    app.add_systems(Startup, [](ResMut<GizmoStore<CurveGizmos>> g) { g.get_mut().config.render_layers = RenderLayers::of({0, 1}); });
    bool draw = true;
    app.add_systems(Update, [&draw](ResMut<GizmoStore<CurveGizmos>> g) {
        if (!draw) return;
        // Samples the curve from t 0 to 1 in 10 straight segments, passing through (50, 25, 0) at
        // t 0.5. Each segment becomes one item, hence the count of 10 below.
        g.get_mut().curve([](float t) { return glm::vec3(t * 100, t * t * 100, 0); }, 0, 1, 10, LinearRgba::white());
    });
    w.spawn(Camera{0}, Transform{}, RenderLayers::of({1}));
    w.spawn(Camera{1}, Transform{}, RenderLayers::of({2}));
    app.update();
    prepare_render_frame(w);
    const auto& prepared = w.resource<RenderFrame>().prepared;
    ASSERT_EQ(prepared.cameras.size(), 2u);
    EXPECT_EQ(prepared.cameras[0].item_count, 10u);
    EXPECT_EQ(prepared.cameras[1].item_count, 0u);
    EXPECT_TRUE(prepared.batches[0].lines);
    // The app goes on but nothing is drawn again, so the lines must vanish. Gizmos have to be
    // issued in each frame in which they should be seen.
    draw = false;
    app.update();
    prepare_render_frame(w);
    EXPECT_EQ(w.resource<RenderFrame>().prepared.cameras[0].item_count, 0u);
}

TEST(RenderEcs, ExtraPassesRunAfterTheWorldsItems) {
    App app = app_with_window();
    World& w = app.world();
    w.spawn(Camera{5}, Transform{});
    std::size_t cameras_seen = 0;
    // The callback runs inside prepare_render_frame() once the cameras are prepared, so it can
    // read the finished list and append to it. It captures cameras_seen by reference and must not
    // outlive it.
    w.resource_mut<ExtraRenderPasses>().passes.push_back([&](World&, RenderFrame& frame) {
        cameras_seen = frame.prepared.cameras.size();
        // std::vector allows pushing back one of its own elements, even when the push reallocates.
        frame.prepared.cameras.push_back(frame.prepared.cameras.back());  // e.g. the UI pass of that camera
    });
    app.update();
    prepare_render_frame(w);
    EXPECT_EQ(cameras_seen, 1u);
    EXPECT_EQ(w.resource<RenderFrame>().prepared.cameras.size(), 2u);
    // This is the camera's position in the input list, not its order, which is 5 here.
    EXPECT_EQ(w.resource<RenderFrame>().prepared.cameras[0].camera_index, 0u);
}
