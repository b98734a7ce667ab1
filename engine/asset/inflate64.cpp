/*
 * Decodes a Deflate64 stream in one pass over a complete input buffer. The decoder reads each
 * block's header and handles it as stored, fixed or dynamic; the last two differ in where their
 * Huffman tables come from and then share one symbol loop. The bit position carries over from
 * block to block, and the output vector doubles as the window for back-references. Errors anywhere
 * below unwind as StreamError to inflate64().
 */
#include "engine/asset/inflate64.hpp"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// The longest code Deflate allows. Arrays indexed by code length have one more slot, because
// length 0 marks an unused symbol.
constexpr int kMaxBits = 15;

// Thrown inside the decoder only; inflate64() turns it into its error value.
struct StreamError {
    const char* what;
};

// Hands out bits starting from the lowest bit of each byte. The buffer holds have_ unread bits
// with the next one lowest, and fewer than 8 remain after each read, so no whole byte is fetched
// ahead.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> in) : in_(in) {}

    // From the byte 0xB5 (10110101), bits(1) gives 1 and then bits(2) gives 2. A count of 0
    // returns 0 and reads nothing, which symbols without extra bits rely on.
    std::uint32_t bits(int count) {
        while (have_ < count) {
            if (pos_ == in_.size()) throw StreamError{"stream ends early"};
            buffer_ |= std::uint64_t{in_[pos_++]} << have_;
            have_ += 8;
        }
        auto value = static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
        buffer_ >>= count;
        have_ -= count;
        return value;
    }

    void align_to_byte() {
        // Drops what is left of the current byte: after a 3-bit header at the start of a byte,
        // that is 5 bits.
        buffer_ >>= have_ % 8;
        have_ -= have_ % 8;
    }

    std::uint8_t byte() { return static_cast<std::uint8_t>(bits(8)); }

private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0;
    int have_ = 0;
};

// Canonical Huffman code as counts per length and symbols in code order; decoded bit by bit.
struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 320> symbol{};

    // Returns false for an over-subscribed set of lengths. Incomplete codes are allowed:
    // a single distance code is legal, and decoding a missing code fails in decode().
    bool build(const std::uint8_t* lengths, int n) {
        count.fill(0);
        for (int i = 0; i < n; ++i) ++count[lengths[i]];
        // A set with no codes at all is accepted, since a block of literals alone needs no
        // distances. Decoding with it throws.
        if (count[0] == n) return true;
        // Counts the codes still free at each length. It doubles with each added bit and loses
        // those in use: three codes of length 1 give 2 - 3 = -1, which is over-subscribed.
        int left = 1;
        for (int len = 1; len <= kMaxBits; ++len) {
            left = (left << 1) - count[len];
            if (left < 0) return false;
        }
        // Holds where each length's symbols start in the symbol array. Lengths {2, 1, 2} give
        // offsets 0 and 1 for lengths 1 and 2, and the symbols in the order 1, 0, 2.
        std::array<std::uint16_t, kMaxBits + 1> offset{};
        for (int len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0) symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
        return true;
    }

    // Here first is the lowest code of the current length and index is the position of its symbol.
    // With lengths {2, 1, 2}, bit 1 is not a complete code, so index becomes 1 and first becomes
    // 2. Another 1 makes code 3, which selects symbol[1 + (3 - 2)], symbol 2.
    int decode(BitReader& in) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            code |= static_cast<int>(in.bits(1));
            int n = count[len];
            if (code - n < first) return symbol[index + (code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        throw StreamError{"invalid Huffman code"};
    }
};

// Indexed by symbol minus 257 and paired with the extra-bit table: symbol 265 is entry 8, base 11
// with one extra bit, so length 11 or 12.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last entry reaches 49153 + 16383 = 65536, the full window.
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                         7, 7, 8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, std::size_t limit)
        : in_(in), out_(out), limit_(limit) {}

    void run() {
        bool last = false;
        while (!last) {
            // The flag precedes the block it describes, so that block is still decoded before the
            // loop ends. Input after it is not looked at.
            last = in_.bits(1) == 1;
            switch (in_.bits(2)) {
                case 0: stored_block(); break;
                case 1: fixed_block(); break;
                case 2: dynamic_block(); break;
                default: throw StreamError{"invalid block type"};
            }
        }
    }

