/*
 * Checks the collector's batch rules and the SDL translation without opening a window. The fixture
 * tests call the collector directly, then apply the batch with frame() and inspect both the
 * returned messages and the lasting state. The last test builds SDL events by hand and sends them
 * through feed_sdl_event.
 */
#include <gtest/gtest.h>

#include "engine/input/input.hpp"
#include "engine/input/sdl_input.hpp"

using namespace engine::input;

// Holds the state that outlives a batch, so consecutive frame() calls in one test act like
// consecutive frames of the program.
struct InputTest : ::testing::Test {
    InputCollector collector;
    ButtonInput<KeyCode> keys;
    ButtonInput<MouseButton> buttons;
    AccumulatedMouseScroll scroll;
    std::optional<glm::vec2> cursor;
    InputCollector::Frame frame() { return collector.apply(keys, buttons, scroll, cursor); }
};

TEST_F(InputTest, KeyStatesFollowPressesAcrossFrames) {
    collector.key_down(KeyCode::KeyA);
    collector.key_down(KeyCode::ShiftLeft);
    auto f = frame();
    EXPECT_TRUE(f.keyboard_changed);
    EXPECT_TRUE(keys.just_pressed(KeyCode::KeyA));
    EXPECT_TRUE(keys.pressed(KeyCode::ShiftLeft));
    EXPECT_FALSE(keys.pressed(KeyCode::ShiftRight));  // left and right are distinct keys

    // No new input but this repeat: the frame must still empty the just-pressed set while A stays
    // held.
    collector.key_down(KeyCode::KeyA, /*repeat=*/true);  // OS key repeat creates nothing
    f = frame();
    EXPECT_FALSE(f.keyboard_changed);
    EXPECT_TRUE(f.keys.empty());
    EXPECT_TRUE(keys.pressed(KeyCode::KeyA));
    EXPECT_FALSE(keys.just_pressed(KeyCode::KeyA));

    collector.key_up(KeyCode::KeyA);
    collector.key_down(KeyCode::Digit1);  // pressed and released in one frame: in both sets
    collector.key_up(KeyCode::Digit1);
    f = frame();
    EXPECT_TRUE(f.keyboard_changed);
    EXPECT_TRUE(keys.just_released(KeyCode::KeyA));
    EXPECT_FALSE(keys.pressed(KeyCode::KeyA));
    EXPECT_TRUE(keys.just_pressed(KeyCode::Digit1));
    EXPECT_TRUE(keys.just_released(KeyCode::Digit1));
    EXPECT_FALSE(keys.pressed(KeyCode::Digit1));
    // Three messages: A up, Digit1 down, Digit1 up. The short tap stays visible although the key
    // is no longer held at the end of the frame.
    EXPECT_EQ(f.keys.size(), 3u);
}

// Covers mouse buttons as well as keys: both are held in the first frame, and neither may be held
// after the focus loss, although no release event arrives.
TEST_F(InputTest, LosingTheFocusReleasesHeldKeys) {
    collector.key_down(KeyCode::AltLeft);
    collector.mouse_button(MouseButton::Left, ButtonState::Pressed);
    frame();
    collector.focus_lost();  // Alt+Tab: the release goes to another window
    auto f = frame();
    EXPECT_TRUE(f.keyboard_changed);
    EXPECT_TRUE(keys.just_released(KeyCode::AltLeft));
    EXPECT_TRUE(keys.get_pressed().empty());
    EXPECT_FALSE(buttons.pressed(MouseButton::Left));
}

