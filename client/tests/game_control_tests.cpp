// Keyboard and mouse commands of the game screen: the exact packets, the requested speed, the
// HUD toggles, and what the focus, the HUD panels and the lock change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/ecs/game/control.hpp"
#include "engine/log/log.hpp"
#include "game_control_fixture.hpp"
#include "game_packet_text.hpp"

namespace client::ecs::game::control {
namespace {

using engine::input::KeyCode;
using engine::input::MouseButton;
using engine::input::MouseScrollUnit;
using testing::GameScreen;
using testing::packet_texts;
using Texts = std::vector<std::string>;

// 100 logical pixels right of the window centre: 2343.75 world units right of the ship.
constexpr glm::vec2 right_of_ship{740, 360};

// Shift raises a digit by 9, so Shift+1 is 10 and Shift+3 is 12, while Shift+4 and Shift+0 send
// nothing. Ctrl or Alt blocks a command, except that Shift+D still works with either one held;
// Shift+F does not. The cursor lies 100 pixels right of the ship, 100 * 23.4375 = 2343.75 units,
// printed as 2343.8, and the course to it is 90 because courses run clockwise from straight up.
TEST(KeyboardControl, KeysSendTheirCommands) {
    struct Case {
        std::vector<KeyCode> keys;
        Texts sent;
    };
    const Case cases[] = {
        {{KeyCode::Digit5}, {"SetSpeed 5.0"}},
        {{KeyCode::Digit0}, {"SetSpeed 0.0"}},
        {{KeyCode::Digit9}, {"SetSpeed 9.0"}},
        {{KeyCode::ShiftLeft, KeyCode::Digit1}, {"SetSpeed 10.0"}},
        {{KeyCode::ShiftRight, KeyCode::Digit3}, {"SetSpeed 12.0"}},
        {{KeyCode::ShiftLeft, KeyCode::Digit4}, {}},
        {{KeyCode::ShiftLeft, KeyCode::Digit0}, {}},
        {{KeyCode::ControlLeft, KeyCode::Digit2}, {}},
        {{KeyCode::AltRight, KeyCode::Digit1}, {}},
        {{KeyCode::ControlRight, KeyCode::Digit7}, {}},
        {{KeyCode::Numpad5}, {}},
        {{KeyCode::KeyD}, {"CommandD"}},
        {{KeyCode::ShiftLeft, KeyCode::KeyD}, {"CommandShiftD"}},
        {{KeyCode::ShiftLeft, KeyCode::ControlLeft, KeyCode::KeyD}, {"CommandShiftD"}},
        {{KeyCode::ShiftRight, KeyCode::AltLeft, KeyCode::KeyD}, {"CommandShiftD"}},
        {{KeyCode::ControlLeft, KeyCode::KeyD}, {}},
        {{KeyCode::Space}, {"Detonate"}},
        {{KeyCode::KeyB}, {"CommandB"}},
        {{KeyCode::KeyC}, {"Cloak"}},
        {{KeyCode::KeyS}, {"Shield"}},
        {{KeyCode::KeyR}, {"Repair"}},
        {{KeyCode::KeyO}, {"Orbit"}},
        {{KeyCode::ArrowUp}, {"CommandUp"}},
        {{KeyCode::ArrowDown}, {"CommandDown"}},
        {{KeyCode::ControlLeft, KeyCode::KeyC}, {}},
        {{KeyCode::AltLeft, KeyCode::Space}, {}},
        {{KeyCode::ShiftLeft, KeyCode::KeyS}, {}},
        {{KeyCode::ShiftLeft, KeyCode::ArrowUp}, {}},
        {{KeyCode::KeyF}, {"CommandF 90.0"}},
        {{KeyCode::ShiftLeft, KeyCode::KeyF}, {"CommandShiftF 2343.8,0.0"}},
        {{KeyCode::ShiftLeft, KeyCode::AltLeft, KeyCode::KeyF}, {}},
        {{KeyCode::ControlLeft, KeyCode::KeyF}, {}},
        {{KeyCode::KeyT}, {"SpatialForce 2343.8,0.0 Tractor"}},
        {{KeyCode::KeyP}, {"SpatialForce 2343.8,0.0 Pressure"}},
        {{KeyCode::ShiftLeft, KeyCode::KeyT}, {}},
        {{KeyCode::ControlLeft, KeyCode::KeyP}, {}},
        {{KeyCode::KeyQ}, {}},
        {{KeyCode::KeyL}, {}},
    };
    for (const auto& c : cases) {
        // A new screen for every row, so that no requested speed or held key leaks from one case
        // into the next.
        GameScreen screen;
        screen.move_cursor(right_of_ship);
        screen.sent().clear();
        std::string name;
        // Builds a label such as "ShiftLeft Digit1" for the failure message.
        for (auto k : c.keys) name += std::string(engine::input::to_string(k)) + " ";
        EXPECT_EQ(packet_texts(screen.keys(c.keys)), c.sent) << name;
    }
}

// The packets are compared without order, so the handling order of keys within one frame is left
// open.
TEST(KeyboardControl, SeveralKeysOfOneFrameAreAllHandled) {
    GameScreen screen;
    screen.move_cursor(right_of_ship);
    EXPECT_THAT(packet_texts(screen.keys({KeyCode::KeyC, KeyCode::KeyS, KeyCode::Digit2})),
                ::testing::UnorderedElementsAre("Cloak", "Shield", "SetSpeed 2.0"));
}

// The digit is cut to the ship's maximum before it is sent: 5 becomes 4, and Shift+3, which asks
// for 12, becomes 4 as well. RequestedSpeed must store the limited value, because later wheel
// steps start from it.
TEST(KeyboardControl, ASpeedKeyEndsTheLockAndIsLimitedByTheShip) {
    GameScreen screen;
    screen.world().insert(screen.ship, components::MaxVelocity{4});
    const engine::Entity planet = screen.world().spawn(model::moving::Position{5000, 0});
    screen.lock().target = planet;
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::Digit5})), Texts{"SetSpeed 4.0"});
    EXPECT_FALSE(screen.lock().target);
    EXPECT_EQ(screen.requested().ship, screen.ship);
    EXPECT_EQ(screen.requested().speed, 4.0F);
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::ShiftLeft, KeyCode::Digit3})), Texts{"SetSpeed 4.0"});
}