private:
    void stored_block() {
        in_.align_to_byte();
        std::uint32_t len = in_.bits(16);
        std::uint32_t nlen = in_.bits(16);
        // The length is followed by its complement: 0x0005 must come with 0xFFFA.
        if ((len ^ 0xffffu) != nlen) throw StreamError{"stored block length check fails"};
        room_for(len);
        for (std::uint32_t i = 0; i < len; ++i) out_.push_back(in_.byte());
    }

    void fixed_block() {
        // The fixed tables are built at the first such block and kept for later ones.
        if (!fixed_ready_) {
            std::array<std::uint8_t, 288> lengths{};
            for (int i = 0; i < 144; ++i) lengths[i] = 8;
            for (int i = 144; i < 256; ++i) lengths[i] = 9;
            for (int i = 256; i < 280; ++i) lengths[i] = 7;
            for (int i = 280; i < 288; ++i) lengths[i] = 8;
            fixed_literals_.build(lengths.data(), 288);
            std::array<std::uint8_t, 32> distances{};
            distances.fill(5);
            fixed_distances_.build(distances.data(), 32);
            fixed_ready_ = true;
        }
        codes(fixed_literals_, fixed_distances_);
    }

    void dynamic_block() {
        // The counts are stored less their minimum, so a field of 29 means 286 codes. Fields 30
        // and 31 would exceed that and are refused.
        int nlen = static_cast<int>(in_.bits(5)) + 257;
        int ndist = static_cast<int>(in_.bits(5)) + 1;
        int ncode = static_cast<int>(in_.bits(4)) + 4;
        if (nlen > 286) throw StreamError{"too many length codes"};
        static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                11, 4,  12, 3, 13, 2, 14, 1, 15};
        std::array<std::uint8_t, 320> lengths{};
        // The lengths arrive in the format's own order, and those the stream leaves out stay 0,
        // meaning unused.
        for (int i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<std::uint8_t>(in_.bits(3));
        Huffman lencode;
        if (!lencode.build(lengths.data(), 19)) throw StreamError{"invalid code-length code"};
        // The array is reused, so the code-length lengths must be cleared before the real ones are
        // stored.
        lengths.fill(0);
        // Literal and distance lengths form a single sequence, so a repeat may run across the
        // boundary between them.
        for (int i = 0; i < nlen + ndist;) {
            int sym = lencode.decode(in_);
            if (sym < 16) {
                lengths[i++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t value = 0;
            int repeat = 0;
            // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18
            // writes 11 to 138 zeros.
            if (sym == 16) {
                if (i == 0) throw StreamError{"repeat with no previous length"};
                value = lengths[i - 1];
                repeat = 3 + static_cast<int>(in_.bits(2));
            } else if (sym == 17) {
                repeat = 3 + static_cast<int>(in_.bits(3));
            } else {
                repeat = 11 + static_cast<int>(in_.bits(7));
            }
            if (i + repeat > nlen + ndist) throw StreamError{"code lengths overrun"};
            while (repeat-- > 0) lengths[i++] = value;
        }
        if (lengths[256] == 0) throw StreamError{"no end-of-block code"};
        Huffman literals, distances;
        if (!literals.build(lengths.data(), nlen)) throw StreamError{"invalid literal/length code"};
        if (!distances.build(lengths.data() + nlen, ndist)) throw StreamError{"invalid distance code"};
        codes(literals, distances);
    }

    void codes(const Huffman& literals, const Huffman& distances) {
        for (;;) {
            int sym = literals.decode(in_);
            if (sym < 256) {
                room_for(1);
                out_.push_back(static_cast<std::uint8_t>(sym));
                continue;
            }
            if (sym == 256) return;
            sym -= 257;
            if (sym >= 29) throw StreamError{"invalid length code"};
            std::size_t length = kLengthBase[sym] + in_.bits(kLengthExtra[sym]);
            int dsym = distances.decode(in_);
            if (dsym >= 32) throw StreamError{"invalid distance code"};
            std::size_t distance = kDistanceBase[dsym] + in_.bits(kDistanceExtra[dsym]);
            // Must come before the subtraction below, which would wrap around for a larger
            // distance.
            if (distance > out_.size()) throw StreamError{"distance reaches before the start of the data"};
            room_for(length);
            // An index stays valid when push_back reallocates the vector. With distance 1 and
            // length 4, the last byte is written four more times.
            std::size_t from = out_.size() - distance;
            // Byte by byte: a copy may overlap the bytes it produces.
            for (std::size_t k = 0; k < length; ++k) out_.push_back(out_[from + k]);
        }
    }

    // A corrupt or hostile stream must not grow past the size the archive records.
    void room_for(std::size_t n) const {
        // The subtraction cannot wrap, because output grows only after this check. Adding n to the
        // size could overflow instead.
        if (n > limit_ - out_.size()) throw StreamError{"data is longer than the recorded size"};
    }

    BitReader in_;
    std::vector<std::uint8_t>& out_;
    std::size_t limit_;
    Huffman fixed_literals_, fixed_distances_;
    bool fixed_ready_ = false;
};

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> inflate64(std::span<const std::uint8_t> input,
                                                               std::size_t max_size) {
    std::vector<std::uint8_t> out;
    // The reservation stops at 64 MiB, so a huge recorded size does not claim that memory up
    // front. Longer output makes the vector grow.
    out.reserve(std::min<std::size_t>(max_size, std::size_t{1} << 26));
    try {
        Decoder(input, out, max_size).run();
    } catch (const StreamError& e) {
        return std::string("Deflate64 data is corrupt: ") + e.what;
    }
    return out;
}

}  // namespace engine
