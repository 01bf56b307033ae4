// vortanex-cli: the engine for scripts and end-to-end tests.
// Exit status: 0 success, 1 failure (message on stderr as "error: ..."), 2 bad usage.
#include <exception>
#include <iostream>

#include "cliCommon.h"

int main(int argc, char** argv) {
    using namespace vortanex::cli;
    CLI::App app{"Vortanex: fractal compression of 8-bit grayscale pictures", "vortanex-cli"};
    app.set_version_flag("--version", std::string("vortanex-cli ") + VORTANEX_VERSION);
    app.require_subcommand(1);
    GlobalOptions options;
    app.add_flag("--json", options.json, "Print one JSON object instead of the summary");
    app.fallthrough();  // --json may also follow the command

    addEncodeCommand(app, options);
    addDecodeCommand(app, options);
    addInfoCommand(app, options);
    addCompareCommand(app, options);
    addJpegCommand(app, options);
    addSweepCommand(app, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
