// Runs the shell's plugins in a real window from a chosen state, for screen tests driven by
// xdotool. Prints what the driver checks on stdout, one line per event:
//   ready <width> <height>            the first frame is drawn
//   held <keys...>                    the held keys, whenever a key went down or up
//   knob <setting> <x> <y>            a settings slider's knob centre, in window pixels
//   mouse <down|up>                   the left mouse button went down or up (after that frame)
//   slider <setting> <value>          a settings slider's value changed
//   focus <FocusOrder>                the keyboard focus moved
//   mode <Windowed|Fullscreen>        the window's mode as SDL reports it, after each change
//   notifications <n> <secs> <step>   the number of shown notifications changed, at this virtual
//                                     time, in a frame of this step
// Usage: client_shell_harness <state> [--notify TEXT]
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "client/ecs/audio.hpp"
#include "client/ecs/input.hpp"
#include "client/ecs/notification.hpp"
#include "client/ecs/settings.hpp"
#include "client/ui/scale.hpp"
#include "client/ui/slider.hpp"
#include "engine/app/app.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/tests/test_assets.hpp"
#include "engine/ui/draw.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/input/sdl_input.hpp"
#include "engine/window/sdl_window.hpp"
#include "shared/lifetime.hpp"
#include "shell_fixture.hpp"

namespace {

using client::game_state::GameState;
using engine::input::KeyCode;
namespace ui = client::ui;

// Reads SDL's own flags and not the Window component, so the printed mode is what the window
// really has. SDL's desktop fullscreen flag contains the SDL_WINDOW_FULLSCREEN bit, so both kinds
// of fullscreen count.
const char* mode_name(SDL_Window* w) {
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0 ? "Fullscreen" : "Windowed";
}

}  // namespace

