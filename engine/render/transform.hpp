// Local and global transforms, and the three-valued visibility, of drawn entities.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace engine::render {

// Placement relative to the parent (or the world for roots).
struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return {{x, y, z}}; }
    glm::mat4 matrix() const;
    bool operator==(const Transform&) const = default;
};

// Placement in the world: parent global x local, computed after the update stage.
struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    glm::vec3 transform_point(glm::vec3 p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
    GlobalTransform mul(const Transform& local) const { return {matrix * local.matrix()}; }
    bool operator==(const GlobalTransform&) const = default;
};

// Own visibility: Inherited takes the parent's computed value (roots count as shown).
enum class Visibility { Inherited, Visible, Hidden };

// The computed visibility of an entity given its own value and its parent's computed one.
inline bool resolve_visibility(Visibility own, bool parent_visible) {
    return own == Visibility::Visible || (own == Visibility::Inherited && parent_visible);
}

}  // namespace engine::render
