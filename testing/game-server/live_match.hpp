// LiveMatch: a small match at 64 ticks a second for one client, on the project's packets and the
// shared movement rules (fly, orbit_step, dock_placement). The universe holds eleven planets of
// every picture and several factions, and four computer-flown ships of the factions Team2 to
// Team4: a destroyer that hunts the client's ship with torpedoes and phasers, a cruiser that
// patrols, orbits planets, fires plasma and projects tractor and pressure beams, a scout that
// docks at its starbase and cloaks on the way, and the starbase that orbits its home planet.
// They fight each other too, are destroyed and come back after five seconds.
//
// The client's ship obeys its commands, with this server's meanings:
//   Login            the client's user appears (faction Neutral); every user is sent each second
//   JoinTeam         the user changes faction
//   Refit            a new ship of that class at the faction's home planet when there is none or
//                    it was destroyed (a fresh ship id); otherwise the ship changes class in place
//   SetSpeed         requested speed (0 to the class's maximum); SetCourse, CommandF: course in
//                    degrees; CommandUp / CommandDown: speed one up / down
//   Shield, Cloak    toggle the shield (absorbs damage first) and the cloak (computer ships lose
//                    sight of the ship; energy drains)
//   Repair           toggle repairing; it works at speed 0 and stops with the next speed request
//   Orbit            orbit the nearest planet within 1500 units (leave with a speed or course)
//   CommandB         dock at the nearest own-faction starbase within 1500 units, or undock
//   FirePhaser       a phaser towards the point (range 1500) that hits the enemy ship nearest to it
//   CommandShiftF    a torpedo towards the point; CommandShiftD a plasma torpedo along the heading
//   Detonate         enemy torpedoes within 1000 units detonate; CommandD: own torpedoes self-detonate
//   SpatialForce     a tractor or pressure beam at the point (range 2000) that pulls or pushes the
//                    ship nearest to it
// Hits take the shield first, then the hull; at zero hull the ship is destroyed (status bit 8),
// its destruction is sent for half a second, and the user's death and the attacker's kill count;
// a chat message tells who destroyed whom, and the first launch is announced.
// Everything follows from the seed and the commands at each tick: no clock is read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

namespace game_server {

class LiveMatch {
public:
    static constexpr std::uint8_t kTickRate = 64;
    static constexpr float kDt = 1.0f / kTickRate;

    using Faction = packets::server_packets::Faction;
    using ShipType = packets::server_packets::ShipType;
    using Position = packets::server_packets::Position;

    struct Ship {
        std::uint32_t id = 0;
        std::uint32_t user = 0;
        ShipType type = ShipType::Scout;
        Faction faction = Faction::Team1;
        Position position;
        float direction = 0.0f;   // degrees
        float course = 0.0f;      // the heading it turns to
        float speed = 0.0f;       // current speed (0 to the class maximum)
        float wanted_speed = 0.0f;
        float hull = 0.0f;
        float shield = 100.0f;
        float energy = 100.0f;
        float engine_heat = 0.0f, torpedo_heat = 0.0f, phaser_heat = 0.0f;
        std::uint16_t status = 0;
        float kills = 0.0f;
        float damage_dealt = 0.0f;
        std::uint8_t armies = 0;
        std::optional<std::size_t> orbit;       // planet index
        std::optional<std::uint32_t> carrier;   // docked at this ship id
        std::uint8_t slot = 0;
        bool alive = true;
        int dead_ticks = 0;                     // ticks since destruction
        int beam_ticks = 0;                     // ticks left of its projected beam
    };
    struct User {
        std::uint32_t id = 0;
        std::string name;
        Faction faction = Faction::Neutral;
        std::uint32_t kills = 0, deaths = 0, wins = 0, losses = 0;
    };
    struct Planet {
        std::uint32_t id = 0;
        std::string name;
        Position position;
        std::uint8_t flags = 0;
        Faction faction = Faction::Neutral;
        std::uint8_t armies = 0;
    };

    LiveMatch(std::uint64_t seed, std::uint32_t own_user, packets::server_packets::UniverseSize universe);

    void receive(const packets::ClientPackets& packet);
    // Advances one tick and returns what the client is sent in it.
    std::vector<packets::ServerPackets> step();

    // For tests and the record.
    std::uint64_t ticks() const { return tick_; }
    const User* own_user() const;
    const Ship* own_ship() const;
    const std::map<std::uint32_t, Ship>& ships() const { return ships_; }
    const std::vector<Planet>& planets() const { return planets_; }
    const std::map<std::uint32_t, User>& users() const { return users_; }
    // Puts damage on a ship as if an enemy had hit it (tests).
    void hit(std::uint32_t ship, float damage) { damage_ship(ships_.at(ship), damage, nullptr); }

private:
    struct Torpedo {
        std::uint32_t id = 0, owner = 0;
        Faction faction = Faction::Team1;
        Position position;
        float direction = 0.0f;
        int ticks_left = 0;
        packets::server_packets::TorpedoStatus status = packets::server_packets::TorpedoStatus::Armed;
        bool plasma = false;
        int final_sends = 0;
    };
    struct Shot {  // a phaser or a beam
        std::uint32_t id = 0, owner = 0;
        Position position;
        int ticks_left = 0;
        bool beam = false;
        packets::SpatialForceKind kind = packets::SpatialForceKind::Tractor;
        std::optional<std::uint32_t> target;
    };
    enum class Role { Hunter, Patrol, Scout, Carrier };
    struct Bot {
        std::uint32_t user = 0;
        std::uint32_t ship = 0;
        Role role = Role::Patrol;
        ShipType type = ShipType::Scout;
        int respawn = 0;          // ticks until it comes back
        int think = 0;            // ticks until its next change of plan
        int torpedo_wait = 0, phaser_wait = 0, beam_wait = 0, plasma_wait = 0;
        std::size_t waypoint = 0;
        bool beam_pressure = false;
    };

    std::uint64_t random();
    int random_ticks(int min_seconds, int max_seconds);
    std::uint32_t next_id() { return next_id_++; }
    std::uint32_t spawn_ship(std::uint32_t user, ShipType type, Faction faction);
    std::size_t home_planet(Faction faction) const;
    Ship* ship(std::optional<std::uint32_t> id);
    Ship* nearest_enemy(const Ship& from, float range, bool include_cloaked);
    void command(Ship& s, const packets::ClientPackets& packet);
    void fire_torpedo(Ship& s, float direction, bool plasma);
    void fire_phaser(Ship& s, Position target);
    void project_beam(Ship& s, Position target, packets::SpatialForceKind kind);
    void damage_ship(Ship& target, float damage, Ship* attacker);
    void think(Bot& bot);
    void move(Ship& s);
    void send_state(std::vector<packets::ServerPackets>& out);

    std::uint64_t rng_;
    std::uint32_t own_user_;
    packets::server_packets::UniverseSize universe_;
    std::uint64_t tick_ = 0;
    std::uint32_t next_id_ = 5000;
    bool logged_in_ = false;
    bool users_changed_ = false;
    bool world_due_ = false;
    std::optional<std::uint32_t> own_ship_;
    std::map<std::uint32_t, User> users_;
    std::map<std::uint32_t, Ship> ships_;
    std::vector<Planet> planets_;
    std::vector<Bot> bots_;
    std::vector<Torpedo> torpedoes_;
    std::vector<Shot> shots_;
    std::vector<packets::ServerPackets> news_;  // messages and announcements for the next tick
};

}  // namespace game_server
