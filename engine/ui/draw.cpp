/*
 * Turns laid-out UI nodes into vertices, indices and batches of a prepared frame. append_ui_pass()
 * finds the UI camera's prepared entry, copies it into a new pass with a pixel-to-clip matrix, and
 * walks the draw order, emitting background, image, border and text for each visible node. The
 * helpers share one Painter, which holds the frame and the current clip. begin() must run before
 * geometry is added, because indices are counted on the last batch. At the end, empty trailing
 * batches are dropped and the pass is inserted after its camera.
 */
#include "engine/ui/draw.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/ecs/world.hpp"
#include "engine/ui/ui.hpp"

namespace engine::ui {

namespace {

using render::Batch;
using render::PreparedFrame;
using render::TextureKind;
using render::TextureRef;
using render::Vertex;

constexpr int corner_steps = 8;  // segments per rounded corner

// Emits UI geometry in physical pixels (y down), clamped to a clip rectangle.
struct Painter {
    PreparedFrame& out;
    // Where this pass starts in out.batches; begin() does not extend a batch before it, since that
    // one belongs to geometry already in the frame.
    std::uint32_t first_batch;
    std::optional<Rect> clip;

    // Reuses the last batch if it is in this pass and has the same texture, otherwise opens an
    // empty one at the current end of the indices. Earlier batches are not searched, which
    // preserves draw order: textures A, B, A make three batches.
    void begin(TextureRef texture) {
        if (out.batches.size() > first_batch && out.batches.back().texture == texture) return;
        out.batches.push_back({texture, false, std::uint32_t(out.indices.size()), 0});
    }
    // Moves a point outside the clip onto its edge, so a shape wholly beyond one edge collapses to
    // zero area. This is for solid colour; quad() trims instead, because moving the corners alone
    // would squeeze the texture.
    glm::vec3 at(glm::vec2 p) const {
        if (clip) {
            p.x = std::clamp(p.x, clip->x, clip->right());
            p.y = std::clamp(p.y, clip->y, clip->bottom());
        }
        return {p, 0.0f};
    }
    std::uint32_t vertex(glm::vec2 p, glm::vec4 color) {
        out.vertices.push_back({at(p), {0.5f, 0.5f}, color});
        return std::uint32_t(out.vertices.size() - 1);
    }
    // Takes indices returned by vertex() and counts them on the last batch, so a batch must be
    // open.
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        out.indices.insert(out.indices.end(), {a, b, c});
        out.batches.back().index_count += 3;
    }
    // A textured axis-aligned quad; clipping trims the quad and its texture coordinates alike.
    void quad(Rect r, glm::vec2 uv_min, glm::vec2 uv_max, glm::vec4 color) {
        Rect c = r;
        if (clip) c = intersect(r, *clip);
        // An empty overlap draws nothing. Testing r as well keeps the divisions by its width and
        // height below from dividing by zero.
        if (c.width <= 0 || c.height <= 0 || r.width <= 0 || r.height <= 0) return;
        // Maps a position in r linearly to texture coordinates: with r.x = 0, a width of 100 and a
        // clip starting at 25, the left edge gets u = 0.25 in a 0 to 1 range.
        auto uv = [&](float x, float y) {
            return glm::vec2{uv_min.x + (uv_max.x - uv_min.x) * (x - r.x) / r.width,
                             uv_min.y + (uv_max.y - uv_min.y) * (y - r.y) / r.height};
        };
        const auto base = std::uint32_t(out.vertices.size());
        out.vertices.push_back({{c.x, c.y, 0}, uv(c.x, c.y), color});
        out.vertices.push_back({{c.right(), c.y, 0}, uv(c.right(), c.y), color});
        out.vertices.push_back({{c.right(), c.bottom(), 0}, uv(c.right(), c.bottom()), color});
        out.vertices.push_back({{c.x, c.bottom(), 0}, uv(c.x, c.bottom()), color});
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        out.batches.back().index_count += 6;
    }
};

// The outline of a rectangle with elliptical corners, clockwise from the left end of the top-left arc;
// corner k owns points [k * (corner_steps + 1), (k + 1) * (corner_steps + 1)).
std::vector<glm::vec2> outline(Rect r, const std::array<glm::vec2, 4>& radii) {
    std::vector<glm::vec2> points;
    points.reserve(4 * (corner_steps + 1));
    const std::array<glm::vec2, 4> corner{glm::vec2{r.x, r.y}, glm::vec2{r.right(), r.y},
                                          glm::vec2{r.right(), r.bottom()}, glm::vec2{r.x, r.bottom()}};
    const std::array<glm::vec2, 4> inward{glm::vec2{1, 1}, glm::vec2{-1, 1}, glm::vec2{-1, -1}, glm::vec2{1, -1}};
    for (int k = 0; k < 4; ++k) {
        // For a top-left corner at (10, 10) with radius 4, the centre is (14, 14) and the arc runs
        // from (10, 14) to (14, 10). A zero radius puts all nine points on the corner, so an
        // outline still has 36 points and border() can pair two of them by index.
        const glm::vec2 centre = corner[k] + inward[k] * radii[k];
        // Corner 0 starts at pi, pointing left. As y grows downward, increasing angles turn
        // clockwise on screen, and each corner starts a quarter turn after the previous one.
        const float start = std::numbers::pi_v<float> * (1.0f + 0.5f * float(k));
        for (int j = 0; j <= corner_steps; ++j) {
            const float a = start + 0.5f * std::numbers::pi_v<float> * float(j) / float(corner_steps);
            points.push_back(centre + glm::vec2{std::cos(a), std::sin(a)} * radii[k]);
        }
    }
    return points;
}

// Draws a triangle fan around centre, with % n joining the last point to the first. It needs a
// shape whose whole outline can be seen from centre, as a rounded rectangle's can.
void fill(Painter& p, const std::vector<glm::vec2>& shape, glm::vec2 centre, glm::vec4 color) {
    p.begin({TextureKind::White, 0});
    const std::uint32_t c = p.vertex(centre, color);
    const std::uint32_t first = std::uint32_t(p.out.vertices.size());
    for (glm::vec2 q : shape) p.vertex(q, color);
    const auto n = std::uint32_t(shape.size());
    for (std::uint32_t i = 0; i < n; ++i) p.triangle(c, first + i, first + (i + 1) % n);
}

// Per-side border ring between the outer and inner outlines; corners split their arc between the two sides.
void border(Painter& p, const std::vector<glm::vec2>& outer, const std::vector<glm::vec2>& inner,
            const BorderColor& colors) {
    p.begin({TextureKind::White, 0});
    // Sides in outline order after each corner: top, right, bottom, left; the first half of corner k
    // belongs to the side before it.
    const std::array<glm::vec4, 4> after{colors.top.vec(), colors.right.vec(), colors.bottom.vec(), colors.left.vec()};
    const std::array<glm::vec4, 4> before{colors.left.vec(), colors.top.vec(), colors.right.vec(), colors.bottom.vec()};
    const auto n = outer.size();
    const int per = corner_steps + 1;
    // Each pass joins points i and j of the outer outline to the same points of the inner one, so
    // both need the same number of points.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const int k = int(i) / per, step = int(i) % per;
        // Steps 0 to 3 are the first half of the arc, 4 to 7 the second, and step 8 is the
        // straight edge to the next corner. Point 8 therefore starts the top edge, and point 35
        // starts the left edge, which wraps round to point 0.
        const glm::vec4 color = step == corner_steps ? after[k] : (step < corner_steps / 2 ? before[k] : after[k]);
        if (color.a <= 0.0f) continue;
        // Segments don't share vertices, so the colour changes sharply where two sides meet
        // instead of blending.
        const auto a = p.vertex(outer[i], color), b = p.vertex(outer[j], color);
        const auto c = p.vertex(inner[j], color), d = p.vertex(inner[i], color);
        p.triangle(a, b, c);
        p.triangle(a, c, d);
    }
}