// Without MaxVelocity there is no limit to apply, so 7 is sent as it is. The speed is recorded,
// but the ship stays empty, which keeps a later wheel step from treating it as a pending request.
TEST(KeyboardControl, WithoutAMaximumTheDigitIsSentAndNoShipIsRemembered) {
    GameScreen screen;
    screen.world().remove<components::MaxVelocity>(screen.ship);
    screen.requested().scroll_remainder = 7.0F;
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::Digit7})), Texts{"SetSpeed 7.0"});
    EXPECT_FALSE(screen.requested().ship);
    EXPECT_EQ(screen.requested().speed, 7.0F);
    EXPECT_EQ(screen.requested().scroll_remainder, 7.0F) << "the wheel's remainder is left alone";
}

TEST(KeyboardControl, AHeldKeyActsOnceInTheFrameItWentDown) {
    GameScreen screen;
    screen.input().key_down(KeyCode::Digit3);
    // The key is never released, so five frames pass with it held. A single packet shows that the
    // press is acted on, not the held state.
    for (int i = 0; i < 5; ++i) screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), Texts{"SetSpeed 3.0"});
}

// Any FocusElement resource is enough here, even one that points to a bare entity. Tab is part of
// the list, so both HUD flags are checked afterwards to show that toggles are blocked as well as
// packets.
TEST(KeyboardControl, AFocusedElementTakesEveryKey) {
    GameScreen screen;
    screen.world().insert_resource(ui::FocusElement{screen.world().spawn(), ui::Color{}});
    screen.move_cursor(right_of_ship);
    for (KeyCode k : {KeyCode::Digit5, KeyCode::KeyC, KeyCode::KeyT, KeyCode::Tab, KeyCode::KeyL})
        EXPECT_TRUE(screen.keys({k}).empty()) << engine::input::to_string(k);
    EXPECT_TRUE(screen.hud().teamlist);
    EXPECT_TRUE(screen.hud().messages);
}

