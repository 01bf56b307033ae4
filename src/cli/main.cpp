// vortanex-cli: the engine for scripts and end-to-end tests.
// Exit status: 0 success, 1 a failed action (message on stderr as "error: ..."),
// 2 a refused option or argument (by the parser or, later, by the engine).
#include <malloc.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "cliCommon.h"
#include "cliImageCodec.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "io/uFileAccess.h"

namespace {

// One short-lived process, one heap: every thread allocates from the main arena, which
// keeps what is freed for reuse. First touches of fresh pages are costly (about 10 us
// each in virtual machines, where they also do not run in parallel), so the heap is
// reserved at start and backed by transparent huge pages where the system grants them
// on request: a first touch then maps 2 MB instead of 4 KB, and a 512 x 512 encoding
// takes a few hundred page faults instead of about 1500. The reservation is address
// space only; its pages count once touched.
void prepareHeap() {
    constexpr std::size_t Reserve = std::size_t{512} << 20;
    constexpr std::uintptr_t HugePage = std::uintptr_t{2} << 20;
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30); // large blocks too come from the reserved heap
    mallopt(M_TRIM_THRESHOLD, 1 << 30); // and it is never given back
    void* block = std::malloc(Reserve);
    if (block == nullptr) return; // an address-space limit: the plain heap then
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + Reserve) & ~(HugePage - 1);
    std::free(block);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vortanex;
    using namespace vortanex::cli;
    // A write past the file-size limit then fails with its reason (EFBIG) like any other
    // failed write, instead of killing the process with a half-written temporary file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl+C or a kill leaves no temporary file or folder behind.
    removeTemporariesOnSignal();
    prepareHeap();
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
    addCodecCommand(app, options);
    addStudyCommand(app, options);

    // CLI11 would call a word that names no command a missing command.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--memory-limit") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-') continue;
        std::string names;
        bool known = false;
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
            known = known || command->get_name() == word;
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (known) break;
        std::cerr << "error: there is no command '" << printable(word) << "'; the commands are " << names << '\n';
        return ExitUsage;
    }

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
