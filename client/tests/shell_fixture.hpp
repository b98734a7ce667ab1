#pragma once
// A headless app with what the shell's plugins read: theme, asset collections, settings, states,
// keyboard state and messages; helpers to press keys and count click sounds.

#include <optional>
#include <string>
#include <vector>

#include "client/assets/mod.hpp"
#include "client/ecs/audio.hpp"
#include "client/game_state.hpp"
#include "client/settings.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/app/testing.hpp"
#include "engine/input/input.hpp"

namespace client::testing {

using engine::input::KeyCode;
using Keys = engine::input::ButtonInput<KeyCode>;

inline assets::theme::Theme test_theme() {
    assets::theme::Theme t;
    t.focus_color = {1, 0, 0, 1};
    t.button_border_color = {0, 0, 1, 1};
    t.hover_background_color = {0, 1, 0, 1};
    t.button_pressed_color = {0, 0.5F, 0, 1};
    t.text_color = {0.9F, 0.9F, 0.9F, 1};
    t.error_color = {1, 0.2F, 0.2F, 1};
    t.text_box_background_color = {0.1F, 0.1F, 0.1F, 0.8F};
    t.neutral_color = {0.5F, 0.5F, 0.5F, 1};
    t.team3_color = {0.3F, 0.6F, 0.9F, 1};
    t.unknown_color = {0.7F, 0.7F, 0.2F, 1};
    return t;
}

inline engine::App shell_app(game_state::GameState state = game_state::GameState::PreAuthentication) {
    engine::App app = engine::testing::headless_app();
    auto& w = app.world();
    w.insert_resource(test_theme());
    auto& store = w.init_resource<engine::Assets<assets::theme::Theme>>();
    w.insert_resource(assets::ThemeAssets{store.add(test_theme())});
    w.insert_resource(assets::AudioAssets{});
    w.insert_resource(assets::FontAssets{});
    w.insert_resource(settings::Settings{});
    w.insert_resource(Keys{});
    w.insert_resource(engine::input::AccumulatedMouseScroll{});
    w.add_message<engine::input::KeyboardInput>();
    app.init_state(state);
    return app;
}

// Presses keys (held keys stay held) and runs one frame; texts pair with the keys in order.
inline void press(engine::App& app, std::initializer_list<KeyCode> down,
                  std::initializer_list<std::optional<std::string>> texts = {}) {
    auto& keys = app.world().resource_mut<Keys>();
    keys.clear();
    auto text = texts.begin();
    for (KeyCode k : down) {
        keys.press(k);
        // Emplaced, not copied from the list: GCC 12 at -O3 falsely warns (-Wmaybe-uninitialized)
        // about the optional's copy.
        std::optional<std::string> t;
        if (text != texts.end()) {
            if (text->has_value()) t.emplace(**text);
            ++text;
        }
        app.world().write_message(engine::input::KeyboardInput{k, engine::input::ButtonState::Pressed, t});
    }
    app.update();
}

inline void release_all(engine::App& app) {
    auto& keys = app.world().resource_mut<Keys>();
    keys.clear();
    keys.release_all();
    app.update();
    app.world().resource_mut<Keys>().clear();
}

// Every entity that has T.
template <class T>
std::vector<engine::Entity> all_with(engine::World& w) {
    std::vector<engine::Entity> out;
    w.for_each_entity([&](engine::Entity e) {
        if (w.has<T>(e)) out.push_back(e);
    });
    return out;
}

// Click sounds spawned so far (one-shot effects still alive).
inline std::size_t sound_count(engine::App& app) { return all_with<ui::AudioPlayer>(app.world()).size(); }

}  // namespace client::testing
