// vortanex-cli decode: an .fci file to a 24-bit gray BMP, at a zoom, optionally smoothed;
// optionally with the partition drawn over it, an error map against the source, and the
// convergence trace of the decoding passes.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "analysis/uCodeListing.h"
#include "analysis/uCodePictures.h"
#include "analysis/uTrace.h"
#include "cliCommon.h"
#include "cliFci.h"
#include "cliOutput.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "image/uUtils.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uImageCodec.h"
#include "io/uJpegIO.h"

namespace vortanex::cli {

namespace {

struct TDecodeOptions {
    std::string input;
    std::string output;
    int iterations = 8;
    std::int32_t zoom = 1;
    std::int32_t blur = 0;
    bool blurGiven = false;
    std::string partition;
    std::string errorMap;
    std::string source;
    bool trace = false;
    std::string csv;
};

// The window smooths with at most 25 taps: wider filters overflow its 32-bit weights.
constexpr std::int32_t MaxBlur = 25;

// The zoomed picture must fit a BMP's 32-bit size fields and the memory budget: refused
// as a bad --zoom before a single pass runs.
void checkZoom(const TFciSummary& code, std::int32_t zoom, const std::string& output) {
    const std::uint64_t width = std::uint64_t{code.width} * static_cast<std::uint64_t>(zoom);
    const std::uint64_t height = std::uint64_t{code.height} * static_cast<std::uint64_t>(zoom);
    // At zoom 1 the code's own size is too large: no option to blame, a failed action.
    const bool zoomed = zoom > 1;
    const std::string what = (zoomed ? "--zoom " + std::to_string(zoom) + ": the decoded picture would be "
                                     : std::string("the decoded picture is ")) +
                             std::to_string(width) + " x " + std::to_string(height) + " pixels";
    try {
        checkBitmapSize(width, height, output);
        // The decoder's matrix and the file's bytes are held at once.
        checkMemory(memorySum(memoryProduct(width + 1, height + 1), bitmapFileSize(width, height)), what);
    } catch (const EParameterError& e) {
        if (!zoomed) throw EFileError(what + ": " + e.what());
        throw EParameterError(what + ": " + e.what());
    } catch (const EMemoryError& e) {
        if (!zoomed) throw;
        throw EParameterError(e.what());
    }
}

// A PNG of a colour picture, held as the codec's bytes and their copy: at most 4 bytes a
// pixel each (deflate never grows such rows by more than a few bytes).
constexpr std::uint64_t PngBytesPerPixel = 8;

// Everything the decode holds at once, from the file's counts, before the code is loaded:
// the code, the decoder's matrix, the bitmap's bytes, the source, the pictures of the
// code with their PNG bytes, and the trace's copies.
void checkDecodeMemory(const TFciSummary& code, const TDecodeOptions& o) {
    const std::uint64_t width = std::uint64_t{code.width} * static_cast<std::uint64_t>(o.zoom);
    const std::uint64_t height = std::uint64_t{code.height} * static_cast<std::uint64_t>(o.zoom);
    const std::uint64_t pixels = memoryProduct(width, height);
    const std::uint64_t picture = memorySum(codePictureMemory(width, height, static_cast<std::uint64_t>(code.coded)),
                                            memoryProduct(pixels, PngBytesPerPixel));
    std::uint64_t bytes = memorySum(code.codeMemory, memoryProduct(width + 1, height + 1));
    bytes = memorySum(bytes, bitmapFileSize(width, height));
    std::string extras;
    const auto add = [&](bool given, std::uint64_t part, const char* name) {
        if (!given) return;
        bytes = memorySum(bytes, part);
        extras += std::string(extras.empty() ? " with " : ", ") + name;
    };
    add(!o.source.empty(), pixels, "its source");
    add(!o.partition.empty(), picture, "the partition picture");
    add(!o.errorMap.empty(), picture, "the error map");
    add(o.trace, traceMemory(width, height), "the trace");
    checkMemory(bytes, "decoding '" + o.input + "' into " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels" + extras);
}

nlohmann::json optionalJson(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string traceCsv(const std::vector<TTracePass>& passes) {
    std::string csv = "pass,change_mse,psnr,ssim\n";
    for (const TTracePass& t : passes)
        csv += std::to_string(t.pass) + "," + shortestReal(t.changeMse) + "," +
               (t.psnr ? shortestReal(*t.psnr) : std::string()) + "," +
               (t.ssim ? shortestReal(*t.ssim) : std::string()) + "\n";
    return csv;
}

void printTrace(std::ostream& out, const std::vector<TTracePass>& passes) {
    printTo(out, "%5s %16s %18s %18s\n", "pass", "change_mse", "psnr", "ssim");
    for (const TTracePass& t : passes)
        printTo(out, "%5d %16s %18s %18s\n", t.pass, formatGeneral(t.changeMse).c_str(),
                t.psnr ? formatGeneral(*t.psnr).c_str() : "-", t.ssim ? formatGeneral(*t.ssim).c_str() : "-");
}

void decode(TDecodeOptions o, const GlobalOptions& global) {
    // No output may replace an input or another output; names and folders are checked
    // before the code is even read.
    checkOutputs({{"OUT", o.output}, {"--partition", o.partition}, {"--error-map", o.errorMap}, {"--csv", o.csv}},
                 {{"IN", o.input}, {"--source", o.source}});
    requireExtension({"--partition", o.partition}, ".png", "PNG");
    requireExtension({"--error-map", o.errorMap}, ".png", "PNG");
    // Sized from the file's counts: a code too large to decode is refused before it is built.
    const TFciSummary summary = summarizeCodeHeader(o.input);
    checkMemory(summary.codeMemory,
                "cannot load '" + o.input + "': its " + std::to_string(summary.blocks) + " range blocks");
    checkZoom(summary, o.zoom, o.output);
    checkDecodeMemory(summary, o);
    TFractalCompression compression;
    loadCode(compression, o.input);

    const double zoom = o.zoom;

    // Everything that can be refused is refused before decoding.
    TPixels source;
    if (!o.source.empty()) {
        source = readPictureGray(o.source);
        checkSourceSize(compression, source, o.zoom);
    }
    if (o.blurGiven && o.blur > MaxBlur) {
        std::cerr << "note: --blur " << o.blur << " is above " << MaxBlur << ", using " << MaxBlur << '\n';
        o.blur = MaxBlur;
    }

    TTraceResult trace;
    TPixels pixels;
    if (o.trace) {
        trace = traceDecode(compression, static_cast<std::uint8_t>(o.iterations), zoom,
                            o.source.empty() ? nullptr : &source);
        if (!trace.decoded) throw EFileError("'" + o.input + "' holds no range blocks to decode");
        pixels = std::move(trace.pixels);
    } else if (!compression.decode(pixels, static_cast<std::uint8_t>(o.iterations), zoom)) {
        throw EFileError("'" + o.input + "' holds no range blocks to decode");
    }
    const auto width = static_cast<std::uint32_t>(roundToInt64(compression.m_Width * zoom));
    const auto height = static_cast<std::uint32_t>(roundToInt64(compression.m_Height * zoom));
    if (o.blurGiven)
        binomialBlur(pixels, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), o.blur);

    // The pictures of the code show the picture written, so they are coded before any
    // file is written: a failure leaves no output behind.
    std::string partitionPng;
    if (!o.partition.empty())
        partitionPng = pngFile(renderPartition(pixels, width, height, compression, zoom), o.partition);
    std::string errorPng;
    TErrorMapLegend legend;
    if (!o.errorMap.empty()) {
        const TErrorMap map = renderErrorMap(pixels, source, compression, zoom);
        errorPng = pngFile(map.image, o.errorMap);
        legend = map.legend;
    }
    // All the files or none: each goes to a temporary file beside it, renamed at the end.
    TOutputSet files;
    files.add(o.output, [&](const std::string& path) { writeBitmapGray(path, pixels, width, height); });
    if (!o.partition.empty()) files.add(o.partition, std::move(partitionPng));
    if (!o.errorMap.empty()) files.add(o.errorMap, std::move(errorPng));
    if (!o.csv.empty()) files.add(o.csv, traceCsv(trace.passes));
    files.commit();

    std::ostream& out = summaryStream({o.output, o.partition, o.errorMap, o.csv});
    if (global.json) {
        nlohmann::json result = {{"input", o.input},     {"output", o.output},       {"width", width},
                                 {"height", height},     {"iterations", o.iterations}, {"zoom", o.zoom},
                                 {"blur", nullptr}};
        if (o.blurGiven) result["blur"] = o.blur;
        if (!o.partition.empty()) result["partition"] = o.partition;
        if (!o.errorMap.empty())
            result["errorMap"] = {{"file", o.errorMap}, {"min", legend.minError}, {"max", legend.maxError}};
        if (o.trace) {
            nlohmann::json passes = nlohmann::json::array();
            for (const TTracePass& t : trace.passes)
                passes.push_back({{"pass", t.pass},
                                  {"change_mse", t.changeMse},
                                  {"psnr", optionalJson(t.psnr)},
                                  {"ssim", optionalJson(t.ssim)}});
            result["trace"] = passes;
        }
        if (!o.csv.empty()) result["csv"] = o.csv;
        printJson(result, out);
        return;
    }
    out << "decoded " << printable(o.input) << " with " << o.iterations << " iterations at zoom " << o.zoom
        << (o.blurGiven ? ", blurred with " + std::to_string(o.blur) + " taps," : std::string()) << " into "
        << printable(o.output) << " (" << width << " x " << height << ")\n";
    if (!o.partition.empty()) out << "partition: " << printable(o.partition) << '\n';
    if (!o.errorMap.empty())
        out << "error map: " << printable(o.errorMap) << " (black 0 .. yellow " << legend.maxError
                  << " gray levels of absolute error)\n";
    if (!o.csv.empty()) out << "trace:     " << printable(o.csv) << '\n';
    if (o.trace && o.csv.empty()) printTrace(out, trace.passes);
}

} // namespace

void addDecodeCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TDecodeOptions>();
    auto* cmd = app.add_subcommand("decode", "Decode an .fci file into a 24-bit grayscale BMP");
    cmd->add_option("IN", o->input, "The .fci file to decode")->required()->check(FileName);
    cmd->add_option("OUT", o->output, "The BMP file to write")->required()->check(FileName);
    cmd->add_option("--iterations", o->iterations, "Decoding iterations (passes = iterations + 1)")
        ->check(wholeNumberIn(0, 255))
        ->capture_default_str();
    cmd->add_option("--zoom", o->zoom, "Integer zoom factor of the decoded picture")
        ->check(wholeNumberIn(1, std::numeric_limits<std::int32_t>::max()))
        ->capture_default_str();
    auto* blur = cmd->add_option("--blur", o->blur, "Smooth the result with an N-tap binomial filter (at most 25)")
                     ->check(wholeNumberIn(1, std::numeric_limits<std::int32_t>::max()));
    cmd->add_option("--partition", o->partition, "Write the result with every coded range block outlined (PNG)")
        ->check(FileName);
    auto* source =
        cmd->add_option("--source", o->source, "The original picture, for --error-map and the trace's PSNR and SSIM")
            ->check(FileName);
    cmd->add_option("--error-map", o->errorMap, "Write each pixel's absolute error against --source (PNG)")
        ->needs(source)
        ->check(FileName);
    auto* trace = cmd->add_flag("--trace", o->trace, "Measure every decoding pass (change, PSNR and SSIM)");
    cmd->add_option("--csv", o->csv, "Write the trace as CSV to this file")->needs(trace)->check(FileName);
    cmd->callback([o, blur, &options] {
        TDecodeOptions run = *o;
        run.blurGiven = blur->count() > 0;
        decode(run, options);
    });
}

} // namespace vortanex::cli
