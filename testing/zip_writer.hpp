#pragma once
// Minimal zip writer for test fixtures: stored, Deflate and Zstandard (method 93) entries,
// the last of which no command-line archiver on Debian writes.

#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_zip {

enum class Method : std::uint16_t { Stored = 0, Deflate = 8, Zstandard = 93 };

// Compressed bytes given as they are, with the size and CRC-32 the headers record for them
// (for entries too big to hold decompressed, or deliberately inconsistent ones).
struct Packed {
    std::string bytes;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

struct Entry {
    std::string name;
    std::string data;
    Method method = Method::Stored;
    std::optional<Packed> packed;  // instead of compressing `data`
};

inline std::string compress(const Entry& e) {
    switch (e.method) {
        case Method::Stored: return e.data;
        case Method::Zstandard: {
            std::string out(ZSTD_compressBound(e.data.size()), '\0');
            std::size_t n = ZSTD_compress(out.data(), out.size(), e.data.data(), e.data.size(), 3);
            if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
            out.resize(n);
            return out;
        }
        case Method::Deflate: {
            z_stream z{};
            if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
            std::string out(deflateBound(&z, e.data.size()), '\0');
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
            z.avail_in = static_cast<uInt>(e.data.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            out.resize(z.total_out);
            deflateEnd(&z);
            return out;
        }
    }
    throw std::logic_error("method");
}

inline void put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Writes the archive; the entries' order is kept.
inline void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    std::string file, directory;
    for (const Entry& e : entries) {
        const std::string packed = e.packed ? e.packed->bytes : compress(e);
        const auto crc = e.packed ? e.packed->crc : crc32_z(0, reinterpret_cast<const Bytef*>(e.data.data()), e.data.size());
        const std::uint64_t size = e.packed ? e.packed->size : e.data.size();
        const std::uint16_t version = e.method == Method::Zstandard ? 63 : 20;
        const std::size_t offset = file.size();
        std::string common;
        put(common, version, 2);
        put(common, 0, 2);  // flags
        put(common, static_cast<std::uint16_t>(e.method), 2);
        put(common, 0, 2);
        put(common, 0x21, 2);
        put(common, crc, 4);
        put(common, packed.size(), 4);
        put(common, size, 4);
        put(common, e.name.size(), 2);
        put(common, 0, 2);  // extra
        put(file, 0x04034b50, 4);
        file += common + e.name + packed;
        put(directory, 0x02014b50, 4);
        put(directory, version, 2);  // made by
        directory += common;
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory += e.name;
    }
    const std::size_t directory_offset = file.size();
    file += directory;
    put(file, 0x06054b50, 4);
    put(file, 0, 4);
    put(file, entries.size(), 2);
    put(file, entries.size(), 2);
    put(file, directory.size(), 4);
    put(file, directory_offset, 4);
    put(file, 0, 2);
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
}

}  // namespace testing_zip
