/*
 * Turns the text of a scenario into settings and timed rules, and later turns a rule's action into
 * a server packet. parse_scenario() splits each line into words; setting lines fill Settings,
 * while at, on and once lines become rules whose tail parse_action() reads. make_packet() serves
 * twice: as a trial with sample facts during parsing, and through build_packet() with the facts of
 * a real connection. Helpers report bad input by throwing Error, which the two public functions
 * catch and return as text.
 */
#include "testing/game-server/scenario.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "engine/ecs/reflect.hpp"

namespace game_server {

namespace sp = packets::server_packets;
using packets::ServerPackets;

namespace {

// The position is the variant index of the packet kind, used in both directions by
// client_packet_name() and client_packet_index(). The assertion below checks the count but not the
// order, so a swapped pair would go unnoticed by the compiler.
constexpr std::array<std::string_view, 23> kClientPacketNames{
    "Ping",      "CommandB", "JoinTeam",  "Detonate",  "CommandD",      "CommandShiftD", "Login",      "Chat",
    "Orbit",     "Refit",    "Repair",    "Command11", "SetCourse",     "SetSpeed",      "FirePhaser", "CommandF",
    "CommandShiftF", "CommandDown", "CommandUp", "Cloak", "Command20", "Shield", "SpatialForce"};
static_assert(kClientPacketNames.size() == std::variant_size_v<decltype(packets::ClientPackets::value)>);

// Internal to this code: it does not derive from std::exception, so it has to be caught by its own
// type before it leaves the public functions.
struct Error {
    std::string text;
};

// Splits a line into words: blanks separate, double quotes group, # outside quotes ends the line.
std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // in_word is kept apart from word.empty() so that a pair of quotes with nothing between them
    // still counts as an empty word.
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // A backslash is special only inside quotes, where it makes the next character
            // literal: this is how a quote or a backslash gets into a text.
            if (c == '\\' && i + 1 < line.size()) {
                word.push_back(line[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
            continue;
        }
        // Ends the line even in the middle of a word: a#b gives the word a.
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            if (in_word) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        // Quotes may open within a word and do not end it: name="Ann B" becomes the single word
        // name=Ann B.
        if (c == '"') quoted = true;
        else word.push_back(c);
    }
    if (quoted) throw Error{"unterminated quote"};
    if (in_word) words.push_back(std::move(word));
    return words;
}

// The range comes from T: 256 is refused for std::uint8_t. A minus sign is refused for the
// unsigned types, and so is anything left over after the digits, as in 12x.
template <class T>
T parse_uint(std::string_view text, std::string_view what, int base = 10) {
    T value = 0;
    // 0x1F is read as 31. A bare 0x is too short for this branch; it is then parsed as 0 with an x
    // left over, and so refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
        throw Error{std::string(what) + ": not a number in range: " + std::string(text)};
    return value;
}

// Decimal digits only; the 0x prefix that parse_uint() takes is refused here.
u128 parse_u128(std::string_view text, std::string_view what) {
    if (text.empty()) throw Error{std::string(what) + ": empty number"};
    u128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw Error{std::string(what) + ": not a number: " + std::string(text)};
        u128 next = value * 10 + static_cast<unsigned>(c - '0');
        // Overflow wraps around, and dividing back exposes it. The largest value ends in 455; with
        // a last digit of 6 next becomes 0, and 0 / 10 no longer equals value.
        if (next / 10 != value) throw Error{std::string(what) + ": number too large"};
        value = next;
    }
    return value;
}

double parse_double(std::string_view text, std::string_view what) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts inf and nan, which would upset later time arithmetic, so they are
    // refused here.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        throw Error{std::string(what) + ": not a number: " + std::string(text)};
    return value;
}

double parse_seconds(std::string_view text, std::string_view what) {
    double s = parse_double(text, what);
    if (s < 0) throw Error{std::string(what) + ": negative time"};
    return s;
}

sp::ServerVersion parse_version(std::string_view text) {
    sp::ServerVersion v;
    std::uint8_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((dot == std::string_view::npos) != (i == 2)) throw Error{"version: expected A.B.C"};
        *parts[i] = parse_uint<std::uint8_t>(text.substr(0, dot), "version");
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return v;
}

template <class E>
E parse_enum(std::string_view text, std::string_view what) {
    if (auto v = engine::variant_from_name<E>(text)) return *v;
    std::string names;
    // Lists the valid names, so the message alone is enough to correct the scenario.
    for (auto v : engine::variants<E>()) names += (names.empty() ? "" : ", ") + std::string(engine::variant_name(v));
    throw Error{std::string(what) + ": unknown value " + std::string(text) + " (one of " + names + ")"};
}

