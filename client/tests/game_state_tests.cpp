/*
 * Pins the numeric positions, printed names and number of the GameState values, so that inserting,
 * moving or renaming one of the checked states fails here.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/game_state.hpp"

namespace {

using client::game_state::GameState;

TEST(GameState, PositionsAndDebugNames) {
    EXPECT_EQ(static_cast<int>(GameState::LoadingPass1), 0);
    EXPECT_EQ(static_cast<int>(GameState::Settings), 9);
    EXPECT_EQ(static_cast<int>(GameState::ShowLobbies), 10);
    EXPECT_EQ(static_cast<int>(GameState::AwaitStartLobby), 17);
    EXPECT_EQ(static_cast<int>(GameState::ConnectGameServer), 18);
    EXPECT_EQ(static_cast<int>(GameState::Game), 26);
    EXPECT_EQ(fmt::format("{}", GameState::ShipSelection), "ShipSelection");
    EXPECT_EQ(fmt::format("{}", GameState::PreAuthentication), "PreAuthentication");
    EXPECT_EQ(engine::variant_name(GameState::AwaitLeaveLobby), "AwaitLeaveLobby");
    // Positions count from 0, so 26 for Game as the last one goes with 27 variants.
    EXPECT_EQ(engine::variants<GameState>().size(), 27U);
    EXPECT_EQ(engine::variant_index(GameState::Game), 26U);
}

}  // namespace
