// Named system sets: the frame's engine work in an explicit order that game code can refer to.
//
//   app.add_systems(PreUpdate, system(read_server_packets).after(sets::NetworkReceive));
//   app.add_systems(PostUpdate, system(follow_own_ship).after(sets::TransformPropagation)
//                                                      .before(sets::Layout));
//   app.add_systems(PostUpdate, system(fit_labels).in_set(sets::Layout));
//
// The frame pipeline (the one table of the engine's order, in app.cpp):
//   PreUpdate   Input -> Picking -> NetworkReceive
//   PostUpdate  TransformPropagation -> VisibilityPropagation -> Layout -> Audio
//   Last        NetworkSend -> Cleanup
// Within a stage every system of a set runs after every system of the sets before it; a system
// in no set keeps its registration order against the rest. A set of the pipeline named in another
// stage or in a state schedule is a fatal error. A game may name sets of its own: SystemSet{"x"}.
#pragma once

#include <string_view>

namespace engine {

// A set of systems, known by its name.
struct SystemSet {
    std::string_view name;
    constexpr bool operator==(const SystemSet&) const = default;
};

namespace sets {
inline constexpr SystemSet Input{"Input"};                                  // window and input events collected
inline constexpr SystemSet Picking{"Picking"};                              // pointer picking and its observers
inline constexpr SystemSet NetworkReceive{"NetworkReceive"};                // transport events and payloads in
inline constexpr SystemSet TransformPropagation{"TransformPropagation"};    // global transforms
inline constexpr SystemSet VisibilityPropagation{"VisibilityPropagation"};  // computed visibility
inline constexpr SystemSet Layout{"Layout"};                                // UI and text layout
inline constexpr SystemSet Audio{"Audio"};                                  // sound outputs made and ended
inline constexpr SystemSet NetworkSend{"NetworkSend"};                      // payloads out
inline constexpr SystemSet Cleanup{"Cleanup"};                              // unread payloads dropped
}  // namespace sets

}  // namespace engine
