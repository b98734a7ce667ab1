/*
 * Finds the user's settings file and replaces it in one step. save_settings resolves the path
 * through an environment lookup that callers can supply, then write_settings_file writes and syncs
 * a temporary file before renaming it. Failures come back as an IoError naming the path concerned;
 * an empty optional means success.
 */
#include "client/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace client::settings {

std::optional<std::string> environment_value(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not guarantee, hence the
    // temporary copy.
    const char* value = std::getenv(std::string{name}.c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string{value};
}

std::optional<std::filesystem::path> settings_file_path(const EnvLookup& env) {
    // Checks for empty values again, since a caller's own lookup may return them.
    auto set = [&](std::string_view name) {
        auto value = env(name);
        return value && !value->empty() ? value : std::nullopt;
    };
    // This variable names the file itself, so no folder or file name is appended.
    if (auto file = set("VORNA_SETTINGS_FILE")) return std::filesystem::path{*file};
    std::optional<std::filesystem::path> folder;
    if (auto appdata = set("APPDATA")) {
        folder = std::filesystem::path{*appdata};
    } else if (auto xdg = set("XDG_CONFIG_HOME")) {
        folder = std::filesystem::path{*xdg};
    } else if (auto home = set("HOME")) {
        folder = std::filesystem::path{*home} / ".config";
    }
    if (!folder) return std::nullopt;
    // With only HOME=/home/user set, this gives /home/user/.config/Vorna/settings.yml.
    return *folder / "Vorna" / "settings.yml";
}

std::string settings_text(const Settings& settings) {
    return fmt::format("audio:\n  music: {:.2f}\n  effects: {:.2f}\n", settings.music,
                       settings.effects);
}

std::optional<IoError> write_settings_file(const std::filesystem::path& path,
                                           const Settings& settings) {
    auto failure = [&](const std::filesystem::path& file, int error) {
        return IoError{file.string() + ": " + std::strerror(error)};
    };
    // A bare file name has no parent, and there is no folder to create for it.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return IoError{path.parent_path().string() + ": " + ec.message()};
    }
    auto temp = path;
    // The process id keeps two running clients from writing the same temporary file, for example
    // settings.yml.4242.tmp.
    temp += fmt::format(".{}.tmp", ::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failure(temp, errno);
    std::string text = settings_text(settings);
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            // Saved first, because close and unlink may overwrite errno.
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return failure(temp, error);
        }
        // write may accept only part of the text; the loop continues with the remainder.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    int error = ::fsync(fd) == 0 ? 0 : errno;
    // The descriptor is closed even after a failed sync, and the earlier error is the one kept.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return failure(temp, error);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return failure(path, error);
    }
    return std::nullopt;
}

std::optional<IoError> save_settings(const Settings& settings, const EnvLookup& env) {
    auto path = settings_file_path(env);
    if (!path) return IoError{"no config folder for the user found"};
    return write_settings_file(*path, settings);
}

}  // namespace client::settings
