/*
 * Gives tests a scratch folder tied to the life of an object, with helpers to put files into it
 * and to read a file back whole. Both work in binary mode, so the bytes compare exactly.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with its content at the end.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace client::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorna-test-XXXXXX").string();
        // mkdtemp creates the folder and replaces the six X in the buffer itself, hence the
        // writable string.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form does not throw on a file system error, which matters in a
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const {
        auto file = path_ / relative;
        // Missing parents are created, so "settings.yml/keep" also makes a folder named
        // settings.yml.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream{file, std::ios::binary} << text;
        return file;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in{file, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}  // namespace client::testing
