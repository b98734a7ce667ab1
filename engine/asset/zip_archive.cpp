/*
 * Opens a zip file, indexes its central directory and reads single entries out of it. Opening
 * searches the file's tail for the end record, follows it to the directory, through the zip64
 * record where there is one, and stores each entry under its exact and its case-folded name.
 * Reading finds an entry, checks its flags, method and sizes, locates its data through the local
 * header, then decodes it here or through libarchive. Decoded bytes are compared with the
 * directory's size and CRC-32 before they are returned. Reads carry their own offset, so no file
 * position is shared between them.
 */
#include "engine/asset/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "engine/asset/inflate64.hpp"

namespace engine {
namespace {

// Signatures as little-endian numbers: 0x04034b50 is the bytes 50 4b 03 04 in the file, which
// begin with the letters PK.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xffff;

enum Method : std::uint16_t {
    Stored = 0,
    Deflate = 8,
    Deflate64 = 9,
    Bzip2 = 12,
    Lzma = 14,
    Zstandard = 93,
    Xz = 95,
    Ppmd = 98,
};

// This list has to agree with what read can decode: Stored and Deflate64 are handled there, and
// the others are passed on to libarchive.
bool method_supported(std::uint16_t method) {
    switch (method) {
        case Stored: case Deflate: case Deflate64: case Bzip2: case Lzma: case Zstandard: case Xz: case Ppmd:
            return true;
        default:
            return false;
    }
}

// Put together from single bytes, so neither the host's byte order nor alignment matters: 50 4b
// gives 0x4b50. The caller makes sure the bytes are there.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (std::uint32_t{le16(p + 2)} << 16); }
std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (std::uint64_t{le32(p + 4)} << 32); }

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

ZipError error(ZipError::Kind kind, std::string message) { return ZipError{kind, std::move(message)}; }

// Appended piece by piece: GCC 12 at -O3 falsely warns (-Wrestrict) about `"\"" + std::string + "\""`.
std::string in_quotes(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('"');
    quoted.append(name);
    quoted.push_back('"');
    return quoted;
}

// Changes the letters A to Z and leaves other bytes alone, those of UTF-8 sequences included, so
// the result does not depend on the locale.
std::string fold_case(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Reads exactly `size` bytes at `offset`; false with errno set, or errno 0 at the end of the file.
bool read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // pread may return fewer bytes than asked, so the loop moves on until the range is full. A
    // size of 0 succeeds without a read.
    while (size > 0) {
        ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // Clears whatever an earlier call left in errno, because the caller tells the end of
            // the file from a read error by this 0.
            errno = 0;
            return false;
        }
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Turns read_at's two kinds of failure into errors: errno 0 means the file is shorter than its
// records claim, any other value a real read error. The name in what goes into the message.
std::optional<ZipError> read_or_error(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size,
                                      std::string_view what) {
    if (read_at(fd, offset, out, size)) return std::nullopt;
    if (errno == 0) return error(ZipError::Kind::Truncated, "The zip archive ends inside " + std::string(what));
    return error(ZipError::Kind::Io, "Reading " + std::string(what) + " failed: " + std::strerror(errno));
}

// Feeds libarchive's streaming zip reader one entry in a single block: a local header rebuilt
// from the central directory (so sizes are known even when the archive put them in a data
// descriptor), followed by the entry's compressed bytes, read from the file with one call.
struct EntryFeed {
    std::vector<std::uint8_t> block;
    bool sent = false;

    // Hands over a pointer, not a copy, so the block must stay unchanged while libarchive reads.
    // The whole block goes out in the first call, and the 0 from the next one means the end of the
    // input.
    static la_ssize_t read(struct archive*, void* self, const void** buffer) {
        auto& feed = *static_cast<EntryFeed*>(self);
        if (feed.sent) return 0;
        feed.sent = true;
        *buffer = feed.block.data();
        return static_cast<la_ssize_t>(feed.block.size());
    }
};

// Writes the fields in the order of the zip format's local header, under a fixed name in place of
// the entry's own. The result is 30 + 5 = 35 bytes, or 55 with the zip64 field.
std::vector<std::uint8_t> rebuilt_local_header(const ZipEntry& entry) {
    static constexpr std::string_view kName = "entry";
    // 0xffffffff in a 32-bit size field means that the value is in the zip64 field, so even a size
    // of exactly that number needs the long form. Both sizes then move there together.
    const bool zip64 = entry.size >= 0xffffffffu || entry.compressed_size >= 0xffffffffu;
    std::vector<std::uint8_t> h;
    put32(h, kLocalHeaderSignature);
    put16(h, zip64 ? 45 : 63);
    // Flag bit 3 would send the reader to a descriptor after the data for the sizes, and this
    // block has none.
    put16(h, static_cast<std::uint16_t>(entry.flags & ~0x0008u));  // sizes are in this header
    put16(h, entry.method);
    put16(h, 0);  // time
    put16(h, 0x21);  // date: 1980-01-01
    put32(h, entry.crc32);
    put32(h, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(entry.compressed_size));
    put32(h, zip64 ? 0xffffffffu : static_cast<std::uint32_t>(entry.size));
    put16(h, static_cast<std::uint16_t>(kName.size()));
    // 20 bytes are the field's 2-byte id, its 2-byte length and two 8-byte sizes.
    put16(h, zip64 ? 20 : 0);
    h.insert(h.end(), kName.begin(), kName.end());
    if (zip64) {
        put16(h, 0x0001);
        put16(h, 16);
        put64(h, entry.size);
        put64(h, entry.compressed_size);
    }
    return h;
}

// Bounds the first allocation to 64 MiB: an entry of 10 bytes gets 10, one recorded as 200 MiB
// starts with 64 MiB and grows as data arrives.
std::size_t reserve_size(const ZipEntry& entry) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, 64u << 20));
}

