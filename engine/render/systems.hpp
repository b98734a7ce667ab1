// Render systems: transform and visibility propagation (post-update), extraction of a frame's
// render data from the world, and camera viewport look-ups for the conversions.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "engine/ecs/world.hpp"
#include "engine/render/frame.hpp"

namespace engine::render {

// GlobalTransform = parent's GlobalTransform x Transform, down from every root.
void propagate_transforms(World& world);
// InheritedVisibility from each entity's Visibility (absent: Inherited) and its parent's result.
void propagate_visibility(World& world);

// The world's asset stores as the renderer reads them.
class WorldAssetSource : public RenderAssetSource {
public:
    explicit WorldAssetSource(const World& world) : world_(world) {}
    const Image* image(ImageId id) const override;
    const Mesh* mesh(MeshId id) const override;
    const TextureAtlasLayout* atlas_layout(AtlasLayoutId id) const override;

private:
    const World& world_;
};

// Cameras, visible drawables, this frame's gizmo lines, the window and the clear colour.
// Text views point into the world: prepare the frame before the world changes.
void extract_frame(World& world, FrameInput& out);

// The frame as the GPU would draw it (a resource; filled by prepare_render_frame).
struct RenderFrame {
    FrameInput input;
    PreparedFrame prepared;
};
// Passes added to every prepared frame after the world's items, e.g. the UI (a resource):
// each may append batches and cameras to the frame.
struct ExtraRenderPasses {
    std::vector<std::function<void(World&, RenderFrame&)>> passes;
};

// Extracts and prepares the frame into the RenderFrame resource, then runs the extra passes
// (no GPU needed).
void prepare_render_frame(World& world);

// The logical viewport of a camera entity's target (the primary window or its image); none when the
// camera or its target is missing.
std::optional<LogicalViewport> camera_viewport(const World& world, Entity camera);

// Drops the gizmo lines of the previous frame (first stage).
void clear_gizmos(World& world);

}  // namespace engine::render