bool parse_bool(std::string_view text, std::string_view what) {
    if (text == "on" || text == "true" || text == "1") return true;
    if (text == "off" || text == "false" || text == "0") return false;
    throw Error{std::string(what) + ": expected on or off, got " + std::string(text)};
}

// The words are joined before pairing, so spacing is free: "06 03 61" and "060361" both give three
// bytes. No words at all give an empty payload.
std::vector<std::uint8_t> parse_hex(const std::vector<std::string>& words) {
    std::string digits;
    for (const auto& w : words) digits += w;
    if (digits.size() % 2) throw Error{"raw: odd number of hex digits"};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(parse_uint<std::uint8_t>(std::string_view(digits).substr(i, 2), "raw", 16));
    return bytes;
}

// The key=value arguments of one action, with $ values filled in; every key must be used.
class Args {
public:
    // Values are substituted up front, so the readers below see final text and an unknown $ name
    // fails even if its key is never read.
    Args(const std::map<std::string, std::string>& args, const ConnectionFacts& facts) : facts_(facts) {
        for (const auto& [k, v] : args) values_[k] = substitute(v);
    }

    // The other readers go through here, and this is what marks a key as used for finish().
    // Reading values_ directly would make a valid key look unknown.
    std::optional<std::string> text(const std::string& key) {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        used_.insert(key);
        return it->second;
    }
    template <class T>
    void uint(const std::string& key, T& out) {
        // A missing key leaves `out` alone, so whatever the caller stored before is the default.
        // The same holds for the readers below.
        if (auto v = text(key)) out = parse_uint<T>(*v, key);
    }
    void real(const std::string& key, float& out) {
        if (auto v = text(key)) out = static_cast<float>(parse_double(*v, key));
    }
    template <class E>
    void enumeration(const std::string& key, E& out) {
        if (auto v = text(key)) out = parse_enum<E>(*v, key);
    }
    void string(const std::string& key, std::string& out) {
        if (auto v = text(key)) out = *v;
    }
    void position(sp::Position& out) {
        real("x", out.x);
        real("y", out.y);
    }
    // Call it after the last read: a key not asked for by then is taken for a mistake. A misspelt
    // armie=5 on a planet is reported instead of silently ignored.
    void finish(std::string_view action) const {
        for (const auto& [k, v] : values_)
            if (!used_.count(k)) throw Error{std::string(action) + ": unknown key " + k};
    }

private:
    std::string substitute(const std::string& v) const {
        // Only a whole value is replaced: $name is, while Hello $name stays as written.
        if (v == "$user") return std::to_string(facts_.user);
        if (v == "$name") return facts_.name;
        if (v == "$token") return facts_.token;
        if (v == "$faction") return std::string(engine::variant_name(facts_.faction));
        if (v == "$ship") return std::string(engine::variant_name(facts_.ship));
        // A value that begins with $ is thus always a reference; literal text cannot start with
        // it.
        if (!v.empty() && v[0] == '$') throw Error{"unknown value " + v};
        return v;
    }
    // A reference, so the facts must outlive this object.
    const ConnectionFacts& facts_;
    std::map<std::string, std::string> values_;
    std::set<std::string> used_;
};