ZipResult<std::vector<std::uint8_t>> read_with_libarchive(int fd, const ZipEntry& entry,
                                                          std::uint64_t data_offset) {
    EntryFeed feed{rebuilt_local_header(entry)};
    const std::size_t header_size = feed.block.size();
    // read has already checked that compressed_size fits in the file, so a wrong size cannot ask
    // for more memory than the file's length plus this header.
    feed.block.resize(header_size + static_cast<std::size_t>(entry.compressed_size));
    if (auto e = read_or_error(fd, data_offset, feed.block.data() + header_size, feed.block.size() - header_size,
                               "entry " + in_quotes(entry.name)))
        return *e;
    // Declared after feed, so it is freed first and does not outlive the block it reads from.
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_read_new(), archive_read_free);
    // The streamable reader works from the local header onwards; the block has no central
    // directory for the seeking reader to find.
    archive_read_support_format_zip_streamable(a.get());
    const auto corrupt = [&](std::string_view what) {
        return error(ZipError::Kind::Corrupt, "Entry " + in_quotes(entry.name) + " is corrupt: " + std::string(what));
    };
    if (archive_read_open(a.get(), &feed, nullptr, EntryFeed::read, nullptr) != ARCHIVE_OK)
        return corrupt(archive_error_string(a.get()));
    // Belongs to the archive object, so it is not freed here.
    struct archive_entry* header = nullptr;
    if (archive_read_next_header(a.get(), &header) != ARCHIVE_OK) return corrupt(archive_error_string(a.get()));
    // Decoded straight into the result. Room for the recorded size (up to a bound, so a bogus
    // size costs no memory before data backs it) and one byte more, which shows data that runs
    // longer than the recorded size.
    std::vector<std::uint8_t> out(reserve_size(entry) + 1);
    std::size_t filled = 0;
    for (;;) {
        // Doubles the buffer up to one byte past the recorded size: for 100 MiB it goes from 64
        // MiB + 1 to 100 MiB + 1. An overrun has already returned below, so this resize adds at
        // least one byte. Without room, a read of 0 bytes would pass for the end of the data.
        if (filled == out.size()) out.resize(std::min<std::uint64_t>(2 * out.size(), entry.size + 1));
        la_ssize_t n = archive_read_data(a.get(), out.data() + filled, out.size() - filled);
        if (n < 0) return corrupt(archive_error_string(a.get()));
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled > entry.size) return corrupt("the data is longer than the recorded size");
    }
    out.resize(filled);
    // libarchive's checks are not enough on their own: data that ends early (a compressed size
    // of 0, say) reads as a shorter file without an error.
    if (filled != entry.size) return corrupt("the data is shorter than the recorded size");
    if (::crc32_z(0, out.data(), out.size()) != entry.crc32) return corrupt("its data does not match its checksum");
    return out;
}

}  // namespace