// Each pass of the loop polls input into the world's resources, updates the app, prints what
// changed, and draws the UI. The exit status is 2 for bad arguments, 1 when the window cannot be
// opened, and otherwise the app's own status, or 0 when the window is closed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: client_shell_harness <state> [--notify TEXT]\n");
        return 2;
    }
    auto state = engine::variant_from_name<GameState>(argv[1]);
    if (!state) {
        std::fprintf(stderr, "unknown state %s\n", argv[1]);
        return 2;
    }
    std::optional<std::string> notify;
    // The option counts only as the second argument and with a text after it; anything else is
    // ignored without a message.
    if (argc >= 4 && std::string(argv[2]) == "--notify") notify = argv[3];

    engine::window::Window settings;
    settings.title = "shell harness";
    settings.resolution = {640, 480};
    settings.maximize_request = false;
    settings.present_mode = engine::window::PresentMode::AutoNoVsync;
    auto opened = engine::window::SdlWindow::open(settings);
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    // Refers into the variant, so opened has to live as long as the window is used.
    auto& window = std::get<engine::window::SdlWindow>(opened);

    engine::App app;
    auto& w = app.world();
    // Focus red, button borders blue: what the driver reads in the pixels.
    const auto theme = client::testing::test_theme();
    w.insert_resource(theme);
    // The theme goes in twice, as a plain resource and as an asset behind a handle, because
    // ThemeAssets holds a handle into this store.
    auto& themes = w.init_resource<engine::Assets<client::assets::theme::Theme>>();
    w.insert_resource(client::assets::ThemeAssets{themes.add(theme)});
    w.insert_resource(client::assets::AudioAssets{});
    w.insert_resource(client::assets::FontAssets{});
    w.insert_resource(client::settings::Settings{});
    // The loop below borrows these input resources with resource_mut, so they have to exist before
    // the first pass.
    w.insert_resource(client::ecs::input::Keys{});
    w.insert_resource(engine::input::ButtonInput<engine::input::MouseButton>{});
    w.insert_resource(engine::input::AccumulatedMouseScroll{});
    w.init_resource<engine::text::TextEngine>();
    w.add_message<engine::input::KeyboardInput>();
    engine::window::Window desired = settings;
    // The size is taken from the opened window, since the system may grant another one than the
    // 640 by 480 asked for.
    desired.resolution.physical_width = window.physical_size().x;
    desired.resolution.physical_height = window.physical_size().y;
    const engine::Entity window_entity = w.spawn(desired, engine::window::PrimaryWindow{});
    app.init_state(*state);
    app.add_plugins(engine::ui::UiPlugin{}, shared::lifetime::LifetimePlugin{}, client::ui::scale::UiScalePlugin{},
                    engine::ui::SliderPlugin{}, client::ecs::input::InputPlugin{},
                    client::ecs::audio::AudioVolumePlugin{}, client::ecs::notification::NotificationPlugin{},
                    client::ecs::settings::SettingsPlugin{});

    engine::render::Renderer renderer;
    engine::render::testing::TestAssets assets;
    engine::render::PreparedFrame prepared;
    engine::input::InputCollector collector;
    // The last mode handed to the SDL window. Comparing it with the component shows when a system
    // has asked for another one.
    engine::window::WindowMode applied_mode = desired.mode;
    engine::Tick last_focus_change = 0;
    engine::Tick last_frame_tick = w.change_tick();
    std::size_t last_notifications = 0;
    bool announced = false;
    // Carries the mouse event from the input step to the print after the update; empty means that
    // there is nothing to report.
    std::string mouse_line;
    std::uint64_t frame = 0;

    while (!app.exit_requested()) {
        auto events = engine::input::poll_window(window, collector);
        // Leaves the loop without an exit request in the app, so the program ends with status 0.
        if (events.close_requested) break;
        // Keys released while the window had no focus never report their release.
        if (events.focus_changed && !events.focused) w.resource_mut<client::ecs::input::Keys>().release_all();
        {
            auto& keys = w.resource_mut<client::ecs::input::Keys>();
            auto& buttons = w.resource_mut<engine::input::ButtonInput<engine::input::MouseButton>>();
            auto& scroll = w.resource_mut<engine::input::AccumulatedMouseScroll>();
            auto* win = w.get_mut<engine::window::Window>(window_entity);
            // Moves the collected events into the key, button, scroll and cursor state. The key
            // events come back as well, because systems that read KeyboardInput messages need them
            // in addition to the held keys.
            auto input = collector.apply(keys, buttons, scroll, win->physical_cursor_position);
            for (auto& k : input.keys) w.write_message(k);
            if (!buttons.get_just_pressed().empty() || !buttons.get_just_released().empty())
                mouse_line = std::string("mouse ") + (buttons.pressed(engine::input::MouseButton::Left) ? "down" : "up");
            if (input.keyboard_changed) {
                std::cout << "held";
                for (KeyCode k : keys.get_pressed()) std::cout << " " << engine::input::to_string(k);
                std::cout << std::endl;
            }
            // Refreshed before each update, so that systems reading the Window component see a
            // resize in the same frame.
            win->resolution.physical_width = window.physical_size().x;
            win->resolution.physical_height = window.physical_size().y;
        }
        // The frame counter is 1 only in the second pass, so the message is sent once, after one
        // full update has already run.
        if (frame == 1 && notify) w.write_message(client::resources::NotificationMessage{*notify, false});
        app.update();
        ++frame;
        // After the frame that handled it, so that the driver sees its effects.
        if (!mouse_line.empty()) std::cout << mouse_line << std::endl;
        mouse_line.clear();

        // Only entities with both a volume setting and a slider value are reported. The change
        // tick decides, not a comparison of values, so no earlier value has to be stored here.
        w.for_each_entity([&](engine::Entity e) {
            auto* setting = w.get<client::ecs::settings::VolumeSetting>(e);
            auto ticks = w.component_ticks<ui::SliderValue>(e);
            if (!setting || !ticks || ticks->changed <= last_frame_tick) return;
            std::cout << "slider " << (*setting == client::ecs::settings::VolumeSetting::MusicVolume ? "music" : "effects")
                      << " " << w.get<ui::SliderValue>(e)->value << std::endl;
        });
        // Taken after the scan, so that the next pass skips the changes just printed.
        last_frame_tick = w.change_tick();

        auto* win = w.get_mut<engine::window::Window>(window_entity);
        // Systems change only the component; this step carries the mode over to the real window.
        // The mode is printed after apply, so that the line shows the result and not the wish.
        if (win->mode != applied_mode) {
            window.apply(*win);
            applied_mode = win->mode;
            std::cout << "mode " << mode_name(window.get()) << std::endl;
        }
        if (auto* focus = w.get_resource<ui::FocusElement>()) {
            const engine::Tick changed = w.resource_ticks<ui::FocusElement>()->changed;
            auto* order = w.get<ui::FocusOrder>(focus->entity);
            // The tick is remembered only when the focused entity has a FocusOrder. A focus on an
            // entity without one prints nothing, and is still reported later if the entity gains
            // one.
            if (order && changed != last_focus_change) {
                last_focus_change = changed;
                std::cout << "focus " << int(order->value) << std::endl;
            }
        }
        // Only the count is compared: one notification that goes while another comes in the same
        // frame leaves it unchanged and prints no line.
        std::size_t shown = 0;
        w.for_each_entity([&](engine::Entity e) { shown += w.has<client::ecs::notification::Notification>(e) ? 1 : 0; });
        if (shown != last_notifications) {
            last_notifications = shown;
            // Notifications are counted once per frame, so the step tells the driver how coarse
            // the printed time is.
            const auto& time = w.resource<engine::VirtualTime>();
            std::cout << "notifications " << shown << " " << time.elapsed_secs_f64() << " " << time.delta_secs_f64()
                      << std::endl;
        }

        engine::render::FrameInput f;
        f.window_physical_size = window.physical_size();
        f.clear_color = engine::render::LinearRgba::black();
        engine::render::CameraView ui_camera;
        ui_camera.camera.order = 2;
        ui_camera.layers = engine::render::RenderLayers::layer(ui::ui_render_layer);
        // The single camera is limited to the UI layer, because the harness shows no game world.
        f.cameras = {ui_camera};
        auto& texts = w.resource_mut<engine::text::TextEngine>();
        engine::render::prepare_frame(f, assets, texts, prepared);
        // Adds to the frame that prepare_frame has just filled, so it has to come after that call
        // and before the render. The atlas is read last, when both steps have worked with the text
        // engine.
        engine::ui::append_ui_pass(w, f, 0, assets, texts, prepared);
        renderer.render(prepared, assets, texts.atlas());
        renderer.present(window.physical_size());
        window.swap();

        // The counter has already been raised in this pass, so this first holds at the end of the
        // third pass, after its swap. A text given with --notify was sent one pass earlier. The
        // knob lines come before the ready line, so a driver that waits for ready already has
        // them.
        if (!announced && frame >= 3) {
            announced = true;
            w.for_each_entity([&](engine::Entity e) {
                auto* setting = w.get<client::ecs::settings::VolumeSetting>(e);
                if (!setting) return;
                // The setting sits on the slider and the knob is its child, so the position is
                // read from the child's computed layout. It is printed once and not again after a
                // resize. A state without volume sliders prints no knob lines.
                for (engine::Entity child : w.children(e)) {
                    if (!w.has<ui::SliderThumb>(child)) continue;
                    if (auto* node = w.get<engine::ui::ComputedNode>(child)) {
                        auto c = node->center();
                        std::cout << "knob " << (*setting == client::ecs::settings::VolumeSetting::MusicVolume ? "music" : "effects")
                                  << " " << c.x << " " << c.y << std::endl;
                    }
                }
            });
            std::cout << "ready " << window.physical_size().x << " " << window.physical_size().y << std::endl;
        }
    }
    return app.exit_requested() ? app.exit_requested()->status : 0;
}