void draw_text(Painter& p, const World& world, Entity e, const ComputedNode& node, text::TextEngine& texts,
               float scale) {
    const Text* t = world.get<Text>(e);
    const TextFont* tf = world.get<TextFont>(e);
    const auto* fonts = world.get_resource<Assets<text::Font>>();
    if (!t || t->value.empty() || !fonts) return;
    const text::Font* font = fonts->get(font_of(world, tf));
    if (!font) return;
    const TextColor* color = world.get<TextColor>(e);
    const TextLayout* layout = world.get<TextLayout>(e);
    const float size = (tf ? tf->font_size : TextFont{}.font_size) * scale;
    // Written as a negation so that a NaN size is rejected too.
    if (!(size > 0.0f)) return;
    const float x0 = node.rect.x + node.border.left + node.padding.left;
    const float y0 = node.rect.y + node.border.top + node.padding.top;
    const float width = node.rect.width - node.border.horizontal() - node.padding.horizontal();
    // Text wraps by default when there is no TextLayout. The limit then has half a pixel of slack,
    // so a line that is too long by less than that is not broken.
    const bool wrap = !layout || layout->line_break == LineBreak::WordBoundary;
    // Lines are laid out within the content box, as they were measured.
    const std::optional<float> max_width = wrap ? std::optional<float>(width + 0.5f) : std::nullopt;
    const text::TextLayout lines =
        texts.layout(*font, t->value, size, max_width, layout ? layout->justify : text::Justify::Left);
    const glm::vec4 c = (color ? color->color : TextColor{}.color).vec();
    const float page = float(text::GlyphAtlas::page_size);
    for (const auto& g : lines.glyphs) {
        const text::AtlasGlyph& a = texts.atlas().glyph(*font, g.glyph, size);
        // An entry without width has nothing to draw, and skipping it here avoids opening a batch
        // for it.
        if (a.width == 0) continue;
        // Scales the atlas bitmap from the size it was rasterised at to the wanted one: size 30
        // over raster_size 24 gives k = 1.25, so a bitmap 16 wide covers 20 pixels.
        const float k = size / a.raster_size;
        const Rect r{x0 + g.position.x + a.left * k, y0 + g.position.y - a.top * k, a.width * k, a.height * k};
        // Glyphs can sit on different atlas pages, so the batch is checked for each; a run on one
        // page stays together.
        p.begin({TextureKind::Glyphs, a.page});
        p.quad(r, glm::vec2(a.x, a.y) / page, glm::vec2(a.x + a.width, a.y + a.height) / page, c);
    }
}