TEST(KeyboardControl, TabAndShiftRToggleTheHud) {
    GameScreen screen;
    // Starts with the team list shown and the messages hidden. Tab turns that into messages
    // without team list, and a second Tab turns it back.
    screen.hud() = {true, false, false};
    EXPECT_TRUE(screen.keys({KeyCode::Tab}).empty());
    EXPECT_FALSE(screen.hud().teamlist);
    EXPECT_TRUE(screen.hud().messages);
    screen.keys({KeyCode::Tab});
    EXPECT_TRUE(screen.hud().teamlist);
    EXPECT_FALSE(screen.hud().messages);
    screen.keys({KeyCode::ShiftLeft, KeyCode::Tab});
    EXPECT_TRUE(screen.hud().teamlist) << "Shift+Tab is no toggle";

    EXPECT_TRUE(screen.keys({KeyCode::ShiftRight, KeyCode::KeyR}).empty());
    EXPECT_TRUE(screen.hud().refit);
    screen.keys({KeyCode::ShiftLeft, KeyCode::KeyR});
    EXPECT_FALSE(screen.hud().refit);
    // Ctrl together with Shift+R must not toggle, so the refit panel stays closed as the previous
    // step left it.
    screen.keys({KeyCode::ShiftLeft, KeyCode::ControlLeft, KeyCode::KeyR});
    EXPECT_FALSE(screen.hud().refit);
}

// T, F and Shift+F need a world point under the cursor and are dropped without one. Other keys
// pressed in the same frame must still get through, so the missing cursor may not end the whole
// handler.
TEST(KeyboardControl, ACursorOutsideTheWindowDropsOnlyTheCursorCommand) {
    GameScreen screen;
    screen.cursor_outside();
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::KeyT, KeyCode::Digit4})), Texts{"SetSpeed 4.0"});
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::KeyF, KeyCode::KeyC})), Texts{"Cloak"});
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::ShiftLeft, KeyCode::KeyF})), Texts{});
}

TEST(KeyboardControl, TheCursorOnTheShipGivesNoCourse) {
    GameScreen screen;
    // The window centre maps to world (0, 0), exactly where the ship is. A zero-length direction
    // has no angle, so F sends nothing, while Shift+F sends a point and works with (0, 0).
    screen.move_cursor({640, 360});
    EXPECT_TRUE(screen.keys({KeyCode::KeyF}).empty());
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::ShiftLeft, KeyCode::KeyF})), Texts{"CommandShiftF 0.0,0.0"});
}

TEST(KeyboardControl, TheCourseStartsAtTheShipsTransform) {
    GameScreen screen;
    // Puts the ship straight below the cursor's world point (2343.75, 0), so the course is 0. Just
    // Transform is moved and Position is left as spawned, which shows which of the two the course
    // is measured from.
    screen.world().get_mut<engine::render::Transform>(screen.ship)->translation = {2343.75F, -3000.0F, -100.0F};
    screen.move_cursor(right_of_ship);
    EXPECT_EQ(packet_texts(screen.keys({KeyCode::KeyF})), Texts{"CommandF 0.0"});
}

TEST(KeyboardControl, NoOwnShipOrNoCameraMeansNoCommand) {
    {
        GameScreen screen;
        // Adds a second entity that also counts as own ship. The commands need exactly one, so
        // even keys that use no ship data send nothing.
        screen.world().insert(screen.world().spawn(), components::OwnShipEntity{}, model::shipstatus::ShipStatusSet{},
                              engine::render::Transform{});
        EXPECT_TRUE(screen.keys({KeyCode::Digit5, KeyCode::KeyC}).empty()) << "two own ships";
    }
    {
        GameScreen screen;
        screen.world().despawn(screen.camera);
        // Set up before the key press, since the message about the missing camera is logged in
        // that frame.
        engine::log::Capture capture;
        EXPECT_TRUE(screen.keys({KeyCode::Digit5}).empty());
        EXPECT_TRUE(capture.contains("Zoom camera missing despite game state"));
    }
}

// A request made before docking or destruction must not serve as the base for wheel steps later.
// Clearing the ship is enough for that, so the stored speed of 6 may remain.
TEST(KeyboardControl, ADockedOrDestroyedShipForgetsTheRequest) {
    for (std::uint16_t bits : {model::shipstatus::ShipStatusSet::DOCKED, model::shipstatus::ShipStatusSet::DESTROYED}) {
        GameScreen screen;
        screen.keys({KeyCode::Digit6});
        ASSERT_EQ(screen.requested().ship, screen.ship);
        screen.world().insert(screen.ship, model::shipstatus::ShipStatusSet{bits});
        screen.app.update();
        EXPECT_FALSE(screen.requested().ship) << bits;
        EXPECT_EQ(screen.requested().speed, 6.0F);
    }
    GameScreen screen;
    screen.keys({KeyCode::Digit6});
    // The counterpart: a status change that is neither docked nor destroyed keeps the request, so
    // the check has to look at those bits and not at any change of status.
    screen.world().insert(screen.ship, model::shipstatus::ShipStatusSet{model::shipstatus::ShipStatusSet::SHIELD});
    screen.app.update();
    EXPECT_EQ(screen.requested().ship, screen.ship) << "other bits keep it";
}

