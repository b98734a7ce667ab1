#pragma once
// The settings screen: sliders for the music and effects volumes, saved on release.

#include <cstdint>
#include <string>

#include "client/settings.hpp"
#include "client/ui/mod.hpp"
#include "engine/ecs/ecs.hpp"

#include "engine/app/app.hpp"

namespace client::ecs::settings {

// The screen's root node.
struct SettingsUi {};
// The scrollable list of settings.
struct SettingsList {};
// Which volume of `Settings` a slider edits.
enum class VolumeSetting : std::uint8_t { MusicVolume = 0, EffectsVolume = 1 };
// The text that shows a slider's value in percent.
struct PercentLabel {
    engine::Entity slider;
};

// The value in whole percent (halves away from zero, never negative) followed by "%".
std::string percent_text(float value);

// A slider's value change: stored in `Settings`; a final change is saved to the settings file.
void setting_changed(engine::On<ui::SliderValueChange> ev, engine::Query<const VolumeSetting> sliders,
                     engine::ResMut<client::settings::Settings> settings);

struct SettingsPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::settings
