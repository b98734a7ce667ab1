#pragma once
// Background music: a peaceful or a combat track, chosen by the alert that near enemy ships
// raise, with fades between tracks.

#include <tuple>

#include "client/assets/mod.hpp"
#include "engine/app/random.hpp"
#include "engine/ecs/commands.hpp"

#include "engine/app/app.hpp"

namespace client::ecs {
// On the own ship while an enemy ship is near.
struct AlertStatus {};
}  // namespace client::ecs

namespace client::ecs::music {

// A music track; `peaceful` for the five calm tracks, false for the two combat tracks.
struct BackgroundMusic {
    bool peaceful = true;
};
// A track whose volume rises.
struct FadeIn {};
// A track whose volume falls towards its end.
struct FadeOut {};

inline constexpr float alert_start_distance = 9000.0F;
inline constexpr float alert_end_distance = 12000.0F;
inline constexpr float peaceful_start_volume = 0.2F;
inline constexpr float combat_start_volume = 1.0F;
inline constexpr float fade_rate = 0.5F;  // per second

struct TrackChoice {
    engine::Handle<assets::AudioAsset> sound;
    float start_volume = 0.0F;
    bool peaceful = true;
};

TrackChoice choose_track(const assets::AudioAssets& audio, bool peaceful, engine::Random& random);
engine::EntityCommands spawn_music(engine::Commands& commands, const TrackChoice& track);

struct MusicPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::music