// Screen y grows downwards and world y upwards, so a cursor 100 pixels above the centre gives
// +2343.75. The corner (0, 0) gives -640 * 23.4375 = -15000 and 360 * 23.4375 = 8437.5, and the
// minimap centre gives 512 * 23.4375 = 12000 and 232 * 23.4375 = 5437.5.
TEST(MouseControl, LeftReleaseFiresAtTheZoomViewPoint) {
    struct Case {
        glm::vec2 cursor;
        std::string sent;
    };
    const Case cases[] = {
        {right_of_ship, "FirePhaser 2343.8,0.0"},
        {{640, 260}, "FirePhaser 0.0,2343.8"},
        {{0, 0}, "FirePhaser -15000.0,8437.5"},
        {{1152, 128}, "FirePhaser 12000.0,5437.5"},  // on the minimap: still the zoom view's point
    };
    for (const auto& c : cases) {
        GameScreen screen;
        screen.move_cursor(c.cursor);
        EXPECT_EQ(packet_texts(screen.click(MouseButton::Left)), Texts{c.sent}) << c.cursor.x << "," << c.cursor.y;
    }
}

// On the minimap 256 pixels stand for 100000 world units, 390.625 per pixel, so the point 64
// pixels right of its centre is x = 25000. The third row tells the two views apart: from a ship at
// (0, -10000) the minimap centre lies straight up at course 0, whereas the zoom view's point
// (12000, 5437.5) would give about 38.
TEST(MouseControl, RightReleaseSetsTheCourseOnTheZoomViewOrTheMinimap) {
    struct Case {
        glm::vec2 ship;
        glm::vec2 cursor;
        std::string sent;
    };
    const Case cases[] = {
        {{0, 0}, right_of_ship, "SetCourse 90.0"},
        {{0, 0}, {640, 460}, "SetCourse 180.0"},
        {{0, -10000}, {1152, 128}, "SetCourse 0.0"},      // minimap centre: (0, 0)
        {{0, 0}, {1216, 128}, "SetCourse 90.0"},          // (25000, 0)
        {{0, 0}, {1152, 0}, "SetCourse 0.0"},             // top edge: (0, 50000)
        {{-10000, 0}, {1024, 128}, "SetCourse 270.0"},    // left edge: (-50000, 0)
    };
    for (const auto& c : cases) {
        GameScreen screen;
        screen.world().get_mut<engine::render::Transform>(screen.ship)->translation = {c.ship, 0};
        screen.move_cursor(c.cursor);
        EXPECT_EQ(packet_texts(screen.click(MouseButton::Right)), Texts{c.sent}) << c.cursor.x << "," << c.cursor.y;
    }
}

// The lock ends on the release itself, even when the cursor lies on the ship and no course can be
// computed.
TEST(MouseControl, RightReleaseEndsTheLockButTheCursorOnTheShipSendsNothing) {
    GameScreen screen;
    screen.lock().target = screen.world().spawn(model::moving::Position{1, 1});
    screen.move_cursor({640, 360});
    EXPECT_TRUE(screen.click(MouseButton::Right).empty());
    EXPECT_FALSE(screen.lock().target);
}

// The left button wins when both are released in one frame. The buttons are driven by hand because
// click() handles one button at a time.
TEST(MouseControl, BothButtonsReleasedTogetherFireOnly) {
    GameScreen screen;
    screen.move_cursor(right_of_ship);
    screen.input().mouse_button(MouseButton::Left, engine::input::ButtonState::Pressed);
    screen.input().mouse_button(MouseButton::Right, engine::input::ButtonState::Pressed);
    screen.app.update();
    // Removes what the press frame may have sent, so the comparison covers the release frame
    // alone.
    screen.sent().clear();
    screen.input().mouse_button(MouseButton::Left, engine::input::ButtonState::Released);
    screen.input().mouse_button(MouseButton::Right, engine::input::ButtonState::Released);
    screen.app.update();
    EXPECT_EQ(packet_texts(screen.sent()), Texts{"FirePhaser 2343.8,0.0"});
}

