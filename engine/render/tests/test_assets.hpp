// In-memory asset stores for renderer tests.
#pragma once

#include "engine/ecs/assets.hpp"
#include "engine/render/frame.hpp"

namespace engine::render::testing {

// Tests fill and edit the public stores directly, and the renderer looks assets up by id through
// the overrides, which pass on whatever pointer the store's get returns.
struct TestAssets : RenderAssetSource {
    Assets<Image> images;
    Assets<Mesh> meshes;
    Assets<TextureAtlasLayout> layouts;

    const Image* image(ImageId id) const override { return images.get(id); }
    const Mesh* mesh(MeshId id) const override { return meshes.get(id); }
    const TextureAtlasLayout* atlas_layout(AtlasLayoutId id) const override { return layouts.get(id); }
};

inline Drawable sprite_at(const Handle<Image>& image, glm::vec3 at, RenderLayers layers = {}, glm::vec2 size = {10, 10},
                          LinearRgba color = LinearRgba::white()) {
    Sprite s;
    s.image = image;
    // Size goes here rather than into the transform, whose scale stays 1, so {40, 40} spans 40
    // world units.
    s.custom_size = size;
    s.color = color;
    return {GlobalTransform{}.mul(Transform::from_xyz(at.x, at.y, at.z)), layers, SpriteDraw{s}};
}

}  // namespace engine::render::testing