TEST_F(InputTest, TextPairsWithTheLatestPressThatProducedIt) {
    collector.key_down(KeyCode::ShiftLeft);
    collector.key_down(KeyCode::KeyA);
    collector.text_input("A");
    collector.key_down(KeyCode::ArrowLeft);  // no text
    collector.key_down(KeyCode::KeyB);
    collector.key_down(KeyCode::KeyC);
    // The unpaired presses are now ShiftLeft (0), ArrowLeft (2), KeyB (3) and KeyC (4). "b" goes
    // to the latest, index 4, and "c" to the next latest, index 3, so the expected texts below are
    // crossed on purpose.
    collector.text_input("b");  // SDL may deliver texts after several presses: latest unpaired first
    collector.text_input("c");
    auto f = frame();
    ASSERT_EQ(f.keys.size(), 5u);
    EXPECT_EQ(f.keys[0], (KeyboardInput{KeyCode::ShiftLeft, ButtonState::Pressed, std::nullopt}));
    EXPECT_EQ(f.keys[1].text, "A");
    EXPECT_EQ(f.keys[2].text, std::nullopt);
    EXPECT_EQ(f.keys[3].text, "c");
    EXPECT_EQ(f.keys[4].text, "b");
    // ShiftLeft and ArrowLeft of the previous batch never got a text; they must not receive this
    // one.
    collector.text_input("x");  // a text without a press in its batch is dropped
    EXPECT_TRUE(frame().keys.empty());
}

TEST_F(InputTest, MouseButtonsWheelAndCursor) {
    collector.mouse_button(MouseButton::Left, ButtonState::Pressed);
    collector.wheel(MouseScrollUnit::Line, 0, 1);
    collector.wheel(MouseScrollUnit::Line, 0, 0.5f);
    collector.cursor_moved({10, 20});
    collector.cursor_moved({12, 22});
    auto f = frame();
    EXPECT_TRUE(buttons.just_pressed(MouseButton::Left));
    // Both wheel events add up, 1 + 0.5 = 1.5, whereas for the cursor the last position wins.
    EXPECT_EQ(scroll.delta, glm::vec2(0, 1.5f));
    EXPECT_EQ(cursor, glm::vec2(12, 22));
    EXPECT_TRUE(f.cursor_changed);

    collector.mouse_button(MouseButton::Left, ButtonState::Released);
    collector.wheel(MouseScrollUnit::Pixel, 3, -40);
    collector.cursor_left();
    frame();
    EXPECT_TRUE(buttons.just_released(MouseButton::Left));
    EXPECT_EQ(scroll.unit, MouseScrollUnit::Pixel);
    // The sum starts afresh each frame: without that, y would be 1.5 - 40 = -38.5.
    EXPECT_EQ(scroll.delta, glm::vec2(3, -40));
    EXPECT_EQ(cursor, std::nullopt);

    frame();  // a frame without wheel events scrolls nothing; the cursor stays unknown
    EXPECT_EQ(scroll.delta, glm::vec2(0, 0));
    EXPECT_EQ(cursor, std::nullopt);
}

// Picks keys on both sides of the range mapping: the ends A, 9 and F12, a keypad digit inside its
// range, and the zeros that have their own cases.
TEST(SdlInput, TranslatesPhysicalKeysAndEvents) {
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_A), KeyCode::KeyA);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_0), KeyCode::Digit0);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_9), KeyCode::Digit9);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_KP_0), KeyCode::Numpad0);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_KP_7), KeyCode::Numpad7);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_F12), KeyCode::F12);
    EXPECT_EQ(key_from_scancode(SDL_SCANCODE_RALT), KeyCode::AltRight);
    EXPECT_EQ(to_string(KeyCode::NumpadEnter), "NumpadEnter");

    InputCollector collector;
    // Zero-initialised, so the repeat flag is off; in the text event below, the zeros after 'a'
    // end the string.
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_Q;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'a';  // an AZERTY layout: the Q key types "a"
    // Copied after the scancode is set, so it differs from the first press only in the repeat
    // flag.
    SDL_Event repeat = down;
    repeat.key.repeat = 1;
    EXPECT_TRUE(feed_sdl_event(collector, down));
    EXPECT_TRUE(feed_sdl_event(collector, text));
    EXPECT_TRUE(feed_sdl_event(collector, repeat));
    ButtonInput<KeyCode> keys;
    ButtonInput<MouseButton> buttons;
    AccumulatedMouseScroll scroll;
    std::optional<glm::vec2> cursor;
    auto f = collector.apply(keys, buttons, scroll, cursor);
    // All three events were accepted as input, yet only the first press makes a message: the text
    // joins it and the repeat is dropped.
    ASSERT_EQ(f.keys.size(), 1u);
    EXPECT_EQ(f.keys[0].key_code, KeyCode::KeyQ);
    EXPECT_EQ(f.keys[0].text, "a");
}