TEST(MouseControl, AVisibleHudPanelTakesClicksAndWheelAnInheritedOneDoesNot) {
    GameScreen screen;
    engine::ui::ComputedNode node;
    // The panel covers x 600 to 800 and y 300 to 400, so the cursor at (740, 360) is inside it.
    node.rect = {600, 300, 200, 100};
    node.displayed = true;
    const engine::Entity panel = screen.world().spawn(node, engine::render::Visibility::Visible, HudClickable{});
    screen.move_cursor(right_of_ship);
    EXPECT_TRUE(screen.click(MouseButton::Left).empty());
    EXPECT_TRUE(screen.click(MouseButton::Right).empty());
    EXPECT_TRUE(screen.wheel(MouseScrollUnit::Line, 1.0F).empty());
    EXPECT_TRUE(screen.keys({KeyCode::KeyC}).size() == 1) << "keys are not the panel's";
    // The node keeps its rectangle and displayed flag, so the visibility value alone decides:
    // Visible takes the input and Inherited lets it through to the game. The wheel then steps from
    // 0 to 1.
    screen.world().insert(panel, engine::render::Visibility::Inherited);
    EXPECT_EQ(packet_texts(screen.click(MouseButton::Left)), Texts{"FirePhaser 2343.8,0.0"});
    EXPECT_EQ(packet_texts(screen.wheel(MouseScrollUnit::Line, 1.0F)), Texts{"SetSpeed 1.0"});
}

// Focus blocks the wheel as it blocks keys, while a click still fires. A check shared by clicks
// and wheel would break one of these two expectations.
TEST(MouseControl, ClicksIgnoreTheFocusButTheWheelDoesNot) {
    GameScreen screen;
    screen.world().insert_resource(ui::FocusElement{screen.world().spawn(), ui::Color{}});
    screen.move_cursor(right_of_ship);
    EXPECT_EQ(packet_texts(screen.click(MouseButton::Left)), Texts{"FirePhaser 2343.8,0.0"});
    EXPECT_TRUE(screen.wheel(MouseScrollUnit::Line, 1.0F).empty());
}

TEST(MouseControl, ACursorOutsideTheWindowOrAMissingCameraClicksNothing) {
    GameScreen screen;
    screen.cursor_outside();
    EXPECT_TRUE(screen.click(MouseButton::Left).empty());
    // Brings the cursor back inside, so that the missing camera is the sole reason why the next
    // click sends nothing.
    screen.move_cursor(right_of_ship);
    screen.world().despawn(screen.camera);
    engine::log::Capture capture;
    EXPECT_TRUE(screen.click(MouseButton::Left).empty());
    EXPECT_TRUE(capture.contains("No camera available in game state for click handler"));
}

// Forty pixels make one step and the rest is carried over with its sign: 25 + 25 = 50 gives one
// step and leaves 10, and -90 gives -2 and leaves -10. Lines round away from zero, so 0.3 is 1 and
// -2.5 is -3, and they leave the pixel remainder alone. NaN gives no step and resets the
// remainder, since adding it would spoil later sums; 1e30 is held at the largest int.
TEST(WheelSteps, LinesRoundUpAndPixelsKeepTheirRemainder) {
    struct Case {
        MouseScrollUnit unit;
        float remainder_before;
        float dy;
        int steps;
        float remainder_after;
    };
    const Case cases[] = {
        {MouseScrollUnit::Pixel, 0, 25, 0, 25},   {MouseScrollUnit::Pixel, 25, 25, 1, 10},
        {MouseScrollUnit::Pixel, 0, -90, -2, -10}, {MouseScrollUnit::Pixel, 10, -50, -1, 0},
        {MouseScrollUnit::Pixel, -10, 45, 0, 35}, {MouseScrollUnit::Pixel, 0, 400, 10, 0},
        {MouseScrollUnit::Pixel, 5, NAN, 0, 0},
        {MouseScrollUnit::Line, 3, 0.3F, 1, 3},   {MouseScrollUnit::Line, 0, -2.5F, -3, 0},
        {MouseScrollUnit::Line, 0, 1, 1, 0},      {MouseScrollUnit::Line, 0, -1, -1, 0},
        {MouseScrollUnit::Line, 0, 1e30F, std::numeric_limits<int>::max(), 0},
    };
    for (const auto& c : cases) {
        // A copy, because wheel_steps updates the remainder through its argument.
        float remainder = c.remainder_before;
        EXPECT_EQ(wheel_steps(c.unit, c.dy, remainder), c.steps) << c.remainder_before << " + " << c.dy;
        EXPECT_FLOAT_EQ(remainder, c.remainder_after) << c.remainder_before << " + " << c.dy;
    }
}