// Leaves -1 in other, so its destructor does not close the descriptor that now belongs here. The
// name maps hold positions in entries_, not pointers, so they still fit after the move.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      file_size_(other.file_size_),
      entries_(std::move(other.entries_)),
      by_name_(std::move(other.by_name_)),
      by_folded_name_(std::move(other.by_folded_name_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    // Moving an archive onto itself would otherwise close the descriptor it still needs.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        file_size_ = other.file_size_;
        entries_ = std::move(other.entries_);
        by_name_ = std::move(other.by_name_);
        by_folded_name_ = std::move(other.by_folded_name_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (fd_ >= 0) ::close(fd_);
}

ZipResult<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
    // Each early return below destroys zip, and its destructor closes the descriptor, so the error
    // paths need no cleanup of their own.
    ZipArchive zip;
    zip.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (zip.fd_ < 0)
        return error(ZipError::Kind::Io, "Cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st{};
    if (::fstat(zip.fd_, &st) != 0)
        return error(ZipError::Kind::Io, "Cannot read " + path.string() + ": " + std::strerror(errno));
    // Opening a folder read-only succeeds on POSIX systems, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) return error(ZipError::Kind::Io, path.string() + " is a folder");
    zip.file_size_ = static_cast<std::uint64_t>(st.st_size);
    const int fd = zip.fd_;
    const std::uint64_t size = zip.file_size_;

    // The end record sits in the last 22 + up to 65535 (comment) bytes.
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentSize)));
    // A file of 100,000 bytes gives a tail of 65,557 bytes at offset 34,443; a file shorter than
    // that is read whole from offset 0.
    const std::uint64_t tail_offset = size - tail.size();
    if (auto e = read_or_error(fd, tail_offset, tail.data(), tail.size(), "its end record")) return *e;
    std::optional<std::size_t> end_at;
    // Searches backwards from the last place where a whole record fits. The counter starts one
    // higher because it is lowered before the body runs: a 22-byte tail starts at 1 and tests
    // position 0. A shorter tail is not searched.
    for (std::size_t i = tail.size() >= kEndRecordSize ? tail.size() - kEndRecordSize + 1 : 0; i-- > 0;) {
        // The signature bytes can also turn up by chance, so a match counts only when the comment
        // length it gives fits in the tail.
        if (le32(&tail[i]) == kEndSignature && i + kEndRecordSize + le16(&tail[i + 20]) <= tail.size()) {
            end_at = i;
            break;
        }
    }
    if (!end_at) {
        std::array<std::uint8_t, 4> head{};
        // The first four bytes tell a zip that lost its end from a file that is no zip.
        bool starts_like_zip = size >= 4 && read_at(fd, 0, head.data(), 4) && le32(head.data()) == kLocalHeaderSignature;
        if (starts_like_zip)
            return error(ZipError::Kind::Truncated,
                         path.string() + " is a truncated zip archive: its end record is missing");
        return error(ZipError::Kind::NotZip, path.string() + " is not a zip archive");
    }
    const std::uint8_t* end = &tail[*end_at];
    const std::uint64_t end_offset = tail_offset + *end_at;
    std::uint64_t count = le16(end + 10);
    std::uint64_t directory_size = le32(end + 12);
    std::uint64_t directory_offset = le32(end + 16);
    // A saturated field points to the zip64 end record. An entry count of exactly 65,535 may also
    // be a plain count: common zip writers add no zip64 record for it, so a missing locator is an
    // error only when the directory's size or offset is saturated.
    std::array<std::uint8_t, 20> locator{};
    // The locator is the 20 bytes right before the end record. The size test must come before the
    // read, as the subtraction would wrap around in a very small file.
    const bool has_locator = (count == 0xffff || directory_size == 0xffffffffu || directory_offset == 0xffffffffu) &&
                             end_offset >= locator.size() &&
                             read_at(fd, end_offset - locator.size(), locator.data(), locator.size()) &&
                             le32(locator.data()) == kZip64LocatorSignature;
    if (!has_locator && (directory_size == 0xffffffffu || directory_offset == 0xffffffffu))
        return error(ZipError::Kind::Corrupt, path.string() + ": the zip64 end record locator is missing");
    if (has_locator) {
        std::array<std::uint8_t, 56> end64{};
        // The locator's 64-bit value at byte 8 is the file offset of the zip64 end record.
        if (auto e = read_or_error(fd, le64(&locator[8]), end64.data(), end64.size(), "its zip64 end record")) return *e;
        if (le32(end64.data()) != kZip64EndSignature)
            return error(ZipError::Kind::Corrupt, path.string() + ": the zip64 end record is damaged");
        // All three values are replaced, including those that were not saturated, since the zip64
        // record holds each of them in full.
        count = le64(&end64[32]);
        directory_size = le64(&end64[40]);
        directory_offset = le64(&end64[48]);
    }
    // Tested by subtraction because the sum of two 64-bit values from the file could overflow. The
    // first comparison keeps the subtraction from wrapping.
    if (directory_offset > end_offset || directory_size > end_offset - directory_offset)
        return error(ZipError::Kind::Truncated,
                     path.string() + " is a truncated zip archive: its central directory lies outside the file");
    // Every central header takes at least 46 bytes, which bounds the entry count.
    if (count > directory_size / 46)
        return error(ZipError::Kind::Corrupt, path.string() + ": the central directory is too small for its entries");

    // The checks above keep directory_size within the file, so this allocation is no larger than
    // the file itself.
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(directory_size));
    if (auto e = read_or_error(fd, directory_offset, directory.data(), directory.size(), "its central directory"))
        return *e;
    std::size_t at = 0;
    zip.entries_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto damaged = [&] {
            return error(ZipError::Kind::Corrupt,
                         path.string() + ": central directory record " + std::to_string(i) + " is damaged");
        };
        // The size test comes first, so the signature is read only where 46 bytes remain. at does
        // not pass the directory's end, since each record is checked in full before at moves on.
        if (directory.size() - at < 46 || le32(&directory[at]) != kCentralHeaderSignature) return damaged();
        const std::uint8_t* h = &directory[at];
        const std::size_t name_size = le16(h + 28), extra_size = le16(h + 30), comment_size = le16(h + 32);
        // The name, extra field and comment follow the 46 fixed bytes. Three 16-bit lengths add up
        // to at most 196,605, so the sum cannot overflow.
        if (directory.size() - at - 46 < name_size + extra_size + comment_size) return damaged();
        ZipEntry entry;
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        entry.compressed_size = le32(h + 20);
        entry.size = le32(h + 24);
        entry.local_header_offset = le32(h + 42);
        entry.name.assign(reinterpret_cast<const char*>(h + 46), name_size);
        // Zip64 extra field: the 64-bit values of the fields saturated above, in this order.
        for (std::size_t x = 0; x + 4 <= extra_size;) {
            const std::uint8_t* field = h + 46 + name_size + x;
            const std::size_t field_size = le16(field + 2);
            // A field that claims to run past the extra area ends the scan without failing the
            // archive.
            if (x + 4 + field_size > extra_size) break;
            if (le16(field) == 0x0001) {
                // Values start after the field's 4-byte head and are packed without gaps. If only
                // the header offset is saturated, the two sizes are skipped and the offset is read
                // at byte 4, which needs a field_size of at least 8.
                std::size_t v = 4;
                for (std::uint64_t* value : {&entry.size, &entry.compressed_size, &entry.local_header_offset}) {
                    if (*value != 0xffffffffu) continue;
                    if (v + 8 > 4 + field_size) return damaged();
                    *value = le64(field + v);
                    v += 8;
                }
            }
            x += 4 + field_size;
        }
        at += 46 + name_size + extra_size + comment_size;
        // Both maps store the position the entry is about to take. They must read the name before
        // push_back moves the entry away.
        zip.by_name_.emplace(entry.name, zip.entries_.size());
        zip.by_folded_name_.emplace(fold_case(entry.name), zip.entries_.size());
        zip.entries_.push_back(std::move(entry));
    }
    return zip;
}

