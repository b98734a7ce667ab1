// Both packet types, byte for byte: every variant, the errors of malformed payloads, round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "hex.hpp"
#include "packets/client_packets.hpp"
#include "packets/server_packets.hpp"

using namespace packets;
using model::faction::Faction;
using model::ship::ShipType;
using model::torpedo::TorpedoStatus;
using S = ServerPackets;
using C = ClientPackets;

namespace {

// The argument's type selects the `encode` overload. Returning hex text rather than bytes makes a
// failed comparison readable.
template <class P>
std::string encoded(const P& packet) {
    std::vector<std::uint8_t> out;
    encode(packet, out);
    return to_hex(out);
}

// The rows below expect the bit pattern 7FC00000, sent low byte first as 00 00 C0 7F.
const float f32_nan = std::numeric_limits<float>::quiet_NaN();
const double f64_nan = std::numeric_limits<double>::quiet_NaN();
const u128 u128_max = ~u128{0};

// `bytes` is compared as text with the output of `to_hex` and is also parsed as decoder input, so
// it has to follow that spacing and uppercase.
struct ServerCase {
    ServerPackets packet;
    const char* bytes;
};

struct ClientCase {
    ClientPackets packet;
    const char* bytes;
};

// The order of the rows matters: DecodedFieldsLandWhereTheyBelong picks the OwnShip row by its
// position, 11. Put new rows after it or adjust that index.
std::vector<ServerCase> server_cases() {
    // The run of percent bytes holds 1 to 5, then armies 255 and 6, so a swap among them changes
    // the bytes. max_velocity 251 is the smallest value that needs three bytes, and
    // cloak_scan_range 250 is the largest that fits in one.
    S::OwnShip own{.id = 42, .user_id = 7, .shiptype = ShipType::Starbase, .shipstatus = 0x0205,
                   .position = {1.0f, -0.0f}, .direction = 90.0f, .kills = 2.5f, .damage_dealt = f32_nan,
                   .energy_percent = 100, .velocity = 2.0f, .velocity_percent = 50, .max_velocity = 251,
                   .shield_percent = 1, .hull_percent = 2, .engine_heat_percent = 3, .torpedo_heat_percent = 4,
                   .phaser_heat_percent = 5, .armies = 255, .armies_percent = 6, .scan_range = 65535,
                   .cloak_scan_range = 250};
    // The first byte of each row is the variant index. The numbers sit on the borders of the
    // length forms: 250 is FA, 65535 is FB FF FF, 65536 is FC 00 00 01 00. The second Message has
    // four characters but a length of 06, because two of them take two bytes each.
    return {
        {{S::Pong{1.5}}, "00 00 00 00 00 00 00 F8 3F"},
        {{S::Pong{-0.0}}, "00 00 00 00 00 00 00 00 80"},
        {{S::Pong{f64_nan}}, "00 00 00 00 00 00 00 F8 7F"},
        {{S::Metadata{{0, 4, 0}, 30, 1000, {100000, 100000}}},
         "01 00 04 00 1E FB E8 03 FC A0 86 01 00 FC A0 86 01 00"},
        {{S::Metadata{{255, 254, 253}, 255, u128_max, {0xFFFFFFFFu, 0}}},
         "01 FF FE FD FF FE FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FC FF FF FF FF 00"},
        {{S::Metadata{{0, 0, 1}, 64, static_cast<u128>(1) << 64, {251, 65536}}},
         "01 00 00 01 40 FE 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 FB FB 00 FC 00 00 01 00"},
        {{S::Message{"", Faction::Team1}}, "02 00 00"},
        {{S::Message{"gr\xC3\xBC\xC3\x9F", Faction::Unknown}}, "02 06 67 72 C3 BC C3 9F 05"},
        {{S::Player{7, {7, "ab", Faction::Team4}, 0, 250, 65535, 65536}},
         "03 07 07 02 61 62 03 00 FA FB FF FF FC 00 00 01 00"},
        {{S::Player{251, {0xFFFFFFFFu, "", Faction::Neutral}, 0xFFFFFFFFu, 1, 2, 3}},
         "03 FB FB 00 FC FF FF FF FF 00 04 FC FF FF FF FF 01 02 03"},
        {{S::Planet{3, {100.0f, -1.0f}, 0x0C, Faction::Team2, 12, "Earth"}},
         "04 03 00 00 C8 42 00 00 80 BF 0C 01 0C 05 45 61 72 74 68"},
        {{own},
         "05 2A 07 05 FB 05 02 00 00 80 3F 00 00 00 80 00 00 B4 42 00 00 20 40 00 00 C0 7F 64 00 00 00 40 32 "
         "FB FB 00 01 02 03 04 05 FF 06 FB FF FF FA"},
        {{S::OtherShip{9, 8, ShipType::Destroyer, 0x0100, {0.5f, 0.5f}, 359.0f, 0.0f, -1.0f, 80, 0}},
         "06 09 08 01 FB 00 01 00 00 00 3F 00 00 00 3F 00 80 B3 43 00 00 00 00 00 00 80 BF 50 00"},
        {{S::HiddenShip{7, 3, ShipType::Cruiser, 0x0200, 1.0f, 2}}, "07 07 03 03 FB 00 02 00 00 80 3F 02"},
        {{S::Phaser{11, 1500, {1.0f, 2.0f}, 42}}, "08 0B FB DC 05 00 00 80 3F 00 00 00 40 2A"},
        {{S::Phaser{0, ~std::uint64_t{0}, {0.0f, 0.0f}, 0}},
         "08 00 FD FF FF FF FF FF FF FF FF 00 00 00 00 00 00 00 00 00"},
        {{S::SpatialForceBeam{12, 250, {0.0f, 1.0f}, 42, SpatialForceKind::Pressure}},
         "09 0C FA 00 00 00 00 00 00 80 3F 2A 01"},
        {{S::Torpedo{13, 4294967296ull, TorpedoStatus::Exploded, Faction::Team3, 42, {1.0f, 1.0f}, 180.0f, 3.0f,
                     true}},
         "0A 0D FD 00 00 00 00 01 00 00 00 03 02 2A 00 00 80 3F 00 00 80 3F 00 00 34 43 00 00 40 40 01"},
        {{S::ServerVersion{{0, 5, 1}}}, "0B 00 05 01"},
        {{S::Announcement{"Match starts", 3.0f, 1.5f}},
         "0C 0C 4D 61 74 63 68 20 73 74 61 72 74 73 00 00 40 40 00 00 C0 3F"},
    };
}

// Commands without fields encode to the index byte alone, such as 01 for CommandB. Enum fields add
// one byte, so joining Team3 is 02 02.
std::vector<ClientCase> client_cases() {
    return {
        {{C::Ping{1.5}}, "00 00 00 00 00 00 00 F8 3F"},
        {{C::Ping{-0.0}}, "00 00 00 00 00 00 00 00 80"},
        {{C::CommandB{}}, "01"},
        {{C::JoinTeam{Faction::Team3}}, "02 02"},
        {{C::Detonate{}}, "03"},
        {{C::CommandD{}}, "04"},
        {{C::CommandShiftD{}}, "05"},
        {{C::Login{"ab", "xyz", {0, 4, 0}}}, "06 02 61 62 03 78 79 7A 00 04 00"},
        {{C::Login{"", "", {255, 255, 255}}}, "06 00 00 FF FF FF"},
        {{C::Chat{"\xE2\x82\xAC", Faction::Neutral}}, "07 03 E2 82 AC 04"},
        {{C::Orbit{}}, "08"},
        {{C::Refit{ShipType::Starbase}}, "09 05"},
        {{C::Repair{}}, "0A"},
        {{C::Command11{}}, "0B"},
        {{C::SetCourse{-0.0f}}, "0C 00 00 00 80"},
        {{C::SetSpeed{2.0f}}, "0D 00 00 00 40"},
        {{C::FirePhaser{1.0f, f32_nan}}, "0E 00 00 80 3F 00 00 C0 7F"},
        {{C::CommandF{90.0f}}, "0F 00 00 B4 42"},
        {{C::CommandShiftF{-1.0f, std::numeric_limits<float>::infinity()}}, "10 00 00 80 BF 00 00 80 7F"},
        {{C::CommandDown{}}, "11"},
        {{C::CommandUp{}}, "12"},
        {{C::Cloak{}}, "13"},
        {{C::Command20{}}, "14"},
        {{C::Shield{}}, "15"},
        {{C::SpatialForce{0.0f, 1.0f, SpatialForceKind::Pressure}}, "16 00 00 00 00 00 00 80 3F 01"},
        {{C::SpatialForce{0.0f, 0.0f, SpatialForceKind::Tractor}}, "16 00 00 00 00 00 00 00 00 00"},
    };
}

}  // namespace

