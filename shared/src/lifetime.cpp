/*
 * Counts fixed steps and, in the Last stage, counts lifetimes down and despawns the entities whose
 * time is up. The plugin sets up the counter resource that tick_counter needs. The arithmetic is
 * left to count_down; handle only acts on its answer.
 */
#include "shared/lifetime.hpp"

#include "engine/log/log.hpp"
#include "model/resources.hpp"
#include "shared/lifetime_rules.hpp"

namespace shared::lifetime {

namespace {
constexpr engine::log::Logger logger{"shared::lifetime"};
}

void tick_counter(engine::ResMut<TickCounter> counter) { ++counter.get_mut().value; }

void handle(engine::Commands commands, engine::Res<engine::Time> time,
            engine::Query<engine::Entity, engine::Mut<model::RemainingLifetime>, engine::Opt<const engine::Name>>
                lifetimes) {
    const engine::Duration d = time->delta();
    for (auto [entity, lifetime, name] : lifetimes) {
        // count_down leaves an expired lifetime untouched, so the value is reached without
        // flagging a change, and only the branch that really reduced it calls set_changed.
        if (count_down(lifetime.bypass_change_detection(), d)) {
            logger.debug("removing entity ({}) and its children due to lifetime end",
                         name ? name->as_str() : std::string_view("unnamed"));
            commands.entity(entity).despawn();
        } else {
            lifetime.set_changed();
        }
    }
}

void LifetimePlugin::build(engine::App& app) const {
    app.init_resource<TickCounter>();
    app.init_resource<model::resources::ShipConfigurations>();
    app.add_systems(engine::FixedUpdate, tick_counter).add_systems(engine::Last, handle);
}

}  // namespace shared::lifetime
