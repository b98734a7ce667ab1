// The client's entry point: environment file, command line, runner, exit status.

#include <filesystem>
#include <iostream>
#include <system_error>

#include "client/command_line.hpp"
#include "client/env_file.hpp"
#include "client/lib.hpp"

int main(int argc, char** argv) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // Comes before command line and configuration, so variables from the file are already set when
    // those run. Without a working directory the step is skipped.
    if (!ec) client::load_env_file(cwd);

    auto parsed = client::parse_command_line(argc, argv, std::cout, std::cerr);
    // An int means parsing has already settled the exit status, so the client does not start.
    if (const int* status = std::get_if<int>(&parsed)) return *status;

    auto result = client::run_client(std::get<client::CommandLine>(parsed).config);
    if (const auto* error = std::get_if<client::cfg::ConfigurationError>(&result)) {
        std::cerr << "Error: " << error->debug() << '\n';
        return 1;
    }
    return std::get<client::ExitStatus>(result).code;
}
