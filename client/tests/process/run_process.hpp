#pragma once
// Runs a program to its end with a given environment and working folder, capturing its output.
// A program still running after `limit` (a generous bound, far above any expected run) is killed,
// so a hang shows as status 128 + 9 instead of a stuck test.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace client::testing {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          const std::filesystem::path& cwd, std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace client::testing
