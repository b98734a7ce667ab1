/*
 * Checks two separate things. The reflection tests read type and field descriptions, turn client
 * resources and the key event into dynamic values and back, and confirm that an incomplete or
 * wrongly typed value is refused. The sound tests run the engine sound systems in a small app,
 * where the sound entity is created, adjusted and removed according to the own ship's velocity.
 * There, a change to a component shows its effect after the next app update.
 */
#include <gtest/gtest.h>

#include "client/ecs/game/engine_sound.hpp"
#include "client/game_state.hpp"
#include "client/reflection.hpp"
#include "client/ui/node_parts.hpp"
#include "shell_fixture.hpp"

namespace {

using client::game_state::GameState;
using engine::DynamicFields;
using engine::DynamicValue;

// ---- reflection of the shared resources and the key event

DynamicValue hud_value(std::initializer_list<const char*> names) {
    // Fields with the value false, in the order of the names given, so a case can leave out or
    // reorder them.
    DynamicFields fields;
    for (const char* name : names) fields.emplace_back(name, engine::to_dynamic(false));
    return {"client::resources::VisibleHudElements", std::move(fields)};
}

// A missing field refuses the whole value; no default fills the gap. The last case has all names,
// but refit holds an 8-bit 1 where a bool is needed, and the number is not converted.
TEST(ClientReflection, VisibleHudElementsAreBuiltOnlyFromAValueWithAllThreeFields) {
    const struct {
        DynamicValue value;
        bool builds;
    } cases[] = {
        {hud_value({"teamlist", "messages", "refit"}), true},
        {hud_value({"refit", "teamlist", "messages"}), true},  // by name, in any order
        {hud_value({"teamlist", "messages"}), false},
        {hud_value({}), false},
        {DynamicValue{"client::resources::VisibleHudElements",
                      DynamicFields{{"teamlist", engine::to_dynamic(false)},
                                    {"messages", engine::to_dynamic(false)},
                                    {"refit", engine::to_dynamic(std::uint8_t{1})}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(engine::debug_string(c.value));
        // The result is a variant of the built object or a ReflectError, so the held type tells
        // whether the build worked.
        auto built = engine::from_dynamic<client::resources::VisibleHudElements>(c.value);
        EXPECT_EQ(std::holds_alternative<client::resources::VisibleHudElements>(built), c.builds);
        if (c.builds) {
            const auto& hud = std::get<client::resources::VisibleHudElements>(built);
            EXPECT_FALSE(hud.teamlist || hud.messages || hud.refit);
        }
    }
}

// The indexes follow the order in which the fields are listed, so moving a field of ChatMessage
// changes what is compared here.
TEST(ClientReflection, TypePathsFieldsAndDocumentation) {
    const auto chat = engine::fields_of<client::resources::ChatMessage>();
    ASSERT_EQ(chat.size(), 3u);
    EXPECT_EQ(chat[2].name, "received_secs");
    EXPECT_EQ(chat[2].type_path, "Option<f64>");
    EXPECT_EQ(chat[2].docs,
              "Real time in seconds when the message was received. `None` until the next frame stamps it,\n"
              "so the systems writing messages do not need the time.");
    EXPECT_EQ(engine::fields_of<client::resources::OwnId>()[0].docs,
              "Represents the own network id as assigned by the server after login.");
    EXPECT_EQ(engine::type_path_of<client::resources::Metadata>(), "client::resources::Metadata");
    const auto key = engine::fields_of<client::ui::KeyEvent>();
    ASSERT_EQ(key.size(), 6u);
    // fields_of and KeyEvent::field_names must list the same names in the same order.
    for (std::size_t i = 0; i < key.size(); ++i) EXPECT_EQ(key[i].name, client::ui::KeyEvent::field_names[i]);
    EXPECT_EQ(key[2].docs, client::ui::KeyEvent::text_doc);
}

TEST(ClientReflection, ResourcesRoundTripAndCopy) {
    client::resources::MessageBuffer buffer;
    // One message with an arrival time and one without, so both forms of the optional pass through
    // the dynamic value.
    buffer.messages.push_back({"hello", model::faction::Faction::Team2, 12.5});
    buffer.messages.push_back({"world", model::faction::Faction::Neutral, std::nullopt});
    auto built = engine::from_dynamic<client::resources::MessageBuffer>(engine::to_dynamic(buffer));
    ASSERT_TRUE(std::holds_alternative<client::resources::MessageBuffer>(built));
    const auto& copy = std::get<client::resources::MessageBuffer>(built);
    ASSERT_EQ(copy.messages.size(), 2u);
    EXPECT_EQ(copy.messages[0].faction, model::faction::Faction::Team2);
    EXPECT_EQ(copy.messages[0].received_secs, 12.5);
    EXPECT_EQ(copy.messages[1].received_secs, std::nullopt);
    client::resources::Metadata meta{{1, 2, 3}, {40000, 30000}};
    // The debug text uses the short type name, unlike the full path returned by type_path_of.
    EXPECT_EQ(engine::debug_string(meta), "Metadata { version: [1, 2, 3], universe_size: [40000, 30000] }");
}

TEST(ClientReflection, AKeyEventIsBuiltFromAReflectedValueWithAllSixFields) {
    // Shift is the one modifier set, so mixing it up with alt or ctrl would show in the
    // comparison.
    const client::ui::KeyEvent event{engine::Entity{7, 2}, engine::input::KeyCode::KeyQ, "q", false, true, false};
    DynamicValue value = engine::to_dynamic(event);
    auto built = engine::from_dynamic<client::ui::KeyEvent>(value);
    ASSERT_TRUE(std::holds_alternative<client::ui::KeyEvent>(built)) << std::get<engine::ReflectError>(built).message;
    EXPECT_EQ(std::get<client::ui::KeyEvent>(built), event);
    // the same from a value of the six fields written by hand, keys by name
    DynamicValue by_hand{"client::ui::KeyEvent",
                         DynamicFields{{"entity", engine::to_dynamic(engine::Entity{7, 2})},
                                       {"key", DynamicValue{"engine::input::KeyCode", std::string("KeyQ")}},
                                       {"text", engine::to_dynamic(std::optional<std::string>("q"))},
                                       {"alt", engine::to_dynamic(false)},
                                       {"shift", engine::to_dynamic(true)},
                                       {"ctrl", engine::to_dynamic(false)}}};
    EXPECT_EQ(std::get<client::ui::KeyEvent>(engine::from_dynamic<client::ui::KeyEvent>(by_hand)), event);
    // one field short, or a key that does not exist: refused
    std::get<DynamicFields>(by_hand.data).pop_back();
    // ctrl was last in the list and is now missing.
    EXPECT_TRUE(std::holds_alternative<engine::ReflectError>(engine::from_dynamic<client::ui::KeyEvent>(by_hand)));
    // Index 1 is the key field. The change goes into value, which is still complete, so the
    // unknown key name is the sole reason for the refusal.
    std::get<DynamicFields>(value.data)[1].second = DynamicValue{"engine::input::KeyCode", std::string("KeyÄ")};
    EXPECT_TRUE(std::holds_alternative<engine::ReflectError>(engine::from_dynamic<client::ui::KeyEvent>(value)));
}

// ---- the own ship's engine sound

namespace movement = client::ecs::game::movement;
using client::components::OwnShipEntity;
using client::components::VelocityPercent;

// App in the Game state with the two systems under test: the update, which runs just in that
// state, and the removal on leaving it. volume() uses at(0) and throws when there is no sound.
struct EngineSoundFixture {
    engine::App app = client::testing::shell_app(GameState::Game);
    EngineSoundFixture() {
        app.add_systems(engine::Update, engine::system(movement::update_engine_sound)
                                            .run_if(engine::in_state(GameState::Game)))
            .add_systems(engine::OnExit{GameState::Game}, movement::despawn_engine_sound);
    }
    std::vector<engine::Entity> sounds() { return client::testing::all_with<movement::EngineSound>(app.world()); }
    float volume() { return app.world().get<client::ecs::audio::BaseVolume>(sounds().at(0))->value; }
};

// The base volume is the velocity percentage divided by 200: 100 gives 0.5, 40 gives 0.2 and 1
// gives 0.005. A sound exists while the velocity is above zero.
TEST(EngineSound, FollowsTheOwnShipsVelocity) {
    EngineSoundFixture f;
    auto& w = f.app.world();
    engine::Entity ship = w.spawn(OwnShipEntity{}, VelocityPercent{0});
    f.app.update();
    EXPECT_TRUE(f.sounds().empty()) << "a ship at rest makes no sound";

    w.get_mut<VelocityPercent>(ship)->value = 100;
    f.app.update();
    ASSERT_EQ(f.sounds().size(), 1u);
    const engine::Entity sound = f.sounds()[0];
    EXPECT_EQ(f.volume(), 0.5F);
    EXPECT_EQ(*w.get<client::ecs::audio::AudioChannel>(sound), client::ecs::audio::AudioChannel::Effects);
    EXPECT_EQ(w.get<engine::Name>(sound)->as_str(), "Ship engine");
    EXPECT_EQ(w.get<client::ui::PlaybackSettings>(sound)->mode, engine::PlaybackMode::Loop);
    // Playback is set up with volume 0; the loudness is carried by BaseVolume.
    EXPECT_EQ(w.get<client::ui::PlaybackSettings>(sound)->volume, 0.0F);

    w.get_mut<VelocityPercent>(ship)->value = 40;
    f.app.update();
    ASSERT_EQ(f.sounds(), std::vector<engine::Entity>{sound}) << "the same sound, louder or softer";
    EXPECT_EQ(f.volume(), 0.2F);

    w.get_mut<VelocityPercent>(ship)->value = 0;
    f.app.update();
    EXPECT_TRUE(f.sounds().empty());
    w.get_mut<VelocityPercent>(ship)->value = 1;
    f.app.update();
    ASSERT_EQ(f.sounds().size(), 1u) << "moving again starts a new one";
    // The old entity was despawned at velocity 0, so the new sound has another id.
    EXPECT_NE(f.sounds()[0], sound);
    EXPECT_EQ(f.volume(), 0.005F);
}

TEST(EngineSound, GoesWithoutExactlyOneOwnShipAndOnLeavingTheGame) {
    EngineSoundFixture f;
    auto& w = f.app.world();
    engine::Entity ship = w.spawn(OwnShipEntity{}, VelocityPercent{60});
    f.app.update();
    ASSERT_EQ(f.sounds().size(), 1u);
    engine::Entity second = w.spawn(OwnShipEntity{}, VelocityPercent{60});
    f.app.update();
    EXPECT_TRUE(f.sounds().empty()) << "two own ships: no engine sound";
    // A second frame shows that the sound is not started again while two ships remain.
    f.app.update();
    EXPECT_TRUE(f.sounds().empty());
    w.despawn(second);
    f.app.update();
    ASSERT_EQ(f.sounds().size(), 1u);
    w.despawn(ship);
    f.app.update();
    EXPECT_TRUE(f.sounds().empty()) << "no own ship: no engine sound";

    // The ship keeps moving at 80 when the state changes, so the removal comes from the exit
    // system and not from a velocity of 0.
    w.spawn(OwnShipEntity{}, VelocityPercent{80});
    f.app.update();
    ASSERT_EQ(f.sounds().size(), 1u);
    w.resource<engine::NextState<GameState>>().set(GameState::ShowLobbies);
    f.app.update();
    EXPECT_TRUE(f.sounds().empty()) << "leaving the game despawns the engine sound";
}

}  // namespace