TEST(ServerPackets, EncodeAndDecodeByteForByte) {
    // One flag per alternative, sized from the variant itself, so a newly added message is noticed
    // without touching this test.
    std::vector<bool> seen(std::variant_size_v<decltype(ServerPackets::value)>);
    for (const auto& c : server_cases()) {
        // Adds the row's bytes to a failure message, which would otherwise not tell which row
        // failed.
        SCOPED_TRACE(c.bytes);
        seen[c.packet.value.index()] = true;
        EXPECT_EQ(encoded(c.packet), c.bytes);
        // Decodes the written-out bytes, not the encoder's output, so a mistake made alike in both
        // directions still shows.
        const auto decoded = decode_server_packet(hex(c.bytes));
        // ASSERT leaves the test here on failure, because the lines below dereference the decoded
        // value, which an error result does not have.
        ASSERT_TRUE(decoded.ok()) << decoded.error().message();
        EXPECT_EQ(decoded->value.index(), c.packet.value.index());
        // ServerPackets compares bit for bit, which is why the rows with NaN can pass and why -0.0
        // would not match 0.0.
        EXPECT_TRUE(*decoded == c.packet);
    }
    // Fails for an alternative that no row covers, so adding one to ServerPackets requires a row
    // in `server_cases`.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for variant " << i;
}

