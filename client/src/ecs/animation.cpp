/*
 * Advances each sprite's frame when its own timer fires, writes it to the atlas index, and ends
 * one-shot animations through RemainingLifetime.
 */
#include "client/ecs/animation.hpp"

#include "model/model.hpp"

namespace client::ecs::animation {

void animate_sprite(engine::Commands commands, engine::Res<engine::Time> time,
                    engine::Query<engine::Entity, engine::Mut<Animation>, engine::Mut<engine::render::Sprite>> sprites) {
    for (auto [entity, animation, sprite] : sprites) {
        Animation& a = animation.get_mut();
        if (!a.frame_timer.tick(time->delta()).just_finished()) continue;
        if (sprite->texture_atlas) {
            // A one-shot from 0 to 3 goes 2 to 3 and gets its RemainingLifetime in that same step;
            // a looping one shows 3 for a full period, then 0.
            if (a.current_frame < a.last_frame) ++a.current_frame;
            else if (a.looping) a.current_frame = a.first_frame;
            sprite.get_mut().texture_atlas->index = a.current_frame;
        }
        if (!a.looping && a.current_frame >= a.last_frame)
            commands.entity(entity).insert(model::RemainingLifetime{});
    }
}

void AnimationPlugin::build(engine::App& app) const { app.add_systems(engine::Update, animate_sprite); }

}  // namespace client::ecs::animation
