#pragma once
// Asset sources: where the asset server reads a path's bytes (a folder, a zip archive, memory).

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/asset/zip_archive.hpp"

namespace engine {

// A failed read: the path was not there, or reading it failed for another reason.
struct AssetReadError {
    enum class Kind { NotFound, Io };
    Kind kind;
    std::string path;     // for NotFound: the path as the source names it
    std::string message;  // what went wrong, ready to show

    static AssetReadError not_found(std::string path);
    static AssetReadError io(std::string path, std::string message);
};

using AssetBytes = std::vector<std::uint8_t>;

// Reads assets by path relative to the asset root ("/" separated). Called from the server's
// I/O threads, several at once.
class AssetReader {
public:
    virtual ~AssetReader() = default;
    virtual std::variant<AssetBytes, AssetReadError> read(std::string_view path) = 0;
    virtual bool is_directory(std::string_view path) = 0;
    virtual std::variant<std::vector<std::string>, AssetReadError> read_directory(std::string_view path) = 0;
    // Assets carry no metadata files.
    virtual std::variant<AssetBytes, AssetReadError> read_meta(std::string_view path) {
        return AssetReadError::not_found(std::string(path));
    }
};

// Files under a root folder.
class FileAssetReader final : public AssetReader {
public:
    explicit FileAssetReader(std::filesystem::path root) : root_(std::move(root)) {}
    std::variant<AssetBytes, AssetReadError> read(std::string_view path) override;
    bool is_directory(std::string_view path) override;
    std::variant<std::vector<std::string>, AssetReadError> read_directory(std::string_view path) override;

private:
    std::filesystem::path root_;
};

// Entries of an open zip archive: path P is the entry `prefix` + P. One mutex serialises each
// whole read; nothing is cached.
class ZipAssetReader final : public AssetReader {
public:
    ZipAssetReader(ZipArchive archive, std::string prefix) : archive_(std::move(archive)), prefix_(std::move(prefix)) {}
    // A missing entry, or one whose method we cannot read, is NotFound with the entry name;
    // damaged or unreadable data is Io.
    std::variant<AssetBytes, AssetReadError> read(std::string_view path) override;
    bool is_directory(std::string_view) override { return false; }
    std::variant<std::vector<std::string>, AssetReadError> read_directory(std::string_view path) override;

private:
    std::mutex mutex_;
    ZipArchive archive_;
    std::string prefix_;
};

// Assets held in memory, for tests and generated content.
class MemoryAssetReader final : public AssetReader {
public:
    void insert(std::string path, AssetBytes bytes);
    std::variant<AssetBytes, AssetReadError> read(std::string_view path) override;
    bool is_directory(std::string_view) override { return false; }
    std::variant<std::vector<std::string>, AssetReadError> read_directory(std::string_view path) override;

private:
    std::mutex mutex_;
    std::map<std::string, AssetBytes, std::less<>> files_;
};

}  // namespace engine