TEST(ClientPackets, EncodeAndDecodeByteForByte) {
    std::vector<bool> seen(std::variant_size_v<decltype(ClientPackets::value)>);
    for (const auto& c : client_cases()) {
        SCOPED_TRACE(c.bytes);
        seen[c.packet.value.index()] = true;
        EXPECT_EQ(encoded(c.packet), c.bytes);
        // The same two-way check as for the server, with the client's decoder.
        const auto decoded = decode_client_packet(hex(c.bytes));
        ASSERT_TRUE(decoded.ok()) << decoded.error().message();
        EXPECT_TRUE(*decoded == c.packet);
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no case for variant " << i;
}

TEST(ServerPackets, DecodedFieldsLandWhereTheyBelong) {
    // Row 11 is the OwnShip case. If the table shifts, `std::get` below throws for a different
    // alternative instead of checking wrong fields.
    const auto own = decode_server_packet(hex(server_cases()[11].bytes));
    ASSERT_TRUE(own.ok());
    const auto& ship = std::get<S::OwnShip>(own->value);
    EXPECT_EQ(ship.id, 42u);
    EXPECT_EQ(ship.user_id, 7u);
    EXPECT_EQ(ship.shiptype, ShipType::Starbase);
    EXPECT_EQ(ship.shipstatus, 0x0205);
    EXPECT_EQ(ship.position.x, 1.0f);
    // -0.0 equals 0.0 in an ordinary comparison, so the sign bit is tested directly.
    EXPECT_TRUE(std::signbit(ship.position.y));
    EXPECT_EQ(ship.direction, 90.0f);
    EXPECT_EQ(ship.kills, 2.5f);
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(ship.damage_dealt));
    EXPECT_EQ(ship.velocity, 2.0f);
    EXPECT_EQ(ship.max_velocity, 251);
    EXPECT_EQ(ship.armies, 255);
    EXPECT_EQ(ship.scan_range, 65535);
    EXPECT_EQ(ship.cloak_scan_range, 250);

    // Splits into index 03, receiver 07, user 07, text 02 61 62, faction 03, then the totals 00,
    // FA, FB FF FF and FC 00 00 01 00, one for each of the four shortest length forms.
    const auto player = decode_server_packet(hex("03 07 07 02 61 62 03 00 FA FB FF FF FC 00 00 01 00"));
    ASSERT_TRUE(player.ok());
    const auto& p = std::get<S::Player>(player->value);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(p.user_info, (UserInfo{7, "ab", Faction::Team4}));
    EXPECT_EQ(p.kills_total, 0u);
    EXPECT_EQ(p.deaths_total, 250u);
    EXPECT_EQ(p.wins_total, 65535u);
    EXPECT_EQ(p.match_losses_total, 65536u);
}

