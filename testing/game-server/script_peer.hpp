// ScriptPeer: plays a scenario (scenario.hpp) against every client of the QUIC server. It answers
// pings, sends the rules' packets at their times and on their triggers, runs a live match per
// client when the scenario asks for one, and writes the record. Time is passed in by the caller
// (seconds since the server started), so the same peer runs under a manual clock in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "testing/game-server/quic_server.hpp"
#include "testing/game-server/record.hpp"
#include "testing/game-server/scenario.hpp"

namespace game_server {

class LiveMatch;

class ScriptPeer {
public:
    using Peer = testing_quic::QuicServer::Peer;
    using FindPeer = std::function<Peer*(std::uint64_t id)>;

    ScriptPeer(Scenario scenario, Record& record, FindPeer find);
    ~ScriptPeer();

    void connected(Peer& peer, double now);
    void datagram(Peer& peer, std::span<const std::uint8_t> payload, double now);
    void closed(Peer& peer, double now);
    // Sends what is due by `now`. Call often (at least at the tick rate).
    void poll(double now);
    // The time limit has passed, an `end` rule ran, or (end-on-close) the last client left.
    bool finished(double now) const;
    // The server's tick count at `now`.
    u128 tick_at(double now) const;
    const Settings& settings() const { return scenario_.settings; }

private:
    struct Pending {
        std::size_t rule;
        double next;
        std::uint64_t sent = 0;
    };
    struct Connection {
        std::uint64_t id = 0;
        ConnectionFacts facts;
        double connected_at = 0;
        bool silent = false;
        std::vector<Pending> pending;
        std::set<std::size_t> once_done;
        std::deque<std::pair<double, double>> pongs;  // (due, echo)
        std::unique_ptr<LiveMatch> live;
        std::uint64_t live_ticks = 0;
    };

    void trigger(Connection& c, std::size_t packet, double now);
    void run_rule(Connection& c, const Rule& rule, double now);
    void send(Connection& c, const packets::ServerPackets& packet, double now);
    void send_bytes(Connection& c, std::string_view kind, std::span<const std::uint8_t> bytes, double now);

    Scenario scenario_;
    Record& record_;
    FindPeer find_;
    std::map<std::uint64_t, Connection> connections_;
    bool ever_connected_ = false;
    bool ended_ = false;
};

}  // namespace game_server
