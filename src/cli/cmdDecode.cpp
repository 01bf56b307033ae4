// vortanex-cli decode: an .fci file to a 24-bit gray BMP, at a zoom, optionally smoothed.
#include <iostream>
#include <memory>
#include <string>

#include "cliCommon.h"
#include "cliFci.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "image/uUtils.h"
#include "io/uBitmapIO.h"

namespace vortanex::cli {

namespace {

struct TDecodeOptions {
    std::string input;
    std::string output;
    int iterations = 8;
    std::int32_t zoom = 1;
    std::int32_t blur = 0;
    bool blurGiven = false;
};

// The window smooths with at most 25 taps: wider filters overflow its 32-bit weights.
constexpr std::int32_t MaxBlur = 25;

// The zoomed picture must fit a BMP's 32-bit size fields and the memory budget: refused
// as a bad --zoom before a single pass runs.
void checkZoom(const TFractalCompression& compression, std::int32_t zoom, const std::string& output) {
    const std::uint64_t width = std::uint64_t{compression.m_Width} * static_cast<std::uint64_t>(zoom);
    const std::uint64_t height = std::uint64_t{compression.m_Height} * static_cast<std::uint64_t>(zoom);
    const std::string what = "--zoom " + std::to_string(zoom) + ": the decoded picture would be " +
                             std::to_string(width) + " x " + std::to_string(height) + " pixels";
    try {
        checkBitmapSize(width, height, output);
        // The decoder's matrix and the file's bytes are held at once.
        checkMemory(memorySum(memoryProduct(width + 1, height + 1), bitmapFileSize(width, height)), what);
    } catch (const EParameterError& e) {
        throw EParameterError(what + ": " + e.what());
    } catch (const EMemoryError& e) {
        throw EParameterError(e.what());
    }
}

void decode(TDecodeOptions o, const GlobalOptions& global) {
    refuseOutputThatIsAnInput(o.output, {o.input});
    TFractalCompression compression;
    loadCode(compression, o.input);
    checkZoom(compression, o.zoom, o.output);

    const double zoom = o.zoom;
    TPixels pixels;
    if (!compression.decode(pixels, static_cast<std::uint8_t>(o.iterations), zoom))
        throw EFileError("'" + o.input + "' holds no range blocks to decode");
    const auto width = static_cast<std::uint32_t>(roundToInt64(compression.m_Width * zoom));
    const auto height = static_cast<std::uint32_t>(roundToInt64(compression.m_Height * zoom));
    if (o.blurGiven) {
        if (o.blur > MaxBlur) {
            std::cerr << "note: --blur " << o.blur << " is above " << MaxBlur << ", using " << MaxBlur << '\n';
            o.blur = MaxBlur;
        }
        binomialBlur(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), o.blur);
    }
    writeBitmapGray(o.output, pixels, width, height);

    std::ostream& out = summaryStream({o.output});
    if (global.json) {
        nlohmann::json result = {{"input", o.input},     {"output", o.output},       {"width", width},
                                 {"height", height},     {"iterations", o.iterations}, {"zoom", o.zoom},
                                 {"blur", nullptr}};
        if (o.blurGiven) result["blur"] = o.blur;
        printJson(result, out);
        return;
    }
    out << "decoded " << printable(o.input) << " with " << o.iterations << " iterations at zoom " << o.zoom
        << (o.blurGiven ? ", blurred with " + std::to_string(o.blur) + " taps," : std::string()) << " into "
        << printable(o.output) << " (" << width << " x " << height << ")\n";
}

} // namespace

void addDecodeCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TDecodeOptions>();
    auto* cmd = app.add_subcommand("decode", "Decode an .fci file into a 24-bit grayscale BMP");
    cmd->add_option("IN", o->input, "The .fci file to decode")->required();
    cmd->add_option("OUT", o->output, "The BMP file to write")->required();
    cmd->add_option("--iterations", o->iterations, "Decoding iterations (passes = iterations + 1)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    cmd->add_option("--zoom", o->zoom, "Integer zoom factor of the decoded picture")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    auto* blur = cmd->add_option("--blur", o->blur, "Smooth the result with an N-tap binomial filter (at most 25)")
                     ->check(CLI::PositiveNumber);
    cmd->callback([o, blur, &options] {
        TDecodeOptions run = *o;
        run.blurGiven = blur->count() > 0;
        decode(run, options);
    });
}

} // namespace vortanex::cli