TEST(ServerPackets, AcceptLongerIntegerFormsAndIgnoreTrailingBytes) {
    // Phaser with id FB 05 00, lifetime FC 05 00 00 00 and owner FD 2A 00 .. 00, then junk.
    const auto decoded = decode_server_packet(
        hex("08 FB 05 00 FC 05 00 00 00 00 00 80 3F 00 00 00 40 FC 2A 00 00 00 FF FF FF"));
    // The encoder would write 5 as a single 05, but the reader also takes the two-byte and
    // four-byte forms. The owner FC 2A 00 00 00 reads as 42, and the three FF bytes behind it stay
    // unread.
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_TRUE(*decoded == (ServerPackets{S::Phaser{5, 5, {1.0f, 2.0f}, 42}}));

    // The variant index and an enum index in a long form.
    const auto message = decode_server_packet(hex("FB 02 00 01 41 FC 03 00 00 00"));
    // FB 02 00 selects Message, 01 41 is the text "A", and FC 03 00 00 00 is index 3, Team4.
    ASSERT_TRUE(message.ok()) << message.error().message();
    EXPECT_TRUE(*message == (ServerPackets{S::Message{"A", Faction::Team4}}));

    // Shield has no fields, so decoding ends after the index 15 and the other three bytes are
    // ignored.
    const auto shield = decode_client_packet(hex("15 00 01 02"));
    ASSERT_TRUE(shield.ok());
    EXPECT_TRUE(*shield == ClientPackets{C::Shield{}});
}

TEST(ServerPackets, MalformedPayloadsFailWithTheirErrorKind) {
    using E = WireDecodeError;
    // Each row expects the exact error, numbers included. In 01 00 04 00 1E FE 00 the marker FE
    // asks for sixteen bytes and one is there, so 15 are missing. The index 0D is 13, one past the
    // last of 13 alternatives. The row whose length is eight FF bytes must fail by comparison with
    // the remaining input, before a string of that size is created.
    const std::vector<std::pair<const char*, WireDecodeError>> cases = {
        {"", E::truncated(1)},
        {"0D", E::bad_variant(13, 13)},
        {"FB 0D 00", E::bad_variant(13, 13)},
        {"FC FF FF FF FF", E::bad_variant(0xFFFFFFFFu, 13)},
        {"FD 00 00 00 00 00 00 00 00", E::bad_integer_marker(32, 64)},
        {"FF", E::bad_integer_marker(32, 0)},
        {"00 00 00 00 00 00 00 F8", E::truncated(1)},
        {"00", E::truncated(8)},
        {"01 00 04 00 1E", E::truncated(1)},
        {"01 00 04 00 1E FF", E::bad_integer_marker(128, 0)},
        {"01 00 04 00 1E FE 00", E::truncated(15)},
        {"01 00 04 00 1E 00 FD 00 00 00 00 00 00 00 00 00", E::bad_integer_marker(32, 64)},
        {"01 00 04 00 1E 00 00 FC 01 02", E::truncated(2)},
        {"02 03 61 62", E::truncated(1)},
        {"02 FD FF FF FF FF FF FF FF FF", E::truncated(~std::uint64_t{0})},
        {"02 FE 00", E::bad_integer_marker(64, 128)},
        {"02 01 FF 00", E::bad_utf8()},
        {"02 03 ED A0 80 00", E::bad_utf8()},
        {"02 00 06", E::bad_variant(6, 6)},
        {"02 00 FB 06 00", E::bad_variant(6, 6)},
        {"02 00", E::truncated(1)},
        {"03 07 07 02 61 62 06", E::bad_variant(6, 6)},
        {"03 07 07 02 C3 28 00", E::bad_utf8()},
        {"04 03 00 00 C8 42 00 00 80 BF 0C 09", E::bad_variant(9, 6)},
        {"05 2A 07 06", E::bad_variant(6, 6)},
        {"05 2A 07 05 FC 00 00 00 00", E::bad_integer_marker(16, 32)},
        {"06 09 08 01 FB 00 01 00 00 00 3F", E::truncated(4)},
        {"07 07 03 03 FB 00 02 00 00 80 3F", E::truncated(1)},
        {"08 0B FE", E::bad_integer_marker(64, 128)},
        {"09 0C FA 00 00 00 00 00 00 80 3F 2A 02", E::bad_variant(2, 2)},
        {"0A 0D 00 04", E::bad_variant(4, 4)},
        {"0A 0D FD 00 00 00 00 01 00 00 00 03 06", E::bad_variant(6, 6)},
        {"0A 0D FD 00 00 00 00 01 00 00 00 03 02 2A 00 00 80 3F 00 00 80 3F 00 00 34 43 00 00 40 40 02",
         E::bad_bool(2)},
        {"0A 0D FD 00 00 00 00 01 00 00 00 03 02 2A 00 00 80 3F 00 00 80 3F 00 00 34 43 00 00 40 40",
         E::truncated(1)},
        {"0B 00 05", E::truncated(1)},
        {"0C 01 41 00 00 40 40", E::truncated(4)},
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(bytes);
        const auto decoded = decode_server_packet(hex(bytes));
        // A result that decoded would still return a default error, so the failure itself is
        // established before the error is compared.
        ASSERT_FALSE(decoded.ok());
        // Compares every member of the error, including those its kind does not use. These keep
        // their defaults on both sides.
        EXPECT_EQ(decoded.error(), error) << decoded.error().message();
    }
}