// Each branch works in the same order: defaults from the facts or settings where there are any,
// then the keys given, then finish() at the end. Keys must be read before that call, and a new key
// needs only a reader in its branch.
ServerPackets make_packet(const Action& action, const ConnectionFacts& facts, const Settings& settings, u128 tick) {
    Args a(action.args, facts);
    const std::string& n = action.name;
    ServerPackets p;
    if (n == "metadata") {
        // Starts from the settings and the current tick, so a plain "metadata" describes the
        // server as configured, and keys can make it differ on purpose.
        ServerPackets::Metadata m{settings.version, settings.tick_rate, tick, settings.universe};
        if (auto v = a.text("tick")) m.tick_count = parse_u128(*v, "tick");
        a.uint("tick-rate", m.tick_rate);
        if (auto v = a.text("version")) m.version = parse_version(*v);
        a.uint("width", m.universe_size.x);
        a.uint("height", m.universe_size.y);
        p.value = m;
    } else if (n == "player") {
        ServerPackets::Player m;
        // Both ids default to the receiving user, so a plain "player" describes the client to
        // itself. Another player needs id, and usually name, while receiver stays.
        m.user_info.id = facts.user;
        m.receiver_id = facts.user;
        m.user_info.name = facts.name;
        a.uint("id", m.user_info.id);
        a.uint("receiver", m.receiver_id);
        a.string("name", m.user_info.name);
        a.enumeration("faction", m.user_info.faction);
        a.uint("kills", m.kills_total);
        a.uint("deaths", m.deaths_total);
        a.uint("wins", m.wins_total);
        a.uint("losses", m.match_losses_total);
        p.value = m;
    } else if (n == "planet") {
        ServerPackets::Planet m;
        a.uint("id", m.id);
        a.position(m.position);
        a.uint("flags", m.flags);
        a.enumeration("faction", m.faction);
        a.uint("armies", m.armies);
        a.string("name", m.name);
        p.value = m;
    } else if (n == "own-ship") {
        ServerPackets::OwnShip m;
        // The user defaults to the receiver here. other-ship and hidden-ship have no such default
        // and take the user from the key alone.
        m.user_id = facts.user;
        a.uint("id", m.id);
        a.uint("user", m.user_id);
        a.enumeration("type", m.shiptype);
        a.uint("status", m.shipstatus);
        a.position(m.position);
        a.real("direction", m.direction);
        a.real("kills", m.kills);
        a.real("damage", m.damage_dealt);
        a.uint("energy", m.energy_percent);
        a.real("velocity", m.velocity);
        a.uint("velocity-percent", m.velocity_percent);
        a.uint("max-velocity", m.max_velocity);
        a.uint("shield", m.shield_percent);
        a.uint("hull", m.hull_percent);
        a.uint("engine-heat", m.engine_heat_percent);
        a.uint("torpedo-heat", m.torpedo_heat_percent);
        a.uint("phaser-heat", m.phaser_heat_percent);
        a.uint("armies", m.armies);
        a.uint("armies-percent", m.armies_percent);
        a.uint("scan", m.scan_range);
        a.uint("cloak-scan", m.cloak_scan_range);
        p.value = m;
    } else if (n == "other-ship") {
        ServerPackets::OtherShip m;
        a.uint("id", m.id);
        a.uint("user", m.user_id);
        a.enumeration("type", m.shiptype);
        a.uint("status", m.shipstatus);
        a.position(m.position);
        a.real("direction", m.direction);
        a.real("kills", m.kills);
        a.real("velocity", m.velocity);
        a.uint("shield", m.shield_percent);
        a.uint("armies", m.armies);
        p.value = m;
    } else if (n == "hidden-ship") {
        ServerPackets::HiddenShip m;
        a.uint("id", m.id);
        a.uint("user", m.user_id);
        a.enumeration("type", m.shiptype);
        a.uint("status", m.shipstatus);
        a.real("kills", m.kills);
        a.uint("armies", m.armies);
        p.value = m;
    } else if (n == "torpedo") {
        ServerPackets::Torpedo m;
        a.uint("id", m.id);
        a.uint("lifetime", m.lifetime);
        a.enumeration("status", m.status);
        a.enumeration("faction", m.faction);
        a.uint("owner", m.owner_ship_id);
        a.position(m.position);
        a.real("direction", m.direction);
        a.real("velocity", m.velocity);
        if (auto v = a.text("plasma")) m.is_plasma = parse_bool(*v, "plasma");
        p.value = m;
    } else if (n == "phaser") {
        ServerPackets::Phaser m;
        a.uint("id", m.id);
        a.uint("lifetime", m.lifetime);
        a.position(m.position);
        a.uint("owner", m.owner_id);
        p.value = m;
    } else if (n == "beam") {
        ServerPackets::SpatialForceBeam m;
        a.uint("id", m.id);
        a.uint("lifetime", m.lifetime);
        a.position(m.position);
        a.uint("owner", m.owner_id);
        a.enumeration("kind", m.kind);
        p.value = m;
    } else if (n == "message") {
        ServerPackets::Message m;
        a.string("text", m.text);
        a.enumeration("faction", m.faction);
        p.value = m;
    } else if (n == "announcement") {
        ServerPackets::Announcement m;
        a.string("text", m.text);
        a.real("hold", m.hold_secs);
        a.real("fade", m.fade_secs);
        p.value = m;
    } else if (n == "server-version") {
        // The one packet whose value is a bare word. Keys are still refused, because none is read
        // before finish().
        if (action.words.size() != 1) throw Error{"server-version: expected one version A.B.C"};
        p.value = ServerPackets::ServerVersion{parse_version(action.words[0])};
    } else {
        throw Error{"unknown action " + n};
    }
    a.finish(n);
    return p;
}

