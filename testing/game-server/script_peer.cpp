/*
 * Plays a parsed scenario against the connected clients, with per-connection state in
 * connections_. The event calls only note and queue: connected and datagram update the facts and
 * queue pongs and rules, and closed drops the connection's state. The sending happens in poll,
 * which for each connection handles due pongs, then live match ticks, then due rules, so replies
 * wait for the next poll. Everything sent passes through send_bytes, which also records it. The
 * calls must share one clock, because due times are stored as absolute values of now.
 */
#include "testing/game-server/script_peer.hpp"

#include <cmath>
#include <cstdio>

#include "testing/game-server/live_match.hpp"

namespace game_server {

using packets::ClientPackets;
using packets::ServerPackets;

ScriptPeer::ScriptPeer(Scenario scenario, Record& record, FindPeer find)
    : scenario_(std::move(scenario)), record_(record), find_(std::move(find)) {
    // The live match runs at its own rate; Metadata and `every tick` follow it.
    if (scenario_.settings.live) scenario_.settings.tick_rate = LiveMatch::kTickRate;
}

// Defined here because the header only forward-declares LiveMatch, and destroying the unique_ptr
// in Connection needs the complete type.
ScriptPeer::~ScriptPeer() = default;

// Counts from now = 0, not from a client's connection, so all clients see the same count. With
// start 1000 and rate 64, now = 2.5 gives 1000 + 160 = 1160.
u128 ScriptPeer::tick_at(double now) const {
    return scenario_.settings.tick_start + static_cast<u128>(std::floor(now * scenario_.settings.tick_rate));
}

void ScriptPeer::connected(Peer& peer, double now) {
    ever_connected_ = true;
    Connection& c = connections_[peer.id()];
    c.id = peer.id();
    c.facts.user = static_cast<std::uint32_t>(peer.id());
    c.connected_at = now;
    record_.event(now, c.id, "connected");
    // Each connection gets its own seed: with live_seed 1, peer 1 plays seed 1 and peer 2 plays
    // seed 2.
    if (scenario_.settings.live)
        c.live = std::make_unique<LiveMatch>(scenario_.settings.live_seed + peer.id() - 1, c.facts.user,
                                             scenario_.settings.universe);
    for (std::size_t i = 0; i < scenario_.rules.size(); ++i) {
        const Rule& r = scenario_.rules[i];
        if (r.when == Rule::When::At) c.pending.push_back({i, now + r.seconds});
    }
}

// The payload is recorded before decoding, so one that does not decode still appears in the
// record, though it changes no state and triggers no rule. Facts are updated here, before any rule
// this packet queues can run.
void ScriptPeer::datagram(Peer& peer, std::span<const std::uint8_t> payload, double now) {
    record_.received(now, peer.id(), payload);
    auto it = connections_.find(peer.id());
    if (it == connections_.end()) return;
    Connection& c = it->second;
    auto decoded = packets::decode_client_packet(payload);
    if (!decoded) return;
    const ClientPackets& packet = *decoded;
    if (auto* login = std::get_if<ClientPackets::Login>(&packet.value)) {
        c.facts.name = login->username;
        c.facts.token = login->game_token;
    } else if (auto* join = std::get_if<ClientPackets::JoinTeam>(&packet.value)) {
        c.facts.faction = join->faction;
    } else if (auto* refit = std::get_if<ClientPackets::Refit>(&packet.value)) {
        c.facts.ship = refit->ship_type;
    } else if (auto* ping = std::get_if<ClientPackets::Ping>(&packet.value)) {
        // The delay is the same for every pong, so the queue stays in due order and poll need only
        // look at its front.
        if (scenario_.settings.pong) c.pongs.emplace_back(now + scenario_.settings.pong_delay, ping->value);
    }
    if (c.live) c.live->receive(packet);
    trigger(c, packet.value.index(), now);
}

void ScriptPeer::closed(Peer& peer, double now) {
    record_.event(now, peer.id(), "closed",
                  {{"datagrams_sent", peer.datagrams_sent()},
                   {"datagrams_waiting", peer.datagrams_waiting()},
                   {"datagrams_received", peer.datagrams_received()}});
    connections_.erase(peer.id());
}

void ScriptPeer::trigger(Connection& c, std::size_t packet, double now) {
    // Repetitions that this packet ends stop first, so a rule that both stops and starts on it
    // starts over.
    std::erase_if(c.pending, [&](const Pending& p) { return scenario_.rules[p.rule].until == packet; });
    for (std::size_t i = 0; i < scenario_.rules.size(); ++i) {
        const Rule& r = scenario_.rules[i];
        if (r.when == Rule::When::At || r.packet != packet) continue;
        // The insert fails if this rule has already fired on this connection, which limits it to
        // the first matching packet.
        if (r.when == Rule::When::Once && !c.once_done.insert(i).second) continue;
        // A repeating rule starts over from each trigger; a single send is queued per trigger.
        if (r.period > 0 || r.per_tick)
            std::erase_if(c.pending, [i](const Pending& p) { return p.rule == i; });
        c.pending.push_back({i, now + r.seconds});
    }
}

void ScriptPeer::poll(double now) {
    for (auto& [id, c] : connections_) {
        while (!c.pongs.empty() && c.pongs.front().first <= now) {
            send(c, ServerPackets{ServerPackets::Pong{c.pongs.front().second}}, now);
            c.pongs.pop_front();
        }
        if (c.live) {
            // Ticks owed since this client connected: 1.5 seconds at 64 Hz makes 96. If live_ticks
            // is 96 and due jumps to 400, live_ticks moves to 336 and only the last 64 ticks are
            // played.
            auto due = static_cast<std::uint64_t>(std::floor((now - c.connected_at) * LiveMatch::kTickRate));
            // After a long stall (a loaded machine) the match skips ahead instead of flooding.
            if (due > c.live_ticks + LiveMatch::kTickRate) c.live_ticks = due - LiveMatch::kTickRate;
            while (c.live_ticks < due) {
                ++c.live_ticks;
                const Settings& s = scenario_.settings;
                send(c, ServerPackets{ServerPackets::Metadata{s.version, LiveMatch::kTickRate, tick_at(now), s.universe}},
                     now);
                for (const auto& p : c.live->step()) send(c, p, now);
            }
        }
        // Rules run in time order; one that closes the connection or ends the server stops the rest.
        for (;;) {
            // Picks the earliest due entry. The strict comparison leaves ties to the entry queued
            // first.
            auto next = c.pending.end();
            for (auto p = c.pending.begin(); p != c.pending.end(); ++p)
                if (p->next <= now && (next == c.pending.end() || p->next < next->next)) next = p;
            if (next == c.pending.end()) break;
            const Rule& rule = scenario_.rules[next->rule];
            double period = rule.per_tick ? 1.0 / scenario_.settings.tick_rate : rule.period;
            ++next->sent;
            if (period > 0 && (rule.times == 0 || next->sent < rule.times)) {
                // Advances from the scheduled time rather than from now, so late polls do not add
                // up to drift: a 0.1 second rule due at 5.0 but polled at 5.03 is next due at 5.1.
                next->next += period;
                if (next->next < now - 1.0) next->next = now;  // no burst of catch-up sends after a stall
            } else {
                // Must come before run_rule, which may clear pending and leave next dangling. The
                // rule reference stays valid because it points into scenario_.
                c.pending.erase(next);
            }
            run_rule(c, rule, now);
            if (ended_ || !find_(c.id)) break;
        }
    }
}

void ScriptPeer::run_rule(Connection& c, const Rule& rule, double now) {
    const Action& a = rule.action;
    switch (a.kind) {
        case Action::Kind::End:
            ended_ = true;
            return;
        case Action::Kind::Silence:
            // The flag outlasts the two clears: packets arriving later can queue entries again,
            // and send_bytes then drops what they would send.
            c.silent = true;
            c.pending.clear();
            c.pongs.clear();
            return;
        case Action::Kind::Close: {
            std::uint64_t code = 0;
            if (auto it = a.args.find("code"); it != a.args.end()) code = std::stoull(it->second, nullptr, 0);
            if (Peer* peer = find_(c.id)) peer->close(code);
            return;
        }
        case Action::Kind::Raw:
            for (std::uint64_t i = 0; i < rule.burst; ++i) send_bytes(c, "raw", a.bytes, now);
            return;
        case Action::Kind::Send: {
            // Built when the rule runs, not when it was queued, so $ values reflect the client's
            // latest packets. All copies in a burst are identical.
            auto built = build_packet(a, c.facts, scenario_.settings, tick_at(now));
            if (auto* error = std::get_if<std::string>(&built)) {
                std::fprintf(stderr, "game-server: line %d: %s\n", rule.line, error->c_str());
                return;
            }
            for (std::uint64_t i = 0; i < rule.burst; ++i) send(c, std::get<ServerPackets>(built), now);
            return;
        }
    }
}

void ScriptPeer::send(Connection& c, const ServerPackets& packet, double now) {
    std::vector<std::uint8_t> bytes;
    encode(packet, bytes);
    send_bytes(c, server_packet_name(packet), bytes, now);
}

// The one way out to a client. A silenced or vanished connection returns early, so the record
// lists only payloads handed to the peer.
void ScriptPeer::send_bytes(Connection& c, std::string_view kind, std::span<const std::uint8_t> bytes, double now) {
    if (c.silent) return;
    Peer* peer = find_(c.id);
    if (!peer) return;
    peer->send(bytes);
    record_.sent(now, c.id, kind, bytes);
}

bool ScriptPeer::finished(double now) const {
    if (ended_ || now >= scenario_.settings.time_limit) return true;
    // Without ever_connected_, the empty map at startup would end the server before its first
    // client arrived.
    return scenario_.settings.end_on_close && ever_connected_ && connections_.empty();
}

}  // namespace game_server