TEST(ClientPackets, MalformedPayloadsFailWithTheirErrorKind) {
    using E = WireDecodeError;
    // The same rules on the client's messages. 17 is 23, one past the last of 23 alternatives. 06
    // 05 61 declares five bytes of text and holds one, so four are missing. The lone 80 in the
    // Login row is a continuation byte with no lead byte.
    const std::vector<std::pair<const char*, WireDecodeError>> cases = {
        {"", E::truncated(1)},
        {"17", E::bad_variant(23, 23)},
        {"FF", E::bad_integer_marker(32, 0)},
        {"00 00 00", E::truncated(6)},
        {"02 06", E::bad_variant(6, 6)},
        {"02", E::truncated(1)},
        {"06 02 61 62 03 78 79 7A 00 04", E::truncated(1)},
        {"06 05 61", E::truncated(4)},
        {"06 01 80 00 00 00 00", E::bad_utf8()},
        {"07 00 07", E::bad_variant(7, 6)},
        {"09 06", E::bad_variant(6, 6)},
        {"0D 00 00 00", E::truncated(1)},
        {"0E 00 00 80 3F 00", E::truncated(3)},
        {"16 00 00 00 00 00 00 80 3F 02", E::bad_variant(2, 2)},
        {"16 00 00 00 00 00 00 80 3F", E::truncated(1)},
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(bytes);
        const auto decoded = decode_client_packet(hex(bytes));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), error) << decoded.error().message();
    }
}

namespace {

// Random packets of every variant, from a fixed seed, for round trips.
class RandomPackets {
public:
    // A seed repeats the same packets on one standard library. The distributions used below are
    // not specified to give equal results on another, so the packets may differ there.
    explicit RandomPackets(unsigned seed) : rng_(seed) {}

    template <class T>
    T any() {
        // The braces give defined starting values, and `fill` then replaces them; strings are
        // appended to, so they must start empty.
        T value{};
        fill(value);
        return value;
    }

    template <class P>
    P packet() {
        using V = decltype(P::value);
        // Each alternative is equally likely, whatever its size.
        const auto index = pick(std::variant_size_v<V>);
        // The index is known only at run time while types are fixed at compile time, so `make`
        // receives the list of all positions to match it against.
        return make<P>(index, std::make_index_sequence<std::variant_size_v<V>>{});
    }

private:
    template <class P, std::size_t... I>
    P make(std::size_t index, std::index_sequence<I...>) {
        // Starts as the first alternative. The fold below then assigns the one whose position
        // equals `index`, and the other terms draw no random numbers.
        P result;
        ((index == I ? (void)(result.value = any<std::variant_alternative_t<I, decltype(P::value)>>()) : (void)0), ...);
        return result;
    }

    // The distribution includes both ends, hence n - 1. `n` must be at least 1, since 0 would wrap
    // to the largest size.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Integers spread over every length form.
    template <class T>
    T integer() {
        const int bits = static_cast<int>(sizeof(T) * 8);
        // Draws the bit width first, so short values come up often. Uniform 64-bit values would
        // almost always need the longest form. Width 0 gives 0, and width 8 gives 0 to 255.
        const int width = std::uniform_int_distribution<int>(0, bits)(rng_);
        u128 v = (static_cast<u128>(rng_()) << 64) | rng_();
        // Shifting a 128-bit value by 128 is undefined, so at full width the mask is skipped and
        // all bits are kept.
        if (width < 128) v &= (static_cast<u128>(1) << width) - 1;
        return static_cast<T>(v);
    }

