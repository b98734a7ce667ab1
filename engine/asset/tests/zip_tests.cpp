/*
 * Checks the zip reader and the Deflate64 decoder with archives made by the 7z program, archives
 * from the test writer and bit streams put together by hand. The fixture lays out a small folder
 * tree for each test, and its open helpers throw when the outcome is not the one the test asked
 * for. The tests read entries back byte for byte, then cut, damage or mislabel archives and check
 * which kind of error comes out. The last part builds Deflate64 streams bit by bit. Tests that
 * call with_7z need 7z on the command path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include "engine/asset/inflate64.hpp"
#include "engine/asset/zip_archive.hpp"
#include "testing/zip_writer.hpp"

namespace fs = std::filesystem;
using engine::ZipArchive;
using engine::ZipError;

namespace {

// Random bytes, copies of them more than 32 KiB back (only Deflate64 can reach that far), a long
// run and text, so each method's paths show. (7z never writes Deflate64's length code 285: the
// hand-made streams below cover it.)
std::string payload() {
    // The seed is fixed, so each call gives the same bytes and the tests can call payload() again
    // for the expected data.
    std::mt19937 rng(7);
    std::string block(40000, '\0');
    for (char& c : block) c = static_cast<char>(rng() % 40 + 'A');
    // The second block repeats the first at a distance of 40,000 bytes, past Deflate's 32,768 but
    // within Deflate64's 65,536. The third lies 140,000 bytes after the second, beyond both.
    std::string data = block + block + std::string(100000, 'z') + block;
    for (int i = 0; i < 2000; ++i) data += "line " + std::to_string(i) + " of text\n";
    return data;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is written out before
    // a caller opens the file.
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

class Zip : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("zip_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tree");
        write_file(dir_ / "tree/assets/data/payload.bin", payload());
        write_file(dir_ / "tree/assets/themes/default.json", R"({"colour": "red"})");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An archive of the fixture tree made by 7z with one compression method.
    fs::path with_7z(const std::string& method) {
        // The cd makes 7z store names that start with assets/ instead of the temporary folder's
        // path, and the tests look entries up by those names.
        fs::path zip = dir_ / (method + ".zip");
        std::string cmd = "cd '" + (dir_ / "tree").string() + "' && 7z a -tzip -mm=" + method + " '" + zip.string() +
                          "' assets > /dev/null";
        // ADD_FAILURE marks the test as failed and carries on, since the ASSERT macros can return
        // from void functions only.
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "7z failed: " << cmd;
        return zip;
    }

    // Throws on a ZipError, so a test can use the archive directly and gtest reports the message
    // when opening fails.
    static ZipArchive open(const fs::path& p) {
        auto r = ZipArchive::open(p);
        if (auto* e = std::get_if<ZipError>(&r)) throw std::runtime_error(e->message);
        return std::move(std::get<ZipArchive>(r));
    }

    // The reverse of open: an archive that opens is the unexpected outcome here, and it throws.
    static ZipError open_error(const fs::path& p) {
        auto r = ZipArchive::open(p);
        if (!std::holds_alternative<ZipError>(r)) throw std::runtime_error("archive opened: " + p.string());
        return std::get<ZipError>(r);
    }

    fs::path dir_;
};

TEST_F(Zip, EveryMethodReadsBackByteExact) {
    struct Case {
        std::string name;
        std::uint16_t method;
        fs::path archive;
    };
    std::vector<Case> cases = {{"Copy", 0, {}},  {"Deflate", 8, {}}, {"Deflate64", 9, {}}, {"BZip2", 12, {}},
                               {"LZMA", 14, {}}, {"XZ", 95, {}},     {"PPMd", 98, {}}};
    for (auto& c : cases) c.archive = with_7z(c.name);
    // The test writer makes the Zstandard archive with the same two entries, so the loop below can
    // treat it like those from 7z.
    fs::path zstd = dir_ / "zstd.zip";
    testing_zip::write_zip(zstd, {{"assets/data/payload.bin", payload(), testing_zip::Method::Zstandard},
                                  {"assets/themes/default.json", R"({"colour": "red"})", testing_zip::Method::Zstandard}});
    cases.push_back({"Zstandard", 93, zstd});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZipArchive zip = open(c.archive);
        auto found = zip.find("assets/data/payload.bin");
        ASSERT_TRUE(std::holds_alternative<const engine::ZipEntry*>(found));
        EXPECT_EQ(std::get<const engine::ZipEntry*>(found)->method, c.method);
        auto bytes = zip.read("assets/data/payload.bin");
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(bytes)) << std::get<ZipError>(bytes).message;
        // Compared with == inside EXPECT_TRUE, so a mismatch does not print two payloads of more
        // than 220,000 bytes.
        EXPECT_TRUE(text(std::get<std::vector<std::uint8_t>>(bytes)) == payload());
        auto theme = zip.read("assets/themes/default.json");
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(theme));
        EXPECT_EQ(text(std::get<std::vector<std::uint8_t>>(theme)), R"({"colour": "red"})");
        // Each read decompresses afresh: a second read gives the same bytes.
        EXPECT_TRUE(text(std::get<std::vector<std::uint8_t>>(zip.read("assets/data/payload.bin"))) == payload());
    }
}

TEST_F(Zip, EmptyArchiveWithAnEndRecordHasNoEntries) {
    fs::path empty = dir_ / "empty.zip";
    testing_zip::write_zip(empty, {});
    // 22 bytes is an end record alone, without a comment: the smallest file that the search for
    // that record can accept.
    ASSERT_EQ(fs::file_size(empty), 22u);
    ZipArchive zip = open(empty);
    EXPECT_TRUE(zip.entries().empty());
    EXPECT_EQ(std::get<ZipError>(zip.find("assets/x")).kind, ZipError::Kind::NotFound);
}

TEST_F(Zip, EachFailureHasItsOwnError) {
    fs::path good = with_7z("Deflate");
    ZipArchive zip = open(good);

    auto missing = std::get<ZipError>(zip.read("assets/themes/missing.json"));
    EXPECT_EQ(missing.kind, ZipError::Kind::NotFound);
    EXPECT_EQ(missing.message, "No zip entry named \"assets/themes/missing.json\"");

    // One capital letter is the whole difference from the stored name, so the exact lookup fails
    // and the folded one succeeds.
    auto wrong_case = std::get<ZipError>(zip.read("assets/Themes/default.json"));
    EXPECT_EQ(wrong_case.kind, ZipError::Kind::WrongCase);
    EXPECT_NE(wrong_case.message.find("\"assets/themes/default.json\" differs only in case"), std::string::npos);

    // Entries at the top level are not found under another folder.
    EXPECT_EQ(std::get<ZipError>(zip.read("data/payload.bin")).kind, ZipError::Kind::NotFound);

    const std::string bytes = read_file(good);
    fs::path truncated = dir_ / "truncated.zip";
    // The first half still begins with a local header signature but has lost the end record, and
    // that pair is what tells a truncated zip from a file of another kind.
    write_file(truncated, bytes.substr(0, bytes.size() / 2));
    auto cut = open_error(truncated);
    EXPECT_EQ(cut.kind, ZipError::Kind::Truncated) << cut.message;

    fs::path not_zip = dir_ / "notes.zip";
    // Neither an end record nor a local header signature occurs in a run of x, so this is no zip
    // at all.
    write_file(not_zip, std::string(5000, 'x'));
    auto other = open_error(not_zip);
    EXPECT_EQ(other.kind, ZipError::Kind::NotZip);
    EXPECT_EQ(other.message, not_zip.string() + " is not a zip archive");
    // With no bytes to search and too few for a signature, an empty file also counts as not a zip.
    write_file(not_zip, "");
    EXPECT_EQ(open_error(not_zip).kind, ZipError::Kind::NotZip);

    EXPECT_EQ(open_error(dir_ / "absent.zip").kind, ZipError::Kind::Io);
}

TEST_F(Zip, CorruptEntryDataIsReportedForEveryReadPath) {
    // Deflate64 goes through our own decoder, the others through libarchive.
    fs::path zstd = dir_ / "zstd.zip";
    testing_zip::write_zip(zstd, {{"assets/data/payload.bin", payload(), testing_zip::Method::Zstandard}});
    for (const fs::path& archive : {with_7z("Deflate"), with_7z("Deflate64"), with_7z("LZMA"), with_7z("Copy"), zstd}) {
        SCOPED_TRACE(archive.filename().string());
        // The entry is copied because find returns a pointer into the archive, and this temporary
        // archive is gone at the end of the statement.
        const engine::ZipEntry entry = *std::get<const engine::ZipEntry*>(open(archive).find("assets/data/payload.bin"));
        std::string bytes = read_file(archive);
        // Damage the middle of the entry's data (the local header is 30 bytes plus the name).
        const std::size_t middle = entry.local_header_offset + 30 + entry.name.size() + entry.compressed_size / 2;
        // XOR with a mask that is not zero changes each of the 16 bytes, whatever its value was.
        for (std::size_t i = 0; i < 16; ++i) bytes[middle + i] = static_cast<char>(bytes[middle + i] ^ 0x5a);
        fs::path damaged = dir_ / ("damaged_" + archive.filename().string());
        write_file(damaged, bytes);
        auto result = open(damaged).read("assets/data/payload.bin");
        ASSERT_TRUE(std::holds_alternative<ZipError>(result));
        // The kind is the same whether a decoder stumbles or the checksum differs. Copy has no
        // decoder, so there the checksum alone finds the damage.
        EXPECT_EQ(std::get<ZipError>(result).kind, ZipError::Kind::Corrupt) << std::get<ZipError>(result).message;
        // The other entries of the archive still read.
        if (archive != zstd) {
            // The Zstandard archive holds just the damaged entry, so it has no second one to read.
            EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(open(damaged).read("assets/themes/default.json")));
        }
    }
}

// Zstandard data of `size` zero bytes, compressed in pieces so the whole never sits in memory,
// with its CRC-32.
testing_zip::Packed zeros_zstd(std::uint64_t size) {
    std::unique_ptr<ZSTD_CCtx, std::size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    // The pledged size must equal the bytes fed in below, or zstd ends the frame with an error.
    ZSTD_CCtx_setPledgedSrcSize(cctx.get(), size);
    const std::string block(1u << 20, '\0');
    // The CRC starts at 0, the CRC-32 of no data, and the loop extends it piece by piece.
    testing_zip::Packed packed{{}, size, 0};
    std::string out(ZSTD_CStreamOutSize(), '\0');
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= n;
        packed.crc = static_cast<std::uint32_t>(crc32_z(packed.crc, reinterpret_cast<const Bytef*>(block.data()), n));
        ZSTD_inBuffer in{block.data(), n, 0};
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        for (bool done = false; !done;) {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            const std::size_t remaining = ZSTD_compressStream2(cctx.get(), &o, &in, mode);
            packed.bytes.append(out.data(), o.pos);
            // Ending the frame may take several calls, since output can still wait inside the
            // context until the return value is 0. For the pieces before that, it is enough that
            // the input was consumed.
            done = mode == ZSTD_e_end ? remaining == 0 : in.pos == in.size;
        }
    }
    return packed;
}

TEST_F(Zip, AnEntryAboveTheSizeLimitIsRefusedBeforeDecoding) {
    // a few kilobytes that expand to just over the limit
    fs::path bomb = dir_ / "bomb.zip";
    // One byte over the limit is the smallest size that must be refused; the limit itself is still
    // allowed.
    auto packed = zeros_zstd(ZipArchive::max_entry_size + 1);
    // The packed data stays below 65,536 bytes, so the refusal has to come from the recorded size
    // and not from the size of the data in the archive.
    ASSERT_LT(packed.bytes.size(), 64u << 10);
    testing_zip::write_zip(bomb, {{"assets/big.bin", {}, testing_zip::Method::Zstandard, packed},
                                  {"assets/small.txt", "small", testing_zip::Method::Zstandard}});
    ZipArchive zip = open(bomb);
    auto result = zip.read("assets/big.bin");
    ASSERT_TRUE(std::holds_alternative<ZipError>(result));
    EXPECT_EQ(std::get<ZipError>(result).kind, ZipError::Kind::TooLarge) << std::get<ZipError>(result).message;
    // The limit applies to one entry at a time, so its small neighbour still reads.
    EXPECT_EQ(text(std::get<std::vector<std::uint8_t>>(zip.read("assets/small.txt"))), "small");
}

TEST_F(Zip, DataThatEndsEarlyIsCorruptForEveryMethod) {
    // Each method's data cut to nothing, the recorded size and checksum kept; and each method's
    // data whole but under another entry's checksum.
    const std::string data = payload().substr(0, 5000);
    for (auto method : {testing_zip::Method::Stored, testing_zip::Method::Deflate, testing_zip::Method::Zstandard}) {
        SCOPED_TRACE(static_cast<int>(method));
        const std::string packed = testing_zip::compress({"x", data, method});
        const auto crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
        fs::path archive = dir_ / "cut.zip";
        // The first entry claims 5,000 bytes but has no data. The second has whole data, and
        // flipping the lowest bit of its checksum guarantees a mismatch.
        testing_zip::write_zip(archive, {{"assets/cut.bin", {}, method, testing_zip::Packed{"", data.size(), crc}},
                                         {"assets/wrong_crc.bin", {}, method, testing_zip::Packed{packed, data.size(), crc ^ 1}},
                                         {"assets/good.bin", data, method}});
        ZipArchive zip = open(archive);
        for (const char* name : {"assets/cut.bin", "assets/wrong_crc.bin"}) {
            auto result = zip.read(name);
            ASSERT_TRUE(std::holds_alternative<ZipError>(result)) << name << " read as " << std::get<0>(result).size() << " bytes";
            EXPECT_EQ(std::get<ZipError>(result).kind, ZipError::Kind::Corrupt) << std::get<ZipError>(result).message;
        }
        // Shows that the method itself works in this archive, so the two errors above come from
        // the altered records.
        EXPECT_EQ(text(std::get<std::vector<std::uint8_t>>(zip.read("assets/good.bin"))), data);
    }
}

TEST_F(Zip, ExactlyTheLargestPlainEntryCountNeedsNoZip64Record) {
    std::vector<testing_zip::Entry> entries;
    // Makes 65,535 entries, numbered 0 to 65534. That count fills the end record's 16-bit field,
    // which is also how a zip64 archive marks it, so the reader has to accept the value as a plain
    // count. Reading the highest number back shows that the last record was parsed.
    for (int i = 0; i < 0xffff; ++i) entries.push_back({fmt::format("assets/f/{}", i), std::to_string(i)});
    fs::path archive = dir_ / "many.zip";
    testing_zip::write_zip(archive, entries);
    ZipArchive zip = open(archive);
    EXPECT_EQ(zip.entries().size(), 0xffffu);
    EXPECT_EQ(text(std::get<std::vector<std::uint8_t>>(zip.read("assets/f/65534"))), "65534");
}

}  // namespace

namespace {

// Writes a Deflate bit stream: header fields and extra bits LSB first, Huffman codes MSB first.
class BitWriter {
public:
    // The lowest bit goes first: bits(1, 2) writes 1 and then 0.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) put((value >> i) & 1);
    }
    // The highest bit goes first: code(1, 5) writes four zeros and then 1.
    void code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1);
    }
    // Fixed-code symbols: literals 0-143 (8 bits), 256-279 (7 bits), 280-287 (8 bits).
    void literal(std::uint8_t c) { code(0x30u + c, 8); }
    // Symbol 256 is the first of the 7-bit codes, so its code is seven zero bits.
    void end_of_block() { code(0, 7); }
    // The 8-bit codes from 280 on start at 0xc0, so 285 is 0xc5. In Deflate64 it stands for a
    // length of 3 plus the 16-bit extra value, so an extra of 0 means 3 bytes and 65535 means
    // 65,538.
    void length_285(std::uint32_t extra) {
        code(0xc0u + 5, 8);
        bits(extra, 16);
    }
    // Fixed-code distances are plain 5-bit codes. Symbols 0 and 1 mean distances 1 and 2 and take
    // no extra bits.
    void distance(std::uint32_t symbol, std::uint32_t extra, int extra_bits) {
        code(symbol, 5);
        bits(extra, extra_bits);
    }
    std::vector<std::uint8_t> bytes() const { return out_; }

private:
    // Fills each byte from its lowest bit up and starts a new byte when used_ is back at 0. Unused
    // high bits of the last byte stay zero.
    void put(std::uint32_t bit) {
        if (used_ == 0) out_.push_back(0);
        out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << used_));
        used_ = (used_ + 1) % 8;
    }
    std::vector<std::uint8_t> out_;
    int used_ = 0;
};

TEST(Inflate64, LengthCode285CarriesSixteenExtraBits) {
    BitWriter w;
    w.bits(1, 1);  // final block
    w.bits(1, 2);  // fixed codes
    // The letter a is 97, within the range of literal(), and gets the code 0x30 + 97 = 0x91.
    w.literal('a');
    w.length_285(997);  // 3 + 997 = 1000 bytes
    // Distance 1 makes the copy overlap its own output, so the single literal is repeated 1,000
    // times and the result is 1,001 bytes long.
    w.distance(0, 0, 0);
    w.end_of_block();
    auto out = engine::inflate64(w.bytes(), 2000);
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(out)) << std::get<std::string>(out);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(out), std::vector<std::uint8_t>(1001, 'a'));
}

TEST(Inflate64, BrokenStreamsAreErrors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        std::size_t max_size;
        std::string error;
    };
    BitWriter reserved_type;
    reserved_type.bits(1, 1);
    // Block type 3 is reserved, so the decoder has to stop before it reads any code.
    reserved_type.bits(3, 2);
    BitWriter too_far;
    too_far.bits(1, 1);
    too_far.bits(1, 2);
    too_far.literal('a');
    too_far.length_285(0);
    too_far.distance(1, 0, 0);  // distance 2 with one byte written
    too_far.end_of_block();
    // Three header bits and an 8-bit literal make 11 bits in two bytes. The 5 zero bits left over
    // are too few to pass for the 7-bit end code, so the stream truly runs out.
    BitWriter unfinished;
    unfinished.bits(1, 1);
    unfinished.bits(1, 2);
    unfinished.literal('a');
    BitWriter long_run;
    long_run.bits(1, 1);
    long_run.bits(1, 2);
    long_run.literal('a');
    // Asks for 65,538 bytes in one copy while the case below allows 1,000, so the limit must hold
    // inside a single match.
    long_run.length_285(65535);
    long_run.distance(0, 0, 0);
    long_run.end_of_block();
    const std::vector<Case> cases = {
        {"reserved block type", reserved_type.bytes(), 100, "invalid block type"},
        {"distance before the start", too_far.bytes(), 100, "distance reaches before the start of the data"},
        {"stream cut short", unfinished.bytes(), 100, "stream ends early"},
        {"longer than recorded", long_run.bytes(), 1000, "data is longer than the recorded size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = engine::inflate64(c.stream, c.max_size);
        ASSERT_TRUE(std::holds_alternative<std::string>(out));
        EXPECT_EQ(std::get<std::string>(out), "Deflate64 data is corrupt: " + c.error);
    }
}

}  // namespace
