// The screens before sign-in: pre-authentication ("Sign in", "Register", "Exit"), the sign-in and
// registration forms, and the one-frame "Connecting..." screen.
#pragma once

#include "client/assets/mod.hpp"
#include "client/ecs/lobby/edit_fields.hpp"
#include "client/ecs/lobby/resources.hpp"
#include "client/game_state.hpp"
#include "client/ui/mod.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"

namespace client::ecs::login {

namespace preauth_ui {
struct PreLoginUi {};
}
namespace signin_ui {
struct SignInUi {};
struct SignInButton {};
}  // namespace signin_ui
namespace register_ui {
struct RegisterUi {};
struct RegisterButton {};
}  // namespace register_ui
namespace connect_ui {
struct ConnectUi {};
}

struct UserNameEdit {};
struct PasswordEdit {};
struct PasswordRepeat {};

// Copies the form's texts into LoginCredentials when the screen has exactly one of each field.
void login_clicked(engine::On<engine::ui::Pointer<engine::ui::Click>> ev, engine::Commands commands,
                   engine::Query<const lobby::EditText, engine::With<UserNameEdit>> names,
                   engine::Query<const lobby::EditText, engine::With<PasswordEdit>> passwords,
                   engine::ResMut<resources::LoginCredentials> credentials, engine::OptRes<assets::AudioAssets> audio,
                   engine::NextState<game_state::GameState> next);

void add_login_screens(engine::App& app);

}  // namespace client::ecs::login
