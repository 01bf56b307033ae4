// vortanex-cli: the engine for scripts and end-to-end tests.
// Exit status: 0 success, 1 a failed action (message on stderr as "error: ..."),
// 2 a refused option or argument (by the parser or, later, by the engine).
#include <malloc.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "cliCommon.h"
#include "cliImageCodec.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"

int main(int argc, char** argv) {
    using namespace vortanex;
    using namespace vortanex::cli;
    // A write past the file-size limit then fails with its reason (EFBIG) like any other
    // failed write, instead of killing the process with a half-written temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // One short-lived process, one heap: every thread allocates from the main arena, which
    // grows in large steps and keeps what is freed for reuse. First touches of fresh pages
    // are costly (about 10 us each in virtual machines), and the default per-thread arenas
    // grow page range by page range with a system call each.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    useImageModule();
    CLI::App app{"Vortanex: fractal compression of 8-bit grayscale pictures", "vortanex-cli"};
    app.set_version_flag("--version", std::string("vortanex-cli ") + VORTANEX_VERSION);
    app.require_subcommand(1);
    GlobalOptions options;
    app.add_flag("--json", options.json, "Print one JSON object instead of the summary");
    std::string memoryLimitText;
    app.add_option("--memory-limit", memoryLimitText,
                   "Largest memory an action may plan to use, e.g. 512M or 4G (default 2G)")
        ->check([](const std::string& text) {
            try {
                parseMemorySize(text);
                return std::string();
            } catch (const VortanexError& e) {
                return std::string(e.what());
            }
        });
    // Applied before any command runs, wherever it stands on the command line.
    app.parse_complete_callback([&] {
        if (!memoryLimitText.empty()) setMemoryLimit(parseMemorySize(memoryLimitText));
    });
    app.fallthrough(); // --json and --memory-limit may also follow the command

    addEncodeCommand(app, options);
    addDecodeCommand(app, options);
    addInfoCommand(app, options);
    addCompareCommand(app, options);
    addJpegCommand(app, options);
    addSweepCommand(app, options);

    try {
        app.parse(argc, argv);
        flushStandardOutput();
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? ExitSuccess : ExitUsage;
    } catch (const EParameterError& e) {
        std::cerr << "error: " << printable(e.what()) << '\n';
        return ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "error: " << printable(e.what()) << '\n';
        return ExitFailure;
    }
    return ExitSuccess;
}