void draw_image(Painter& p, const World& world, Entity e, const ComputedNode& node,
                const render::RenderAssetSource& assets) {
    const ImageNode* image = world.get<ImageNode>(e);
    if (!image) return;
    const render::Image* img = assets.image(image->image.id());
    if (!img || img->width == 0 || img->height == 0) return;
    glm::vec2 uv_min{0, 0}, uv_max{1, 1};
    if (img->render_target) std::swap(uv_min.y, uv_max.y);  // a target's first row is its bottom
    // Leaves out just the border, so an image extends under the padding, while text starts inside
    // it.
    const Rect inside{node.rect.x + node.border.left, node.rect.y + node.border.top,
                      node.rect.width - node.border.horizontal(), node.rect.height - node.border.vertical()};
    p.begin({TextureKind::Image, render::id_key(image->image.id())});
    p.quad(inside, uv_min, uv_max, image->color.vec());
}

}  // namespace

void append_ui_pass(const World& world, const render::FrameInput& input, std::size_t ui_camera,
                    const render::RenderAssetSource& assets, text::TextEngine& texts, PreparedFrame& frame) {
    const UiTree* ui = world.get_resource<UiTree>();
    if (!ui || ui_camera >= input.cameras.size()) return;
    // Matches by camera_index, because a camera's place in the prepared list need not equal its
    // place in the input.
    const auto prepared = std::find_if(frame.cameras.begin(), frame.cameras.end(),
                                       [&](const render::PreparedCamera& c) { return c.camera_index == ui_camera; });
    if (prepared == frame.cameras.end()) return;
    const std::size_t at = std::size_t(prepared - frame.cameras.begin());

    render::PreparedCamera pass = frame.cameras[at];
    // The copy keeps the camera's target but drops its clear, HDR and bloom settings, so the UI
    // goes over what the camera has drawn.
    pass.target_clear.reset();
    pass.hdr = false;
    pass.bloom.reset();
    pass.viewport_position = glm::uvec2(0);
    pass.viewport_size = pass.target_size;
    // Physical pixels of the target, y down, to clip space.
    glm::mat4 m(1.0f);
    // On an 800 by 600 target, x from 0 to 800 maps to -1 to 1, and y from 0 to 600 maps to 1 to
    // -1.
    m[0][0] = 2.0f / float(pass.target_size.x);
    m[1][1] = -2.0f / float(pass.target_size.y);
    m[3][0] = -1.0f;
    m[3][1] = 1.0f;
    pass.view_projection = m;
    pass.first_batch = std::uint32_t(frame.batches.size());

    const float ui_scale = world.get_resource<UiScale>() ? world.get_resource<UiScale>()->value : 1.0f;
    // A positive text_scale stored in the tree takes precedence. Otherwise a window factor of 2
    // and a UI scale of 1.5 give 3.
    const float scale = ui->text_scale > 0.0f ? ui->text_scale : input.window_scale_factor * ui_scale;
    Painter p{frame, pass.first_batch, std::nullopt};
    std::uint32_t items = 0;
    for (Entity e : ui->draw_order) {
        const ComputedNode* node = world.get<ComputedNode>(e);
        if (!node || !node->displayed || !computed_visible(world, e)) continue;
        if (node->rect.width <= 0 || node->rect.height <= 0) continue;
        p.clip = node->clip;
        // Counts each node that passes the tests above, even if it emits no geometry.
        ++items;
        const Corners& r = node->radius;
        const std::array<glm::vec2, 4> outer_r{glm::vec2(r.top_left), glm::vec2(r.top_right),
                                               glm::vec2(r.bottom_right), glm::vec2(r.bottom_left)};
        const glm::vec2 centre{node->rect.x + node->rect.width * 0.5f, node->rect.y + node->rect.height * 0.5f};
        const BackgroundColor* bg = world.get<BackgroundColor>(e);
        const BorderColor* bc = world.get<BorderColor>(e);
        const bool has_border = bc && (node->border.horizontal() > 0 || node->border.vertical() > 0);
        std::vector<glm::vec2> outer;
        // Built once for both the fill and the border, and skipped when neither is drawn.
        if ((bg && bg->color.a > 0) || has_border) outer = outline(node->rect, outer_r);
        if (bg && bg->color.a > 0) fill(p, outer, centre, bg->color.vec());
        // Emission order is paint order: the image covers the background, and the border and then
        // the text come after both.
        draw_image(p, world, e, *node, assets);
        if (has_border) {
            const Edges& b = node->border;
            const Rect inner{node->rect.x + b.left, node->rect.y + b.top, std::max(0.0f, node->rect.width - b.horizontal()),
                             std::max(0.0f, node->rect.height - b.vertical())};
            // Subtracting the border widths per axis keeps inner and outer arcs around the same
            // centre: radius 10 with a left border of 4 and a top border of 2 leaves (6, 8). A
            // border wider than the radius gives a square inner corner.
            const std::array<glm::vec2, 4> inner_r{
                glm::max(outer_r[0] - glm::vec2(b.left, b.top), glm::vec2(0)),
                glm::max(outer_r[1] - glm::vec2(b.right, b.top), glm::vec2(0)),
                glm::max(outer_r[2] - glm::vec2(b.right, b.bottom), glm::vec2(0)),
                glm::max(outer_r[3] - glm::vec2(b.left, b.bottom), glm::vec2(0))};
            border(p, outer, outline(inner, inner_r), *bc);
        }
        draw_text(p, world, e, *node, texts, scale);
    }
    while (frame.batches.size() > pass.first_batch && frame.batches.back().index_count == 0) frame.batches.pop_back();
    // A quad that is clipped away can leave its batch empty; such batches at the end have been
    // popped, so they are not counted.
    pass.batch_count = std::uint32_t(frame.batches.size()) - pass.first_batch;
    pass.item_count = items;
    frame.cameras.insert(frame.cameras.begin() + std::ptrdiff_t(at + 1), pass);
}

}  // namespace engine::ui
