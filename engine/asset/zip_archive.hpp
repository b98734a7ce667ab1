#pragma once
// Read-only zip archive: entry look-up by exact name and whole-entry reading.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace engine {

// Why an archive could not be opened or an entry not be read.
struct ZipError {
    enum class Kind {
        NotFound,           // no entry of that name
        WrongCase,          // no entry of that name, but one that differs only in letter case
        NotZip,             // the file is no zip archive
        Truncated,          // the archive ends before the data its directory describes
        Corrupt,            // an entry's data fails to decompress or to match its checksum
        UnsupportedMethod,  // an entry compressed or encrypted in a way we cannot read
        Io,                 // the operating system failed to open or read the file
        TooLarge,           // an entry would expand beyond ZipArchive::max_entry_size
    };
    Kind kind;
    std::string message;
};

template <class T>
using ZipResult = std::variant<T, ZipError>;

// One entry as the central directory describes it.
struct ZipEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// An open archive over an open file. Reads are independent of each other but not
// thread-safe: callers that share one archive serialise their reads.
class ZipArchive {
public:
    // The largest entry read, decompressed. Every entry is held whole in memory while it is read;
    // the client's largest asset is a few megabytes, so an entry above this is damage or a
    // decompression bomb (a kilobyte of bzip2 can stand for a gigabyte), refused before decoding.
    static constexpr std::uint64_t max_entry_size = 256u << 20;

    static ZipResult<ZipArchive> open(const std::filesystem::path& path);

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    const std::vector<ZipEntry>& entries() const { return entries_; }
    // The entry of exactly this name (letter case included).
    ZipResult<const ZipEntry*> find(std::string_view name) const;
    // The whole decompressed content of the named entry, checked against its CRC-32.
    ZipResult<std::vector<std::uint8_t>> read(std::string_view name) const;
    ZipResult<std::vector<std::uint8_t>> read(const ZipEntry& entry) const;

private:
    ZipArchive() = default;

    int fd_ = -1;
    std::uint64_t file_size_ = 0;
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> by_name_;
    std::unordered_map<std::string, std::size_t> by_folded_name_;
};

}  // namespace engine
