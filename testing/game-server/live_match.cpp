/*
 * Simulates a small multiplayer match tick by tick, with bots as the other players, and yields the
 * packets a server would send to one client. Client packets change the state as soon as receive()
 * gets them; step() then lets the bots think, moves ships, torpedoes and beams, settles damage,
 * gathers the packets in send_state() and removes spent shots. Ships, torpedoes and shots refer to
 * each other by id and are looked up on use, because a ship can be erased and replaced while the
 * others live on. Until the client logs in, the match runs but sends nothing.
 */
#include "testing/game-server/live_match.hpp"

#include <algorithm>
#include <cmath>

#include "model/shipstatus.hpp"
#include "shared/movement_rules.hpp"

namespace game_server {

namespace mv = shared::movement;
using packets::ClientPackets;
using packets::ServerPackets;
using packets::server_packets::TorpedoStatus;
using Status = model::shipstatus::ShipStatusSet;

namespace {

// Speeds are in the client's units, which velocity_of() turns into a factor for fly(): 12 becomes
// 3. hull is the starting value, the limit for repair and the base of the hull percentage.
struct ClassStats {
    float max_speed;
    float hull;
    float turn;  // degrees per second
};

ClassStats stats(LiveMatch::ShipType type) {
    switch (type) {
        case LiveMatch::ShipType::Scout: return {12, 75, 240};
        case LiveMatch::ShipType::Destroyer: return {10, 85, 200};
        case LiveMatch::ShipType::Assault: return {8, 120, 150};
        case LiveMatch::ShipType::Cruiser: return {9, 100, 160};
        case LiveMatch::ShipType::Battleship: return {8, 130, 120};
        case LiveMatch::ShipType::Starbase: return {2, 500, 60};
    }
    return {8, 100, 150};
}

// Velocity factor of a speed: speed 8 flies at the orbit's factor 2.
float velocity_of(float speed) { return speed * 0.25f; }

float distance(LiveMatch::Position a, LiveMatch::Position b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Heading in degrees from a to b: 0 towards +y, 90 towards +x.
float heading(LiveMatch::Position a, LiveMatch::Position b) {
    // With x before y, 0 lies at +y and angles grow clockwise. atan2 yields -180 to 180, so a
    // negative result is moved up: -90, towards -x, becomes 270. Equal points give 0.
    float d = std::atan2(b.x - a.x, b.y - a.y) * mv::RAD_TO_DEG;
    return d < 0 ? d + 360.0f : d;
}

// The signed smallest turn from a to b in degrees (-180, 180].
float turn_between(float a, float b) {
    // fmod keeps the sign, so d lies between -360 and 360 and one correction is enough: from 350
    // to 10 it is -340, which becomes +20. An exact half turn comes out as +180.
    float d = std::fmod(b - a, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

std::uint8_t percent(float value, float max) {
    // Clamped before the cast, since a float that does not fit the target type has no defined
    // conversion. The fraction is cut off, so a hull of 0.5 out of 100 reads as 0 though the ship
    // lives. max must not be zero.
    return static_cast<std::uint8_t>(std::clamp(value / max * 100.0f, 0.0f, 100.0f));
}

constexpr int kTorpedoTicks = 160;      // 2.5 s
constexpr float kTorpedoVelocity = 4.0f;
// Much wider than the 11.25 units a torpedo flies per tick at factor 4, so it cannot skip past a
// ship between two checks.
constexpr float kTorpedoHit = 120.0f;
constexpr float kPhaserRange = 1500.0f;
constexpr float kBeamRange = 2000.0f;
constexpr int kDeadSendTicks = 32;       // the destruction is sent for half a second
constexpr int kRespawnTicks = 5 * LiveMatch::kTickRate;

}  // namespace

// Planets come before bots, since spawn_ship() and the waypoints index planets_. Draws from
// random() happen in a fixed order, so an added or moved draw changes what follows for a given
// seed. own_user must lie outside 1001 to 1004, the bots' keys in users_.
LiveMatch::LiveMatch(std::uint64_t seed, std::uint32_t own_user, packets::server_packets::UniverseSize universe)
    : rng_(seed), own_user_(own_user), universe_(universe) {
    const float w = static_cast<float>(universe.x), h = static_cast<float>(universe.y);
    struct P {
        const char* name;
        float fx, fy;
        std::uint8_t flags;
        Faction faction;
        std::uint8_t armies;
    };
    // Names and flag bits chosen so that every planet picture appears.
    const P table[] = {
        {"Earth", 0.2f, 0.2f, 0x0d, Faction::Team1, 30},     {"Gliese", 0.8f, 0.2f, 0x0d, Faction::Team2, 30},
        {"Trappist", 0.2f, 0.8f, 0x0d, Faction::Team3, 30},  {"Wasp", 0.8f, 0.8f, 0x0d, Faction::Team4, 30},
        {"Kepler", 0.5f, 0.5f, 0x10, Faction::Neutral, 12},  {"Rigel", 0.35f, 0.15f, 0x09, Faction::Team1, 8},
        {"Deneb", 0.65f, 0.35f, 0x05, Faction::Team2, 6},    {"Tau", 0.35f, 0.6f, 0x04, Faction::Neutral, 4},
        {"Vulcan", 0.15f, 0.5f, 0x08, Faction::Team3, 10},   {"Ceres", 0.6f, 0.85f, 0x20, Faction::Team4, 5},
        {"Miasma", 0.85f, 0.55f, 0x00, Faction::Neutral, 3},
    };
    // The row order becomes the index in planets_, and home_planet() relies on the first four rows
    // being the homes of Team1 to Team4. Ids run from 100 and are separate from these indices.
    std::uint32_t id = 100;
    for (const auto& p : table) planets_.push_back({id++, p.name, {p.fx * w, p.fy * h}, p.flags, p.faction, p.armies});

    struct B {
        const char* name;
        Faction faction;
        Role role;
        ShipType type;
    };
    const B bots[] = {{"Orion", Faction::Team2, Role::Hunter, ShipType::Destroyer},
                      {"Lyra", Faction::Team3, Role::Patrol, ShipType::Cruiser},
                      {"Vega", Faction::Team4, Role::Carrier, ShipType::Starbase},
                      {"Draco", Faction::Team4, Role::Scout, ShipType::Scout}};
    std::uint32_t user = 1001;
    for (const auto& b : bots) {
        users_[user] = {user, b.name, b.faction};
        Bot bot{user, 0, b.role, b.type};
        bot.ship = spawn_ship(user, b.type, b.faction);
        bot.waypoint = static_cast<std::size_t>(random() % planets_.size());
        bot.think = random_ticks(2, 6);
        bots_.push_back(bot);
        ++user;
    }
}

// rng_ is the whole state and moves on by a constant with each call, so a result depends only on
// the seed and the number of calls before it. Unsigned overflow wraps and is part of the method.
std::uint64_t LiveMatch::random() {
    // splitmix64
    std::uint64_t z = (rng_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Both ends are included, hence the + 1: at 64 ticks a second, 2 to 6 seconds gives a span of 257
// and results from 128 to 384.
int LiveMatch::random_ticks(int min_seconds, int max_seconds) {
    const auto span = static_cast<std::uint64_t>((max_seconds - min_seconds) * kTickRate + 1);
    return min_seconds * kTickRate + static_cast<int>(random() % span);
}

std::size_t LiveMatch::home_planet(Faction faction) const {
    switch (faction) {
        case Faction::Team2: return 1;
        case Faction::Team3: return 2;
        case Faction::Team4: return 3;
        default: return 0;
    }
}

std::uint32_t LiveMatch::spawn_ship(std::uint32_t user, ShipType type, Faction faction) {
    Ship s;
    s.id = next_id();
    s.user = user;
    s.type = type;
    s.faction = faction;
    const Planet& home = planets_[home_planet(faction)];
    // Start just outside the home planet's orbit, on a side chosen by the seed.
    const float side = static_cast<float>(random() % 360);
    // sin goes with x and cos with y because 0 degrees points to +y. The same angle serves as
    // heading, so the ship starts facing away from the planet: side 90 puts it 1000 units towards
    // +x, heading 90.
    s.position = {home.position.x + 1000.0f * std::sin(side * mv::DEG_TO_RAD),
                  home.position.y + 1000.0f * std::cos(side * mv::DEG_TO_RAD)};
    s.direction = s.course = side;
    s.hull = stats(type).hull;
    ships_[s.id] = s;
    return s.id;
}

// Gives null for an empty id as well as for one already erased. A destroyed ship is still found
// until it is replaced, so callers check alive too. The pointer must not be kept past an erase.
LiveMatch::Ship* LiveMatch::ship(std::optional<std::uint32_t> id) {
    if (!id) return nullptr;
    auto it = ships_.find(*id);
    return it == ships_.end() ? nullptr : &it->second;
}

const LiveMatch::User* LiveMatch::own_user() const {
    auto it = users_.find(own_user_);
    return it == users_.end() ? nullptr : &it->second;
}

const LiveMatch::Ship* LiveMatch::own_ship() const {
    if (!own_ship_) return nullptr;
    auto it = ships_.find(*own_ship_);
    return it == ships_.end() ? nullptr : &it->second;
}

LiveMatch::Ship* LiveMatch::nearest_enemy(const Ship& from, float range, bool include_cloaked) {
    Ship* best = nullptr;
    // Starting at the range makes one comparison serve as limit and minimum; a ship exactly at the
    // range counts.
    float best_d = range;
    for (auto& [id, s] : ships_) {
        if (!s.alive || s.faction == from.faction || (!include_cloaked && (s.status & Status::CLOAKED))) continue;
        float d = distance(s.position, from.position);
        if (d <= best_d) best = &s, best_d = d;
    }
    return best;
}

// Before the log-in other packets are dropped. JoinTeam and Refit work without a ship, while
// orders reach command() only for a living one. Nothing is answered here; results show in the
// packets of the next step().
void LiveMatch::receive(const ClientPackets& packet) {
    if (auto* login = std::get_if<ClientPackets::Login>(&packet.value)) {
        if (!logged_in_) {
            users_[own_user_] = {own_user_, login->username, Faction::Neutral};
            world_due_ = true;
        }
        logged_in_ = true;
        users_changed_ = true;
        return;
    }
    if (!logged_in_) return;
    User& me = users_[own_user_];
    if (auto* join = std::get_if<ClientPackets::JoinTeam>(&packet.value)) {
        me.faction = join->faction;
        users_changed_ = true;
        // Joining the team the player is already in keeps the ship. It is ended here and not
        // through damage_ship(), so no death is counted and no message goes out.
        if (Ship* s = ship(own_ship_); s && s->alive && s->faction != me.faction) {
            s->alive = false;  // changing sides takes the ship away
            s->status = Status::DESTROYED;
        }
        return;
    }
    if (auto* refit = std::get_if<ClientPackets::Refit>(&packet.value)) {
        if (me.faction == Faction::Neutral || me.faction == Faction::Unknown) return;
        Ship* s = ship(own_ship_);
        // A living ship changes class on the spot, with full hull and a wanted speed within the
        // new limit: 12 as Scout drops to 8 as Battleship, while position and energy stay. A
        // destroyed one is erased and replaced under a new id.
        if (s && s->alive) {
            s->type = refit->ship_type;
            s->hull = stats(s->type).hull;
            s->wanted_speed = std::min(s->wanted_speed, stats(s->type).max_speed);
        } else {
            if (s) ships_.erase(s->id);
            if (!own_ship_) news_.push_back({ServerPackets::Announcement{"The match is on", 3.0f, 1.0f}});
            own_ship_ = spawn_ship(own_user_, refit->ship_type, me.faction);
        }
        return;
    }
    if (Ship* s = ship(own_ship_); s && s->alive) command(*s, packet);
}

void LiveMatch::command(Ship& s, const ClientPackets& packet) {
    const float max_speed = stats(s.type).max_speed;
    // A speed order also ends orbit and docking, because move() ignores wanted_speed in both.
    // Asking for more than 0 stops repair, which works only at rest.
    auto set_speed = [&](float v) {
        s.wanted_speed = std::clamp(v, 0.0f, max_speed);
        s.orbit.reset();
        s.carrier.reset();
        if (s.wanted_speed > 0) s.status &= static_cast<std::uint16_t>(~Status::REPAIRING);
    };
    auto set_course = [&](float d) {
        if (!std::isfinite(d)) return;
        s.course = mv::wrap(d * mv::DEG_TO_RAD) * mv::RAD_TO_DEG;
        s.orbit.reset();
        s.carrier.reset();
    };
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ClientPackets::SetSpeed>) {
                if (std::isfinite(p.value)) set_speed(p.value);
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandUp>) {
                // Steps to the next whole speed: 6 and 6.5 both go up to 7, and down from 6.5 it
                // is 6. set_speed() keeps the result within the class limits.
                set_speed(std::floor(s.wanted_speed) + 1);
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandDown>) {
                set_speed(std::ceil(s.wanted_speed) - 1);
            } else if constexpr (std::is_same_v<T, ClientPackets::SetCourse> ||
                                 std::is_same_v<T, ClientPackets::CommandF>) {
                set_course(p.value);
            } else if constexpr (std::is_same_v<T, ClientPackets::Shield>) {
                s.status ^= Status::SHIELD;
            } else if constexpr (std::is_same_v<T, ClientPackets::Cloak>) {
                s.status ^= Status::CLOAKED;
            } else if constexpr (std::is_same_v<T, ClientPackets::Repair>) {
                s.status ^= Status::REPAIRING;
                // Only the wish is set to 0; move() still has to brake the ship before step()
                // repairs anything.
                if (s.status & Status::REPAIRING) s.wanted_speed = 0;
            } else if constexpr (std::is_same_v<T, ClientPackets::Orbit>) {
                // Takes the nearest planet within 1500 units and keeps its index, not its id. With
                // none in range the order has no effect, and a docked ship stays docked.
                std::optional<std::size_t> best;
                float best_d = 1500.0f;
                for (std::size_t i = 0; i < planets_.size(); ++i)
                    if (float d = distance(planets_[i].position, s.position); d <= best_d) best = i, best_d = d;
                if (best) s.orbit = best, s.carrier.reset();
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandB>) {
                if (s.carrier) {
                    s.carrier.reset();
                    return;
                }
                for (auto& [id, c] : ships_) {
                    if (c.alive && c.id != s.id && c.type == ShipType::Starbase && c.faction == s.faction &&
                        distance(c.position, s.position) <= 1500.0f) {
                        s.carrier = c.id;
                        s.slot = static_cast<std::uint8_t>(s.id % 4);
                        s.orbit.reset();
                        s.wanted_speed = s.speed = 0;
                        return;
                    }
                }
            } else if constexpr (std::is_same_v<T, ClientPackets::FirePhaser>) {
                if (std::isfinite(p.x) && std::isfinite(p.y)) fire_phaser(s, {p.x, p.y});
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandShiftF>) {
                if (std::isfinite(p.x) && std::isfinite(p.y)) fire_torpedo(s, heading(s.position, {p.x, p.y}), false);
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandShiftD>) {
                fire_torpedo(s, s.direction, true);
            } else if constexpr (std::is_same_v<T, ClientPackets::Detonate>) {
                // The energy is spent even if no enemy torpedo is within 1000 units. Once no
                // longer Armed, a torpedo is neither moved nor checked for hits by step(), so it
                // does no damage.
                if (s.energy < 10) return;
                s.energy -= 10;
                for (auto& t : torpedoes_)
                    if (t.status == TorpedoStatus::Armed && t.faction != s.faction &&
                        distance(t.position, s.position) <= 1000.0f)
                        t.status = TorpedoStatus::Detonated;
            } else if constexpr (std::is_same_v<T, ClientPackets::CommandD>) {
                for (auto& t : torpedoes_)
                    if (t.status == TorpedoStatus::Armed && t.owner == s.id) t.status = TorpedoStatus::SelfDetonated;
            } else if constexpr (std::is_same_v<T, ClientPackets::SpatialForce>) {
                if (std::isfinite(p.x) && std::isfinite(p.y)) project_beam(s, {p.x, p.y}, p.kind);
            }
        },
        packet.value);
}

void LiveMatch::fire_torpedo(Ship& s, float direction, bool plasma) {
    const float cost = plasma ? 20.0f : 8.0f;
    // A refusal is silent and costs nothing. Heat is checked before it is added: from cold, eight
    // torpedoes fired at once bring it to 96 and the ninth is refused. It can pass 100, and
    // percent() caps what is sent.
    if (s.energy < cost || s.torpedo_heat >= 90.0f || (s.status & Status::CLOAKED)) return;
    s.energy -= cost;
    s.torpedo_heat += plasma ? 25.0f : 12.0f;
    Torpedo t;
    t.id = next_id();
    t.owner = s.id;
    t.faction = s.faction;
    t.position = s.position;
    t.direction = direction;
    t.ticks_left = kTorpedoTicks;
    t.plasma = plasma;
    torpedoes_.push_back(t);
}

void LiveMatch::fire_phaser(Ship& s, Position target) {
    if (s.energy < 15.0f || s.phaser_heat >= 85.0f || (s.status & Status::CLOAKED)) return;
    s.energy -= 15.0f;
    s.phaser_heat += 20.0f;
    // The beam ends at the point or at its range along the line to it.
    float d = distance(s.position, target);
    if (d > kPhaserRange) {
        float a = heading(s.position, target) * mv::DEG_TO_RAD;
        target = {s.position.x + kPhaserRange * std::sin(a), s.position.y + kPhaserRange * std::cos(a)};
    }
    Shot shot{next_id(), s.id, target, 26};
    Ship* best = nullptr;
    // Damage falls at once, on the nearest enemy within 400 units of the beam's end, cloaked ones
    // included, so a ship up to 1900 units away can be hit. The stored shot is only reported to
    // the client.
    float best_d = 400.0f;
    for (auto& [id, o] : ships_)
        if (o.alive && o.faction != s.faction)
            if (float od = distance(o.position, target); od <= best_d) best = &o, best_d = od;
    if (best) {
        shot.position = best->position;
        damage_ship(*best, 20.0f, &s);
    }
    shots_.push_back(shot);
}

void LiveMatch::project_beam(Ship& s, Position target, packets::SpatialForceKind kind) {
    if (s.energy < 10.0f || distance(s.position, target) > kBeamRange) return;
    s.energy -= 10.0f;
    Shot shot{next_id(), s.id, target, kTickRate, true, kind};
    // The nearest other ship within 500 units of the point is caught, friend or enemy. If there is
    // none, the beam is still sent, but step() moves nothing.
    float best_d = 500.0f;
    for (auto& [id, o] : ships_)
        if (o.alive && o.id != s.id)
            if (float d = distance(o.position, target); d <= best_d) shot.target = o.id, best_d = d;
    s.beam_ticks = kTickRate;
    s.status |= Status::SPATIAL_FORCE;
    shots_.push_back(shot);
}

// A destroyed ship stays in ships_: think() goes on using its target pointer after a phaser hit,
// and send_state() still has to report the end. A null attacker, such as an owner already erased,
// gets no credit.
void LiveMatch::damage_ship(Ship& target, float damage, Ship* attacker) {
    if (!target.alive) return;
    if (attacker) attacker->damage_dealt += damage;
    // A shield helps only while raised: with 15 left, a hit of 20 empties it and takes 5 from the
    // hull.
    if (target.status & Status::SHIELD) {
        float absorbed = std::min(target.shield, damage);
        target.shield -= absorbed;
        damage -= absorbed;
    }
    target.hull -= damage;
    if (target.hull > 0) return;
    target.hull = 0;
    target.alive = false;
    target.dead_ticks = 0;
    // Replaces the whole set, so a cloak ends too and the destroyed ship is reported with its
    // position.
    target.status = Status::DESTROYED;
    target.orbit.reset();
    target.carrier.reset();
    users_[target.user].deaths += 1;
    users_changed_ = true;
    if (attacker) {
        attacker->kills += 1.0f;
        users_[attacker->user].kills += 1;
        news_.push_back({ServerPackets::Message{users_[target.user].name + " was destroyed by " +
                                                    users_[attacker->user].name,
                                                attacker->faction}});
    } else {
        news_.push_back({ServerPackets::Message{users_[target.user].name + " was destroyed", target.faction}});
    }
    for (auto& [id, s] : ships_)
        if (s.carrier == target.id) s.carrier.reset();
    for (auto& b : bots_)
        if (b.ship == target.id) b.respawn = kRespawnTicks;
}

void LiveMatch::think(Bot& bot) {
    Ship* s = ship(bot.ship);
    if (!s || !s->alive) {
        if (bot.respawn > 0 && --bot.respawn == 0) {
            if (s) ships_.erase(s->id);
            bot.ship = spawn_ship(bot.user, bot.type, users_[bot.user].faction);
        }
        return;
    }
    const float max_speed = stats(s->type).max_speed;
    if (bot.torpedo_wait > 0) --bot.torpedo_wait;
    if (bot.phaser_wait > 0) --bot.phaser_wait;
    if (bot.beam_wait > 0) --bot.beam_wait;
    if (bot.plasma_wait > 0) --bot.plasma_wait;

    // Whom it fights: the hunter goes after the client's ship first.
    Ship* target = nullptr;
    // The client's ship is chosen at any distance, even beyond the 3500 units used for others,
    // unless it is cloaked or on the same side.
    if (bot.role == Role::Hunter) {
        Ship* own = ship(own_ship_);
        if (own && own->alive && !(own->status & Status::CLOAKED) && own->faction != s->faction) target = own;
    }
    if (!target) target = nearest_enemy(*s, bot.role == Role::Carrier ? 2000.0f : 3500.0f, false);

    if (target) {
        float d = distance(s->position, target->position);
        // The next wait is 70 to 109 ticks, set even if fire_torpedo() refused. The aim is the
        // target's present position, without lead.
        if (bot.torpedo_wait == 0 && d < 3000.0f) {
            fire_torpedo(*s, heading(s->position, target->position), false);
            bot.torpedo_wait = 70 + static_cast<int>(random() % 40);
        }
        if (bot.phaser_wait == 0 && d < kPhaserRange) {
            fire_phaser(*s, target->position);
            bot.phaser_wait = 150 + static_cast<int>(random() % 60);
        }
        if (bot.role == Role::Patrol && bot.beam_wait == 0 && d < kBeamRange) {
            bot.beam_pressure = !bot.beam_pressure;
            project_beam(*s, target->position,
                         bot.beam_pressure ? packets::SpatialForceKind::Pressure : packets::SpatialForceKind::Tractor);
            bot.beam_wait = 6 * kTickRate;
        }
        if (bot.role == Role::Patrol && bot.plasma_wait == 0 && d < 2500.0f) {
            fire_torpedo(*s, heading(s->position, target->position), true);
            bot.plasma_wait = 8 * kTickRate;
        }
        // A hunter with a target leaves here, so its plan timer stands still during a chase. It
        // closes at full speed to 1200 units and then slows to 2.
        if (bot.role == Role::Hunter) {
            s->orbit.reset();
            s->course = heading(s->position, target->position);
            s->wanted_speed = d > 1200.0f ? max_speed : 2.0f;
            return;
        }
    }

    if (--bot.think > 0) {
        if (bot.role == Role::Scout || bot.role == Role::Patrol || bot.role == Role::Hunter) {
            // Until the next plan the course is set to the waypoint each tick, and orbit begins
            // below 900 units, a little outside the radius of 800 that an orbit settles on.
            if (!s->orbit && !s->carrier) {
                const Planet& p = planets_[bot.waypoint];
                s->course = heading(s->position, p.position);
                if (distance(s->position, p.position) < 900.0f) s->orbit = bot.waypoint;
            }
        }
        return;
    }
    // A new plan.
    bot.think = random_ticks(6, 14);
    switch (bot.role) {
        case Role::Carrier:
            s->orbit = home_planet(s->faction);
            s->wanted_speed = max_speed;
            break;
        case Role::Scout: {
            Ship* carrier = nullptr;
            for (auto& [id, c] : ships_)
                if (c.alive && c.type == ShipType::Starbase && c.faction == s->faction) carrier = &c;
            if (s->carrier || !carrier) {
                s->carrier.reset();
                s->orbit.reset();
                bot.waypoint = static_cast<std::size_t>(random() % planets_.size());
                s->wanted_speed = 8;
                s->status ^= Status::CLOAKED;  // cloaked on every other trip
            } else if (distance(s->position, carrier->position) < 1500.0f) {
                s->status &= static_cast<std::uint16_t>(~Status::CLOAKED);
                s->carrier = carrier->id;
                s->slot = 1;
                s->orbit.reset();
                s->speed = s->wanted_speed = 0;
            } else {
                s->orbit.reset();
                s->course = heading(s->position, carrier->position);
                s->wanted_speed = 10;
                bot.think = random_ticks(2, 4);
            }
            break;
        }
        default:
            s->orbit.reset();
            s->status |= Status::SHIELD;
            bot.waypoint = static_cast<std::size_t>(random() % planets_.size());
            s->wanted_speed = std::min(6.0f + static_cast<float>(random() % 3), max_speed);
            break;
    }
}

// Docking beats orbit, and orbit beats free flight. In the first two cases course follows the
// heading, so the ship does not swing round once released.
void LiveMatch::move(Ship& s) {
    const ClassStats st = stats(s.type);
    if (Ship* c = ship(s.carrier); c && c->alive) {
        auto placed = mv::dock_placement(c->position, {c->direction}, s.slot);
        s.position = placed.position;
        s.direction = s.course = placed.direction.value;
        s.speed = 0;
        s.status |= Status::DOCKED;
        return;
    }
    // Also drops the link to a carrier that was destroyed or erased. DOCKED is worked out anew
    // here each tick, so other code only has to change carrier.
    s.carrier.reset();
    s.status &= static_cast<std::uint16_t>(~Status::DOCKED);
    if (s.orbit) {
        auto step = mv::orbit_step(s.position, {s.direction}, planets_[*s.orbit].position, kDt);
        s.position = step.position;
        s.direction = s.course = step.direction.value;
        // The inverse of velocity_of(): factor 2 is speed 8, whatever the class. For a Starbase,
        // with a limit of 2, that is four times its maximum, which percent() caps at 100.
        s.speed = step.velocity.value / 0.25f;
        return;
    }
    const float turn = turn_between(s.direction, s.course);
    // A Scout turns at most 240 / 64 = 3.75 degrees a tick, so a quarter turn takes 24 ticks.
    const float max_turn = st.turn * kDt;
    s.direction = mv::wrap((s.direction + std::clamp(turn, -max_turn, max_turn)) * mv::DEG_TO_RAD) * mv::RAD_TO_DEG;
    const float accel = 4.0f * kDt;
    // Changes by 0.0625 a tick, two seconds from 0 to 8. min and max stop exactly on the wanted
    // speed, which matters because repair compares the speed with 0.
    s.speed = s.speed < s.wanted_speed ? std::min(s.wanted_speed, s.speed + accel)
                                       : std::max(s.wanted_speed, s.speed - accel);
    s.position = mv::fly(s.position, {s.direction}, {velocity_of(s.speed)}, kDt);
    // The universe's edge turns a ship round.
    const float w = static_cast<float>(universe_.x), h = static_cast<float>(universe_.y);
    if (s.position.x < 0 || s.position.x > w || s.position.y < 0 || s.position.y > h) {
        // Only the course is reversed, not the heading, so the ship is held at the edge until it
        // has turned inwards at its class's rate.
        s.position = {std::clamp(s.position.x, 0.0f, w), std::clamp(s.position.y, 0.0f, h)};
        s.course = heading(s.position, {w / 2, h / 2});
    }
}

// The order counts: bots decide first so that their orders act in the same tick, ships move before
// energy and repair read their speed, and torpedoes and beams meet ships at their new positions.
std::vector<ServerPackets> LiveMatch::step() {
    ++tick_;
    std::vector<ServerPackets> out;
    for (auto& bot : bots_) think(bot);

    for (auto& [id, s] : ships_) {
        if (!s.alive) {
            ++s.dead_ticks;
            continue;
        }
        move(s);
        const float max_speed = stats(s.type).max_speed;
        // Energy, heat, shield and repair.
        float regen = 8.0f;
        if (s.orbit && (planets_[*s.orbit].flags & 0x08) && planets_[*s.orbit].faction == s.faction) regen = 20.0f;
        // A cloak turns the gain of 8 a second into a loss of 2, so full energy lasts 50 seconds,
        // or 25 with the shield up. At 0 the cloak drops by itself.
        if (s.status & Status::CLOAKED) regen -= 10.0f;
        if (s.status & Status::SHIELD) regen -= 2.0f;
        s.energy = std::clamp(s.energy + regen * kDt, 0.0f, 100.0f);
        if (s.energy <= 0) s.status &= static_cast<std::uint16_t>(~Status::CLOAKED);
        s.engine_heat = std::clamp(s.engine_heat + (s.speed > 0.8f * max_speed ? 10.0f : -10.0f) * kDt, 0.0f, 100.0f);
        s.torpedo_heat = std::max(0.0f, s.torpedo_heat - 15.0f * kDt);
        s.phaser_heat = std::max(0.0f, s.phaser_heat - 15.0f * kDt);
        if (!(s.status & Status::SHIELD)) s.shield = std::min(100.0f, s.shield + 5.0f * kDt);
        if ((s.status & Status::REPAIRING) && s.speed == 0) {
            float rate = s.orbit && (planets_[*s.orbit].flags & 0x04) ? 0.10f : 0.05f;
            s.hull = std::min(stats(s.type).hull, s.hull + stats(s.type).hull * rate * kDt);
            s.shield = std::min(100.0f, s.shield + 10.0f * kDt);
        }
        if (s.beam_ticks > 0 && --s.beam_ticks == 0) s.status &= static_cast<std::uint16_t>(~Status::SPATIAL_FORCE);
    }

    for (auto& t : torpedoes_) {
        if (t.status != TorpedoStatus::Armed) {
            // Counts the ticks since the end: send_state() reports the odd ones, and the erase
            // below removes the torpedo once the count passes 6.
            ++t.final_sends;
            continue;
        }
        t.position = mv::fly(t.position, {t.direction}, {kTorpedoVelocity}, kDt);
        // A torpedo on its last tick hits nothing and is erased while still Armed, so the client
        // gets no final report for it.
        if (--t.ticks_left <= 0) continue;
        for (auto& [id, s] : ships_) {
            if (!s.alive || s.faction == t.faction || distance(s.position, t.position) > kTorpedoHit) continue;
            t.status = TorpedoStatus::Exploded;
            damage_ship(s, t.plasma ? 50.0f : 30.0f, ship(t.owner));
            break;
        }
    }

    for (auto& shot : shots_) {
        --shot.ticks_left;
        if (!shot.beam) continue;
        Ship* owner = ship(shot.owner);
        Ship* target = ship(shot.target);
        if (!owner || !owner->alive || !target || !target->alive || target->carrier || target->orbit) continue;
        // A tractor pulls the target towards the projector, a pressure beam pushes it away.
        float a = heading(target->position, owner->position) * mv::DEG_TO_RAD;
        // This is 4.6875 units a tick. A tractor stops pulling at 300 units, so the two ships do
        // not end up on one spot; pressure has no such limit.
        float pull = (shot.kind == packets::SpatialForceKind::Tractor ? 300.0f : -300.0f) * kDt;
        if (distance(target->position, owner->position) > 300.0f || pull < 0) {
            target->position.x += pull * std::sin(a);
            target->position.y += pull * std::cos(a);
        }
        shot.position = target->position;
    }

    send_state(out);
    std::erase_if(torpedoes_, [](const Torpedo& t) {
        return (t.status == TorpedoStatus::Armed && t.ticks_left <= 0) || t.final_sends > 6;
    });
    std::erase_if(shots_, [](const Shot& s) { return s.ticks_left <= 0; });
    return out;
}

void LiveMatch::send_state(std::vector<ServerPackets>& out) {
    if (!logged_in_) {
        // What happened before the log-in is dropped, not saved up, so the client does not start
        // with a pile of old messages.
        news_.clear();
        return;
    }
    for (auto& n : news_) out.push_back(std::move(n));
    news_.clear();
    // Users and planets right after the log-in, then once a second (a client keeps them 10 s).
    const bool world = world_due_ || tick_ % kTickRate == 1;
    // Counts for one step. Without it a client that logs in would wait up to a second for the
    // planets.
    world_due_ = false;
    if (users_changed_ || world) {
        users_changed_ = false;
        for (const auto& [id, u] : users_)
            out.push_back({ServerPackets::Player{own_user_, {u.id, u.name, u.faction}, u.kills, u.deaths, u.wins,
                                                 u.losses}});
    }
    if (world)
        for (const auto& p : planets_)
            out.push_back({ServerPackets::Planet{p.id, p.position, p.flags, p.faction, p.armies, p.name}});

    const bool others_now = tick_ % 2 == 0;
    for (const auto& [id, s] : ships_) {
        const bool own = own_ship_ && id == *own_ship_;
        if (!s.alive && s.dead_ticks > kDeadSendTicks) continue;
        if (!own && !others_now) continue;
        const float velocity = velocity_of(s.speed);
        if (own) {
            const float max_speed = stats(s.type).max_speed;
            ServerPackets::OwnShip p;
            p.id = s.id;
            p.user_id = s.user;
            p.shiptype = s.type;
            p.shipstatus = s.status;
            p.position = s.position;
            p.direction = s.direction;
            p.kills = s.kills;
            p.damage_dealt = s.damage_dealt;
            p.energy_percent = percent(s.energy, 100.0f);
            p.velocity = velocity;
            p.velocity_percent = percent(s.speed, max_speed);
            p.max_velocity = static_cast<std::uint16_t>(max_speed);
            // A ship hit with its shield lowered keeps its shield value when destroyed, so 0 is
            // sent explicitly.
            p.shield_percent = s.alive ? percent(s.shield, 100.0f) : 0;
            p.hull_percent = percent(s.hull, stats(s.type).hull);
            p.engine_heat_percent = percent(s.engine_heat, 100.0f);
            p.torpedo_heat_percent = percent(s.torpedo_heat, 100.0f);
            p.phaser_heat_percent = percent(s.phaser_heat, 100.0f);
            p.armies = s.armies;
            p.armies_percent = 0;
            p.scan_range = 5000;
            p.cloak_scan_range = 1500;
            out.push_back({p});
        } else if (s.status & Status::CLOAKED) {
            // Carries no position, heading, speed or shield, so a cloaked ship cannot be placed
            // from it.
            out.push_back({ServerPackets::HiddenShip{s.id, s.user, s.type, s.status, s.kills, s.armies}});
        } else {
            out.push_back({ServerPackets::OtherShip{s.id, s.user, s.type, s.status, s.position, s.direction, s.kills,
                                                    velocity, percent(s.shield, 100.0f), s.armies}});
        }
    }

    for (const auto& t : torpedoes_) {
        if (t.status == TorpedoStatus::Armed && (t.ticks_left <= 0 || tick_ % 2)) continue;
        if (t.status != TorpedoStatus::Armed && t.final_sends % 2 == 0) continue;  // three final reports
        const auto ms = static_cast<std::uint64_t>(std::max(t.ticks_left, 0)) * 1000 / kTickRate;
        out.push_back({ServerPackets::Torpedo{t.id, t.status == TorpedoStatus::Armed ? ms : 500, t.status, t.faction,
                                              t.owner, t.position, t.direction, kTorpedoVelocity, t.plasma}});
    }
    for (const auto& shot : shots_) {
        // Each packet carries the remaining time, so every fourth tick is enough; a phaser of 26
        // ticks goes out six or seven times.
        if (shot.ticks_left <= 0 || tick_ % 4) continue;
        const auto ms = static_cast<std::uint64_t>(shot.ticks_left) * 1000 / kTickRate;
        if (shot.beam) out.push_back({ServerPackets::SpatialForceBeam{shot.id, ms, shot.position, shot.owner, shot.kind}});
        else out.push_back({ServerPackets::Phaser{shot.id, ms, shot.position, shot.owner}});
    }
}

}  // namespace game_server