// `at` is the index of the action's name; whatever follows belongs to the action, which is why it
// comes last in a rule.
Action parse_action(const std::vector<std::string>& words, std::size_t at) {
    if (at >= words.size()) throw Error{"missing action"};
    Action action;
    action.name = words[at];
    std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(at + 1), words.end());
    // Handled before the key=value split, since the remaining words are hex digits.
    if (action.name == "raw") {
        action.kind = Action::Kind::Raw;
        action.bytes = parse_hex(rest);
        return action;
    }
    if (action.name == "silence" || action.name == "end") {
        if (!rest.empty()) throw Error{action.name + ": takes no arguments"};
        action.kind = action.name == "end" ? Action::Kind::End : Action::Kind::Silence;
        return action;
    }
    for (const auto& w : rest) {
        // Splits at the first '=', so a value may contain more of them: text=a=b gives the key
        // text and the value a=b.
        auto eq = w.find('=');
        if (eq == std::string::npos) {
            action.words.push_back(w);
            continue;
        }
        // emplace() does not overwrite, so a repeated key shows up as a failed insertion.
        if (!action.args.emplace(w.substr(0, eq), w.substr(eq + 1)).second)
            throw Error{action.name + ": key given twice: " + w.substr(0, eq)};
    }
    if (action.name == "close") {
        action.kind = Action::Kind::Close;
        for (const auto& [k, v] : action.args)
            if (k != "code") throw Error{"close: unknown key " + k};
        if (!action.words.empty()) throw Error{"close: unexpected word " + action.words[0]};
        // The result is dropped: this only makes a bad code fail at start-up. close does not pass
        // through make_packet(), so the check is needed here, and $ values are not available for
        // it.
        if (auto it = action.args.find("code"); it != action.args.end()) parse_uint<std::uint64_t>(it->second, "code");
        return action;
    }
    if (action.name != "server-version" && !action.words.empty())
        throw Error{action.name + ": expected key=value, got " + action.words[0]};
    // Checked now with sample facts so that a wrong key or value stops the server at start-up.
    make_packet(action, ConnectionFacts{}, Settings{}, 0);
    return action;
}

}  // namespace

// An index past the table gives "Unknown" rather than reading out of bounds.
std::string_view client_packet_name(std::size_t index) {
    return index < kClientPacketNames.size() ? kClientPacketNames[index] : std::string_view("Unknown");
}

// Exact, case-sensitive match. The index is comparable with the variant index of a decoded packet.
std::optional<std::size_t> client_packet_index(std::string_view name) {
    for (std::size_t i = 0; i < kClientPacketNames.size(); ++i)
        if (kClientPacketNames[i] == name) return i;
    return std::nullopt;
}

// Can still fail after a successful parse, because the real facts replace the sample ones. The
// caller must look at which alternative came back.
std::variant<ServerPackets, std::string> build_packet(const Action& action, const ConnectionFacts& facts,
                                                      const Settings& settings, u128 tick) {
    try {
        return make_packet(action, facts, settings, tick);
    } catch (const Error& e) {
        return e.text;
    }
}