    template <class T>
    void fill(T& v) {
        // Must precede the integral branch, because bool also counts as an integral type.
        if constexpr (std::is_same_v<T, bool>) {
            v = pick(2) == 1;
        } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, u128>) {
            // u128 is named separately because `std::is_integral_v` may be false for it, depending
            // on the language mode.
            v = integer<T>();
        } else if constexpr (std::is_same_v<T, float>) {
            // Takes raw bits rather than a range of numbers, so NaN, infinities and tiny values
            // can occur. The round trip depends on the packets' bitwise comparison for this
            // reason.
            v = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
        } else if constexpr (std::is_same_v<T, double>) {
            v = std::bit_cast<double>(static_cast<std::uint64_t>(rng_()));
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Each piece is complete UTF-8 of one to four bytes, so any sequence of them is valid
            // and has to decode.
            static const char* pieces[] = {"a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\x80", "\x7F"};
            // Between 0 and 299 pieces, so the text can be empty and its length prefix can take
            // one byte or three.
            const auto n = pick(300);
            for (std::size_t i = 0; i < n; ++i) v += pieces[pick(std::size(pieces))];
        } else if constexpr (WireEnum<T>) {
            // Stays below the variant count; a larger index would be refused by the decoder.
            v = static_cast<T>(pick(engine::variants<T>().size()));
        } else if constexpr (std::is_same_v<T, model::moving::Position>) {
            fill(v.x);
            fill(v.y);
        } else {
            // Recurses through the same `fields` list as the wire code, so a field added there is
            // filled here too. A member left out of the list keeps its default.
            T::fields(v, [this](auto& field) { fill(field); });
        }
    }

    // Shared by all draws, so adding or removing one changes the packets that follow.
    std::mt19937_64 rng_;
};

template <class P, class Decode>
void round_trips(Decode decode) {
    // Created anew on each call, so the server and client runs do not affect each other.
    RandomPackets random(20261221);
    for (int i = 0; i < 2000; ++i) {
        const P packet = random.packet<P>();
        std::vector<std::uint8_t> bytes;
        encode(packet, bytes);
        const auto decoded = decode(bytes);
        // Prints the bytes on failure, so the packet can be copied into one of the tables above.
        ASSERT_TRUE(decoded.ok()) << to_hex(bytes) << ": " << decoded.error().message();
        ASSERT_TRUE(*decoded == packet) << to_hex(bytes);
        // Every cut short of the end is reported as truncated, and nothing else.
        for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 16) {
            // The step is 1 + size / 16: packets under 16 bytes are cut at every position, and one
            // of 160 bytes at every eleventh, 15 cuts in all. The first cut leaves an empty
            // payload.
            const auto partial = decode(std::span(bytes.data(), cut));
            ASSERT_FALSE(partial.ok()) << to_hex(bytes) << " cut at " << cut;
            // This holds even where a cut splits a character, because `Reader::text` compares the
            // length with the remaining bytes before it checks UTF-8.
            ASSERT_EQ(partial.error().kind, WireErrorKind::Truncated) << partial.error().message();
        }
    }
}

}  // namespace

TEST(ServerPackets, RandomPacketsRoundTrip) { round_trips<ServerPackets>(decode_server_packet); }

TEST(ClientPackets, RandomPacketsRoundTrip) { round_trips<ClientPackets>(decode_client_packet); }

TEST(Versions, DebugTexts) {
    EXPECT_EQ(debug_string(ClientVersion{0, 4, 0}), "ClientVersion(0, 4, 0)");
    // The parts are 8-bit, a type that streams print as characters, so 20 and 255 check that they
    // appear as numbers.
    EXPECT_EQ(server_packets::debug_string(server_packets::ServerVersion{1, 20, 255}), "ServerVersion(1, 20, 255)");
    // Pins the client's version, so changing the constant means changing this line as well.
    EXPECT_EQ(client_packets::CLIENT_VERSION, (ClientVersion{0, 4, 0}));
}
