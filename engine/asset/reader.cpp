/*
 * Reads whole assets from a folder, a zip archive or a map in memory and hands back either the
 * bytes or an error value that tells a missing path from a failed read. The folder reader opens
 * the file anew for each call and shares only its root path, so it takes no lock. The zip and
 * memory readers hold a mutex across the lookup because several threads may call them at once.
 */
#include "engine/asset/reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

AssetReadError AssetReadError::not_found(std::string path) {
    // The message is built before the return line moves `path` away.
    std::string message = "Path not found: " + path;
    return {Kind::NotFound, std::move(path), std::move(message)};
}

AssetReadError AssetReadError::io(std::string path, std::string message) {
    return {Kind::Io, std::move(path), std::move(message)};
}

std::variant<AssetBytes, AssetReadError> FileAssetReader::read(std::string_view path) {
    const std::filesystem::path full = root_ / std::filesystem::path(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below anyway).
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // errno is copied at once, since the string building below may change it.
        const int err = errno;
        // ENOTDIR means a parent in the path is a file, as in "themes/default.json/", so nothing
        // exists under that name.
        if (err == ENOENT || err == ENOTDIR) return AssetReadError::not_found(std::string(path));
        return AssetReadError::io(std::string(path), "Cannot read " + full.string() + ": " + std::strerror(err));
    }
    // Closes the descriptor on each return below, including the early error returns.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return AssetReadError::io(std::string(path), "Cannot read " + full.string() + ": " + std::strerror(errno));
    // A folder (say "themes/default.json/") or a device is no asset; reading one would fail late
    // or never end.
    if (S_ISDIR(st.st_mode)) return AssetReadError::io(std::string(path), "Cannot read " + full.string() + ": it is a folder");
    if (!S_ISREG(st.st_mode))
        return AssetReadError::io(std::string(path), "Cannot read " + full.string() + ": it is not a regular file");
    // One byte of room more than the size shows the end of the file at once, or that it grew.
    AssetBytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        // Growing a full buffer keeps the request below above zero bytes, so a result of 0 can
        // only mean end of file. A 10-byte file gets 11 bytes of room: the first read fills 10,
        // the next asks for 1 and gets 0. Had the file grown to fill all 11, the buffer would gain
        // 4096 more.
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size() / 2, 4096));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; the same range is asked for
            // again.
            if (errno == EINTR) continue;
            return AssetReadError::io(std::string(path), "Cannot read " + full.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

bool FileAssetReader::is_directory(std::string_view path) {
    std::error_code ec;
    // With `ec` passed, a missing or unreadable path gives false instead of an exception.
    return std::filesystem::is_directory(root_ / std::filesystem::path(path), ec);
}

std::variant<std::vector<std::string>, AssetReadError> FileAssetReader::read_directory(std::string_view path) {
    std::error_code ec;
    std::vector<std::string> names;
    // An error from opening or advancing ends the loop, and the names gathered so far are then
    // dropped for the error. Names keep the given path in front, so each can be passed back to
    // read(). Their order is whatever the file system yields.
    for (auto it = std::filesystem::directory_iterator(root_ / std::filesystem::path(path), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        names.push_back((std::filesystem::path(path) / it->path().filename()).generic_string());
    if (ec) return AssetReadError::io(std::string(path), ec.message());
    return names;
}

std::variant<AssetBytes, AssetReadError> ZipAssetReader::read(std::string_view path) {
    std::string name = prefix_ + std::string(path);
    std::lock_guard lock(mutex_);
    auto result = archive_.read(name);
    if (auto* bytes = std::get_if<AssetBytes>(&result)) return std::move(*bytes);
    const ZipError& e = std::get<ZipError>(result);
    // These three kinds all become NotFound, with the archive's own reason appended in brackets to
    // keep them distinguishable.
    switch (e.kind) {
        case ZipError::Kind::NotFound:
        case ZipError::Kind::WrongCase:
        case ZipError::Kind::UnsupportedMethod: {
            auto error = AssetReadError::not_found(name);
            error.message += " (" + e.message + ")";
            return error;
        }
        default:
            return AssetReadError::io(std::move(name), e.message);
    }
}

std::variant<std::vector<std::string>, AssetReadError> ZipAssetReader::read_directory(std::string_view path) {
    return AssetReadError::io(std::string(path), "Directories are not supported in zip archives");
}

void MemoryAssetReader::insert(std::string path, AssetBytes bytes) {
    std::lock_guard lock(mutex_);
    // A path inserted twice keeps the later bytes.
    files_[std::move(path)] = std::move(bytes);
}

std::variant<AssetBytes, AssetReadError> MemoryAssetReader::read(std::string_view path) {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a later insert() cannot change what the caller holds.
    if (auto it = files_.find(path); it != files_.end()) return it->second;
    return AssetReadError::not_found(std::string(path));
}

std::variant<std::vector<std::string>, AssetReadError> MemoryAssetReader::read_directory(std::string_view path) {
    return AssetReadError::io(std::string(path), "Directories are not supported in memory sources");
}

}  // namespace engine
