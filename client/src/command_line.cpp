/*
 * Runs CLI11 over the arguments and turns its exceptions into exit statuses.
 */
#include "client/command_line.hpp"

#include <CLI/CLI.hpp>

namespace client {

std::variant<CommandLine, int> parse_command_line(int argc, const char* const* argv,
                                                  std::ostream& out, std::ostream& err) {
    CLI::App app{"", "client"};
    std::string config;
    auto* option = app.add_option("-c,--config", config)->type_name("PATH");
    // A repeated -c becomes a parse error, so it gives status 2.
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        err << "error: " << e.what() << "\n\n" << app.help();
        return 2;
    }
    CommandLine line;
    // Counting uses keeps an absent option distinct from an empty path.
    if (option->count() > 0) line.config = config;
    return line;
}

}  // namespace client