// With a request pending for this ship, steps up start from the request and steps down from the
// lower of request and velocity: 8 and 5 with -1 give 4, so a ship still speeding up slows at
// once. Under a lock, or with a request from another ship or none, the rounded velocity is the
// base: 5.5 + 2 steps is 6 + 2 = 8. The result is kept between 0 and the maximum, as 2 - 3 gives
// 0.
TEST(WheelSpeed, PendingRequestsStepFromTheLowerOfRequestAndSpeed) {
    // Handles made by hand suffice, since wheel_speed compares them and needs no world.
    const engine::Entity ship{7, 0}, other{8, 0};
    struct Case {
        std::optional<engine::Entity> pending_ship;
        float pending_speed;
        bool locked;
        int steps;
        float velocity;
        float max;
        float speed;
        // False when the new speed equals the pending request, so that scrolling on at the limit
        // or at 0 does not repeat the same packet.
        bool send;
    };
    const Case cases[] = {
        {ship, 8, false, -1, 5, 12, 4, true},    // down from the lower of the two
        {ship, 8, false, 1, 5, 9, 9, true},      // up from the request, limited
        {ship, 9, false, 1, 5, 9, 9, false},     // already at the limit: nothing to send
        {ship, 0, false, -1, 0, 9, 0, false},
        {ship, 8, true, -1, 5, 12, 4, true},     // a lock steers: from the current speed
        {ship, 8, true, 2, 5.5F, 12, 8, true},   // 5.5 rounds to 6
        {other, 8, false, 1, 2.4F, 12, 3, true}, // an old ship's request counts for nothing
        {std::nullopt, 8, false, -3, 2, 12, 0, true},
    };
    for (const auto& c : cases) {
        RequestedSpeed r{c.pending_ship, c.pending_speed, 0};
        const WheelSpeed got = wheel_speed(r, ship, c.locked, c.steps, c.velocity, c.max);
        EXPECT_EQ(got.speed, c.speed) << c.pending_speed << " " << c.steps;
        EXPECT_EQ(got.send, c.send) << c.pending_speed << " " << c.steps;
    }
}

// Runs the remainder and the speed rules together through real frames. The velocity stays at 5:
// the second 25 pixels complete a step to 6, two lines up go from the request 6 to 8, and one line
// down starts from the lower value 5 and gives 4.
TEST(MouseControl, TheWheelStepsTheSpeedAndEndsTheLock) {
    GameScreen screen;
    screen.move_cursor(right_of_ship);
    screen.world().insert(screen.ship, model::moving::Velocity{5.0F});
    EXPECT_TRUE(screen.wheel(MouseScrollUnit::Pixel, 25).empty());
    EXPECT_EQ(packet_texts(screen.wheel(MouseScrollUnit::Pixel, 25)), Texts{"SetSpeed 6.0"});
    EXPECT_FLOAT_EQ(screen.requested().scroll_remainder, 10.0F);
    EXPECT_EQ(screen.requested().ship, screen.ship);
    EXPECT_EQ(packet_texts(screen.wheel(MouseScrollUnit::Line, 2)), Texts{"SetSpeed 8.0"});
    EXPECT_EQ(packet_texts(screen.wheel(MouseScrollUnit::Line, -1)), Texts{"SetSpeed 4.0"});

    // The pending request is 4 at this point. Without the lock one step up would give 5; with it
    // the base is the velocity 5, so 6 is sent, and the lock is released.
    screen.lock().target = screen.world().spawn(model::moving::Position{1, 1});
    EXPECT_EQ(packet_texts(screen.wheel(MouseScrollUnit::Line, 1)), Texts{"SetSpeed 6.0"});
    EXPECT_FALSE(screen.lock().target);
}

}  // namespace
}  // namespace client::ecs::game::control
