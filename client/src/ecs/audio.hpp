#pragma once
// Every playing sound's volume from the settings, and the one-shot sound effect.

#include <cstdint>

#include "client/assets/mod.hpp"
#include "engine/ecs/commands.hpp"

#include "engine/app/app.hpp"

namespace client::ecs::audio {

// A sound's own volume before the channel factor.
struct BaseVolume {
    float value = 0.0F;
    bool operator==(const BaseVolume&) const = default;
};

// Which volume of `Settings` a sound follows.
enum class AudioChannel : std::uint8_t { Music = 0, Effects = 1 };

// The audible volume of a sound: its base volume times the channel's volume, never negative
// (NaN gives 0).
float channel_volume(float base, AudioChannel channel, float music, float effects);

// Spawns a one-shot effect on the effects channel, despawned when it ends.
engine::EntityCommands play_sound(engine::Commands& commands, const engine::Handle<client::assets::AudioAsset>& sound,
                                  float volume);

// Last stage: sets the output volume of each playing sound whose settings, base volume or
// output changed.
struct AudioVolumePlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::audio