// Tries the exact name first, so a hit in the folded map means that letter case is the difference:
// assets/Themes/default.json finds assets/themes/default.json and gives WrongCase with the stored
// name. The pointer returned refers into entries_, so it is good only as long as those entries
// are.
ZipResult<const ZipEntry*> ZipArchive::find(std::string_view name) const {
    if (auto it = by_name_.find(std::string(name)); it != by_name_.end()) return &entries_[it->second];
    if (auto it = by_folded_name_.find(fold_case(name)); it != by_folded_name_.end())
        return error(ZipError::Kind::WrongCase, "No zip entry named " + in_quotes(name) + "; names match letter case, and " +
                                                    in_quotes(entries_[it->second].name) + " differs only in case");
    return error(ZipError::Kind::NotFound, "No zip entry named " + in_quotes(name));
}

ZipResult<std::vector<std::uint8_t>> ZipArchive::read(std::string_view name) const {
    auto found = find(name);
    if (auto* e = std::get_if<ZipError>(&found)) return *e;
    return read(*std::get<const ZipEntry*>(found));
}

ZipResult<std::vector<std::uint8_t>> ZipArchive::read(const ZipEntry& entry) const {
    // Flag bit 0 marks an encrypted entry. This and the next two checks need only the directory's
    // values, so they refuse an entry before any reading or allocation.
    if (entry.flags & 0x0001)
        return error(ZipError::Kind::UnsupportedMethod, "Entry " + in_quotes(entry.name) + " is encrypted");
    if (!method_supported(entry.method))
        return error(ZipError::Kind::UnsupportedMethod, "Entry " + in_quotes(entry.name) +
                                                            " uses the unsupported compression method " +
                                                            std::to_string(entry.method));
    // A stored entry is read whole before its length is compared with entry.size, so its
    // compressed size needs the limit as well.
    if (entry.size > max_entry_size || (entry.method == Stored && entry.compressed_size > max_entry_size))
        return error(ZipError::Kind::TooLarge, "Entry " + in_quotes(entry.name) + " expands to " + std::to_string(entry.size) +
                                                   " bytes, more than the limit of " + std::to_string(max_entry_size));
    const std::string what = "the local header of entry " + in_quotes(entry.name);
    std::array<std::uint8_t, 30> local{};
    if (auto e = read_or_error(fd_, entry.local_header_offset, local.data(), local.size(), what)) return *e;
    if (le32(local.data()) != kLocalHeaderSignature)
        return error(ZipError::Kind::Corrupt, "Entry " + in_quotes(entry.name) + " has a damaged local header");
    // The local header's name and extra lengths can differ from the directory's, so the start of
    // the data is worked out from this copy. With a 23-byte name and no extra field, the data
    // starts 53 bytes after the header.
    const std::uint64_t data_offset = entry.local_header_offset + 30 + le16(&local[26]) + le16(&local[28]);
    // The first comparison keeps the subtraction from wrapping, and the second bounds the buffers
    // for compressed data by the file's size.
    if (data_offset > file_size_ || entry.compressed_size > file_size_ - data_offset)
        return error(ZipError::Kind::Truncated,
                     "The zip archive is truncated: the data of entry " + in_quotes(entry.name) + " is cut off");

    // Stored entries need no decoder, and Deflate64 has none in libarchive.
    if (entry.method == Deflate64 || entry.method == Stored) {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(entry.compressed_size));
        if (auto e = read_or_error(fd_, data_offset, packed.data(), packed.size(), "entry " + in_quotes(entry.name)))
            return *e;
        std::vector<std::uint8_t> bytes;
        if (entry.method == Stored) {
            bytes = std::move(packed);
        } else {
            // The recorded size is the decoder's upper limit, so data that runs longer is an error
            // there; shorter data is caught by the size comparison below.
            auto decoded = inflate64(packed, static_cast<std::size_t>(entry.size));
            if (auto* text = std::get_if<std::string>(&decoded))
                return error(ZipError::Kind::Corrupt, "Entry " + in_quotes(entry.name) + " is corrupt: " + *text);
            bytes = std::move(std::get<std::vector<std::uint8_t>>(decoded));
        }
        if (bytes.size() != entry.size || ::crc32_z(0, bytes.data(), bytes.size()) != entry.crc32)
            return error(ZipError::Kind::Corrupt,
                         "Entry " + in_quotes(entry.name) + " is corrupt: its data does not match its checksum");
        return bytes;
    }
    // libarchive checks the size and CRC-32 against the header it is given.
    return read_with_libarchive(fd_, entry, data_offset);
}

}  // namespace engine