// Stops at the first bad line and returns its message; a partly read scenario is never handed out.
std::variant<Scenario, std::string> parse_scenario(std::string_view text) {
    Scenario scenario;
    Settings& s = scenario.settings;
    std::set<std::string> seen;
    int number = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so the number in messages and in
        // Rule::line is the one an editor shows.
        ++number;
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        try {
            auto words = split(line);
            if (words.empty()) continue;
            const std::string& head = words[0];
            // Checks the number of values after the directive. It must run before words[1] or
            // words[2] is read.
            auto arg = [&](std::size_t count) {
                if (words.size() != count + 1)
                    throw Error{head + ": expected " + std::to_string(count) + " value" + (count == 1 ? "" : "s")};
            };
            // Rules may repeat; a setting may appear once, so that a later line cannot quietly
            // override an earlier one.
            bool setting = head != "at" && head != "on" && head != "once";
            if (setting && !seen.insert(head).second) throw Error{head + ": given twice"};
            if (head == "tick-rate") {
                arg(1);
                s.tick_rate = parse_uint<std::uint8_t>(words[1], head);
                if (s.tick_rate == 0) throw Error{"tick-rate: must be 1 to 255"};
            } else if (head == "tick-start") {
                arg(1);
                s.tick_start = parse_u128(words[1], head);
            } else if (head == "version") {
                arg(1);
                s.version = parse_version(words[1]);
            } else if (head == "universe") {
                arg(2);
                s.universe = {parse_uint<std::uint32_t>(words[1], head), parse_uint<std::uint32_t>(words[2], head)};
            } else if (head == "pong") {
                arg(1);
                // Takes a switch or a delay. A number sets the delay and leaves the switch at its
                // default, and as settings cannot repeat, a file gives one or the other.
                if (words[1] == "on" || words[1] == "off") s.pong = words[1] == "on";
                else s.pong_delay = parse_seconds(words[1], head);
            } else if (head == "time-limit") {
                arg(1);
                s.time_limit = parse_seconds(words[1], head);
            } else if (head == "end-on-close") {
                arg(1);
                s.end_on_close = parse_bool(words[1], head);
            } else if (head == "silent") {
                arg(0);
                s.silent = true;
            } else if (head == "live") {
                s.live = true;
                for (std::size_t i = 1; i < words.size(); ++i) {
                    if (words[i].rfind("seed=", 0) != 0) throw Error{"live: unknown argument " + words[i]};
                    // Skips the five characters of "seed=". If the argument is repeated, the last
                    // one counts.
                    s.live_seed = parse_uint<std::uint64_t>(words[i].substr(5), "seed");
                }
            } else if (!setting) {
                // The parts of a rule are read left to right by moving i, so their order is fixed:
                // trigger, every with times and until, burst, action. "once Login after 0.5 every
                // tick burst 2 planet id=3" gives packet 6, seconds 0.5, per_tick and burst 2, and
                // leaves i at 8, the word planet.
                Rule rule;
                rule.line = number;
                std::size_t i = 1;
                if (words.size() < 2) throw Error{head + ": missing " + (head == "at" ? "seconds" : "packet kind")};
                if (head == "at") {
                    rule.when = Rule::When::At;
                    rule.seconds = parse_seconds(words[i++], "at");
                } else {
                    rule.when = head == "on" ? Rule::When::On : Rule::When::Once;
                    auto index = client_packet_index(words[i]);
                    if (!index) throw Error{head + ": unknown client packet " + words[i]};
                    rule.packet = *index;
                    ++i;
                    if (i < words.size() && words[i] == "after") {
                        if (++i >= words.size()) throw Error{"after: missing seconds"};
                        // The same field as for "at", with another meaning: here it is a delay
                        // counted from the packet, there a point in time.
                        rule.seconds = parse_seconds(words[i++], "after");
                    }
                }
                if (i < words.size() && words[i] == "every") {
                    // Steps over the keyword and makes sure a value follows before it is read. The
                    // options below use the same pattern.
                    if (++i >= words.size()) throw Error{"every: missing seconds"};
                    if (words[i] == "tick") rule.per_tick = true;
                    else rule.period = parse_seconds(words[i], "every");
                    // Negative values were already refused by parse_seconds(), so this catches
                    // zero, which would repeat without time passing.
                    if (!rule.per_tick && rule.period <= 0) throw Error{"every: the period must be positive"};
                    ++i;
                    // times must precede until, and both belong to every. In another order the
                    // word is taken for the action's name and refused as such.
                    if (i < words.size() && words[i] == "times") {
                        if (++i >= words.size()) throw Error{"times: missing count"};
                        rule.times = parse_uint<std::uint64_t>(words[i++], "times");
                        if (rule.times == 0) throw Error{"times: must be at least 1"};
                    }
                    if (i < words.size() && words[i] == "until") {
                        if (++i >= words.size()) throw Error{"until: missing packet kind"};
                        auto index = client_packet_index(words[i]);
                        if (!index) throw Error{"until: unknown client packet " + words[i]};
                        rule.until = *index;
                        ++i;
                    }
                }
                if (i < words.size() && words[i] == "burst") {
                    if (++i >= words.size()) throw Error{"burst: missing count"};
                    rule.burst = parse_uint<std::uint64_t>(words[i++], "burst");
                    if (rule.burst == 0) throw Error{"burst: must be at least 1"};
                }
                // Takes the remaining words, so an option placed after the action's name is read
                // as one of its arguments.
                rule.action = parse_action(words, i);
                scenario.rules.push_back(std::move(rule));
            } else {
                throw Error{"unknown directive " + head};
            }
        } catch (const Error& e) {
            return "line " + std::to_string(number) + ": " + e.text;
        }
    }
    // A live match is played for a while: half an hour unless the file says otherwise.
    if (s.live && !seen.count("time-limit")) s.time_limit = 1800.0;
    return scenario;
}

}  // namespace game_server
