#pragma once
// The game screen of world_scene.hpp with the checks the unit tests share.

#include <gtest/gtest.h>

#include "world_scene.hpp"

namespace client::testing {

// The single entity with T (fails the test when there is not exactly one).
template <class T>
engine::Entity only(engine::World& w) {
    auto all = all_with<T>(w);
    EXPECT_EQ(all.size(), 1U) << "entities with the component";
    return all.empty() ? engine::Entity{} : all.front();
}

}  // namespace client::testing
