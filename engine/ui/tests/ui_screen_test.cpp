// A screen-like UI tree drawn by the UI camera over a game view in a real window, checked by pixels.
#include <fstream>
#include <iterator>

#include "engine/app/testing.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render/tests/screen_fixture.hpp"
#include "engine/ui/draw.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

namespace engine::ui {
namespace {

using render::testing::Rgb;

struct UiScreen : render::testing::ScreenTest {
    World world;
    engine::testing::SystemRunner layout{update_ui_layout};
    Handle<text::Font> font;

    void SetUp() override {
        ScreenTest::SetUp();
        window::Window w;
        w.resolution.physical_width = width;
        w.resolution.physical_height = height;
        world.spawn(w, window::PrimaryWindow{});
        world.init_resource<text::TextEngine>();
        std::ifstream in("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf", std::ios::binary);
        auto loaded = text::Font::load({std::istreambuf_iterator<char>(in), {}});
        ASSERT_TRUE(std::holds_alternative<text::Font>(loaded));
        font = world.init_resource<Assets<text::Font>>().add(std::move(std::get<text::Font>(loaded)));
    }

    // Lays the UI out, then draws a game camera (order 0) and the UI camera (order 2) into the window.
    void draw_frame(std::vector<render::Drawable> game) {
        layout.run(world);
        render::FrameInput f = frame(LinearRgba::black());
        f.cameras = {camera(0, render::RenderLayers::of({0})), camera(2, render::RenderLayers::of({2}))};
        f.drawables = std::move(game);
        text::TextEngine& engine = world.resource_mut<text::TextEngine>();
        prepare_frame(f, assets, engine, prepared);
        append_ui_pass(world, f, 1, assets, engine, prepared);
        renderer->render(prepared, assets, engine.atlas());
        renderer->present(window->physical_size());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // How many pixels of the rectangle differ clearly from `background`.
    int pixels_unlike(Rect r, Rgb background) const {
        int n = 0;
        for (int y = int(r.y); y < int(r.bottom()); ++y)
            for (int x = int(r.x); x < int(r.right()); ++x) n += near(pixel(x, y), background, 40) ? 0 : 1;
        return n;
    }
    Entity child(Entity parent, Node node) {
        Entity e = world.spawn(std::move(node));
        world.add_child(parent, e);
        return e;
    }
};

Node button_node() {
    Node n;
    n.width = Val::px(120);
    n.height = Val::px(48);
    n.margin = UiRect::all(Val::px(5));
    n.border = UiRect::all(Val::px(3));
    n.border_radius = BorderRadius::all(Val::px(15));
    n.justify_content = JustifyContent::Center;
    n.align_items = AlignItems::Center;
    return n;
}

TEST_F(UiScreen, ButtonsWithBordersRoundedCornersAndTextDrawOverTheGameView) {
    Handle<render::Image> white = assets.images.add(render::Image::solid(2, 2, 255, 255, 255));
    // The screen root: full window, transparent, children centred in a column.
    Node root_node;
    root_node.width = Val::percent(100);
    root_node.height = Val::percent(100);
    root_node.flex_direction = FlexDirection::Column;
    root_node.justify_content = JustifyContent::Center;
    root_node.align_items = AlignItems::Center;
    const Entity root = world.spawn(root_node, BackgroundColor{LinearRgba::transparent()});

    const Entity login = child(root, button_node());
    world.insert(login, BackgroundColor{{1, 0, 0, 1}}, BorderColor::all({1, 1, 1, 1}), Button{});
    const Entity caption = child(login, Node{});
    world.insert(caption, Text{"OK"}, TextFont{font, 24}, TextColor{{1, 1, 1, 1}}, Pickable::ignore());

    Node sides = button_node();
    sides.border = UiRect::horizontal(Val::px(4));
    const Entity back = child(root, sides);
    world.insert(back, BackgroundColor{{0, 0, 1, 1}},
                 BorderColor{{1, 1, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}});

    // An image button in the corner, out of the column's flow.
    Node image_node;
    image_node.position_type = PositionType::Absolute;
    image_node.left = Val::px(10);
    image_node.top = Val::px(10);
    image_node.width = Val::px(40);
    image_node.aspect_ratio = 2.0f;
    image_node.border = UiRect::all(Val::px(1));
    const Entity image = child(root, image_node);
    world.insert(image, ImageNode{assets.images.add(render::Image::solid(2, 2, 0, 255, 0))});

    // A game sprite under the whole UI, drawn by the game camera.
    draw_frame({render::testing::sprite_at(white, {0, 0, 0}, render::RenderLayers::of({0}), {300, 20},
                                            {1, 0, 1, 1})});

    const Rect a = world.get<ComputedNode>(login)->rect;
    const Rect b = world.get<ComputedNode>(back)->rect;
    // Column of two 120 x 48 buttons with 5 px margins, centred in 320 x 240: 116 px of content from y 62.
    EXPECT_EQ(a, (Rect{100, 67, 120, 48}));
    EXPECT_EQ(b, (Rect{100, 125, 120, 48}));

    // The game view shows through the transparent root; the sprite (y 110..130) shows in the gap.
    EXPECT_PIXEL(20, 120, 255, 0, 255);
    EXPECT_PIXEL(160, 120, 255, 0, 255);
    EXPECT_PIXEL(30, 20, 0, 255, 0);  // the image fills its 40 x 20 box inside the border
    EXPECT_PIXEL(30, 35, 0, 0, 0);
    EXPECT_PIXEL(5, 5, 0, 0, 0);

    // Background, border on every side, rounded corners cut away.
    EXPECT_PIXEL(110, 91, 255, 0, 0);        // inside, left of the caption
    EXPECT_PIXEL(101, 91, 255, 255, 255);    // left border (3 px)
    EXPECT_PIXEL(160, 68, 255, 255, 255);    // top border
    EXPECT_PIXEL(160, 113, 255, 255, 255);   // bottom border
    EXPECT_PIXEL(101, 68, 0, 0, 0);          // outside the top-left corner's arc
    EXPECT_PIXEL(218, 68, 0, 0, 0);          // outside the top-right arc
    EXPECT_PIXEL(105, 72, 255, 255, 255);    // on the arc's border ring
    // The caption draws white glyphs in the middle of the red button and nothing outside it.
    const Rect text = world.get<ComputedNode>(caption)->rect;
    EXPECT_GT(text.width, 15);
    EXPECT_GT(pixels_unlike(text, Rgb{255, 0, 0}), 20);
    EXPECT_EQ(pixels_unlike({110, 75, 20, 30}, Rgb{255, 0, 0}), 0);

    // Per-side colours: left cyan, right green, no top or bottom line (width 0), blue inside.
    EXPECT_PIXEL(101, 149, 0, 255, 255);
    EXPECT_PIXEL(218, 149, 0, 255, 0);
    EXPECT_PIXEL(160, 126, 0, 0, 255);
    EXPECT_PIXEL(160, 171, 0, 0, 255);

    // Overlapping buttons: the later sibling is on top, unless the earlier one has a higher z-index.
    Node moved = sides;
    moved.position_type = PositionType::Absolute;
    moved.left = Val::px(100);
    moved.top = Val::px(91);  // over the first button, which is now alone in the column (y 96..144)
    world.insert(back, moved);
    draw_frame({});
    ASSERT_EQ(world.get<ComputedNode>(login)->rect, (Rect{100, 96, 120, 48}));
    EXPECT_PIXEL(130, 100, 0, 0, 255);
    world.insert(login, ZIndex{1});
    draw_frame({});
    EXPECT_PIXEL(130, 100, 255, 0, 0);
}

}  // namespace
}  // namespace engine::ui
