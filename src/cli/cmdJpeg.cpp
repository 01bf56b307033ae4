// jpeg IN OUT.jpg [--quality Q]: the JPEG page's "Uloz ako JPEG" on the command line.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "cliCommon.h"
#include "image/uMemoryBudget.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"

namespace vortanex::cli {

namespace {

struct JpegArgs {
    std::string input;
    std::string output;
    int quality = 90;  // the window's default
};

void runJpeg(const JpegArgs& args, const GlobalOptions& options) {
    checkOutputs({{"OUT", args.output}}, {{"IN", args.input}});
    // The reader prices the picture from its header before decoding it; the coded file is
    // held whole before it is written (libjpeg's memory destination): at most 3 bytes a
    // pixel at quality 100, with the picture still held.
    const TPixels picture = readPictureGray(args.input);
    const std::uint64_t pixels = memoryProduct(picture.outer(), picture.inner());
    const std::string pictureSize = std::to_string(picture.outer()) + " x " + std::to_string(picture.inner());
    checkMemory(memorySum(pixels, memoryProduct(pixels, 3)),
                "writing '" + args.output + "' from its " + pictureSize + " pixels");
    // Timed like the window: coding and writing the file, truncated to whole milliseconds.
    const auto start = std::chrono::steady_clock::now();
    const auto size = static_cast<std::int64_t>(writeJpegGray(args.output, picture, args.quality));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::ostream& out = summaryStream({args.output});
    if (options.json) {
        printJson({{"file", args.output},
                   {"width", picture.outer()},
                   {"height", picture.inner()},
                   {"quality", args.quality},
                   {"size", size},
                   {"time_ms", milliseconds}},
                  out);
        return;
    }
    out << printable(args.output) << ": " << picture.outer() << " x " << picture.inner() << ", quality " << args.quality
        << ", " << size << " bytes\n"
        << "Uplynulo :" << milliseconds << " ms\n";
}

} // namespace

void addJpegCommand(CLI::App& app, const GlobalOptions& options) {
    auto args = std::make_shared<JpegArgs>();
    auto* cmd = app.add_subcommand("jpeg", "Write a picture as a grayscale baseline JPEG");
    cmd->add_option("IN", args->input, "Source picture (bitmap)")->required()->check(FileName);
    cmd->add_option("OUT", args->output, "JPEG file to write (the name is used as given)")->required()->check(FileName);
    cmd->add_option("--quality", args->quality, "JPEG quality 1..100")
        ->check(wholeNumberIn(1, 100))
        ->capture_default_str();
    cmd->callback([args, &options] { runJpeg(*args, options); });
}

} // namespace vortanex::cli
